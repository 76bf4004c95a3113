// The schema upgrade at every connect, against real database files: a base
// schema file, a file that lacks only the newest step, and a current one.
#include "datatest.h"

#include "data/driver.h"

using namespace pm;
using namespace pm::test;

namespace {

QStringList Columns(const QString& path, const QString& table)
{
    TConnection c;
    c.Open(path);
    QStringList cols;
    for (const TTableColumn& col : c.Driver().TableColumns(table)) cols << col.name;
    return cols;
}

// Adds a Schedule A session row with the given gross sales straight into the database.
void AddSession(const QString& path, int64_t grossUnits, const char* paperSql = nullptr)
{
    TConnection c;
    c.Open(path);
    const QString sql = paperSql ? QString::fromUtf8(paperSql)
                                 : QString("INSERT INTO QRCashDetail (QRID, GrossSales) VALUES (1, %1)").arg(grossUnits);
    try {
        c.ExecRaw(sql);
    } catch (const EDatabaseError& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
}

using DataSchema = DataFixture;

TEST_F(DataSchema, ABaseSchemaFileGetsEveryStepOnceAndNothingMoreLater)
{
    AddSession(path, 12345678);
    AddSession(path, 0, "INSERT INTO QRCashDetail (QRID) VALUES (2)");
    {
        TData& d = Open();
        EXPECT_EQ(d.UpgradeSchema(), 0);   // already current: the first step fails
    }
    const QStringList qr = Columns(path, "QuarterlyReports");
    for (const char* c : {"LoansBeg", "LoansEnd", "LoansNet", "ProfitPaid", "Maintenance", "EPDate3", "EPPrize1",
                          "OEAmount9", "OEDescription1", "OEDescription9"})
        EXPECT_TRUE(qr.contains(c)) << c;
    // On a base file U1 runs first, so its columns come before U2's.
    EXPECT_LT(qr.indexOf("LoansNet"), qr.indexOf("ProfitPaid"));
    EXPECT_EQ(Columns(path, "QRCashDetail").mid(13),
              QStringList({"PaperSales", "TEDSales", "CashDeposit", "CreditDeposit"}));
    EXPECT_EQ(Columns(path, "QRPrizeDetail"),
              QStringList({"PrizeID", "QRID", "SessionDate", "WinnerName", "WinnerSSN", "Amount", "Withholding", "DateSubmitted"}));
    EXPECT_EQ(Columns(path, "QRInventoryDetail"),
              QStringList({"InventoryID", "QRID", "FacesOn", "FacesUp", "Serial", "SheetCount", "SheetValue", "TotalValue"}));
    EXPECT_EQ(Columns(path, "FilingHistory"), QStringList({"FilingID", "QRID", "OrgID", "StartedOn", "EndedOn", "Outcome",
                                                           "OutcomeText", "ServerTexts"}));
    EXPECT_EQ(Columns(path, "OpenReports"), QStringList({"MarkerID", "QRID", "UserName", "Computer", "ProcessID",
                                                         "OpenedOn", "SeenOn"}));
    EXPECT_EQ(Columns(path, "FilingLocks"),
              QStringList({"LockID", "QRID", "UserName", "Computer", "ProcessID", "TakenOn"}));

    // PaperSales was copied from GrossSales exactly once: a change made now
    // survives the next start.
    {
        TConnection c;
        c.Open(path);
        EXPECT_EQ(c.Execute("UPDATE QRCashDetail SET PaperSales = 5 WHERE QRID = 1"), 1);
    }
    TData& d = Open();
    TDataSet rows(d.ADOConnection, "Rows");
    rows.SetSQL("SELECT * FROM QRCashDetail ORDER BY QRID");
    rows.Open();
    EXPECT_EQ(rows.FieldByName("PaperSales").AsCurrency().Units(), 5);
    EXPECT_EQ(rows.FieldByName("GrossSales").AsCurrency().Units(), 12345678);
    rows.Next();
    EXPECT_TRUE(rows.FieldByName("PaperSales").IsNull());

    // The new columns have their Access kinds.
    d.QRQuery.ParamByName("OrgIDParam").SetAsString("x");
    d.QRQuery.Open();
    EXPECT_EQ(d.QRQuery.FieldByName("LoansBeg").Kind(), TFieldKind::Currency);
    EXPECT_EQ(d.QRQuery.FieldByName("EPDate1").Kind(), TFieldKind::DateTime);
    EXPECT_EQ(d.QRQuery.FieldByName("OEDescription4").Size(), 45);
    EXPECT_TRUE(d.QRQuery.IsEmpty());   // no report for that file number: empty, no error
}

TEST_F(DataSchema, AFileLackingOnlyTheLoansGetsThemAndNothingElse)
{
    path = MakeDatabase(dir.filePath("allbut1.db"), DbKind::AllButU1);
    AddSession(path, 0, "INSERT INTO QRCashDetail (QRID, GrossSales, PaperSales) VALUES (1, 70000, 30000)");
    EXPECT_FALSE(Columns(path, "QuarterlyReports").contains("LoansBeg"));
    TData& d = Open();
    EXPECT_EQ(d.UpgradeSchema(), 0);
    EXPECT_EQ(Columns(path, "QuarterlyReports").mid(Columns(path, "QuarterlyReports").size() - 3),
              QStringList({"LoansBeg", "LoansEnd", "LoansNet"}));
    TDataSet rows(d.ADOConnection, "Rows");
    rows.SetSQL("SELECT * FROM QRCashDetail");
    rows.Open();
    EXPECT_EQ(rows.FieldByName("PaperSales").AsCurrency().Units(), 30000);   // U6 did not run again
}

TEST_F(DataSchema, AFileOfTheSixStepsGetsTheFilingHistoryOnly)
{
    // The database every earlier version left: U1 to U6, no FilingHistory.
    {
        TConnection c;
        c.Open(path);
        for (int i = kU1Step; i < TData::UpgradeCommands().size(); ++i)
            c.Execute(TData::UpgradeCommands()[i]);
    }
    AddSession(path, 0, "INSERT INTO QRCashDetail (QRID, GrossSales, PaperSales) VALUES (1, 70000, 30000)");
    ASSERT_TRUE(Columns(path, "FilingHistory").isEmpty());
    TData& d = Open();
    EXPECT_EQ(Columns(path, "FilingHistory").size(), 8);
    TDataSet rows(d.ADOConnection, "Rows");
    rows.SetSQL("SELECT * FROM QRCashDetail");
    rows.Open();
    EXPECT_EQ(rows.FieldByName("PaperSales").AsCurrency().Units(), 30000);   // U6 did not run again
    TDataSet history(d.ADOConnection, "History");
    history.SetSQL("SELECT * FROM FilingHistory");
    history.Open();
    EXPECT_EQ(history.FieldByName("Outcome").Size(), 30);
    EXPECT_EQ(history.FieldByName("StartedOn").Kind(), TFieldKind::DateTime);
    EXPECT_EQ(d.UpgradeSchema(), 0);
}

TEST_F(DataSchema, AFileWithTheFilingHistoryGetsTheOpenReportMarksAndTheFilingLocks)
{
    {
        TConnection c;
        c.Open(path);
        for (int i = kU1Step - 1; i < TData::UpgradeCommands().size(); ++i)
            c.Execute(TData::UpgradeCommands()[i]);
    }
    ASSERT_TRUE(Columns(path, "OpenReports").isEmpty());
    ASSERT_TRUE(Columns(path, "FilingLocks").isEmpty());
    TData& d = Open();
    EXPECT_EQ(Columns(path, "OpenReports").size(), 7);
    EXPECT_EQ(Columns(path, "FilingLocks").size(), 6);
    EXPECT_EQ(d.UpgradeSchema(), 0);
    // One lock a report, kept by the database itself.
    d.ADOConnection.Execute("INSERT INTO FilingLocks (QRID) VALUES (7)");
    EXPECT_THROW(d.ADOConnection.Execute("INSERT INTO FilingLocks (QRID) VALUES (7)"), EDatabaseError);
}

TEST_F(DataSchema, AStepFailsWholeAndStopsTheRest)
{
    // A file where U3's second column already exists: U3 fails as a whole
    // (no PaperSales either), and U4 to U6 do not run.
    {
        TConnection c;
        c.Open(path);
        c.Execute(TData::UpgradeCommands()[kU1Step - 1]);
        c.Execute(TData::UpgradeCommands()[kU1Step]);
        c.Execute(TData::UpgradeCommands()[kU1Step + 1]);
        c.Execute("ALTER TABLE QRCashDetail ADD TEDSales CURRENCY");
        EXPECT_THROW(c.Execute(TData::UpgradeCommands()[kU1Step + 2]), EDatabaseError);
        c.Close();
    }
    EXPECT_FALSE(Columns(path, "QRCashDetail").contains("PaperSales"));
    TData& d = Open();
    EXPECT_EQ(d.UpgradeSchema(), 0);
    EXPECT_FALSE(Columns(path, "QRCashDetail").contains("PaperSales"));
    EXPECT_TRUE(Columns(path, "QRPrizeDetail").isEmpty());
}

TEST(DataSchemaFile, TheBuildWritesTheEmptyDatabaseNextToTheProgram)
{
    // The tests run in the folder of the executables.
    const QByteArray bin = qgetenv("PM_BIN_DIR");
    const QString built = (bin.isEmpty() ? QDir::currentPath() : QString::fromUtf8(bin)) + "/Pellmark.db";
    ASSERT_TRUE(QFile::exists(built));
    EXPECT_TRUE(Columns(built, "Organizations").contains("FileNumber"));
}

} // namespace
