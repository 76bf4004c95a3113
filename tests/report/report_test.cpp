// The report without a window: definitions by period, a new report with its
// sessions, the totals in the form, Apply, Cancel, the close question and
// Delete, on the database the build made and definitions of our own.
#include "data/backup.h"
#include "reporttest.h"

#include <random>

#include "components/formatting.h"
#include "forms/dferror.h"

namespace pm::test {
namespace {

using Report = ReportFixture;

// The period decides both the definition file and the layout. The cases come in pairs on each side
// of a change: 09/29/2010 against 09/30/2010, and 06/30/2016 against 09/30/2016. A boundary off by
// one day would make one case of a pair fail.
TEST_F(Report, DefinitionTabsAndLayoutFollowThePeriod)
{
    struct Case {
        const char* period;
        const char* file;
        const char* formName;
        bool newLayout;
        int tabs;
    };
    const Case cases[] = {
        {"06/30/2010", "QR.dfb", "Test QR", false, 3},
        {"09/29/2010", "QR.dfb", "Test QR", false, 3},
        {"09/30/2010", "QF-7.dfb", "Test QF-7", true, 7},
        {"06/30/2016", "QF-7.dfb", "Test QF-7", true, 7},
        {"09/30/2016", "QF-7v2.dfb", "Test QF-7v2", true, 7},
        {"12/31/2021", "QF-7v2.dfb", "Test QF-7v2", true, 7},
    };
    // One report object serves every case, so each NewReport below replaces the form that the case
    // before it loaded.
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(TQuarterlyReport::DefinitionFileName(Date(c.period)), c.file);
        r.NewReport(Date(c.period));
        EXPECT_EQ(r.NewLayout, c.newLayout);
        EXPECT_EQ(r.Engine.Form()->FormName(), c.formName);
        // The old layout offers 3 tabs and both new layouts offer 7; the tab names are checked
        // after the loop.
        EXPECT_EQ(TQuarterlyReport::OfferedTabs(r.NewLayout).size(), c.tabs);
        // The form's Period field shows the period in mm/dd/yyyy, the same text the case was built
        // from.
        EXPECT_EQ(FormValue("Period"), c.period);
    }
    EXPECT_EQ(TQuarterlyReport::OfferedTabs(false), QStringList({"Page 1", "Page 2", "Sch A"}));
    EXPECT_EQ(TQuarterlyReport::OfferedTabs(true),
              QStringList({"Page 1", "Page 2", "Page 3", "Sch A", "Sch B", "Sch C", "Sch D"}));
}

// Each caption maps to a page number. That page number alone decides the page's label, its index
// among the displayed pages, and whether Import is offered.
TEST_F(Report, PagesTheirLabelsAndTheImportButton)
{
    struct Case {
        const char* caption;
        int page;
        const char* label;
        int displayIndex;
        bool import;
    };
    // Only Sch A, Sch C and Sch D allow import here. These three, with the DOR page, have no
    // display index (-1), while Sch B follows the three report pages as display index 3. The last
    // case shows an unknown caption falling back to page 0.
    const Case cases[] = {
        {"Page 1", 0, " Bingo Financial Quarterly Report - Page 1", 0, false},
        {"Page 2", 1, " Bingo Financial Quarterly Report - Page 2", 1, false},
        {"Page 3", 2, " Bingo Financial Quarterly Report - Page 3", 2, false},
        {"Sch A", 3, " Schedule A - Cash Accounting Schedule", -1, true},
        {"Sch B", 4, " Schedule B - Other Expenses", 3, false},
        {"Sch C", 5, " Schedule C - Inventory", -1, true},
        {"Sch D", 6, " Schedule D - Prize Withholdings", -1, true},
        {"DOR Use Only", 7, " DOR Use Only", -1, false},
        {"Schedule A", 0, " Bingo Financial Quarterly Report - Page 1", 0, false},   // a design caption
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const int page = TQuarterlyReport::PageOfTab(c.caption);
        EXPECT_EQ(page, c.page);
        // Every label starts with one space, so the expected texts keep it.
        EXPECT_EQ(TQuarterlyReport::PageText(page), c.label);
        EXPECT_EQ(TQuarterlyReport::DisplayPageIndex(page), c.displayIndex);
        EXPECT_EQ(TQuarterlyReport::ImportAllowed(page), c.import);
    }
}

// Each case makes its own organization with a play-day mask, Sunday first. It checks the header
// copied from that organization and the blank sessions prefilled for every playing day of the
// quarter.
TEST_F(Report, NewReportCopiesTheOrganizationAndPrefillsThePlayingDays)
{
    struct Case {
        const char* period;
        const char* days;   // Sun..Sat
        int rows;
        const char* first;
        const char* last;
    };
    // 1 July 2012 is a Sunday, so the third quarter holds 13 Saturdays (07/07 to 09/29) and 14
    // Sundays (07/01 to 09/30). The first quarter of 2012 has 31 + 29 + 31 = 91 days, and its 13
    // Wednesdays run from 01/04 to 03/28.
    const Case cases[] = {
        {"09/30/2012", "0000001", 13, "07/07/2012", "09/29/2012"},   // Saturdays only
        {"09/30/2012", "0000000", 0, nullptr, nullptr},              // no play days
        {"03/31/2012", "1111111", 91, "01/01/2012", "03/31/2012"},   // the leap quarter, every day
        {"03/31/2012", "0001000", 13, "01/04/2012", "03/28/2012"},   // Wednesdays, 29 February among them
        {"08/15/2012", "1000000", 14, "07/01/2012", "09/30/2012"},   // a date inside the quarter, Sundays
    };
    TQuarterlyReport& r = Start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.period) + " " + c.days);
        // Organization numbers 2000, 2001 and so on keep each case's report apart from the earlier
        // ones.
        const QString file = QString::number(2000 + n++);
        AddOrganization(file, "Org " + file, c.days);
        r.NewReport(Date(c.period));
        TDataSet& qr = data->QRQuery;
        // The sessions added are schedule edits: the report counts as changed.
        EXPECT_EQ(qr.State(), c.rows ? TDataSetState::Edit : TDataSetState::Browse);
        EXPECT_EQ(r.ChangesPending(), c.rows > 0);
        const int64_t qrid = qr.FieldByName("QRID").AsInteger();
        EXPECT_GT(qrid, 0);
        // The header row is already stored, under the new organization's id, by the time NewReport
        // returns.
        EXPECT_EQ(Stored(QString("SELECT OrgID FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), file);
        // The stored period is the date given, even 08/15/2012. Only the sessions are spread over
        // the whole quarter that contains it.
        EXPECT_EQ(FormatDateTime("mm/dd/yyyy", qr.FieldByName("Period").AsDateTime()), c.period);
        EXPECT_EQ(qr.FieldByName("FullName").AsString(), "Org " + file);
        // The mailing city is the one AddOrganization writes for every organization, so finding it
        // shows the address was copied.
        EXPECT_EQ(qr.FieldByName("MailingCity").AsString(), "Harbor Falls");
        EXPECT_TRUE(qr.FieldByName("LocationAddr").IsNull());
        EXPECT_FALSE(qr.FieldByName("eFiled").AsBoolean());
        // The prefilled sessions are stored in QRCashDetail as well as shown in CashQuery, one row
        // per playing day.
        EXPECT_EQ(Count(QString("SELECT count(*) FROM QRCashDetail WHERE QRID = %1").arg(qrid)), c.rows);
        TDataSet& cash = data->CashQuery;
        ASSERT_EQ(cash.RecordCount(), c.rows);
        if (c.rows == 0)
            continue;
        if (QString(c.days) == "0001000") {
            // 29 February 2012 was a Wednesday, so the leap day must be among the Wednesday
            // sessions.
            EXPECT_TRUE(cash.Locate("SessionDate", TValue(Date("02/29/2012"))));
        }
        cash.First();
        EXPECT_EQ(FormatDateTime("mm/dd/yyyy", cash.FieldByName("SessionDate").AsDateTime()), c.first);
        // Starting from 0 lets the first date pass the strictly-increasing check. The loop then
        // proves the rows are in date order with no day twice, each with a blank player count and
        // zero excess proceeds.
        TDateTime previous = 0;
        for (; !cash.Eof(); cash.Next()) {
            const TDateTime day = cash.FieldByName("SessionDate").AsDateTime();
            EXPECT_GT(day, previous);
            previous = day;
            EXPECT_TRUE(cash.FieldByName("PlayerCount").IsNull());
            EXPECT_EQ(cash.FieldByName("ExcessProceeds").AsCurrency(), Currency());
        }
        EXPECT_EQ(FormatDateTime("mm/dd/yyyy", previous), c.last);
    }
}

// Two reports for one period are both kept, under different ids. With Saturdays only, each gets
// the quarter's 13 sessions, 26 rows in all.
TEST_F(Report, ASecondReportForTheSamePeriodStandsBesideTheFirst)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000001");
    r.NewReport(Date("09/30/2012"));
    const int64_t first = data->QRQuery.FieldByName("QRID").AsInteger();
    r.NewReport(Date("09/30/2012"));
    const int64_t second = data->QRQuery.FieldByName("QRID").AsInteger();
    EXPECT_NE(first, second);
    EXPECT_EQ(data->QRQuery.RecordCount(), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 26);
}

// In the old layout gross sales are paper sales only (2,000 + 350) and payouts add up the prizes
// (2,500 + 500). A losing session's 150.00 is counted apart from the other session's profit.
TEST_F(Report, OldLayoutTotalsReachTheirFields)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("06/30/2010"));
    ASSERT_FALSE(r.NewLayout);
    // One profitable session, one that lost 150.00.
    AddSession("04/03/2010", {{"PlayerCount", "40"}, {"EntranceFees", "$1,000.00"}, {"PaperSales", "2000"},
                              {"PrizePayout", "2500"}, {"Withholding", "20"}, {"Shortage", "5"}});
    AddSession("04/10/2010", {{"PaperSales", "350"}, {"PrizePayout", "500"}});
    r.PostCashTotals();
    EXPECT_EQ(FormValue("GrossSales"), "2,350.00");
    EXPECT_EQ(FormValue("EntranceFees"), "1,000.00");
    EXPECT_EQ(FormValue("Payouts"), "3,000.00");
    EXPECT_EQ(FormValue("Withholding"), "20.00");
    EXPECT_EQ(FormValue("NetLosses"), "150.00");
    EXPECT_EQ(FormValue("Shortages"), "5.00");
    EXPECT_EQ(FormValue("BankDeposits"), "525.00");   // 500.00 profit + 20.00 + 5.00
    // GrossIncome is gross sales plus entrance fees (2,350 + 1,000 = 3,350). GrossProceeds is that
    // less the 3,000.00 of payouts, which gives 350.00.
    EXPECT_EQ(FormValue("GrossIncome"), "3,350.00");  // recalculated
    EXPECT_EQ(FormValue("GrossProceeds"), "350.00");
    // The old form need not know the new layout's fields.
    EXPECT_EQ(r.Engine.FindField("f31"), nullptr);
    // The inventory and prize totals are posted on the old form only to show that doing so raises
    // nothing.
    r.PostInventoryTotal();
    r.PostPrizeTotal();
}

TEST_F(Report, NewLayoutTotalsReachTheirFieldsAndLeaveTheOldOnes)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    ASSERT_TRUE(r.NewLayout);
    // Shortages is typed in first, to show that the new layout's cash totals do not overwrite it.
    SetFormValue("Shortages", "7.00");
    AddSession("07/07/2012", {{"PaperSales", "1000"}, {"TEDSales", "250"}, {"EntranceFees", "100"},
                              {"PrizePayout", "1500"}, {"CashDeposit", "300"}, {"CreditDeposit", "25.5"}});
    AddInventory(250, "0.35");
    AddPrize("07/07/2012", "Ann Teller", "1200", "48");
    r.PostCashTotals();
    r.PostInventoryTotal();
    r.PostPrizeTotal();
    // GrossSales and f33 both take paper plus TED sales: 1,000 + 250 = 1,250.00. Deposits are cash
    // plus credit: 300 + 25.5 = 325.50.
    EXPECT_EQ(FormValue("GrossSales"), "1,250.00");
    EXPECT_EQ(FormValue("f33"), "1,250.00");
    EXPECT_EQ(FormValue("BankDeposits"), "325.50");
    EXPECT_EQ(FormValue("Shortages"), "7.00");   // typed, not a total in this layout
    // f31 is the inventory total, 250 sheets at 0.35 = 87.50, and f5 is the prize withholding,
    // 48.00.
    EXPECT_EQ(FormValue("f31"), "87.50");
    EXPECT_EQ(FormValue("f5"), "48.00");
    EXPECT_EQ(FormValue("TotalSales"), "1,250.00");   // @MAX through the engine
    // A zero total leaves its field empty.
    data->PrizeQuery.First();
    // Deleting the only prize row brings the prize total to zero.
    data->PrizeQuery.Delete();
    r.PostPrizeTotal();
    EXPECT_EQ(FormValue("f5"), "");
}

// A definition written without f33 is loaded in place of the real one, so posting the cash totals
// throws when it reaches f33.
TEST_F(Report, AMissingRequiredFieldStopsThePostAtThatField)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    AddSession("07/07/2012", {{"PaperSales", "100"}, {"CashDeposit", "80"}});
    WriteTestForm(dir.filePath("QF-7.dfb"), TTestForm::New, "f33");
    r.SelectDefinition();
    try {
        r.PostCashTotals();
        FAIL() << "the missing field went unnoticed";
    } catch (const EDFError& e) {
        EXPECT_EQ(e.Message(), "Field \"f33\" was not found");
    }
    // The fields before it were written, the recalculation did not run.
    EXPECT_EQ(FormValue("GrossSales"), "100.00");
    EXPECT_EQ(FormValue("BankDeposits"), "80.00");
    EXPECT_EQ(FormValue("GrossIncome"), "");
    // A new report with that form is not made at all, and the error reaches the caller.
    EXPECT_THROW(r.NewReport(Date("09/30/2012")), EDatabaseError);
    EXPECT_EQ(data->QRQuery.RecordCount(), 1);
}

// Gross sales of 1,000 plus entrance fees of 100 give gross income of 1,100. Less payouts of 400,
// supplies of 125.5 and other expenses of 10, net proceeds come to 564.5. The database keeps plain
// numbers; the form shows them with separators and two decimals.
TEST_F(Report, ApplySavesTheFormAndTheSchedulesAndReopensThem)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
    AddSession("07/07/2012", {{"PaperSales", "1000"}, {"EntranceFees", "100"}, {"PrizePayout", "400"},
                              {"CashDeposit", "700"}});
    // The schedule row is left in Edit on purpose, so that Apply has to post it.
    data->CashQuery.Edit();   // a row being typed is saved by Apply
    data->CashQuery.FieldByName("PlayerCount").SetText("55");
    EXPECT_EQ(data->QRQuery.State(), TDataSetState::Edit);   // a schedule edit marks the report as changed
    EXPECT_TRUE(r.ChangesPending());
    SetFormValue("Supplies", "125.5");
    SetFormValue("OEAmount1", "10");
    SetFormValue("Signed", "Pat Keeper");
    ASSERT_TRUE(r.ApplyReport());
    EXPECT_FALSE(r.ChangesPending());
    EXPECT_EQ(data->QRQuery.State(), TDataSetState::Browse);
    const QString where = QString(" FROM QuarterlyReports WHERE QRID = %1").arg(qrid);
    EXPECT_EQ(Stored("SELECT GrossSales" + where), "1000");
    EXPECT_EQ(Stored("SELECT GrossIncome" + where), "1100");
    EXPECT_EQ(Stored("SELECT Supplies" + where), "125.5");
    EXPECT_EQ(Stored("SELECT OtherExpenses" + where), "10");
    EXPECT_EQ(Stored("SELECT NetProceeds" + where), "564.5");
    EXPECT_EQ(Stored("SELECT BankDeposits" + where), "700");
    EXPECT_EQ(Stored("SELECT Signed" + where), "Pat Keeper");
    // DateFiled stays empty because nothing has filed the report.
    EXPECT_EQ(Stored("SELECT DateFiled" + where), "");
    // The player count typed into the open session row reached the database.
    EXPECT_EQ(Stored("SELECT PlayerCount FROM QRCashDetail"), "55");

    // A new data module and report find everything where it was.
    TQuarterlyReport& again = Start();
    data->OrgQuery.First();
    data->OrganizationChanged();
    ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(qrid)));
    again.Open();
    EXPECT_EQ(FormValue("Supplies"), "125.50");
    EXPECT_EQ(FormValue("NetProceeds"), "564.50");
    EXPECT_EQ(FormValue("Signed"), "Pat Keeper");
    EXPECT_EQ(FormValue("GrossSales"), "1,000.00");
    EXPECT_EQ(data->CashQuery.RecordCount(), 1);
    // Opening a stored report does not count as a change.
    EXPECT_FALSE(again.ChangesPending());
}

TEST_F(Report, AFailingSaveWarnsDiscardsAndKeepsTheSameReport)
{
    // The first report is older; the failing one is the organization's second.
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    // Two reports are made so that the one whose save fails is not the organization's first.
    r.NewReport(Date("06/30/2012"));
    r.NewReport(Date("09/30/2012"));
    const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
    AddSession("07/07/2012", {{"PaperSales", "500"}});
    data->CashQuery.Edit();
    data->CashQuery.FieldByName("PaperSales").SetText("900");   // saved by Apply before the header fails
    // The header update fails after the schedule row has already been saved.
    SetFormValue("Signed", QString(36, 'x'));                   // the column holds 35
    EXPECT_FALSE(r.ApplyReport());
    EXPECT_EQ(BoxTexts(), std::vector<QString>({"Unable to update Quarterly Report."}));
    EXPECT_EQ(boxes.back().kind, TMsgKind::Warning);
    // After the failure the same report stays current and out of Edit, with its one session, and
    // its header still holds no signature.
    EXPECT_EQ(data->QRQuery.FieldByName("QRID").AsInteger(), qrid);
    EXPECT_EQ(data->QRQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(data->CashQuery.RecordCount(), 1);
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail"), "900");
    EXPECT_EQ(Stored(QString("SELECT Signed FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), "");
    EXPECT_TRUE(r.Modified());   // the typed form stays for another try

    // The next Apply after mending the text goes to the same report.
    SetFormValue("Signed", "Pat Keeper");
    // The retry runs after the signature has been shortened.
    EXPECT_TRUE(r.ApplyReport());
    EXPECT_EQ(Stored(QString("SELECT Signed FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), "Pat Keeper");
    // Only one header holds a signature, so the retry updated the same report rather than adding
    // another.
    EXPECT_EQ(Count("SELECT count(*) FROM QuarterlyReports WHERE Signed IS NOT NULL"), 1);
}

// Two bad definitions are written over QF-7.dfb: one links a column the header table lacks, the
// other has no f6. Each makes Apply fail with the same warning.
TEST_F(Report, SavesFailWhenTheFormLinksAMissingColumnOrLacksF6)
{
    struct Case {
        const char* drop;
        const char* extraLink;
    };
    const Case cases[] = {{"", "NoSuchColumn"}, {"f6", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drop) + c.extraLink);
        // Boxes from the previous case are cleared so each case checks only its own warning.
        boxes.clear();
        WriteTestForm(dir.filePath("QF-7.dfb"), TTestForm::New, c.drop, c.extraLink);
        // Start runs once per case, after that case's definition file is written.
        TQuarterlyReport& r = Start();
        // The database outlives a Start, so the organization is added only the first time.
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        r.NewReport(Date("09/30/2012"));
        SetFormValue("Supplies", "10");
        EXPECT_FALSE(r.ApplyReport());
        EXPECT_EQ(BoxTexts(), std::vector<QString>({"Unable to update Quarterly Report."}));
    }
}

// The session, inventory row and prize row are applied first. Then each kind of change follows: a
// posted new session, a posted edit, a deletion, a posted prize edit, and an appended row still
// being typed.
TEST_F(Report, CancelPutsTheReportAndItsSchedulesBackAsAtTheLastApply)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    SetFormValue("Supplies", "99");
    AddSession("07/07/2012", {{"PaperSales", "500"}});
    AddInventory(100, "2");
    AddPrize("07/07/2012", "Bea", "1500", "75");
    ASSERT_TRUE(r.ApplyReport());
    // The one session as applied, its id included.
    const auto cashRow = [&] {
        return QStringList{Stored("SELECT DetailID FROM QRCashDetail"), Stored("SELECT PaperSales FROM QRCashDetail"),
                           Stored("SELECT GrossSales FROM QRCashDetail")};
    };
    ASSERT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 1);
    const QStringList applied = cashRow();

    AddSession("07/14/2012", {{"PaperSales", "300"}});             // posted
    data->CashQuery.First();
    data->CashQuery.Edit();                                         // changed and posted
    data->CashQuery.FieldByName("PaperSales").SetText("750");
    data->CashQuery.Post();
    data->InvQuery.Delete();                                        // deleted
    data->PrizeQuery.Edit();
    data->PrizeQuery.FieldByName("Amount").SetText("9");
    data->PrizeQuery.Post();
    data->CashQuery.Append();                                       // being typed
    data->CashQuery.FieldByName("SessionDate").SetAsDateTime(Date("07/21/2012"));
    SetFormValue("Supplies", "12");
    ASSERT_TRUE(r.ChangesPending());
    r.CancelReport();

    // The form shows the applied Supplies, and the totals are recounted from the restored rows:
    // 500 of paper sales, and 100 sheets at 2 = 200.00 for f31. Closing then asks nothing.
    EXPECT_EQ(FormValue("Supplies"), "99.00");
    EXPECT_FALSE(r.ChangesPending());
    ASSERT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 1);
    EXPECT_EQ(cashRow(), applied);
    EXPECT_EQ(Count("SELECT count(*) FROM QRInventoryDetail"), 1);
    EXPECT_EQ(Stored("SELECT Amount FROM QRPrizeDetail"), "1500");
    // The datasets, the totals and the pages show what is stored.
    EXPECT_EQ(data->CashQuery.RecordCount(), 1);
    EXPECT_EQ(data->CashQuery.FieldByName("PaperSales").AsString(), "500");
    EXPECT_EQ(data->InvQuery.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(double(data->TotPaperSales), 500.0);
    EXPECT_EQ(FormValue("GrossSales"), "500.00");
    EXPECT_EQ(FormValue("f31"), "200.00");
    EXPECT_TRUE(r.ConfirmClose());
    EXPECT_TRUE(boxes.empty());
}

// Random sessions, inventory and prize rows added, changed and deleted,
// then Cancel: the stored report is exactly as it was applied, to the row
// ids and every column.
TEST_F(Report, CancelAfterAnyEditsLeavesTheStoredReportAsApplied)
{
    // With Saturdays only, the report starts with 13 sessions for the random edits to change.
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000001");
    r.NewReport(Date("09/30/2012"));
    AddInventory(100, "2");
    AddPrize("07/07/2012", "Bea", "1500", "75");
    ASSERT_TRUE(r.ApplyReport());
    // dump reads each table through its own connection, so it sees what is stored rather than what
    // the datasets hold. Rows come in order of the first column, every column joined by bars.
    auto dump = [&] {
        QString all;
        for (const char* table : {"QuarterlyReports", "QRCashDetail", "QRInventoryDetail", "QRPrizeDetail"}) {
            TConnection c;
            c.Open(DbPath());
            TDataSet q(c, "Dump");
            q.SetSQL(QString("SELECT * FROM %1 ORDER BY 1").arg(table));
            q.Open();
            for (; !q.Eof(); q.Next())
                for (int i = 0; i < q.FieldCount(); ++i)
                    all += q.Field(i).AsString() + "|";
            all += "\n";
        }
        return all;
    };
    const QString applied = dump();
    // A fixed seed makes the same sequence of edits on every run.
    std::mt19937 random(29);
    // pick(n) gives a value from 0 to n-1.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    TDataSet* schedules[] = {&data->CashQuery, &data->InvQuery, &data->PrizeQuery};
    const std::vector<std::vector<const char*>> fields = {
        {"PlayerCount", "EntranceFees", "PaperSales", "TEDSales", "PrizePayout", "Withholding", "CashDeposit"},
        {"SheetCount", "SheetValue", "Serial"},
        {"WinnerName", "Amount", "Withholding"},
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int step = 0; step < 30; ++step) {
            // Each step picks a schedule and then an action: 0 appends, 1 deletes, and 2 or 3
            // edits one field of a row.
            const int k = pick(3);
            TDataSet& q = *schedules[k];
            switch (pick(4)) {
            case 0:
                q.Append();
                // Only cash and prize rows get a SessionDate, within the 90 days from 07/01/2012;
                // the inventory schedule (index 1) is not given one.
                if (k != 1)
                    q.FieldByName("SessionDate").SetAsDateTime(Date("07/01/2012") + pick(90));
                break;
            case 1:
                if (!q.IsEmpty())
                    q.Delete();
                break;
            default: {
                // The step moves to another row only in Browse, so a row being typed is edited in
                // place.
                if (q.RecordCount() > 0 && q.State() == TDataSetState::Browse)
                    q.SetRecNo(1 + pick(q.RecordCount()));
                q.Edit();
                TField& f = q.FieldByName(fields[size_t(k)][size_t(pick(int(fields[size_t(k)].size())))]);
                // Serial and WinnerName take text such as x17; every other field takes a number
                // below 5000.
                f.SetText(f.FieldName() == "Serial" || f.FieldName() == "WinnerName" ? QString("x%1").arg(pick(99))
                                                                                       : QString::number(pick(5000)));
                // About half the edits are posted and the rest stay open.
                if (pick(2))
                    q.Post();
                break;
            }
            }
        }
        if (pick(2))
            SetFormValue("Supplies", "7");
        // Odd rounds answer No to the close question, which discards the changes. Even rounds
        // answer Cancel, which keeps the window open, and CancelReport then discards them.
        answers = {round % 2 ? mbNo : mbCancel};
        if (round % 2) {
            EXPECT_TRUE(r.ConfirmClose());   // "No" to the close question
        } else {
            EXPECT_FALSE(r.ConfirmClose());
            r.CancelReport();
        }
        // Every round must leave all four tables exactly as applied.
        EXPECT_EQ(dump(), applied);
        EXPECT_FALSE(r.ChangesPending());
    }
}

TEST_F(Report, CloseAsksOnlyAfterAChange)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    const QString where = QString(" FROM QuarterlyReports WHERE QRID = %1").arg(data->QRQuery.FieldByName("QRID").AsInteger());

    // With nothing changed, ConfirmClose returns true and shows no box.
    EXPECT_TRUE(r.ConfirmClose());
    EXPECT_TRUE(boxes.empty());

    struct Case {
        int answer;
        bool closes;
        const char* stored;
    };
    // Cancel keeps the window open and stores nothing, No closes without storing, and Yes stores
    // the typed 42.
    const Case cases[] = {{mbCancel, false, ""}, {mbNo, true, ""}, {mbYes, true, "42"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        SetFormValue("Supplies", "42");
        answers = {c.answer};
        EXPECT_EQ(r.ConfirmClose(), c.closes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Save changes to the report for the quarter ending 09/30/2012? ");
        EXPECT_EQ(boxes[0].buttons, mbYesNoCancel);
        EXPECT_EQ(Stored("SELECT Supplies" + where), c.stored);
        if (c.answer == mbNo) {
            // Answering No also drops the typed value from the form.
            EXPECT_EQ(FormValue("Supplies"), "");
        }
        // Each case ends with CancelReport so the next one starts from the stored report.
        r.CancelReport();
    }

    // A failing save keeps the window open.
    boxes.clear();
    // 40 characters is longer than the Signed column takes, so the save chosen with Yes fails.
    SetFormValue("Signed", QString(40, 'y'));
    answers = {mbYes};
    EXPECT_FALSE(r.ConfirmClose());
    EXPECT_EQ(BoxTexts().back(), "Unable to update Quarterly Report.");
}

TEST_F(Report, DeleteAsksAndRemovesTheReportWithItsRowsOnly)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000001");
    r.NewReport(Date("06/30/2012"));
    // The first report, for the second quarter, gets 13 Saturday sessions and one inventory row.
    // The second report gets its own sessions, an inventory row and a prize row.
    const int64_t keep = data->QRQuery.FieldByName("QRID").AsInteger();
    AddInventory(10, "1");
    r.NewReport(Date("09/30/2012"));
    const int64_t gone = data->QRQuery.FieldByName("QRID").AsInteger();
    AddInventory(20, "1");
    AddPrize("07/07/2012", "Ann Teller", "1200", "48");

    answers = {mbCancel};
    // Answering Cancel to the confirmation deletes nothing.
    EXPECT_FALSE(r.DeleteReport());
    EXPECT_EQ(BoxTexts(), std::vector<QString>({"OK to Delete Quarterly Report?"}));
    EXPECT_EQ(boxes[0].buttons, mbOKCancel);
    EXPECT_EQ(Count("SELECT count(*) FROM QuarterlyReports"), 2);

    // The report to delete is made current, and it is the one removed.
    ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(gone)));
    // The backup list is counted beforehand so the copy taken by the delete can be told apart.
    const qsizetype copiesBefore = ListBackups(DbPath()).size();
    EXPECT_TRUE(r.DeleteReport());
    EXPECT_EQ(Count("SELECT count(*) FROM QuarterlyReports"), 1);
    // A copy taken just before still holds it.
    const QList<TBackupCopy> copies = ListBackups(DbPath());
    // The delete adds exactly one copy.
    ASSERT_EQ(copies.size(), copiesBefore + 1);
    EXPECT_EQ(copies[0].Reports, 2);
    for (const char* table : {"QRCashDetail", "QRInventoryDetail", "QRPrizeDetail"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Count(QString("SELECT count(*) FROM %1 WHERE QRID = %2").arg(table).arg(gone)), 0);
    }
    // The other report keeps its 13 sessions and its inventory row.
    EXPECT_EQ(Count(QString("SELECT count(*) FROM QRCashDetail WHERE QRID = %1").arg(keep)), 13);
    EXPECT_EQ(Count(QString("SELECT count(*) FROM QRInventoryDetail WHERE QRID = %1").arg(keep)), 1);
    EXPECT_EQ(data->QRQuery.RecordCount(), 1);
}

TEST_F(Report, TheDepartmentFieldsFollowTheHeader)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    TDFField* efiled = r.Engine.FieldByName("efiled");
    // The efiled field is hidden until the header says the report was filed electronically.
    EXPECT_FALSE(efiled->Visible());
    EXPECT_EQ(efiled->Data(), "Filed Electronically");
    TDataSet& qr = data->QRQuery;
    qr.Edit();
    qr.FieldByName("DLN").SetAsString("2012-000123");
    qr.FieldByName("eFiled").SetAsBoolean(true);
    qr.FieldByName("DateFiled").SetAsDateTime(Date("10/15/2012"));
    // Posting the header updates the form at once: the DLN appears and efiled becomes visible.
    qr.Post();
    EXPECT_EQ(FormValue("DLN"), "2012-000123");
    EXPECT_TRUE(efiled->Visible());
    // Reopened, the filed report says so, and Apply keeps its filing date.
    r.Open();
    EXPECT_TRUE(r.Engine.FieldByName("efiled")->Visible());
    SetFormValue("Supplies", "1");
    // Apply keeps the filing date in f6 and in the header, and leaves eFiled set.
    ASSERT_TRUE(r.ApplyReport());
    EXPECT_EQ(FormValue("f6"), "10/15/2012");
    EXPECT_EQ(FormatDateTime("mm/dd/yyyy", qr.FieldByName("DateFiled").AsDateTime()), "10/15/2012");
    EXPECT_TRUE(qr.FieldByName("eFiled").AsBoolean());
}

// Creating a report is all or nothing: when its form cannot take the
// totals (here no definition is there), neither the header nor any of its
// sessions stays, and the report that was current is current again.
TEST_F(Report, AFailedNewReportLeavesNothingBehind)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000001");
    r.NewReport(Date("06/30/2012"));
    ASSERT_TRUE(r.ApplyReport());
    const int64_t earlier = data->QRQuery.FieldByName("QRID").AsInteger();
    // With every definition file removed and the engine given an empty form, no form can take the
    // totals.
    for (const char* name : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
        QFile::remove(dir.filePath(name));
    r.Engine.NewForm();

    try {
        r.NewReport(Date("09/30/2012"));
        ADD_FAILURE() << "no report can be made without its form";
    } catch (const EDatabaseError& e) {
        // The error names the quarter and wraps the field error raised while posting GrossSales.
        EXPECT_EQ(e.Message(),
                  "The report for the quarter ending 09/30/2012 was not created: Field \"GrossSales\" was not found");
    }
    // Only the earlier report and its 13 sessions are stored, and that report is current again.
    EXPECT_EQ(Count("SELECT count(*) FROM QuarterlyReports"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 13);
    EXPECT_EQ(data->QRQuery.FieldByName("QRID").AsInteger(), earlier);
    EXPECT_EQ(data->CashQuery.RecordCount(), 13);
}

TEST_F(Report, PageChangesPostTotalsAndSetTheSwitches)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    struct Case {
        int page;
        bool cash, inventory, prize;
    };
    // Pages 3, 5 and 6 (Sch A, Sch C, Sch D) each turn on the switch that posts their schedule's
    // totals as rows are posted. Pages 0 and 4 turn all three off.
    for (const Case& c : {Case{3, true, false, false}, Case{5, false, true, false}, Case{6, false, false, true},
                          Case{0, false, false, false}, Case{4, false, false, false}}) {
        r.PageShown(c.page);
        EXPECT_EQ(data->CashTotalsOnPost, c.cash) << c.page;
        EXPECT_EQ(data->InventoryTotalsOnPost, c.inventory) << c.page;
        EXPECT_EQ(data->PrizeTotalsOnPost, c.prize) << c.page;
    }
    // Rows typed on Sch C reach page 3 at once; leaving the page counts
    // them again, to the same figure.
    r.PageShown(5);
    // With the inventory switch on, the new row's 100 sheets at 2 reach f31 as 200.00 at once.
    AddInventory(100, "2");
    EXPECT_EQ(FormValue("f31"), "200.00");
    r.PageLeaving(5);
    EXPECT_EQ(FormValue("f31"), "200.00");
}

TEST_F(Report, AMissingDefinitionKeepsThePreviousOneAndABrokenOneIsSilent)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("06/30/2010"));
    ASSERT_EQ(r.Engine.Form()->FormName(), "Test QR");
    // A file that is not there gives false, and the loaded form stays.
    EXPECT_FALSE(r.LoadDefinition(dir.filePath("NoSuch.dfb")));
    EXPECT_EQ(r.Engine.Form()->FormName(), "Test QR");
    QFile broken(dir.filePath("Broken.dfb"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A file that cannot be read as a definition also gives false, with no message box.
    broken.write("TPF0\x07TDFForm\x00garbage", 20);
    broken.close();
    EXPECT_FALSE(r.LoadDefinition(broken.fileName()));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Report, ReportFunctions)
{
    struct Case {
        const char* func;
        QStringList args;
        const char* value;
    };
    // Names match without regard to case. @MIN and @MAX give "0" with no arguments, or when any
    // argument is not a plain number; an empty string and one with a thousands separator count as
    // not plain numbers.
    const Case cases[] = {
        {"@MIN", {"3", "1", "2"}, "1"},
        {"@min", {"3", "1", "2"}, "1"},
        {"@MIN", {"12.5"}, "12.5"},
        {"@MIN", {}, "0"},
        {"@MIN", {"3", ""}, "0"},
        {"@MAX", {"-5"}, "-5"},
        {"@MAX", {"1", "100", "7"}, "100"},
        {"@MAX", {"1", "abc"}, "0"},
        {"@MAX", {"1,000", "2"}, "0"},
        {"@IF", {"0", "10", "20", "30"}, "20"},
        {"@IF", {"-1", "10", "20", "30"}, "30"},
        {"@IF", {"2.5", "ten", "20", "30"}, "ten"},
        {"@IF", {"-1", "10", "20"}, "0"},
        {"@IF", {"x", "10", "20", "30"}, "0"},
        {"@If", {"1", " a b "}, " a b "},
        {"@DATE", {"yyyy"}, nullptr},
        {"@DATE", {}, "0"},
        {"@SUM", {"1", "2"}, "preset"},
    };
    // @IF returns its second argument as written when the first is positive, its third when zero
    // and its fourth when negative. It gives "0" when the first is not a number or the chosen
    // argument is missing. @DATE without a format gives "0", and an unknown name leaves the value
    // as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.func) + " " + c.args.join(",").toStdString());
        QStringList args = c.args;
        QString value = "preset";
        // The function is called directly, with neither a sender nor an engine.
        TQuarterlyReport::EngineEvaluateFunction(nullptr, nullptr, c.func, args, value);
        if (c.value)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, FormatDateTime("yyyy", Now()));
    }
}

} // namespace
} // namespace pm::test
