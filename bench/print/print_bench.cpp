// Printing to PDF: the whole quarterly report (the four form pages of
// QF-7v2.dfb, Schedule A of 500 sessions, Schedules C and D of 100 rows
// each) and one voucher of ten lines. Files are written to a temporary folder.
#include "components/datetime.h"
#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "print/reportprint.h"
#include "voucher/prtvoucher.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace pm;

namespace {

// Builds a new database named bench.db in the given folder from the schema text in
// PM_DATA_SCHEMA_FILE and returns its path; the error text that CreateDatabaseFile fills is not
// read here.
QString FreshDatabase(QTemporaryDir& dir)
{
    QFile f(QString::fromUtf8(PM_DATA_SCHEMA_FILE));
    f.open(QIODevice::ReadOnly);
    const QString path = dir.filePath("bench.db");
    QString error;
    CreateDatabaseFile(path, QString::fromUtf8(f.readAll()), error);
    return path;
}

// t starts at 0, and that is the value returned if TryEncodeDate does not set it.
TDateTime Date(int y, int m, int d)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t;
}

// Sets the named field of the dataset's current record; every caller uses it between Append and
// Post.
void Set(TDataSet& ds, const char* name, const TValue& v) { ds.FieldByName(name).SetValue(v); }

// Fixture shared by both benchmarks. Members are destroyed in reverse order (engine, then data,
// then dir), so the temporary folder holding the database is removed only after the data module is
// gone.
struct Report {
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    TDFEngine engine;

    Report()
    {
        const QString path = FreshDatabase(dir);
        // The data module gets its database path through a callback; the lambda captures the path
        // by value, so it still works after the constructor's local goes away.
        data = std::make_unique<TData>([path] { return path; });
        TData& d = *data;
        d.NewLayout = [] { return true; };
        d.OrgQuery.Open();
        d.OrgQuery.Append();
        Set(d.OrgQuery, "FileNumber", "0012345");
        Set(d.OrgQuery, "FullName", "Velland Bingo Club");
        d.OrgQuery.Post();
        // The header query is filtered by organization, so the parameter is set before Open; the
        // record posted next carries the same OrgID.
        d.QRQuery.ParamByName("OrgIDParam").SetAsString("0012345");
        d.QRQuery.Open();
        d.QRQuery.Append();
        Set(d.QRQuery, "OrgID", "0012345");
        Set(d.QRQuery, "Period", double(Date(2011, 3, 31)));
        d.QRQuery.Post();
        // The new header's QRID is only known after Post. The three schedule queries take it as
        // their QReport parameter, so they can only be opened after this point.
        const QString qrid = d.QRQuery.FieldByName("QRID").AsString();
        for (TDataSet* q : {&d.CashQuery, &d.InvQuery, &d.PrizeQuery}) {
            q->ParamByName("QReport").SetAsString(qrid);
            q->Open();
        }
        // The 500 Schedule A rows and the 200 rows of C and D are posted inside one transaction,
        // which is committed once after both loops.
        d.ADOConnection.BeginTrans();
        for (int i = 0; i < 500; ++i) {
            d.CashQuery.Append();
            // Session dates cycle through 90 days from 1 January. For example, i = 95 gives
            // Date(2011, 1, 1) + 5.
            Set(d.CashQuery, "SessionDate", double(Date(2011, 1, 1) + i % 90));
            Set(d.CashQuery, "PlayerCount", 50 + i % 70);
            Set(d.CashQuery, "EntranceFees", "125.00");
            Set(d.CashQuery, "PaperSales", "2340.50");
            Set(d.CashQuery, "TEDSales", "410.25");
            Set(d.CashQuery, "PrizePayout", "2200");
            Set(d.CashQuery, "Withholding", "35");
            Set(d.CashQuery, "CashDeposit", "500");
            Set(d.CashQuery, "CreditDeposit", "175.75");
            d.CashQuery.Post();
        }
        for (int i = 0; i < 100; ++i) {
            d.InvQuery.Append();
            Set(d.InvQuery, "FacesOn", 3);
            Set(d.InvQuery, "FacesUp", 6);
            Set(d.InvQuery, "Serial", QString("S-%1").arg(100000 + i));
            Set(d.InvQuery, "SheetCount", 250 + i);
            Set(d.InvQuery, "SheetValue", "0.35");
            d.InvQuery.Post();
            d.PrizeQuery.Append();
            Set(d.PrizeQuery, "SessionDate", double(Date(2011, 1, 1) + i % 90));
            Set(d.PrizeQuery, "WinnerName", QString("Winner Number %1").arg(i));
            Set(d.PrizeQuery, "WinnerSSN", "1234");
            Set(d.PrizeQuery, "Amount", "1500");
            Set(d.PrizeQuery, "Withholding", "75");
            Set(d.PrizeQuery, "DateSubmitted", double(Date(2011, 4, 10)));
            d.PrizeQuery.Post();
        }
        d.ADOConnection.CommitTrans();
        // Totals are calculated after the commit, so they cover all 500 posted Schedule A rows.
        d.CalcCashTotals();
        // The shipped four-page definition, next to this program.
        engine.NewForm();
        engine.Form()->LoadFromFile(QCoreApplication::applicationDirPath() + "/QF-7v2.dfb");
    }
};

// The report is built once, before timing starts. Each iteration rewrites the same PDF path, so
// the bytes counter reports the size of the last file written.
void BM_WholeReportToPdf(benchmark::State& state)
{
    Report report;
    const QString pdf = report.dir.filePath("report.pdf");
    for (auto _ : state) {
        const bool ok = SaveReportPdf({report.engine, *report.data, true}, pdf);
        if (!ok) state.SkipWithError("PDF not written");
    }
    state.counters["bytes"] = double(QFile(pdf).size());
    state.counters["formPages"] = report.engine.PageCount();
}
BENCHMARK(BM_WholeReportToPdf)->Unit(benchmark::kMillisecond);

void BM_VoucherToPdf(benchmark::State& state)
{
    Report report;
    TData& d = *report.data;
    d.VouQuery.Open();
    d.VouQuery.Append();
    Set(d.VouQuery, "OrgID", "001234567");
    Set(d.VouQuery, "VoucherNumber", 2471);
    Set(d.VouQuery, "VoucherStatus", "N");
    Set(d.VouQuery, "IssueDate", double(Date(2011, 3, 14)));
    Set(d.VouQuery, "TaxAmount", "1234.5");
    Set(d.VouQuery, "TaxRate", "6.5");
    Set(d.VouQuery, "BookletFaces", 18);
    Set(d.VouQuery, "LooseFaces", 9);
    Set(d.VouQuery, "OrgName", "Velland Bingo Club");
    d.VouQuery.Post();
    d.OpenVoucherDetail();
    for (int i = 0; i < 10; ++i) {
        d.DetQuery.Append();
        Set(d.DetQuery, "UpCount", 6);
        // Only the tenth line (i == 9) gets OnCount 99; the other nine get 3.
        Set(d.DetQuery, "OnCount", i == 9 ? 99 : 3);
        Set(d.DetQuery, "Price", "0.50");
        Set(d.DetQuery, "Color", "B");
        Set(d.DetQuery, "Style", "S");
        Set(d.DetQuery, "Serial", QString::number(100200 + i));
        d.DetQuery.Post();
    }
    // Called after the last detail line is posted and before the voucher form is built on the data
    // module.
    d.VouQuery.CheckBrowseMode();
    TPrtVoucherForm form(d);
    const QString pdf = report.dir.filePath("voucher.pdf");
    for (auto _ : state)
        if (!form.PrintToPdf(pdf)) state.SkipWithError("PDF not written");
}
BENCHMARK(BM_VoucherToPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Uses Qt's offscreen platform unless the caller has already chosen one, so painting works
    // without a display. QApplication must exist before any benchmark runs.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the program with exit code 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
