// Opening balances carried forward from the report for the quarter before:
// which report is taken, what is copied, and what the window shows.
#include "windowtest.h"

#include "components/formatting.h"
#include "report/carryforward.h"
#include "report/reportcheck.h"

#include <QScrollBar>

namespace pm::test {
namespace {

// A report stored for the current organization, as if made and applied
// earlier. Closing figures in the order bank, inventory, payable, loans;
// nullptr leaves one empty.
struct TStoredReport {
    // The closing figures are in the same order as CarriedBalances(), indices 0 to 3.
    const char* period;
    bool filed;
    std::array<const char*, 4> closing;
};

class CarryForward : public ReportFixture {
protected:
    // Appends a report for the organization on the current OrgQuery row and returns its new QRID.
    int64_t AddStoredReport(const TStoredReport& spec)
    {
        TDataSet& qr = data->QRQuery;
        qr.Append();
        qr.FieldByName("OrgID").SetAsString(data->OrgQuery.FieldByName("FileNumber").AsString());
        qr.FieldByName("Period").SetAsDateTime(Date(spec.period));
        qr.FieldByName("eFiled").SetAsBoolean(spec.filed);
        // Figures that are never carried.
        qr.FieldByName("Deposits").SetAsString("900");
        qr.FieldByName("Signed").SetAsString("Ann Treasurer");
        qr.FieldByName("DLN").SetAsString("DLN-OLD");
        // Each non-null figure goes into the closing column that CarriedBalances() names for its
        // index. A nullptr entry leaves that column null.
        for (size_t i = 0; i < 4; ++i)
            if (spec.closing[i])
                qr.FieldByName(CarriedBalances()[i].closing).SetAsString(spec.closing[i]);
        qr.Post();
        return qr.FieldByName("QRID").AsInteger();
    }
    // Reads a column of the current QRQuery row. A null column gives "<empty>"; otherwise it gives
    // the currency's text, which the cases compare with strings such as "310.5".
    QString Header(const char* column) const
    {
        const TField& f = data->QRQuery.FieldByName(column);
        return f.IsNull() ? QString("<empty>") : f.AsCurrency().ToString();
    }
};

TEST_F(CarryForward, TheNewReportOpensWithThePreviousQuartersClosingFigures)
{
    struct Case {
        const char* name;
        std::vector<TStoredReport> stored;
        const char* period;
        std::array<const char*, 4> opening;   // bank, inventory, payable, loans
        const char* from;                     // the quarter named by the status line, or nullptr
    };
    // In the first case, reports exist for March and September but none for the June quarter, so
    // nothing is carried even from the filed March one. A date such as 02/14/2017 falls in the
    // quarter ending March, whose previous quarter ends 12/31/2016. Between two unfiled reports
    // for one quarter, the one added later is taken.
    const Case cases[] = {
        {"no report for the previous quarter",
         {{"03/31/2016", true, {"1", "2", "3", "4"}}, {"09/30/2016", false, {"5", "6", "7", "8"}}},
         "09/30/2016", {"<empty>", "<empty>", "<empty>", "<empty>"}, nullptr},
        {"one previous report",
         {{"06/30/2016", false, {"1205", "310.5", "75", "2000"}}},
         "09/30/2016", {"1205", "310.5", "75", "2000"}, "06/30/2016"},
        {"across the year, a date inside the quarter",
         {{"12/31/2016", false, {"-35.1", "0", "12.3456", "0"}}},
         "02/14/2017", {"-35.1", "0", "12.3456", "0"}, "12/31/2016"},
        {"the filed report wins over a newer one",
         {{"06/30/2016", true, {"1205", "310.5", "75", "2000"}}, {"06/30/2016", false, {"9", "9", "9", "9"}}},
         "09/30/2016", {"1205", "310.5", "75", "2000"}, "06/30/2016"},
        {"of two not filed, the newest",
         {{"06/30/2016", false, {"9", "9", "9", "9"}}, {"06/30/2016", false, {"1205", "310.5", "75", "2000"}}},
         "09/30/2016", {"1205", "310.5", "75", "2000"}, "06/30/2016"},
        {"empty closing figures carry nothing",
         {{"06/30/2016", false, {nullptr, nullptr, nullptr, nullptr}}},
         "09/30/2016", {"<empty>", "<empty>", "<empty>", "<empty>"}, nullptr},
        {"old layout into the new one: what the old report holds",
         {{"06/30/2010", true, {"800", nullptr, "40", nullptr}}},
         "09/30/2010", {"800", "<empty>", "40", "<empty>"}, "06/30/2010"},
    };
    // Organization 9999 has a filed report for each previous quarter used below, all with closing
    // figures of 111, so any figure taken from the wrong organization would show as 111.
    TQuarterlyReport& r = Start();
    // Another organization's report for every quarter is never taken.
    AddOrganization("9999", "Other Club");
    for (const char* period : {"06/30/2010", "06/30/2016", "12/31/2016"})
        AddStoredReport({period, true, {"111", "111", "111", "111"}});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own organization, numbered 3000, 3001 and so on, so one case's stored
        // reports never count as another case's previous quarter.
        AddOrganization(QString::number(3000 + n++), "Velland Bingo Club");
        for (const TStoredReport& s : c.stored)
            AddStoredReport(s);
        r.NewReport(Date(c.period));
        // NewReport leaves QRQuery on the new report's row, so both the key and the Header values
        // below come from it.
        const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(CarriedBalances()[i].opening);
            EXPECT_EQ(Header(CarriedBalances()[i].opening), c.opening[i]);
            // An opening balance expected empty must be null in the table too, which Stored
            // returns as an empty string.
            EXPECT_EQ(Stored(QString("SELECT %1 FROM QuarterlyReports WHERE QRID = %2")
                                 .arg(CarriedBalances()[i].opening)
                                 .arg(qrid)),
                      c.opening[i] == QString("<empty>") ? QString() : Header(CarriedBalances()[i].opening));
            // The new report's closing columns stay null, whatever the previous report held.
            EXPECT_TRUE(data->QRQuery.FieldByName(CarriedBalances()[i].closing).IsNull());
        }
        for (const char* column : {"Deposits", "Signed", "DLN"})
            EXPECT_TRUE(data->QRQuery.FieldByName(column).IsNull()) << column;
        EXPECT_FALSE(data->QRQuery.FieldByName("eFiled").AsBoolean());
        EXPECT_EQ(r.CarriedForwardText(),
                  c.from ? "Opening balances carried forward from the report for the quarter ending " + QString(c.from)
                               + "."
                         : QString());
        // The page shows the carried bank balance.
        EXPECT_EQ(FormValue("BankBegin"), c.opening[0] == QString("<empty>") || c.opening[0] == QString("0")
                                              ? QString()
                                              : FormatFloat("#,##0.00", Header("BankBegin").toDouble()));
    }
    // The line belongs to the report just made: another report shown has none.
    data->QRQuery.First();
    EXPECT_EQ(r.CarriedForwardText(), QString());
}

using CarryForwardWindow = WindowFixture;

TEST_F(CarryForwardWindow, PagesTwoAndThreeShowTheCarriedFiguresAndWhatFollowsFromThem)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000001");
    TDataSet& qr = data->QRQuery;
    // The previous quarter's report is written directly, as filed, with all four closing figures.
    qr.Append();
    qr.FieldByName("OrgID").SetAsString("1001");
    qr.FieldByName("Period").SetAsDateTime(Date("06/30/2016"));
    qr.FieldByName("eFiled").SetAsBoolean(true);
    for (const auto& [column, value] :
         {std::pair{"BankEnd", "1205"}, {"InvEnd", "310.50"}, {"APEnd", "75"}, {"LoansEnd", "2000"}})
        qr.FieldByName(column).SetAsString(value);
    qr.Post();
    const int64_t previous = qr.FieldByName("QRID").AsInteger();

    w.Report.NewReport(Date("09/30/2016"));
    Show();
    EXPECT_EQ(w.CarryLabel->text(),
              "Opening balances carried forward from the report for the quarter ending 06/30/2016.");
    struct Line {
        const char* field;
        const char* value;
    };
    ShowTab("Page 2");
    // Page width and a top scroll position make the picture show the start of the page.
    w.Edit->SetZoom(w.FormBox, "PW");
    w.FormBox->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    SavePicture(&w, "carried-page2");
    // With nothing else typed, funds available, the ending balance and the reconciled balance
    // equal the carried 1205. The carried payable and loans appear as negative net figures in
    // parentheses.
    for (const Line& l : {Line{"BankBegin", "1,205.00"}, {"FundsAvailable", "1,205.00"}, {"BankEnd", "1,205.00"},
                          {"ReconciledBalance", "1,205.00"}, {"APBegin", "75.00"}, {"APNet", "(75.00)"},
                          {"LoansBeg", "2,000.00"}, {"LoansNet", "(2,000.00)"}})
        EXPECT_EQ(FormValue(l.field), l.value) << l.field;
    // A deposit typed on page 2 adds to the carried balance.
    TypeField("Deposits", "500");
    // 1,205 carried plus 500 typed gives 1,705.00 on both lines.
    EXPECT_EQ(FormValue("FundsAvailable"), "1,705.00");
    EXPECT_EQ(FormValue("BankEnd"), "1,705.00");
    ShowTab("Page 3");
    w.Edit->SetZoom(w.FormBox, "PW");
    w.FormBox->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    SavePicture(&w, "carried-page3");
    for (const Line& l : {Line{"InvBegin", "310.50"}, {"InvAvailable", "310.50"}, {"AvailableForSale", "310.50"},
                          {"TotalSales", "310.50"}, {"Difference", "310.50"}})
        EXPECT_EQ(FormValue(l.field), l.value) << l.field;

    // Applied, the carried figures are the report's own.
    w.SaveBtnClick();
    // After the save, QRQuery is still on the new report, so its QRID gives the row just made.
    const int64_t made = qr.FieldByName("QRID").AsInteger();
    EXPECT_EQ(Stored(QString("SELECT BankBegin FROM QuarterlyReports WHERE QRID = %1").arg(made)), "1205");
    EXPECT_EQ(Stored(QString("SELECT InvBegin FROM QuarterlyReports WHERE QRID = %1").arg(made)), "310.5");

    // The previous report shown in the same window has no such line.
    w.hide();
    ASSERT_TRUE(qr.Locate("QRID", TValue(previous)));
    Show();
    EXPECT_EQ(w.CarryLabel->text(), QString());
}

using CarryForwardCheck = BuiltFormsFixture;

// The check's findings about opening balances, as "place: message".
std::vector<QString> OpeningFindings(const std::vector<TCheckFinding>& findings)
{
    // Keeps only the findings whose rule starts with "opening-", and expects each of them to be a
    // warning.
    std::vector<QString> out;
    for (const TCheckFinding& f : findings)
        if (f.Rule.startsWith("opening-")) {
            EXPECT_EQ(f.Severity, TCheckSeverity::Warning);
            out.push_back(f.Where.Text + ": " + f.Message);
        }
    return out;
}

TEST_F(CarryForwardCheck, AnOpeningBalanceThatDiffersFromThePreviousClosingIsAWarning)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    TDataSet& qr = data->QRQuery;
    qr.Append();
    qr.FieldByName("OrgID").SetAsString("1001");
    qr.FieldByName("Period").SetAsDateTime(Date("06/30/2016"));
    // Loans empty: nothing to compare.
    for (const auto& [column, value] : {std::pair{"BankEnd", "1205"}, {"InvEnd", "310.504"}, {"APEnd", "75"}})
        qr.FieldByName(column).SetAsString(value);
    qr.Post();

    r.NewReport(Date("09/30/2016"));
    r.Open();
    const int64_t qrid = qr.FieldByName("QRID").AsInteger();
    // Opening balances left as they were carried give no finding.
    EXPECT_EQ(OpeningFindings(CheckQuarterlyReport(r)), std::vector<QString>()) << "as carried";

    // The bank balance is changed, and the payable is cleared, which the check reads as 0.00
    // against 75.00. Loans of 500 are not compared.
    SetFormValue("BankBegin", "1250");
    SetFormValue("APBegin", "");
    SetFormValue("LoansBeg", "500");
    // The engine is recalculated before each check so that the check reads the new values.
    r.Engine.Recalculate();
    const std::vector<QString> expected = {
        "Page 2, line 1: Bank balance at the beginning of the quarter (1,250.00) differs from the end of the quarter "
        "ending 06/30/2016 (1,205.00).",
        "Page 2, line 16: Accounts payable at the beginning of the quarter (0.00) differs from the end of the quarter "
        "ending 06/30/2016 (75.00).",
    };
    const std::vector<TCheckFinding> shown = CheckQuarterlyReport(r);
    EXPECT_EQ(OpeningFindings(shown), expected);
    for (const TCheckFinding& f : shown)
        if (f.Rule.startsWith("opening-")) {
            EXPECT_EQ(f.Where.Page, rpPage2);
            EXPECT_TRUE(f.Where.Field == "BankBegin" || f.Where.Field == "APBegin") << f.Where.Field.toStdString();
        }
    // Stored, the same.
    ASSERT_TRUE(r.ApplyReport());
    // Checking the stored row gives the same messages as checking the open form.
    EXPECT_EQ(OpeningFindings(CheckStoredReport(*data, qrid)), expected);

    // Inventory on page 3, compared in cents.
    SetFormValue("InvBegin", "310.49");
    r.Engine.Recalculate();
    const std::vector<QString> inventory = OpeningFindings(CheckQuarterlyReport(r));
    ASSERT_EQ(inventory.size(), 3u);
    EXPECT_EQ(inventory[1], "Page 3, line 1: Inventory at the beginning of the quarter (310.49) differs from the end "
                            "of the quarter ending 06/30/2016 (310.50).");

    // Without a report for the quarter before there is nothing to compare.
    AddOrganization("1002", "Amber Lodge", "0000000");
    r.NewReport(Date("09/30/2016"));
    r.Open();
    SetFormValue("BankBegin", "1250");
    r.Engine.Recalculate();
    EXPECT_EQ(OpeningFindings(CheckQuarterlyReport(r)), std::vector<QString>());
}

} // namespace
} // namespace pm::test
