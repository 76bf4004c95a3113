// A whole database copied into another: every table's rows with their keys
// and exact values, verified; a target with records refused unless replaced.
// The source is a file; on the test server the target is a database there,
// and the copy comes back into a second file: both directions.
#include "datatest.h"

#include "data/copydb.h"

namespace pm::test {
namespace {

class CopyDb : public DataFixture {
protected:
    QString target;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Source.db");
        QString error;
        ASSERT_TRUE(CreateDatabase(path, error)) << error.toStdString();
        {
            TData upgraded([this] { return path; });
        }
        target = MakeDatabase(dir.filePath("Target.db"));
        {
            TData upgraded([this] { return target; });   // as copy-db opens its target
        }
        TData& d = Open();
        TConnection& c = d.ADOConnection;
        c.Execute("INSERT INTO Organizations (FileNumber, FullName, Sun, AllowEFW) VALUES ('1001', 'Ål \"Bingo\" ''Club''', 1, 0)");
        c.Execute("INSERT INTO Organizations (FileNumber, FullName) VALUES ('1002', NULL)");
        // Keys with gaps, as deleting leaves them.
        c.Execute("INSERT INTO QuarterlyReports (QRID, OrgID, Period, GrossSales, NetProceeds, Explanation, eFiled) "
                  "VALUES (7, '1001', 42643, 9223372036854775807, -12345, 'line one\r\nline two', 1)");
        c.Execute("INSERT INTO QuarterlyReports (QRID, OrgID, Period) VALUES (12, '1002', 42735.999988425923)");
        for (int i = 0; i < 2500; ++i)
            c.Execute(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PaperSales, GrossSales) VALUES (7, %1, %2, %3)")
                          .arg(42600.0 + i / 3.0, 0, 'g', 17).arg(i * 10001).arg(-i));
        c.Execute("INSERT INTO QRPrizeDetail (QRID, WinnerName, WinnerSSN, Amount) VALUES (12, 'Zoë', '0042', 1)");
        c.Execute("INSERT INTO Vouchers (VoucherID, OrgID, TaxRate, VoucherStatus) VALUES (30, '1001', 350, 'A')");
        c.Execute("INSERT INTO VoucherDetail (VoucherID, Price, Color) VALUES (30, 2500, 'R')");
        c.Execute("INSERT INTO FilingHistory (QRID, OrgID, StartedOn, Outcome) VALUES (7, '1001', 42644.5, 'Filed')");
        data.reset();
    }
};

TEST_F(CopyDb, EveryTableIsCopiedWithItsKeysAndExactValuesAndVerified)
{
    TConnection from, to;
    from.Open(path);
    to.Open(target);
    std::vector<std::pair<QString, int64_t>> told;
    TCopyOptions options;
    options.progress = [&](const QString& table, int64_t done, int64_t total) {
        told.emplace_back(table, done);
        EXPECT_EQ(total, 2500);
    };
    const std::vector<TTableCheck> checks = CopyDatabase(from, to, options);
    ASSERT_EQ(checks.size(), CopiedTables().size());
    const std::vector<TTableCheck> copied = CheckTables(to);
    ASSERT_EQ(copied.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(copied[i].table, checks[i].table);
        EXPECT_EQ(copied[i].rows, checks[i].rows) << checks[i].table.toStdString();
        EXPECT_EQ(copied[i].checksum, checks[i].checksum) << checks[i].table.toStdString();
    }
    EXPECT_EQ(checks[2].table, "QRCashDetail");
    EXPECT_EQ(checks[2].rows, 2500);
    // Progress on the large table only: every thousand rows and at its end.
    EXPECT_EQ(told, (std::vector<std::pair<QString, int64_t>>{{"QRCashDetail", 1000}, {"QRCashDetail", 2000},
                                                               {"QRCashDetail", 2500}}));
    // The keys stay, and new rows go on after them.
    TDataSet reports(to, "Reports");
    reports.SetSQL("SELECT * FROM QuarterlyReports ORDER BY QRID");
    reports.Open();
    EXPECT_EQ(reports.FieldByName("QRID").AsInteger(), 7);
    EXPECT_EQ(reports.FieldByName("GrossSales").AsCurrency().Units(), INT64_MAX);
    reports.Append();
    reports.FieldByName("OrgID").SetAsString("1001");
    reports.Post();
    EXPECT_EQ(reports.FieldByName("QRID").AsInteger(), 13);
    reports.Delete();

    // And back into a file: the same rows and values again.
    const QString back = dir.filePath("Back.db");
    {
        QString error;
        ASSERT_TRUE(CreateDatabase(back, error)) << error.toStdString();
        TData upgraded([&back] { return back; });
    }
    TConnection again;
    again.Open(back);
    const std::vector<TTableCheck> returned = CopyDatabase(to, again);
    ASSERT_EQ(returned.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(returned[i].checksum, checks[i].checksum) << checks[i].table.toStdString();

    // A value changed in the copy shows in its checksum.
    to.Execute("UPDATE QRCashDetail SET SessionDate = SessionDate + 0.000001 WHERE DetailID = 5");
    EXPECT_NE(CheckTables(to)[2].checksum, checks[2].checksum);
}

TEST_F(CopyDb, ATargetWithRecordsIsRefusedUnlessReplacedAndAForeignOneAlways)
{
    {
        TConnection to;
        to.Open(target);
        to.Execute("INSERT INTO Organizations (FileNumber, FullName) VALUES ('9999', 'Already here')");
    }
    TConnection from, to;
    from.Open(path);
    to.Open(target);
    try {
        CopyDatabase(from, to);
        ADD_FAILURE() << "a database with records was overwritten";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "The target database is not empty: its table Organizations holds 1 row(s). Nothing "
                               "was copied.");
    }
    EXPECT_EQ(CheckTables(to)[1].rows, 0);
    TCopyOptions replace;
    replace.replace = true;
    CopyDatabase(from, to, replace);
    EXPECT_EQ(CheckTables(to)[0].rows, 2);   // the old row is gone
    EXPECT_EQ(CheckTables(to)[0].checksum, CheckTables(from)[0].checksum);

    // A target lacking a column of the source takes nothing.
    const QString old = dir.filePath("Old.db");
    QString error;
    ASSERT_TRUE(CreateDatabaseFile(old, "CREATE TABLE Organizations (FileNumber TEXT(10));", error));
    TConnection foreign;
    foreign.Open(old);
    EXPECT_THROW(CopyDatabase(from, foreign), EDatabaseError);
    EXPECT_EQ(CheckTables(foreign)[0].rows, 0);
}

} // namespace
} // namespace pm::test
