/*
 * Records each attempt to file a quarterly report in FilingHistory and reads the attempts back. An
 * attempt is created by BeginFilingAttempt with outcome "not sent" before anything is sent, and
 * SetFilingOutcome later sets its outcome, end time and texts; an attempt that is never finished
 * therefore still reads as not sent. Outcomes are stored as the names in kNames and mapped back to
 * TFilingResult when read. FilingHistoryOf returns a report's attempts newest first, and
 * LastFilingAttempt takes the first of them.
 */
#include "session/filinghistory.h"

#include "data/dataset.h"

namespace pm {

namespace {

// The position of each name is its TFilingResult value: index 0 is None with no name, and 1..4 are
// looked up by FilingResultOf. The order must follow the enum's numbering.
const char* const kNames[] = {"", "confirmed", "refused", "not sent", "sent without confirmation"};

} // namespace

QString FilingResultName(TFilingResult result)
{
    // The value is used directly as an index, so only results 0..4 are valid here.
    return QString::fromLatin1(kNames[int(result)]);
}

TFilingResult FilingResultOf(const QString& name)
{
    // Matching ignores letter case and starts at 1, so an empty or unknown Outcome maps to None.
    for (int i = 1; i < 5; ++i)
        if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
            return TFilingResult(i);
    return TFilingResult::None;
}

int64_t BeginFilingAttempt(TConnection& connection, int64_t qrid, const QString& orgId, TDateTime startedOn)
{
    TDataSet history(connection, QStringLiteral("FilingHistory"));
    // The query on FilingID 0 only serves to open the table's columns for Append, without loading
    // the report's earlier attempts.
    history.SetSQL(QStringLiteral("SELECT * FROM FilingHistory WHERE FilingID = 0"));
    history.Open();
    history.Append();
    history.FieldByName("QRID").SetAsInteger(qrid);
    history.FieldByName("OrgID").SetAsString(orgId);
    history.FieldByName("StartedOn").SetAsDateTime(startedOn);
    history.FieldByName("Outcome").SetAsString(FilingResultName(TFilingResult::NotSent));
    history.Post();
    // FilingID is read back after Post, and the caller keeps it to pass to SetFilingOutcome.
    return history.FieldByName("FilingID").AsInteger();
}

void SetFilingOutcome(TConnection& connection, int64_t filingId, TFilingResult result, TDateTime endedOn,
                      const QString& outcomeText, const QStringList& serverTexts)
{
    TDataSet history(connection, QStringLiteral("FilingHistory"));
    history.SetSQL(QStringLiteral("SELECT * FROM FilingHistory WHERE FilingID = :FilingID"));
    history.ParamByName("FilingID").SetAsInteger(filingId);
    history.Open();
    // An unknown filingId changes nothing and reports nothing.
    if (history.IsEmpty())
        return;
    history.Edit();
    history.FieldByName("Outcome").SetAsString(FilingResultName(result));
    // An endedOn of 0 or less, an empty text or an empty list leave those fields as they were, so
    // a later call can fill in what an earlier one lacked.
    if (endedOn > 0)
        history.FieldByName("EndedOn").SetAsDateTime(endedOn);
    if (!outcomeText.isEmpty())
        history.FieldByName("OutcomeText").SetAsString(outcomeText);
    if (!serverTexts.isEmpty())
        history.FieldByName("ServerTexts").SetAsString(serverTexts.join('\n'));
    history.Post();
}

std::vector<TFilingAttempt> FilingHistoryOf(TConnection& connection, int64_t qrid)
{
    TDataSet history(connection, QStringLiteral("FilingHistory"));
    // Newest start first; attempts started at the same moment put the higher FilingID first.
    history.SetSQL(QStringLiteral("SELECT * FROM FilingHistory WHERE QRID = :QRID ORDER BY StartedOn DESC, FilingID DESC"));
    history.ParamByName("QRID").SetAsInteger(qrid);
    history.Open();
    std::vector<TFilingAttempt> attempts;
    for (history.First(); !history.Eof(); history.Next()) {
        TFilingAttempt a;
        a.filingId = history.FieldByName("FilingID").AsInteger();
        a.qrid = history.FieldByName("QRID").AsInteger();
        a.orgId = history.FieldByName("OrgID").AsString();
        a.startedOn = history.FieldByName("StartedOn").AsDateTime();
        // A NULL EndedOn reads as 0, the same value that SetFilingOutcome treats as no end time.
        a.endedOn = history.FieldByName("EndedOn").IsNull() ? 0 : history.FieldByName("EndedOn").AsDateTime();
        a.result = FilingResultOf(history.FieldByName("Outcome").AsString());
        a.outcomeText = history.FieldByName("OutcomeText").AsString();
        a.serverTexts = history.FieldByName("ServerTexts").AsString();
        attempts.push_back(std::move(a));
    }
    return attempts;
}

std::optional<TFilingAttempt> LastFilingAttempt(TConnection& connection, int64_t qrid)
{
    // The whole history is loaded and its first entry, the newest by the ordering above, is
    // returned; a report with no attempts gives nullopt.
    std::vector<TFilingAttempt> attempts = FilingHistoryOf(connection, qrid);
    if (attempts.empty())
        return std::nullopt;
    return attempts.front();
}

} // namespace pm
