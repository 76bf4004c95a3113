/*
 * Works out where each quarterly report of an organization stands (filed, sent without
 * confirmation, overdue, with errors, or a draft) and which report comes next. ReportStatuses
 * reads the organization's reports and their filing history, passes each to ReportStateOf, and
 * runs the stored check only on reports that first come out as drafts. NextReportDue picks the
 * oldest report not done, else the quarter after the newest one. ReportsOfQuarter and
 * DuplicateQuarterQuestion describe the reports already made for a quarter before another one is
 * added.
 */
#include "report/reportstatus.h"

#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "report/reportcheck.h"

#include <QHash>

namespace pm {

// The order of tests sets the precedence: filed, then sent, then overdue, then errors. The
// attempts are expected newest first, as ReportStatuses reads them.
TReportState ReportStateOf(const TReportStateFacts& facts)
{
    if (facts.eFiled)
        return TReportState::Filed;
    for (TFilingResult r : facts.attempts)
        if (r == TFilingResult::Confirmed)
            return TReportState::Filed;
    // An attempt that never left, or whose end is not known, says nothing of
    // what the department holds.
    for (TFilingResult r : facts.attempts) {
        if (r == TFilingResult::SentUnconfirmed)
            return TReportState::SentUnconfirmed;
        // A refusal ends the scan, so a send older than it no longer counts: attempts [Refused,
        // SentUnconfirmed] fall through to the date test.
        if (r == TFilingResult::Refused)
            break;
    }
    // Only dates are compared, so a report due today does not become overdue until the next day.
    if (DateOf(facts.today) > DateOf(facts.dueDate))
        return TReportState::Overdue;
    return facts.hasErrors ? TReportState::HasErrors : TReportState::Draft;
}

QString TReportStatus::StateText() const
{
    switch (state) {
    case TReportState::NotCreated:
        return late ? QStringLiteral("Not yet created, overdue") : QStringLiteral("Not yet created");
    case TReportState::Draft:
        return QStringLiteral("Draft");
    case TReportState::HasErrors:
        return QStringLiteral("Has errors");
    case TReportState::Overdue:
        return hasErrors ? QStringLiteral("Overdue, has errors") : QStringLiteral("Overdue");
    case TReportState::SentUnconfirmed:
        return QStringLiteral("Sent without confirmation");
    case TReportState::Filed:
        return QStringLiteral("Filed");
    }
    // Reached only for a value outside the enumerators listed above.
    return QString();
}

std::vector<TReportStatus> ReportStatuses(TData& data, const QString& orgId, TDateTime today)
{
    std::vector<TReportStatus> out;
    std::vector<TReportStateFacts> facts;
    {
        TDataSet reports(data.ADOConnection, QStringLiteral("ReportStatuses"));
        reports.SetSQL(QStringLiteral("SELECT QRID, Period, eFiled FROM QuarterlyReports WHERE OrgID = :OrgID "
                                      "ORDER BY Period, QRID"));
        reports.ParamByName("OrgID").SetAsString(orgId);
        reports.Open();
        for (reports.First(); !reports.Eof(); reports.Next()) {
            TReportStatus s;
            s.qrid = reports.FieldByName("QRID").AsInteger();
            // A null period becomes 0 and is still given to ReportDueDate.
            s.period = reports.FieldByName("Period").IsNull() ? 0 : reports.FieldByName("Period").AsDateTime();
            s.dueDate = ReportDueDate(s.period);
            TReportStateFacts f;
            f.eFiled = reports.FieldByName("eFiled").AsBoolean();
            f.dueDate = s.dueDate;
            f.today = today;
            out.push_back(s);
            facts.push_back(f);
        }
    }
    // The attempts of all the organization's reports in one reading, newest first.
    QHash<int64_t, std::vector<TFilingResult>> attempts;
    {
        TDataSet history(data.ADOConnection, QStringLiteral("ReportStatusesHistory"));
        history.SetSQL(QStringLiteral("SELECT QRID, Outcome FROM FilingHistory WHERE QRID IN "
                                      "(SELECT QRID FROM QuarterlyReports WHERE OrgID = :OrgID) "
                                      "ORDER BY StartedOn DESC, FilingID DESC"));
        history.ParamByName("OrgID").SetAsString(orgId);
        history.Open();
        for (history.First(); !history.Eof(); history.Next())
            attempts[history.FieldByName("QRID").AsInteger()].push_back(
                FilingResultOf(history.FieldByName("Outcome").AsString()));
    }
    for (size_t i = 0; i < out.size(); ++i) {
        TReportStateFacts& f = facts[i];
        // A report with no filing history gets an empty list from value().
        f.attempts = attempts.value(out[i].qrid);
        TReportState state = ReportStateOf(f);
        // Only a report still to be filed on time is checked: an overdue one
        // is told as overdue whatever its check says.
        if (state == TReportState::Draft) {
            // A report whose check cannot run (its definition is missing, say)
            // is not held to have errors.
            try {
                f.hasErrors = HasErrors(CheckStoredReport(data, out[i].qrid));
            } catch (const std::exception&) {
                f.hasErrors = false;
            }
            // The dates have not changed since the first call, so this second call can only turn
            // Draft into HasErrors.
            state = ReportStateOf(f);
        }
        out[i].state = state;
        out[i].hasErrors = f.hasErrors;
    }
    return out;
}

TReportStatus NextReportDue(const std::vector<TReportStatus>& reports, TDateTime today)
{
    const TReportStatus* oldest = nullptr;
    TDateTime newest = 0;
    for (const TReportStatus& r : reports) {
        // The strict < keeps the first of equal periods; since reports arrive ordered by Period
        // then QRID, that is the lowest QRID.
        if (!r.Done() && (!oldest || r.period < oldest->period))
            oldest = &r;
        newest = std::max(newest, r.period);
    }
    if (oldest)
        return *oldest;
    TReportStatus next;
    if (newest > 0) {
        // The day after the newest report's quarter end falls in the next quarter, so a newest
        // period of 09/30/2016 gives 12/31/2016.
        next.period = EndOfQuarter(EndOfQuarter(newest) + 1);
    } else {
        // Nothing yet: the quarter just ended while its report is still due,
        // else the quarter under way.
        const TDateTime previous = EndOfQuarter(IncMonth(DateOf(today), -3));
        next.period = DateOf(today) <= ReportDueDate(previous) ? previous : EndOfQuarter(DateOf(today));
    }
    next.dueDate = ReportDueDate(next.period);
    next.state = TReportState::NotCreated;
    next.late = DateOf(today) > next.dueDate;
    return next;
}

QString NextReportDueText(const TReportStatus& next)
{
    // Lowercased because the state ends a sentence, as in "...: overdue".
    const QString state = next.StateText().toLower();
    return QStringLiteral("Report for the quarter ending %1 due by %2: %3")
        .arg(FormatDateTime("mm/dd/yyyy", next.period), FormatDateTime("mm/dd/yyyy", next.dueDate), state);
}

std::vector<TExistingReport> ReportsOfQuarter(TData& data, const QString& orgId, TDateTime period)
{
    std::vector<TExistingReport> out;
    TDataSet reports(data.ADOConnection, QStringLiteral("ReportsOfQuarter"));
    reports.SetSQL(QStringLiteral("SELECT QRID, Period, eFiled, DateFiled FROM QuarterlyReports WHERE OrgID = :OrgID "
                                  "ORDER BY QRID"));
    reports.ParamByName("OrgID").SetAsString(orgId);
    reports.Open();
    // Every report of the organization is read and filtered here by quarter end, so any period
    // date inside the quarter matches.
    const TDateTime quarter = EndOfQuarter(DateOf(period));
    for (reports.First(); !reports.Eof(); reports.Next()) {
        const TField& p = reports.FieldByName("Period");
        if (p.IsNull() || EndOfQuarter(DateOf(p.AsDateTime())) != quarter)
            continue;
        TExistingReport r;
        r.qrid = reports.FieldByName("QRID").AsInteger();
        r.dateFiled = reports.FieldByName("DateFiled").IsNull() ? 0 : reports.FieldByName("DateFiled").AsDateTime();
        out.push_back(r);
        TReportStateFacts f;
        f.eFiled = reports.FieldByName("eFiled").AsBoolean();
        // Draft is the default; only a Filed or SentUnconfirmed outcome replaces it below.
        out.back().state = TReportState::Draft;
        for (const TFilingAttempt& a : FilingHistoryOf(data.ADOConnection, r.qrid))
            f.attempts.push_back(a.result);
        // Judged as if on time: only filed or sent matter here.
        f.dueDate = f.today = 1;
        const TReportState state = ReportStateOf(f);
        if (state == TReportState::Filed || state == TReportState::SentUnconfirmed)
            out.back().state = state;
    }
    return out;
}

QString DuplicateQuarterQuestion(const std::vector<TExistingReport>& existing, TDateTime period)
{
    const QString quarter = FormatDateTime("mm/dd/yyyy", EndOfQuarter(DateOf(period)));
    QStringList described;
    for (const TExistingReport& r : existing) {
        QString d = QStringLiteral("number %1, ").arg(r.qrid);
        if (r.state == TReportState::Filed)
            d += r.dateFiled > 0 ? "filed on " + FormatDateTime("mm/dd/yyyy", r.dateFiled) : QStringLiteral("filed");
        else if (r.state == TReportState::SentUnconfirmed)
            d += QStringLiteral("sent without confirmation");
        else
            d += QStringLiteral("not filed");
        described << d;
    }
    // One report gets the singular sentence; otherwise the count is given and the descriptions are
    // joined with semicolons.
    const QString head = existing.size() == 1
                             ? QStringLiteral("The quarter ending %1 already has a report (%2).").arg(quarter, described[0])
                             : QStringLiteral("The quarter ending %1 already has %2 reports (%3).")
                                   .arg(quarter)
                                   .arg(existing.size())
                                   .arg(described.join("; "));
    return head + QStringLiteral("\n\nAdd another report for the same quarter?");
}

} // namespace pm
