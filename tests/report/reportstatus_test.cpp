// Where a report stands: the state rules as a table, the report to see to
// next, and the statuses read from a database (filing history included).

#include "reporttest.h"

#include "report/reportstatus.h"
#include "session/filinghistory.h"

namespace pm::test {
namespace {

using R = TFilingResult;
using S = TReportState;

// Against a due date of 01/31/2017: eFiled outranks everything, and any confirmed attempt means
// Filed. An unconfirmed send holds even past the due date, while a later refusal returns the
// report to Draft or HasErrors. An attempt that never left counts as nothing sent. Otherwise a
// report is overdue from the day after its due date, even with errors.
TEST(ReportState, Rules)
{
    const TDateTime due = Date("01/31/2017");
    struct Case {
        const char* what;
        bool eFiled;
        std::vector<R> attempts;   // newest first
        bool hasErrors;
        const char* today;
        S state;
    } cases[] = {
        {"nothing sent, clean", false, {}, false, "01/15/2017", S::Draft},
        {"nothing sent, errors", false, {}, true, "01/15/2017", S::HasErrors},
        {"the due date itself is not late", false, {}, false, "01/31/2017", S::Draft},
        {"the day after is", false, {}, false, "02/01/2017", S::Overdue},
        {"late with errors is overdue", false, {}, true, "03/01/2017", S::Overdue},
        {"e-Filed", true, {}, true, "03/01/2017", S::Filed},
        {"a confirmed attempt", false, {R::NotSent, R::Confirmed}, false, "03/01/2017", S::Filed},
        {"sent, not confirmed", false, {R::SentUnconfirmed}, false, "01/15/2017", S::SentUnconfirmed},
        {"sent, not confirmed, past the due date", false, {R::SentUnconfirmed}, true, "03/01/2017", S::SentUnconfirmed},
        {"a later attempt that never left", false, {R::NotSent, R::SentUnconfirmed}, false, "01/15/2017",
         S::SentUnconfirmed},
        {"refused after an unconfirmed one", false, {R::Refused, R::SentUnconfirmed}, false, "01/15/2017", S::Draft},
        {"refused only", false, {R::Refused}, true, "01/15/2017", S::HasErrors},
        {"never left", false, {R::NotSent}, false, "02/02/2017", S::Overdue},
    };
    for (const Case& c : cases) {
        TReportStateFacts f;
        f.eFiled = c.eFiled;
        f.attempts = c.attempts;
        f.hasErrors = c.hasErrors;
        f.dueDate = due;
        // Adding 0.6 puts today in the afternoon, so the case on the due date itself shows that
        // only the calendar day counts.
        f.today = Date(c.today) + 0.6;   // the time of day does not count
        EXPECT_EQ(int(ReportStateOf(f)), int(c.state)) << c.what;
    }
}

TEST(ReportState, NextDue)
{
    auto report = [](const char* period, S state) {
        TReportStatus s;
        s.qrid = 1;
        s.period = Date(period);
        // A report is due on the last day of the month after its quarter: 12/31/2016 is due
        // 01/31/2017, and 09/30/2016 is due 10/31/2016.
        s.dueDate = ReportDueDate(s.period);
        s.state = state;
        return s;
    };
    // With no reports, the next one due is the last ended quarter until its due date passes, then
    // the quarter under way. Otherwise the oldest report not filed comes first, whatever the order
    // given. When all are filed, it is the quarter after the newest, marked overdue once its due
    // date has gone.
    struct Case {
        const char* what;
        std::vector<TReportStatus> reports;
        const char* today;
        const char* text;
    } cases[] = {
        {"no report, the quarter just ended", {}, "01/10/2017",
         "Report for the quarter ending 12/31/2016 due by 01/31/2017: not yet created"},
        {"no report, its due date passed: the quarter under way", {}, "02/01/2017",
         "Report for the quarter ending 03/31/2017 due by 04/30/2017: not yet created"},
        {"all filed: the quarter after the newest", {report("09/30/2016", S::Filed)}, "12/13/2016",
         "Report for the quarter ending 12/31/2016 due by 01/31/2017: not yet created"},
        {"all filed, a quarter missed", {report("06/30/2016", S::Filed)}, "12/13/2016",
         "Report for the quarter ending 09/30/2016 due by 10/31/2016: not yet created, overdue"},
        {"the oldest not filed",
         {report("06/30/2016", S::Filed), report("12/31/2016", S::Draft), report("09/30/2016", S::HasErrors)},
         "12/13/2016", "Report for the quarter ending 09/30/2016 due by 10/31/2016: has errors"},
        {"sent without confirmation still wants looking at",
         {report("09/30/2016", S::SentUnconfirmed)}, "10/15/2016",
         "Report for the quarter ending 09/30/2016 due by 10/31/2016: sent without confirmation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextReportDueText(NextReportDue(c.reports, Date(c.today))), QString::fromLatin1(c.text)) << c.what;
}

// An empty subclass gives the database test its own suite name.
class ReportStatusFixture : public ReportFixture {};

// Three reports are made: the first is marked eFiled straight in the table, the second gets a
// filing attempt sent without confirmation, and the third is left open.
TEST_F(ReportStatusFixture, StatusesComeFromTheReportsTheirCheckAndTheirFilings)
{
    TQuarterlyReport& r = Start();
    AddOrganization("0012345", "Velland Bingo Club");
    r.NewReport(Date("06/30/2016"));
    const int64_t filed = data->QRQuery.FieldByName("QRID").AsInteger();
    r.NewReport(Date("09/30/2016"));
    const int64_t sent = data->QRQuery.FieldByName("QRID").AsInteger();
    r.NewReport(Date("12/31/2016"));
    const int64_t open = data->QRQuery.FieldByName("QRID").AsInteger();
    data->ADOConnection.ExecRaw(QString("UPDATE QuarterlyReports SET eFiled = 1 WHERE QRID = %1").arg(filed));
    const int64_t attempt = BeginFilingAttempt(data->ADOConnection, sent, "0012345", Date("10/20/2016"));
    SetFilingOutcome(data->ADOConnection, attempt, R::SentUnconfirmed, Date("10/20/2016"));
    // The count of unfiled reports is taken so that reading the statuses can be shown to write
    // nothing.
    const QString before = Stored("SELECT COUNT(*) FROM QuarterlyReports WHERE eFiled = 0");

    const std::vector<TReportStatus> s = ReportStatuses(*data, "0012345", Date("02/15/2017"));
    // There is one status per report, in period order, each with its due date.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].qrid, filed);
    EXPECT_EQ(s[0].StateText(), "Filed");
    EXPECT_EQ(s[0].dueDate, Date("07/31/2016"));
    EXPECT_EQ(s[1].qrid, sent);
    EXPECT_EQ(s[1].StateText(), "Sent without confirmation");
    EXPECT_EQ(s[2].qrid, open);
    // On 02/15/2017 the third report is past its due date of 01/31/2017, so it is overdue.
    EXPECT_EQ(s[2].state, S::Overdue);
    EXPECT_EQ(s[2].StateText(), "Overdue");
    // Before its due date it is checked: the new report's sessions hold no figures.
    EXPECT_EQ(ReportStatuses(*data, "0012345", Date("01/02/2017"))[2].StateText(), "Has errors");
    // Nothing of it is written.
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM QuarterlyReports WHERE eFiled = 0"), before);
    // An organization with no reports gets an empty list.
    EXPECT_TRUE(ReportStatuses(*data, "0099999", Date("02/15/2017")).empty());
}

} // namespace
} // namespace pm::test
