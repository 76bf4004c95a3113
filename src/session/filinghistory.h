#pragma once
// The filing history: one row of our own table FilingHistory per attempt to
// file a report (never sent to the department), with when it started and
// ended, how it ended and what the department said. Written by the server
// session; read by the report list and the command line.

#include "components/datetime.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pm {

class TConnection;

// How an attempt ended, as stored in FilingHistory.Outcome.
enum class TFilingResult { None, Confirmed, Refused, NotSent, SentUnconfirmed };
QString FilingResultName(TFilingResult result);   // "confirmed", "refused", "not sent", "sent without confirmation"
TFilingResult FilingResultOf(const QString& name);

struct TFilingAttempt {
    int64_t filingId = 0;
    int64_t qrid = 0;
    QString orgId;
    TDateTime startedOn = 0;
    TDateTime endedOn = 0;          // 0 while the attempt runs
    TFilingResult result = TFilingResult::None;
    QString outcomeText;            // what the user was told
    QString serverTexts;            // the department's texts, one a line
};

// Records the start of an attempt (outcome "not sent"); its FilingID.
int64_t BeginFilingAttempt(TConnection& connection, int64_t qrid, const QString& orgId, TDateTime startedOn);
// Sets the outcome of the attempt (and its end when `ended`).
void SetFilingOutcome(TConnection& connection, int64_t filingId, TFilingResult result, TDateTime endedOn,
                      const QString& outcomeText = QString(), const QStringList& serverTexts = QStringList());

// The attempts to file the report, newest first.
std::vector<TFilingAttempt> FilingHistoryOf(TConnection& connection, int64_t qrid);
std::optional<TFilingAttempt> LastFilingAttempt(TConnection& connection, int64_t qrid);

} // namespace pm
