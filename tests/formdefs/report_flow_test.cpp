// The built forms in the report: chosen by period, filled from the
// organization and the schedules, applied to the stored report with every
// computed line, and shown again with the department's marks.

#include "report/reporttest.h"

namespace pm::test {
namespace {

// The report fixture with the definitions the build made.
class BuiltFormsReport : public ReportFixture {
protected:
    // Copies the three built files from the build directory into the fixture's directory, so the
    // report loads exactly what the build produced; a failed copy stops the test.
    void WriteForms() override
    {
        for (const char* name : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
            ASSERT_TRUE(QFile::copy(QDir(QString::fromUtf8(PM_REPORT_BIN_DIR)).filePath(name), dir.filePath(name)))
                << name;
    }
};

// The 06/30/2010 period must open the old QR layout, with NewReport writing the organization's
// name, number and period into the form.
TEST_F(BuiltFormsReport, OldLayoutReportIsFilledAndApplied)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("06/30/2010"));
    ASSERT_FALSE(r.NewLayout);
    EXPECT_TRUE(r.Engine.Form()->FormName().contains("Form QR"));
    EXPECT_EQ(FormValue("FullName"), "Velland Bingo Club");
    EXPECT_EQ(FormValue("OrgID"), "1001");
    EXPECT_EQ(FormValue("Period"), "06/30/2010");
    EXPECT_EQ(FormValue("P2Period"), "06/30/2010");
    // Paper sales of 2000 and 350 make GrossSales 2350, and prizes of 2500 and 500 make Payouts
    // 3000; PostCashTotals moves these totals into the form.
    AddSession("04/03/2010", {{"PlayerCount", "40"}, {"EntranceFees", "$1,000.00"}, {"PaperSales", "2000"},
                              {"PrizePayout", "2500"}, {"Withholding", "20"}, {"Shortage", "5"}});
    AddSession("04/10/2010", {{"PaperSales", "350"}, {"PrizePayout", "500"}});
    r.PostCashTotals();
    SetFormValue("Supplies", "125.5");
    SetFormValue("OtherExpenses", "24.5");
    SetFormValue("TaxPaid", "10");
    SetFormValue("Signed", "Pat Keeper");
    // Applying must succeed without raising any message box.
    ASSERT_TRUE(r.ApplyReport());
    EXPECT_TRUE(boxes.empty());

    const QString where = QString(" FROM QuarterlyReports WHERE QRID = %1")
                              .arg(data->QRQuery.FieldByName("QRID").AsInteger());
    // Worked: GrossIncome 2350 + 1000 = 3350, GrossProceeds 3350 - 3000 = 350, TotalExpenses 125.5
    // + 24.5 = 150, NetProceeds 350 - 150 + 20 withholding = 220, and ExcessProceeds 220 - 10 tax
    // = 210.
    const std::pair<const char*, const char*> stored[] = {
        {"GrossSales", "2350"}, {"EntranceFees", "1000"}, {"GrossIncome", "3350"}, {"Payouts", "3000"},
        {"GrossProceeds", "350"}, {"Withholding", "20"}, {"TotalExpenses", "150"}, {"NetProceeds", "220"},
        {"NetLosses", "150"}, {"Shortages", "5"}, {"BankDeposits", "525"}, {"ExcessProceeds", "210"},
        {"Signed", "Pat Keeper"}, {"FullName", "Velland Bingo Club"},
    };
    for (const auto& [column, value] : stored)
        EXPECT_EQ(Stored(QString("SELECT ") + column + where), value) << column;
}

TEST_F(BuiltFormsReport, NewLayoutReportsAreFilledAppliedAndShownAgain)
{
    // Both periods must open a QF-7 layout. The second pass selects the organization the first
    // pass added instead of adding it again.
    for (const char* period : {"09/30/2012", "12/31/2016"}) {
        SCOPED_TRACE(period);
        TQuarterlyReport& r = Start();
        if (data->OrgQuery.IsEmpty()) {
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        } else {
            data->OrgQuery.First();
            data->OrganizationChanged();
        }
        r.NewReport(Date(period));
        ASSERT_TRUE(r.NewLayout);
        // The report's id is kept here, before QRQuery moves, for the stored-value queries and for
        // the Locate further down.
        const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
        AddSession("07/07/2012", {{"PaperSales", "1000"}, {"TEDSales", "250"}, {"EntranceFees", "100"},
                                  {"PrizePayout", "1500"}, {"CashDeposit", "300"}, {"CreditDeposit", "25.5"}});
        AddInventory(250, "0.35");
        AddPrize("07/07/2012", "Ann Teller", "1200", "48");
        r.PostCashTotals();
        r.PostInventoryTotal();
        r.PostPrizeTotal();
        SetFormValue("Supplies", "125.5");
        SetFormValue("OEAmount1", "10");
        SetFormValue("OEDescription1", "Janitorial service");
        SetFormValue("InvBegin", "500");
        // The inventory sold 1,000.00 of paper: Schedule A's paper sales,
        // without the 250.00 of TED sales.
        SetFormValue("Purchases", "587.50");
        SetFormValue("Title", "Treasurer");
        ASSERT_TRUE(r.ApplyReport());
        EXPECT_TRUE(boxes.empty());

        const QString where = QString(" FROM QuarterlyReports WHERE QRID = %1").arg(qrid);
        // Worked: GrossSales 1000 + 250 TED = 1250, GrossIncome 1350 with the fees, GrossProceeds
        // 1350 - 1500 = -150, NetProceeds -150 - 135.5 = -285.5, InvEnd 250 × 0.35 = 87.5,
        // TotalSales 1087.5 - 87.5 = 1000 against paper sales of 1000, so Difference is 0.
        // Withholding 48 matches the added prize.
        const std::pair<const char*, const char*> stored[] = {
            {"GrossSales", "1250"}, {"GrossIncome", "1350"}, {"GrossProceeds", "-150"}, {"OtherExpenses", "10"},
            {"TotalExpenses", "135.5"}, {"NetProceeds", "-285.5"}, {"BankDeposits", "325.5"}, {"InvEnd", "87.5"},
            {"AvailableForSale", "1087.5"}, {"TotalSales", "1000"}, {"Difference", "0"}, {"Withholding", "48"},
            {"OEDescription1", "Janitorial service"}, {"Title", "Treasurer"}, {"DateFiled", ""},
        };
        for (const auto& [column, value] : stored)
            EXPECT_EQ(Stored(QString("SELECT ") + column + where), value) << column;

        // Filed by the department: shown again with the mark, the DLN and the date.
        TConnection c;
        c.Open(DbPath());
        // The department's marks are written directly into the row, outside the report window.
        c.Execute(QString("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = 42750, DLN = '160123456789'"
                          " WHERE QRID = %1").arg(qrid));
        // A fresh report reopens the same row: the organization is selected first, then the row is
        // located by its id.
        TQuarterlyReport& again = Start();
        data->OrgQuery.First();
        data->OrganizationChanged();
        ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(qrid)));
        again.Open();
        EXPECT_TRUE(again.Engine.FieldByName("efiled")->Visible());
        EXPECT_EQ(FormValue("efiled"), "Filed Electronically");
        EXPECT_EQ(FormValue("DLN"), "160123456789");
        // f6 shows the DateFiled just stored, -285.5 shows in parentheses, and the zero Difference
        // shows as empty.
        EXPECT_EQ(FormValue("f6"), "01/15/2017");
        EXPECT_EQ(FormValue("NetProceeds"), "(285.50)");
        EXPECT_EQ(FormValue("f31"), "87.50");
        EXPECT_EQ(FormValue("f33"), "1,250.00");
        EXPECT_EQ(FormValue("SchAPaperSales"), "1,000.00");
        EXPECT_EQ(FormValue("Difference"), "");
    }
}

} // namespace
} // namespace pm::test
