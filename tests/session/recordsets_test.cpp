// The four recordsets that filing sends are the same bytes from a SQLite
// file and from a PostgreSQL database that hold the same report.
#include "support/testdatabase.h"

#include "components/datetime.h"
#include "data/datamodule.h"
#include "data/driver.h"
#include "data/dataset.h"
#include "session/reportrecordsets.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pm;

namespace {

// Returns the day number from TryEncodeDate plus `fraction` of a day for the time.
double Date(int y, int m, int d, double fraction = 0)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t + fraction;
}

// One report with values at the edges of their kinds: the largest and
// smallest amounts, a date with its time, Yes/No, texts at their widths and
// beyond Latin-1, long Memos, Nulls, rows changed and deleted after they
// were written (a server may keep changed rows elsewhere in its table).
int64_t FillReport(TData& d)
{
    d.NewLayout = [] { return true; };
    d.OrgQuery.Open();
    d.OrgQuery.Append();
    d.OrgQuery.FieldByName("FileNumber").SetAsString("0012345");
    d.OrgQuery.FieldByName("FullName").SetAsString(QString::fromUtf8("Harbor Falls Bingo Club — Café"));
    d.OrgQuery.Post();
    // OpenNewReport returns the new report's id. The test asserts both databases give the same id,
    // so one id selects the same report in each.
    const int64_t qrid = test::OpenNewReport(d, "0012345", Date(2016, 9, 30));
    TDataSet& h = d.QRQuery;
    h.Edit();
    // These are the largest and smallest unit counts used for a Currency amount; INT64_MIN itself
    // is left out and only INT64_MIN + 1 is stored.
    h.FieldByName("GrossSales").SetAsCurrency(Currency::FromUnits(INT64_MAX));
    h.FieldByName("NetLosses").SetAsCurrency(Currency::FromUnits(INT64_MIN + 1));
    // Four decimals are set from text, so both drivers must parse and keep the same scale.
    h.FieldByName("Payouts").SetAsString("1234.5678");
    // A long fraction of a day checks that the time is carried with the same precision by both
    // databases.
    h.FieldByName("DateFiled").SetAsDateTime(Date(2016, 10, 14, 0.6543210987654321));
    h.FieldByName("eFiled").SetAsBoolean(false);
    h.FieldByName("FullName").SetAsString(QString(35, QChar(0x20AC)));   // 35 euro signs
    h.FieldByName("Explanation").SetAsString(QString::fromUtf8("Zeile 1\r\nLigne 2 — ünïcödé\t") + QString(3000, 'x'));
    // This is the smallest 32-bit integer, written as -2147483647 - 1 because the literal
    // 2147483648 does not fit in an int.
    h.FieldByName("LastVoucherNum").SetAsInteger(-2147483647 - 1);
    h.FieldByName("OEDescription9").SetAsString(QString(45, 'd'));
    h.Post();

    TDataSet& a = d.CashQuery;
    // The rows are not in date order and two share day 2, so the bytes match only if both
    // databases order the rows the same way. The amounts range from a cent to nine digits, and a
    // prize of 0.0001.
    const struct { int day; const char* gross; const char* prizes; } sessions[] = {
        {2, "1500.00", "900.00"}, {1, "0.01", "0"}, {2, "700.25", "1200.75"}, {3, "999999999.99", "0.0001"},
    };
    for (const auto& s : sessions) {
        a.Append();
        a.FieldByName("SessionDate").SetAsDateTime(Date(2016, 7, s.day));
        a.FieldByName("PaperSales").SetAsString(s.gross);
        a.FieldByName("PrizePayout").SetAsString(s.prizes);
        a.FieldByName("PlayerCount").SetAsInteger(120);
        a.Post();
    }
    // Editing the first row and deleting the last happen after posting, so each database must
    // reflect both changes when the rows are queried back.
    a.First();
    a.Edit();
    a.FieldByName("Withholding").SetAsString("12.34");
    a.Post();
    a.Last();
    a.Delete();

    TDataSet& c = d.InvQuery;
    for (int i = 1; i <= 3; ++i) {
        c.Append();
        c.FieldByName("Serial").SetAsString(QString("SER-%1").arg(i, 8, 10, QChar('0')));
        c.FieldByName("SheetCount").SetAsInteger(250 * i);
        c.FieldByName("SheetValue").SetAsString("0.35");
        c.Post();
    }
    c.First();
    c.Edit();
    c.FieldByName("FacesOn").SetAsInteger(6);
    c.Post();

    TDataSet& p = d.PrizeQuery;
    // The names differ only in case or accents, so any difference in text sorting or comparison
    // between the two databases shows in the bytes. The empty SSN is never set, so that field
    // stays Null rather than an empty text.
    const struct { const char* name; const char* ssn; } winners[] = {
        {"zoe Winner", "1234"}, {"Adam Winner", "0001"}, {"adam winner", ""}, {"Émile Gagnant", "9999"},
    };
    for (const auto& w : winners) {
        p.Append();
        p.FieldByName("SessionDate").SetAsDateTime(Date(2016, 8, 5));
        p.FieldByName("WinnerName").SetAsString(QString::fromUtf8(w.name));
        if (*w.ssn) p.FieldByName("WinnerSSN").SetAsString(w.ssn);
        p.FieldByName("Amount").SetAsString("1200.00");
        p.Post();
    }
    return qrid;
}

// Queries each stream's table for the report in ReportStreams order and writes it as ADTG bytes. A
// failed write is reported, but its bytes are still pushed, so index i always matches
// ReportStreams()[i].
std::vector<QByteArray> Recordsets(TConnection& connection, int64_t qrid)
{
    std::vector<QByteArray> out;
    for (const TReportStream& s : ReportStreams()) {
        QByteArray bytes;
        QString error;
        const TAdtgRecordset rs = QueryRecordset(connection, s.table, ReportQueryText(s.table, QString::number(qrid)));
        EXPECT_TRUE(WriteAdtg(rs, bytes, error)) << s.table << ": " << error.toStdString();
        out.push_back(bytes);
    }
    return out;
}

TEST(FilingRecordsets, TheSameBytesFromAFileAndFromTheServer)
{
    // Only a run that has the PostgreSQL test server can compare the two; other runs skip this
    // test.
    if (!test::OnServer())
        GTEST_SKIP() << "compares with the PostgreSQL test server: runs as pg.FilingRecordsets.*";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString file = dir.filePath("Pellmark.db");
    ASSERT_TRUE(CreateDatabaseFile(file, test::BaseSchema(), error)) << error.toStdString();
    // `server` starts as an unused file path. CreateTestDatabase is expected to put a PostgreSQL
    // address in its place, and the next assertion checks that it did.
    QString server = dir.filePath("unused");
    ASSERT_TRUE(test::CreateTestDatabase(server, error)) << error.toStdString();
    ASSERT_TRUE(IsPostgresAddress(server));

    // TData takes a function that returns where the database is, one for each backend.
    TData onFile([file] { return file; });
    TData onServer([server] { return server; });
    ASSERT_EQ(onServer.ADOConnection.DriverName(), "PostgreSQL");
    const int64_t qrid = FillReport(onFile);
    // Both databases receive the same edits in the same order, so equal ids are required before
    // any bytes are compared.
    ASSERT_EQ(FillReport(onServer), qrid);

    const std::vector<QByteArray> fromFile = Recordsets(onFile.ADOConnection, qrid);
    const std::vector<QByteArray> fromServer = Recordsets(onServer.ADOConnection, qrid);
    for (size_t i = 0; i < fromFile.size(); ++i) {
        const char* table = ReportStreams()[i].table;
        // More than 100 bytes means a recordset was actually written, so two empty results cannot
        // pass as equal.
        EXPECT_GT(fromFile[i].size(), 100) << table;
        // Comparing as hex text gives a readable diff of the first differing byte when the
        // backends disagree.
        EXPECT_EQ(fromFile[i].toHex().toStdString(), fromServer[i].toHex().toStdString()) << table;
    }
}

} // namespace
