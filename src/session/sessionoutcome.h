#pragma once
// What a server session did, told in plain words: first what happened to
// the report, the voucher or the organization, then what to do about it;
// the technical lines (socket error numbers, protocol failures, the
// department's own texts) come after. Built from what the session saw, so
// every wording is tested without a server.

#include "components/datetime.h"
#include "session/serversession.h"

#include <QString>
#include <QStringList>

namespace pm {

// What one session saw, gathered while it ran.
struct TSessionFacts {
    TSessionKind kind = skNewOrganization;
    TSessionEnd end = TSessionEnd::None;
    int socketError = 0;        // the Windows socket error number; 0 when none
    bool connected = false;     // the connection was made
    bool requestsSent = false;  // everything the transaction sends went to the connection
    QString failure;            // a protocol or sending failure, as logged
    QStringList serverTexts;    // the department's texts and notices
    bool loginRefused = false;
    bool passwordCleared = false;   // the refused password was the stored one, now cleared

    // Filing.
    TDateTime period = 0;       // the quarter's last day
    bool confirmed = false;
    TDateTime confirmedAt = 0;

    // Approving and paying, and checking.
    int64_t voucherNumber = 0;
    bool vouchersReceived = false;  // the download that ends the transaction arrived
    int vouchersListed = 0;         // vouchers held after it
    QString voucherStatus;          // the voucher's status in it; empty when it was not there
    QString voucherStatusBefore;    // its status when the transaction started

    // A new organization.
    QString fileNumber;
    QString organizationName;
    bool organizationDataReceived = false;
};

// The plain words for a Windows socket error number ("connection refused").
QString SocketErrorWords(int code);

TSessionOutcome DescribeSession(const TSessionFacts& facts);

// Asked before a report is filed again whose last attempt ended "sent
// without confirmation".
QString UnconfirmedFilingQuestion(const TFilingAttempt& last);

} // namespace pm
