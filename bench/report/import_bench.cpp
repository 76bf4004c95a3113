// The spreadsheet import on a sheet of 10,000 rows by 12 columns (the
// new-layout Schedule A columns: a date, the players, amounts): reading it
// from .xlsx, .ods and .csv files written at set-up by a minimal writer of
// our own, and from .xls when python3-xlwt can write one (else that case is
// skipped with a message); then importing the 10,000 rows into Schedule A
// of a report in the build's empty database.
#include "base/msgbox.h"
#include "base/utils.h"
#include "data/datamodule.h"
#include "report/quarterlyreport.h"
#include "report/scheduleimport.h"
#include "report/workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <zip.h>

#include <memory>

using namespace pm;

namespace {

// Row and column counts of the generated sheet. The writers, the size check in ReadFile and the
// import ranges all use them.
constexpr int kRows = 10000;
constexpr int kColumns = 12;

// The value of a cell: column 0 a date (a day number), 1 a count, the rest
// amounts with cents.
double Value(int row, int column)
{
    // Dates cycle every 92 rows: row 92 gives 42552 again, and row 93 gives 42553.
    if (column == 0)
        return 42552 + row % 92;   // from 07/01/2016
    // Player counts run from 50 to 89 and repeat every 40 rows.
    if (column == 1)
        return 50 + row % 40;
    // Amounts lie between 0 and 2999.99. For example, row 3, column 2 gives (111 + 202) % 300000 =
    // 313, which is 3.13.
    return (row * 37 + column * 101) % 300000 / 100.0;
}

QString DateText(double day)
{
    return QDate(1899, 12, 30).addDays(qint64(day)).toString("MM/dd/yyyy");
}

// The same day number in ISO form, for the ODS date-value attribute.
QString IsoDate(double day)
{
    return QDate(1899, 12, 30).addDays(qint64(day)).toString(Qt::ISODate);
}

// Writes a zip archive, creating the file or truncating an existing one. Each part is added
// straight from the caller's buffer with freep set to 0, so libzip reads the bytes only at
// zip_close. The QByteArrays in parts therefore have to stay alive until this function returns.
bool WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, bytes] : parts) {
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    return zip_close(z) == 0;
}

// Builds the smallest package the reader is given here: relationships, the workbook, styles and
// one sheet. Every cell stores a number. Column 0 uses style 1, the second xf, whose numFmtId 14
// is a built-in date format in SpreadsheetML.
bool WriteXlsx(const QString& path)
{
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 0; r < kRows; ++r) {
        // Row numbers in the XML are 1-based. CellName builds each cell reference from the
        // zero-based row and column.
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < kColumns; ++c) {
            sheet += "<c r=\"" + CellName(r, c).toLatin1() + "\"" + (c == 0 ? " s=\"1\"" : "") + "><v>"
                     + QByteArray::number(Value(r, c), 'g', 15) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"Sessions\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray workbookRels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "styles\" Target=\"styles.xml\"/></Relationships>";
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    return WriteZip(path, {{"_rels/.rels", rels},
                           {"xl/workbook.xml", workbook},
                           {"xl/_rels/workbook.xml.rels", workbookRels},
                           {"xl/styles.xml", styles},
                           {"xl/worksheets/sheet1.xml", sheet}});
}

// Date cells carry an ISO date-value plus MM/dd/yyyy display text. Number cells repeat the value
// in both the attribute and the paragraph text.
bool WriteOds(const QString& path)
{
    QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Sessions\">";
    for (int r = 0; r < kRows; ++r) {
        content += "<table:table-row>";
        for (int c = 0; c < kColumns; ++c) {
            const double v = Value(r, c);
            if (c == 0)
                content += "<table:table-cell office:value-type=\"date\" office:date-value=\"" + IsoDate(v).toLatin1()
                           + "\"><text:p>" + DateText(v).toLatin1() + "</text:p></table:table-cell>";
            else
                content += "<table:table-cell office:value-type=\"float\" office:value=\""
                           + QByteArray::number(v, 'g', 15) + "\"><text:p>" + QByteArray::number(v, 'g', 15)
                           + "</text:p></table:table-cell>";
        }
        content += "</table:table-row>";
    }
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";
    // The mimetype part is added first, ahead of content.xml.
    return WriteZip(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// Dates are written as MM/dd/yyyy text and the other columns as plain numbers. There is no header
// row, and lines end in CRLF, so the file has exactly kRows lines.
bool WriteCsv(const QString& path)
{
    QByteArray text;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (c > 0)
                text += ',';
            text += c == 0 ? DateText(Value(r, c)).toLatin1() : QByteArray::number(Value(r, c), 'g', 15);
        }
        text += "\r\n";
    }
    QFile f(path);
    // Succeeds only if the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// python3-xlwt, when there, writes the same sheet as .xls.
bool WriteXls(const QString& path)
{
    // The script repeats Value's formulas. Dates are computed from the same 1899-12-30 base and
    // carry an mm/dd/yyyy format. arg fills in kRows and kColumns.
    const QString script = QString(R"(
import sys, datetime, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet("Sessions")
date = xlwt.easyxf(num_format_str="mm/dd/yyyy")
for r in range(%1):
    for c in range(%2):
        if c == 0:
            sheet.write(r, c, datetime.date(1899, 12, 30) + datetime.timedelta(days=42552 + r % 92), date)
        elif c == 1:
            sheet.write(r, c, 50 + r % 40)
        else:
            sheet.write(r, c, ((r * 37 + c * 101) % 300000) / 100.0)
book.save(sys.argv[1])
)").arg(kRows).arg(kColumns);
    QProcess p;
    // The output path is passed after the script, so it arrives as sys.argv[1].
    p.start("/usr/bin/python3", {"-c", script, path});
    // Fails on a timeout after 120 s, a crash, a non-zero exit (such as when xlwt cannot be
    // imported) or a missing output file.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
           && QFile::exists(path);
}

// Writes the four input files once. xls stays empty unless the .xls was written, and ReadFile
// turns that empty path into a skipped case.
struct TFiles {
    QTemporaryDir dir;
    QString xls, xlsx, ods, csv;
    TFiles()
    {
        xlsx = dir.filePath("big.xlsx");
        ods = dir.filePath("big.ods");
        csv = dir.filePath("big.csv");
        WriteXlsx(xlsx);
        WriteOds(ods);
        WriteCsv(csv);
        if (WriteXls(dir.filePath("big.xls")))
            xls = dir.filePath("big.xls");
    }
};

// A function-local static, so the files are built on first use by whichever benchmark runs first.
// All the read and import benchmarks then share them.
TFiles& Files()
{
    static TFiles files;
    return files;
}

// Each iteration reads the file into a fresh workbook. A read error, or a sheet of the wrong size,
// skips the case with a message.
void ReadFile(benchmark::State& state, const QString& path)
{
    if (path.isEmpty()) {
        state.SkipWithError("python3-xlwt is not installed: no .xls to read");
        return;
    }
    for (auto _ : state) {
        TWorkbook book;
        QString error;
        if (!ReadWorkbook(path, book, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // The first sheet must be exactly kRows by kColumns, so a reader that drops or adds rows
        // or columns is reported instead of being timed.
        if (book.Sheets[0].RowCount() != kRows || book.Sheets[0].ColumnCount() != kColumns) {
            state.SkipWithError("the sheet read is not 10,000 x 12");
            return;
        }
        benchmark::DoNotOptimize(book);
    }
    // Reports throughput in sheet rows, not bytes.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadXls(benchmark::State& state) { ReadFile(state, Files().xls); }
void BM_ReadXlsx(benchmark::State& state) { ReadFile(state, Files().xlsx); }
void BM_ReadOds(benchmark::State& state) { ReadFile(state, Files().ods); }
void BM_ReadCsv(benchmark::State& state) { ReadFile(state, Files().csv); }
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

// A new-layout report in a copy of the build's empty database, with the
// data module and the report on it.
struct TReportFolder {
    // Declared first, so it is destroyed last, after the data module that opens the database
    // inside it.
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    std::unique_ptr<TQuarterlyReport> report;
    TReportFolder()
    {
        const QDir bin(QString::fromUtf8(PM_REPORT_BIN_DIR));
        for (const char* name : {"Pellmark.db", "QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
            QFile::copy(bin.filePath(name), dir.filePath(name));
        // QFile::copy keeps the source file's permissions, so the copied database is explicitly
        // made readable and writable by its owner.
        QFile::setPermissions(dir.filePath("Pellmark.db"), QFile::ReadOwner | QFile::WriteOwner);
        // Sets the executable path to a name inside the temporary folder, next to the copied
        // files.
        SetExePathForTesting(dir.filePath("Pellmark"));
        // Every message box is answered OK, so no dialog waits for input. The destructor removes
        // this answerer.
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return int(mbOK); });
        {
            // A separate connection, closed at the end of this block, adds the organization before
            // the data module opens the file.
            TConnection c;
            c.Open(dir.filePath("Pellmark.db"));
            c.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW)"
                      " VALUES ('0012345', 'Velland Bingo Club', 0, 0, 0, 0, 0, 0, 0, 0)");
        }
        // Captures this, so the path is read from dir each time it is asked for.
        data = std::make_unique<TData>([this] { return dir.filePath("Pellmark.db"); });
        report = std::make_unique<TQuarterlyReport>(*data);
        data->OrgQuery.Open();
        data->OrganizationChanged();
        TDateTime period = 0;
        TryEncodeDate(2016, 9, 30, period);
        // Creates a report for the quarter ending 30 September 2016 and opens it.
        report->NewReport(period);
        report->Open();
    }
    // The report is destroyed before the data module it was built on. The answerer is cleared so
    // later code sees real message boxes again.
    ~TReportFolder()
    {
        report.reset();
        data.reset();
        SetMessageBoxAnswerer({});
    }
};

// 10,000 rows into Schedule A of a new-layout report; the rows of the
// previous round are deleted outside the measured time.
void BM_ImportScheduleA(benchmark::State& state)
{
    TReportFolder folder;
    TData& data = *folder.data;
    TWorkbook book;
    QString error;
    // The CSV is read once, outside the timed loop; only the import itself is measured.
    if (!ReadWorkbook(Files().csv, book, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each round starts from an empty Schedule A. The requery makes the query match the table
        // before timing resumes.
        data.ADOConnection.ExecRaw("DELETE FROM QRCashDetail");
        data.CashQuery.Requery();
        state.ResumeTiming();
        const TImportResult result =
            ImportSchedule(data, rpScheduleA, true, book.Sheets[0], {0, 0, kColumns - 1, kRows - 1}, false);
        // A round counts only if every sheet row was posted.
        if (!result.Ok() || result.RowsPosted != kRows) {
            state.SkipWithError(("import failed: " + result.Error).toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportScheduleA)->Unit(benchmark::kMillisecond);

// An import with "Clear existing entries" over a Schedule A of 10,000 rows
// while the report window shows: the rows go, one sheet row comes in. The
// 10,000 rows are written again outside the measured time.
void BM_ClearScheduleAByImport(benchmark::State& state)
{
    TReportFolder folder;
    TData& data = *folder.data;
    // These two settings make the data module behave as it does while the report window is
    // showing.
    data.ReportWindowShowing = [] { return true; };
    data.CashTotalsOnPost = true;
    TWorkbook book;
    QString error;
    if (!ReadWorkbook(Files().csv, book, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const qint64 qrid = data.QRQuery.FieldByName("QRID").AsInteger();
    for (auto _ : state) {
        state.PauseTiming();
        data.ADOConnection.ExecRaw("DELETE FROM QRCashDetail");
        // The recursive CTE counts i from 0 to kRows - 1, giving 10,000 rows in one statement. arg
        // fills %1 and %2, and replace then turns %% into SQLite's modulo operator. For example, i
        // = 92 gives the date 42552 again.
        data.ADOConnection.ExecRaw(
            QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, EntranceFees, PaperSales, "
                    "PrizePayout, CashDeposit) SELECT %2, 42552 + i %% 92, 400000, 1000000 + i * 100, 12345000, "
                    "9000000, 5000000 FROM n")
                .arg(kRows - 1)
                .arg(qrid)
                .replace("%%", "%"));
        // The requery and recalculated totals make the 10,000 rows visible before timing resumes,
        // so the import has to remove all of them.
        data.CashQuery.Requery();
        data.CalcCashTotals();
        state.ResumeTiming();
        const TImportResult result =
            ImportSchedule(data, rpScheduleA, true, book.Sheets[0], {0, 0, kColumns - 1, 0}, true);
        // A round counts only if all 10,000 old rows were deleted and exactly one row remains.
        if (!result.Ok() || result.RowsDeleted != kRows || data.TotRows != 1) {
            state.SkipWithError(("the clearing import failed: " + result.Error).toStdString().c_str());
            return;
        }
    }
    // Reports throughput as the 10,000 deleted rows per round, not the one imported row.
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ClearScheduleAByImport)->Unit(benchmark::kMillisecond);

} // namespace
