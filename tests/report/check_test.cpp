// The report check: every rule of the table on a complete, consistent report
// that trips nothing, and on the same report with the one mistake the rule
// is there to catch; where findings point; what the window holds against
// what is stored.
#include "reporttest.h"

#include "components/formatting.h"
#include "report/reportcheck.h"

#include <algorithm>
#include <random>

// Findings' rule ids read as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace pm::test {
namespace {

class CheckFixture : public BuiltFormsFixture {
protected:
    int64_t qrid = 0;

    // A quarter played on Saturdays (13 sessions), every session with
    // players and sales, one inventory row, one prize, an inventory that
    // balances, signed; applied.
    void MakeCleanReport(const char* period = "09/30/2015")
    {
        TQuarterlyReport& r = Start();
        AddOrganization("1001", "Velland Bingo Club", "0000001");
        r.NewReport(Date(period));
        r.Open();
        TDataSet& cash = data->CashQuery;
        for (cash.First(); !cash.Eof(); cash.Next()) {
            cash.Edit();
            cash.FieldByName("PlayerCount").SetText("50");
            cash.FieldByName("EntranceFees").SetText("100");
            cash.FieldByName("PaperSales").SetText("1000");
            cash.FieldByName("PrizePayout").SetText("800");
            cash.FieldByName("CashDeposit").SetText("300");
            cash.Post();
        }
        // Every session deposited 300.00, as the bank credited.
        SetFormValue("Deposits", "3900");
        if (r.NewLayout) {
            // The prize's withholding, taken at the first session.
            cash.First();
            cash.Edit();
            cash.FieldByName("Withholding").SetText("60");
            cash.Post();
            AddInventory(250, "0.35");
            AddPrize(period, "Ann Smith", "1200", "60");
            // 13 sessions of 1,000.00 sold, 87.50 left at the end.
            SetFormValue("Purchases", "13087.50");
        }
        SetFormValue("Signed", "Ann Smith");
        SetFormValue("Title", "Treasurer");
        ASSERT_TRUE(r.ApplyReport());
        qrid = data->QRQuery.FieldByName("QRID").AsInteger();
    }

public:
    // What the case table's mistakes use.
    using BuiltFormsFixture::AddPrize;
    using BuiltFormsFixture::AddSession;
    using BuiltFormsFixture::SetFormValue;
    void Sql(const QString& sql) { data->ADOConnection.Execute(sql); }
    QString Where() const { return " WHERE QRID = " + QString::number(qrid); }
    // The organization's report for the quarter before the clean one's, with
    // one closing figure of 100.00.
    void AddPreviousQuarter(const char* closingColumn)
    {
        Sql(QString("INSERT INTO QuarterlyReports (OrgID, Period, eFiled, %1) VALUES ('1001', %2, 1, 1000000)")
                .arg(closingColumn)
                .arg(Date("06/30/2015")));
    }
    void Apply() { ASSERT_TRUE(R().ApplyReport()); }
    // A header column changed behind the program's back.
    void SetStored(const char* column, const TValue& value)
    {
        TDataSet q(data->ADOConnection, "Behind");
        q.SetSQL("SELECT * FROM QuarterlyReports" + Where());
        q.Open();
        q.Edit();
        q.FieldByName(column).SetValue(value);
        q.Post();
    }

protected:

    std::vector<TCheckFinding> Stored(bool unapplied = false) { return CheckStoredReport(*data, qrid, unapplied); }

    static std::vector<QString> Rules(const std::vector<TCheckFinding>& findings)
    {
        std::vector<QString> ids;
        for (const TCheckFinding& f : findings)
            ids.push_back(f.Rule);
        return ids;
    }
    // What the findings say, row by row wherever a row stands.
    static std::vector<std::string> Said(const std::vector<TCheckFinding>& findings)
    {
        std::vector<std::string> said;
        for (const TCheckFinding& f : findings)
            said.push_back((f.Rule + " " + QString::number(f.Where.RowId) + " " + f.Message).toStdString());
        std::sort(said.begin(), said.end());
        return said;
    }
    static const TCheckFinding* Find(const std::vector<TCheckFinding>& findings, const char* rule)
    {
        const auto it = std::find_if(findings.begin(), findings.end(), [&](const TCheckFinding& f) { return f.Rule == rule; });
        return it == findings.end() ? nullptr : &*it;
    }
};

struct RuleCase {
    const char* rule;
    const char* period;
    std::function<void(CheckFixture&)> mistake;
    // What the first finding of the rule points at.
    int page;
    const char* field;   // or null for a schedule row
    int row;
};

class CheckRule : public CheckFixture, public ::testing::WithParamInterface<RuleCase> {};

// Each case's mistake goes into an otherwise clean report.
const RuleCase kRuleCases[] = {
    {"schedule-a-totals", "09/30/2015",
     [](CheckFixture& f) { f.SetStored("GrossSales", 12900.0); },
     rpPage1, "GrossSales", -1},
    {"schedule-a-totals", "06/30/2010",
     [](CheckFixture& f) { f.SetStored("NetLosses", 40.0); },
     rpPage1, "NetLosses", -1},
    {"page-arithmetic", "09/30/2015",
     [](CheckFixture& f) { f.SetStored("GrossIncome", 14310.0); },
     rpPage1, "GrossIncome", -1},
    {"schedule-c-total", "09/30/2015",
     [](CheckFixture& f) { f.SetStored("InvEnd", 80.0); },
     rpPage3, "f31", -1},
    {"schedule-d-withholding", "09/30/2015",
     [](CheckFixture& f) { f.SetStored("Withholding", 6.0); },
     rpPage3, "f5", -1},
    {"unexplained-difference", "09/30/2015",
     [](CheckFixture& f) {
         f.SetFormValue("Purchases", "13100");
         f.Apply();
     },
     rpPage3, "Explanation", -1},
    {"session-outside-quarter", "09/30/2015",
     [](CheckFixture& f) {
         f.AddSession("10/03/2015", {{"PlayerCount", "40"}, {"PaperSales", "500"}});
         f.Apply();
     },
     rpScheduleA, nullptr, 13},
    {"session-date-twice", "09/30/2015",
     [](CheckFixture& f) {
         f.AddSession("07/04/2015", {{"PlayerCount", "40"}, {"PaperSales", "500"}});
         f.Apply();
     },
     rpScheduleA, nullptr, 1},
    {"no-sessions", "09/30/2015",
     [](CheckFixture& f) { f.Sql("DELETE FROM QRCashDetail" + f.Where()); },
     rpScheduleA, nullptr, -1},
    {"negative-amount", "09/30/2015",
     [](CheckFixture& f) {
         f.SetFormValue("PromoterFees", "-25");
         f.Apply();
     },
     rpPage1, "PromoterFees", -1},
    {"negative-other-amount", "09/30/2015",
     [](CheckFixture& f) {
         f.SetFormValue("Supplies", "-25");
         f.Apply();
     },
     rpPage1, "Supplies", -1},
    {"withholding-schedules-agree", "09/30/2015",
     [](CheckFixture& f) {
         f.AddPrize("09/26/2015", "Bo Jones", "500", "25");
         f.Apply();
     },
     rpScheduleD, nullptr, -1},
    {"deposits-agree", "09/30/2015",
     [](CheckFixture& f) {
         f.SetFormValue("Deposits", "3600");
         f.Apply();
     },
     rpPage2, "Deposits", -1},
    {"deposits-agree", "06/30/2010",
     [](CheckFixture& f) {
         f.SetFormValue("Deposits", "4000");
         f.Apply();
     },
     rpPage2, "Deposits", -1},
    {"negative-amount", "09/30/2015",
     [](CheckFixture& f) {
         f.AddPrize("09/26/2015", "Bo Jones", "-100", "0");
         f.Apply();
     },
     rpScheduleD, nullptr, 0},
    {"withholding-over-prize", "09/30/2015",
     [](CheckFixture& f) {
         f.AddPrize("09/26/2015", "Bo Jones", "50", "60");
         f.Apply();
     },
     rpScheduleD, nullptr, 0},
    {"signature", "09/30/2015",
     [](CheckFixture& f) {
         f.SetFormValue("Title", "");
         f.Apply();
     },
     rpPage3, "Title", -1},
    {"signature", "06/30/2010",
     [](CheckFixture& f) {
         f.SetFormValue("Signed", " ");
         f.Apply();
     },
     rpPage2, "Signed", -1},
    {"session-not-play-day", "09/30/2015",
     [](CheckFixture& f) {
         f.AddSession("07/07/2015", {{"PlayerCount", "40"}, {"PaperSales", "500"}});
         f.Apply();
     },
     rpScheduleA, nullptr, 1},
    {"session-without-players-or-sales", "09/30/2015",
     [](CheckFixture& f) {
         f.Sql("UPDATE QRCashDetail SET PlayerCount = NULL WHERE SessionDate = "
                                        + QString::number(Date("07/11/2015")));
     },
     rpScheduleA, nullptr, 1},
    {"same-period-report", "09/30/2015",
     [](CheckFixture& f) {
         f.Sql("INSERT INTO QuarterlyReports (OrgID, Period, eFiled) VALUES ('1001', "
                                        + QString::number(Date("09/30/2015")) + ", 0)");
     },
     rpPage1, "Period", -1},
    {"period-filed", "09/30/2015",
     [](CheckFixture& f) {
         f.Sql("INSERT INTO QuarterlyReports (OrgID, Period, eFiled, DateFiled) VALUES "
                                        "('1001', " + QString::number(Date("09/30/2015")) + ", 1, "
                                        + QString::number(Date("10/15/2015")) + ")");
     },
     rpPage1, "Period", -1},
    {"period-filed", "09/30/2015",
     [](CheckFixture& f) {
         f.Sql("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = "
                                        + QString::number(Date("10/15/2015")) + f.Where());
     },
     rpPage1, "Period", -1},
    // A report for the quarter before whose closing figure is not this one's opening figure.
    {"opening-bank-balance", "09/30/2015",
     [](CheckFixture& f) { f.AddPreviousQuarter("BankEnd"); }, rpPage2, "BankBegin", -1},
    {"opening-inventory", "09/30/2015",
     [](CheckFixture& f) { f.AddPreviousQuarter("InvEnd"); }, rpPage3, "InvBegin", -1},
    {"opening-accounts-payable", "09/30/2015",
     [](CheckFixture& f) { f.AddPreviousQuarter("APEnd"); }, rpPage2, "APBegin", -1},
    {"opening-loans", "09/30/2015",
     [](CheckFixture& f) { f.AddPreviousQuarter("LoansEnd"); }, rpPage2, "LoansBeg", -1},
};

TEST_P(CheckRule, TheCleanReportPassesAndTheMistakeIsFound)
{
    const RuleCase& c = GetParam();
    MakeCleanReport(c.period);
    EXPECT_EQ(Rules(Stored()), std::vector<QString>()) << "the clean report";
    EXPECT_EQ(Rules(CheckQuarterlyReport(R())), std::vector<QString>()) << "the clean report in the window";

    c.mistake(*this);
    const std::vector<TCheckFinding> findings = Stored();
    const TCheckFinding* f = Find(findings, c.rule);
    ASSERT_NE(f, nullptr) << FindingsText(findings).toStdString();
    const auto rule = std::find_if(ReportCheckRules().begin(), ReportCheckRules().end(),
                                   [&](const TCheckRule& r) { return f->Rule == r.Id; });
    ASSERT_NE(rule, ReportCheckRules().end());
    EXPECT_EQ(f->Severity, rule->Severity);
    EXPECT_FALSE(f->Message.isEmpty());
    EXPECT_EQ(f->Where.Page, c.page) << f->Where.Text.toStdString();
    if (c.field)
        EXPECT_EQ(f->Where.Field.toLower(), QString(c.field).toLower());
    else
        EXPECT_EQ(f->Where.Row, c.row) << f->Message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rules, CheckRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             QString name = QString(info.param.rule) + "_" + QString::number(info.index);
                             name.replace('-', '_');
                             return name.toStdString();
                         });

using Check = CheckFixture;

TEST_F(Check, EveryRuleHasACase)
{
    for (const TCheckRule& rule : ReportCheckRules()) {
        if (QString(rule.Id) == "unapplied-changes")
            continue;   // below
        EXPECT_TRUE(std::any_of(std::begin(kRuleCases), std::end(kRuleCases),
                                [&](const RuleCase& c) { return QString(c.rule) == rule.Id; }))
            << rule.Id;
    }
}

TEST_F(Check, TheWindowChecksWhatItShowsAndFilingWhatIsStored)
{
    MakeCleanReport();
    SetFormValue("Supplies", "-25");
    R().Engine.Recalculate();
    // The window's check sees the change; the stored report is still clean.
    const auto shown = CheckQuarterlyReport(R());
    ASSERT_EQ(Rules(shown), std::vector<QString>({"negative-other-amount"}));
    EXPECT_EQ(shown[0].Where.Text, "Page 1, line 7");
    EXPECT_EQ(shown[0].Message, "Line 7 is negative: (25.00).");
    EXPECT_EQ(Rules(Stored()), std::vector<QString>());
    // Before filing the window says its changes stay behind.
    const auto filing = Stored(true);
    ASSERT_EQ(Rules(filing), std::vector<QString>({"unapplied-changes"}));
    EXPECT_EQ(filing[0].Severity, TCheckSeverity::Warning);
    EXPECT_EQ(filing[0].Message, "Changes not applied will not be filed.");

    // A Schedule A row still being edited counts in the window.
    TDataSet& cash = data->CashQuery;
    cash.First();
    cash.Next();
    cash.Edit();
    cash.FieldByName("SessionDate").SetAsDateTime(Date("07/04/2015"));
    const auto editing = CheckQuarterlyReport(R());
    const TCheckFinding* twice = Find(editing, "session-date-twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->Where.Row, 1);
    EXPECT_EQ(twice->Where.RowId, cash.FieldByName("DetailID").AsInteger());
    EXPECT_EQ(twice->Where.Text, "Schedule A, row 2");
    cash.Cancel();
}

TEST_F(Check, ErrorsComeBeforeWarningsAndTheTextNamesEach)
{
    MakeCleanReport();
    Sql("UPDATE QuarterlyReports SET eFiled = 1, Signed = NULL" + Where());
    const auto findings = Stored(true);
    ASSERT_EQ(Rules(findings), std::vector<QString>({"signature", "period-filed", "unapplied-changes"}));
    EXPECT_TRUE(HasErrors(findings));
    EXPECT_EQ(FindingsText(findings),
              "Error: Page 3, Signed: The report is not signed: the name of the signing officer is empty.\n"
              "Warning: Page 1, Period: The quarter ending 09/30/2015 was already filed; this would file a second "
              "report for the quarter.\n"
              "Warning: Changes not applied will not be filed.");
    EXPECT_FALSE(HasErrors({findings[1], findings[2]}));
}

// A session that came up short and a second session on one day (afternoon
// and evening) are no errors: a short session is not even unusual, the
// second session is worth a look.
class ShortAndSecondSession : public CheckFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortAndSecondSession, DoNotBlockFiling)
{
    const QString period = GetParam();
    const bool newLayout = period == "09/30/2015";
    MakeCleanReport(GetParam());
    TDataSet& cash = data->CashQuery;
    cash.First();
    cash.Edit();
    cash.FieldByName("Shortage").SetText("-12.50");
    cash.Post();
    AddSession(newLayout ? "07/04/2015" : "04/03/2010",
               {{"PlayerCount", "40"}, {"EntranceFees", "100"}, {"PaperSales", "1000"}, {"PrizePayout", "800"},
                {"CashDeposit", "300"}});
    // The deposits credited take the second session's deposit, and a short
    // first session in the old layout, where the deposit follows the profit.
    SetFormValue("Deposits", newLayout ? "4200" : "4187.50");
    if (newLayout)
        SetFormValue("Purchases", "14087.50");   // the paper the second session sold
    Apply();
    const auto findings = Stored();
    EXPECT_EQ(Rules(findings), std::vector<QString>({"session-date-twice"})) << FindingsText(findings).toStdString();
    EXPECT_FALSE(HasErrors(findings));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShortAndSecondSession, ::testing::Values("09/30/2015", "06/30/2010"));

// Deleting schedule rows changes the report like any edit: the pages take
// the new totals at once, the report counts as changed and closing asks to
// save. Whatever rows are added, changed and deleted, with Apply or Cancel
// between, the check of what the window holds after Apply is the check of
// what is stored.
TEST_F(Check, DeletedRowsReachThePagesAndTheWindowChecksWhatIsStored)
{
    MakeCleanReport();
    TQuarterlyReport& r = R();
    ASSERT_FALSE(r.ChangesPending());
    ASSERT_EQ(FormValue("GrossSales"), "13,000.00");
    TDataSet& cash = data->CashQuery;
    cash.First();
    cash.Delete();
    EXPECT_EQ(FormValue("GrossSales"), "12,000.00");
    EXPECT_TRUE(r.ChangesPending());
    EXPECT_EQ(data->QRQuery.State(), TDataSetState::Edit);
    EXPECT_TRUE(r.ConfirmClose());   // asked, and saved (Yes)
    EXPECT_EQ(ReportFixture::Stored("SELECT GrossSales FROM QuarterlyReports" + Where()), "12000");
    EXPECT_EQ(FindingsText(CheckQuarterlyReport(r)), FindingsText(Stored()));

    std::mt19937 random(26);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        const int rows = cash.RecordCount();
        switch (random() % 3) {
        case 0: {
            const QByteArray day = FormatDateTime("mm/dd/yyyy", Date("07/01/2015") + double(random() % 92)).toLatin1();
            AddSession(day.constData(), {{"PlayerCount", "30"}, {"PaperSales", QByteArray::number(int(random() % 900)).constData()},
                                         {"CashDeposit", "100"}});
            break;
        }
        case 1:
            if (rows == 0)
                break;
            cash.First();
            cash.MoveBy(int(random() % rows));
            cash.Edit();
            cash.FieldByName("PaperSales").SetText(QString::number(random() % 2000));
            cash.Post();
            break;
        default:
            if (rows == 0)
                break;
            cash.First();
            cash.MoveBy(int(random() % rows));
            cash.Delete();
            break;
        }
        if (random() % 4 == 0)
            r.CancelReport();
        if (random() % 2 == 0) {
            ASSERT_TRUE(r.ApplyReport());
            // The same findings; a row appended in the window keeps its place
            // there until the schedule is read again in date order.
            EXPECT_EQ(Said(CheckQuarterlyReport(r)), Said(Stored()));
        }
    }
}

TEST_F(Check, AReportThatIsNotThereIsAnError)
{
    MakeCleanReport();
    EXPECT_THROW(CheckStoredReport(*data, qrid + 100), EDatabaseError);
}

} // namespace
} // namespace pm::test
