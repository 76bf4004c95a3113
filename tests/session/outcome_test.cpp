// What the user is told at the end of a session, from what the session saw:
// every transaction's outcome, the plain words before any code, and the
// socket error numbers kept in brackets after them.
#include "session/sessionoutcome.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace pm {
namespace {

// 09/30/2016 and 10:42 AM on 10/12/2016.
constexpr TDateTime kPeriod = 42643;
// The time of day is a fraction of a day: 10 h 42 min is 642 minutes, and 642 / 1440 ≈ 0.4458 is
// added to day 42655, which the confirmed case expects to read back as "10:42 AM".
constexpr TDateTime kConfirmedAt = 42655 + (10 * 60 + 42) / 1440.0;

// Builds the facts of a filing that connected and sent its requests for the quarter kPeriod and
// ended as `end`. Each case below starts from it and changes only the fields that set it apart, so
// each expected outcome can be traced to one or two facts.
TSessionFacts Filing(TSessionEnd end)
{
    TSessionFacts f;
    f.kind = skFileReport;
    f.end = end;
    f.connected = true;
    f.requestsSent = true;
    f.period = kPeriod;
    return f;
}

// DescribeSession must sort every filing into exactly one of the four TFilingResult values. The
// loop also ties the flags to that result: `done` holds only for Confirmed and `uncertain` only
// for SentUnconfirmed, so no outcome is both.
TEST(SessionOutcome, EveryFilingEndsInOneOfFourOutcomes)
{
    struct Case {
        const char* name;
        TSessionFacts facts;
        TFilingResult result;
        // With `prefix` true, only the start is compared, because the rest of the text is not
        // fixed by the case.
        QString text;   // the whole text, or its start when `prefix`
        bool prefix;
    };
    // A Normal end counts as confirmed only with `confirmed` set; confirmedAt supplies the time
    // shown in the text.
    TSessionFacts confirmed = Filing(TSessionEnd::Normal);
    confirmed.confirmed = true;
    confirmed.confirmedAt = kConfirmedAt;
    // Never connected and nothing sent, so the report cannot have arrived. The expected text names
    // 10061 as "connection refused"; unknownHost copies everything and changes only the number, so
    // the words in brackets follow the error number alone.
    TSessionFacts unreachable = Filing(TSessionEnd::SocketError);
    unreachable.connected = false;
    unreachable.requestsSent = false;
    unreachable.socketError = 10061;
    TSessionFacts unknownHost = unreachable;
    unknownHost.socketError = 11001;
    // Both the end and the loginRefused flag say the password was refused; the expected result is
    // Refused, not NotSent.
    TSessionFacts refused = Filing(TSessionEnd::LoginRefused);
    refused.loginRefused = true;
    // Cancelled before any connection: nothing went out, so NotSent. cancelledLate below has the
    // same end but keeps connected and requestsSent from Filing, and so becomes SentUnconfirmed.
    TSessionFacts cancelledEarly = Filing(TSessionEnd::Cancelled);
    cancelledEarly.connected = false;
    cancelledEarly.requestsSent = false;
    // requestsSent false with a failure text: the report did not go whole, so NotSent, and the
    // failure appears in brackets after the words. Only the start is compared, since the text goes
    // on after "not sent whole".
    TSessionFacts notWhole = Filing(TSessionEnd::Failed);
    notWhole.requestsSent = false;
    notWhole.failure = "Unable to send QRPrizeDetail";
    // The server closed the connection after the requests were sent, with no confirmation. The
    // report may have arrived, so the text warns that filing again may send it twice.
    TSessionFacts dropped = Filing(TSessionEnd::ServerClosed);
    TSessionFacts silent = Filing(TSessionEnd::SocketError);
    silent.socketError = 10060;
    // A Normal end without `confirmed` is still unconfirmed. The server's own text is kept in
    // serverTexts, and the check after the loop expects it at the end of the outcome.
    TSessionFacts neverConfirmed = Filing(TSessionEnd::Normal);
    neverConfirmed.serverTexts = {"Quarterly Report incomplete; please file again."};
    TSessionFacts cancelledLate = Filing(TSessionEnd::Cancelled);

    // This is the shared opening of every SentUnconfirmed text; each such case adds its own reason
    // after the colon.
    const QString unconfirmed = "The department did not confirm receipt. The report is not marked filed, but it may "
                                "have arrived: ";
    const std::vector<Case> cases{
        {"confirmed", confirmed, TFilingResult::Confirmed,
         "The report for the quarter ending 09/30/2016 was filed. The department confirmed receipt at 10:42 AM.", false},
        {"not reached", unreachable, TFilingResult::NotSent,
         "The report was NOT filed: the department's server could not be reached (connection refused, error 10061). "
         "Nothing was sent.", false},
        {"no such host", unknownHost, TFilingResult::NotSent,
         "The report was NOT filed: the department's server could not be reached (server name not found, error 11001). "
         "Nothing was sent.", false},
        {"password refused", refused, TFilingResult::Refused,
         "The report was NOT filed: the department refused the password. Check the password and file again.", false},
        {"cancelled before connecting", cancelledEarly, TFilingResult::NotSent,
         "The report was NOT filed: the connection was cancelled. Nothing was sent.", false},
        {"not sent whole", notWhole, TFilingResult::NotSent,
         "The report was NOT filed: the session failed (Unable to send QRPrizeDetail). It was not sent whole", true},
        {"dropped after sending", dropped, TFilingResult::SentUnconfirmed,
         unconfirmed + "the department's server closed the connection before the end of the session. Ask the "
                       "department whether it received the report for the quarter ending 09/30/2016 before you file "
                       "it again; filing again may send it twice.", false},
        {"silent after sending", silent, TFilingResult::SentUnconfirmed,
         unconfirmed + "the department's server stopped answering (timed out, error 10060).", true},
        {"ended without confirming", neverConfirmed, TFilingResult::SentUnconfirmed, unconfirmed, true},
        {"cancelled after sending", cancelledLate, TFilingResult::SentUnconfirmed,
         unconfirmed + "the connection was cancelled before the department answered.", true},
    };
    // SCOPED_TRACE puts the case name on every failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSessionOutcome o = DescribeSession(c.facts);
        EXPECT_EQ(o.filing, c.result);
        // On a failed prefix match, the whole produced text is printed so the difference can be
        // seen.
        if (c.prefix)
            EXPECT_TRUE(o.text.startsWith(c.text)) << o.text.toStdString();
        else
            EXPECT_EQ(o.text, c.text);
        // Both flags are derived from the expected result, not listed per case, so a new case
        // cannot set them against its result.
        EXPECT_EQ(o.done, c.result == TFilingResult::Confirmed);
        EXPECT_EQ(o.uncertain, c.result == TFilingResult::SentUnconfirmed);
        // A code never stands alone: it follows its words, in brackets.
        EXPECT_FALSE(QString(o.text).remove(QRegularExpression(", error \\d+\\)")).contains(QRegularExpression("\\d{5}")))
            << o.text.toStdString();
    }
    // The department's own words follow the outcome.
    EXPECT_TRUE(DescribeSession(neverConfirmed).text.endsWith(
        " The department answered: Quarterly Report incomplete; please file again."));
    // The refused facts carry no server text, yet `detail` must hold this fixed wording;
    // DescribeSession supplies it for a refused login.
    EXPECT_EQ(DescribeSession(refused).detail, "Server Login Failed.");
    // The failure text is passed through unchanged beside the outcome text that quotes it.
    EXPECT_EQ(DescribeSession(notWhole).failure, "Unable to send QRPrizeDetail");
}

// For approve and pay, the outcome is judged from the voucher status in the download that ends the
// session, compared with the status before it. The expected texts read "I" as paid, "A" as
// approved (awaiting payment), "N" as awaiting approval and "V" as voided. An empty status with
// vouchers received means the voucher is no longer listed.
TEST(SessionOutcome, ApproveAndPayTellTheStatusOfTheDownloadThatEndsThem)
{
    struct Case {
        const char* name;
        TSessionKind kind;
        TSessionEnd end;
        bool connected;
        bool received;
        // The voucher's status in the closing download; it is empty when nothing was received or
        // the voucher is not listed.
        const char* status;
        QStringList texts;
        bool done;
        QString text;
    };
    const std::vector<Case> cases{
        {"paid", skPayVoucher, TSessionEnd::Normal, true, true, "I", {"Payment for voucher 42 accepted."}, true,
         "Voucher 42 is now paid."},
        {"payment refused", skPayVoucher, TSessionEnd::Normal, true, true, "A", {"Illegal voucher status"}, false,
         "Voucher 42 is still awaiting payment. The department answered: Illegal voucher status."},
        {"not yet approved", skPayVoucher, TSessionEnd::Normal, true, true, "N", {}, false,
         "Voucher 42 is still awaiting approval; it cannot be paid yet."},
        {"voided", skPayVoucher, TSessionEnd::Normal, true, true, "V", {}, false,
         "Voucher 42 was NOT paid: the department has voided it."},
        {"approved", skApproveVoucher, TSessionEnd::Normal, true, true, "A", {"Voucher 42 approved."}, true,
         "Voucher 42 is now approved."},
        {"approval refused", skApproveVoucher, TSessionEnd::Normal, true, true, "N", {"Unknown voucher number"}, false,
         "Voucher 42 is still awaiting approval. The department answered: Unknown voucher number."},
        {"paid before", skPayVoucher, TSessionEnd::Normal, true, true, "I", {"Illegal voucher status"}, false,
         "Voucher 42 was already paid; nothing was paid now. The department answered: Illegal voucher status."},
        {"not reached", skPayVoucher, TSessionEnd::SocketError, false, false, "", {}, false,
         "Voucher 42 was NOT paid: the department's server could not be reached (connection refused, error 10061). "
         "Nothing was sent."},
        {"no answer", skPayVoucher, TSessionEnd::ServerClosed, true, false, "", {}, false,
         "The department did not say whether voucher 42 was paid: the department's server closed the connection "
         "before the end of the session. Press Check to see its status before you pay it again."},
        {"not in the list", skApproveVoucher, TSessionEnd::Normal, true, true, "", {}, false,
         "The department's list does not hold voucher 42 any more: whether it was approved is not known."},
    };
    // Each row is expanded into full session facts, so the cases only list what differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSessionFacts f;
        f.kind = c.kind;
        f.end = c.end;
        f.connected = c.connected;
        // Requests count as sent exactly when the connection was made.
        f.requestsSent = c.connected;
        // A socket error carries 10061, which the "not reached" text expects as "connection
        // refused"; every other end has no error number.
        f.socketError = c.end == TSessionEnd::SocketError ? 10061 : 0;
        f.vouchersReceived = c.received;
        f.voucherStatus = c.status;
        f.voucherNumber = 42;
        f.serverTexts = c.texts;
        // Status before the session is "A" for a payment and "N" for an approval, so a changed
        // status in the download is this session's doing. The "paid before" case starts at "I":
        // the final "I" is then no change, `done` stays false and the text says it was already
        // paid.
        f.voucherStatusBefore = QString(c.name) == "paid before" ? "I" : c.kind == skPayVoucher ? "A" : "N";
        const TSessionOutcome o = DescribeSession(f);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.done, c.done);
    }
}

// A check reports how many vouchers the department lists; a new organization is named once its
// data has arrived.
TEST(SessionOutcome, ChecksAndNewOrganizationsSayWhatHappened)
{
    TSessionFacts check;
    check.kind = skCheckVouchers;
    check.end = TSessionEnd::Normal;
    check.connected = check.requestsSent = check.vouchersReceived = true;
    check.vouchersListed = 3;
    EXPECT_EQ(DescribeSession(check).text, "The vouchers were checked: the department lists 3 voucher(s).");
    // Setting passwordCleared along with the refusal adds the sentence saying the stored password
    // was cleared and will be asked for next time.
    check.end = TSessionEnd::LoginRefused;
    check.loginRefused = check.passwordCleared = true;
    EXPECT_EQ(DescribeSession(check).text, "The vouchers were NOT checked: the department refused the stored password. "
                                           "The stored password was cleared; the next voucher check asks for it.");

    TSessionFacts org;
    org.kind = skNewOrganization;
    org.fileNumber = "0012345";
    org.end = TSessionEnd::Normal;
    // `organizationDataReceived` is what lets the text name the organization after its file
    // number.
    org.connected = org.requestsSent = org.organizationDataReceived = true;
    org.organizationName = "Velland Bingo Club";
    EXPECT_EQ(DescribeSession(org).text, "The organization 0012345 (Velland Bingo Club) was added.");
    EXPECT_TRUE(DescribeSession(org).done);
    // Without received data the name is left out, and an unreachable server ends with "Try again
    // later" rather than "Nothing was sent".
    org.organizationDataReceived = false;
    org.end = TSessionEnd::SocketError;
    org.connected = org.requestsSent = false;
    org.socketError = 10061;
    EXPECT_EQ(DescribeSession(org).text, "The organization 0012345 was NOT added: the department's server could not be "
                                         "reached (connection refused, error 10061). Try again later.");
}

} // namespace
} // namespace pm
