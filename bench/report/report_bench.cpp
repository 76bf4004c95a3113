// The report window on a large quarter (1,000 Schedule A sessions, 200
// Schedule C and 200 Schedule D rows, the QF-7v2 form): opening it to its
// first page shown, Page 1 to Sch A and back, Apply, and the report check. The database and
// the definition are the build's, in a temporary folder on the same disk.
#include "app/startup.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "components/entry.h"
#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "report/qrform.h"
#include "report/reportcheck.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace pm;

namespace {

TDateTime Date(const char* text)
{
    TDateTime d = 0;
    ParseDate(QString::fromLatin1(text), d);
    return d;
}

struct TLargeReport {
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    std::unique_ptr<TQRForm> form;

    TLargeReport()
    {
        const QDir bin(QString::fromUtf8(PM_REPORT_BIN_DIR));
        QFile::copy(bin.filePath("Pellmark.db"), dir.filePath("Pellmark.db"));
        QFile::copy(bin.filePath("QF-7v2.dfb"), dir.filePath("QF-7v2.dfb"));
        QFile::copy(bin.filePath("QR.dfb"), dir.filePath("QR.dfb"));
        QFile::setPermissions(dir.filePath("Pellmark.db"), QFile::ReadOwner | QFile::WriteOwner);
        SetExePathForTesting(dir.filePath("Pellmark"));
        SetMessageBoxAnswerer([](const TMessageBoxCall&) { return int(mbOK); });
        {
            TConnection c;
            c.Open(dir.filePath("Pellmark.db"));
            c.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW)"
                      " VALUES ('0012345', 'Velland Bingo Club', 0, 0, 0, 0, 0, 0, 0, 0)");
        }
        data = std::make_unique<TData>([this] { return dir.filePath("Pellmark.db"); });
        form = std::make_unique<TQRForm>(*data);
        form->resize(1000, 720);
        data->OrgQuery.Open();
        data->OrganizationChanged();
        TQuarterlyReport& r = form->Report;
        r.NewReport(Date("09/30/2016"));
        data->ADOConnection.BeginTrans();
        const TDateTime first = Date("07/01/2016");
        for (int i = 0; i < 1000; ++i) {
            TDataSet& q = data->CashQuery;
            q.Append();
            q.FieldByName("SessionDate").SetAsDateTime(first + i % 92);
            q.FieldByName("PlayerCount").SetAsInteger(50 + i % 40);
            q.FieldByName("EntranceFees").SetAsCurrency(Currency::FromUnits(int64_t(400 + i % 17) * 10000));
            q.FieldByName("PaperSales").SetAsCurrency(Currency::FromUnits(int64_t(2500 + i % 300) * 10000));
            q.FieldByName("TEDSales").SetAsCurrency(Currency::FromUnits(int64_t(300 + i % 50) * 10000));
            q.FieldByName("PrizePayout").SetAsCurrency(Currency::FromUnits(int64_t(2400 + i % 500) * 10000));
            q.FieldByName("CashDeposit").SetAsCurrency(Currency::FromUnits(int64_t(700) * 10000));
            q.Post();
        }
        for (int i = 0; i < 200; ++i) {
            TDataSet& q = data->InvQuery;
            q.Append();
            q.FieldByName("SheetCount").SetAsInteger(100 + i);
            q.FieldByName("SheetValue").SetAsCurrency(Currency::FromUnits(3500));
            q.Post();
            TDataSet& p = data->PrizeQuery;
            p.Append();
            p.FieldByName("SessionDate").SetAsDateTime(first + i % 92);
            p.FieldByName("WinnerName").SetAsString(QString("Winner %1").arg(i));
            p.FieldByName("Amount").SetAsCurrency(Currency::FromUnits(int64_t(1200 + i) * 10000));
            p.FieldByName("Withholding").SetAsCurrency(Currency::FromUnits(int64_t(48) * 10000));
            p.Post();
        }
        data->ADOConnection.CommitTrans();
        r.ApplyReport();
    }
    ~TLargeReport()
    {
        form.reset();
        data.reset();
        SetMessageBoxAnswerer({});
    }
};

TLargeReport& Report()
{
    static int argc = 1;
    static char name[] = "report_bench";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static bool setUp = [] {
        SetUpApplication(app);
        return true;
    }();
    (void)setUp;
    static TLargeReport report;
    return report;
}

// (a) From the View/Edit click to the first page painted: the definition
// loaded and filled, the tabs, the three schedules opened and their totals
// posted into the form.
void BM_OpenReport(benchmark::State& state)
{
    TLargeReport& r = Report();
    for (auto _ : state) {
        r.form->show();
        QApplication::processEvents();   // the window painted
        state.PauseTiming();
        r.form->hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenReport)->Unit(benchmark::kMillisecond);

// (b) Page 1 to Sch A (its grid painted) and back (the totals posted as the
// page is left, the form page painted).
void BM_PageOneToScheduleAAndBack(benchmark::State& state)
{
    TLargeReport& r = Report();
    r.form->show();
    QApplication::processEvents();
    for (auto _ : state) {
        r.form->Tabs->setCurrentIndex(3);
        QApplication::processEvents();   // what changed is painted
        r.form->Tabs->setCurrentIndex(0);
        QApplication::processEvents();
    }
    r.form->hide();
    QApplication::processEvents();
}
BENCHMARK(BM_PageOneToScheduleAAndBack)->Unit(benchmark::kMillisecond);

// (c) Apply with a changed line: the three totals posted and recalculated,
// the schedules committed, the form saved into the header.
void BM_Apply(benchmark::State& state)
{
    TLargeReport& r = Report();
    r.form->show();
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.form->Engine.FieldByName("Supplies")->SetValue(QString::number(100 + (n++ % 50)));
        r.form->Report.SetModified(true);
        state.ResumeTiming();
        if (!r.form->Report.ApplyReport())
            state.SkipWithError("Apply failed");
    }
    r.form->hide();
    QApplication::processEvents();
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

// (d) The report check of the same quarter: what the window holds (its form
// and the schedule rows it shows), and the stored report as eFile checks it
// (header, definition, rows read from the database).
void BM_CheckReportInWindow(benchmark::State& state)
{
    TLargeReport& r = Report();
    size_t findings = 0;
    for (auto _ : state)
        findings = CheckQuarterlyReport(r.form->Report).size();
    state.counters["findings"] = double(findings);
}
BENCHMARK(BM_CheckReportInWindow)->Unit(benchmark::kMillisecond);

void BM_CheckStoredReport(benchmark::State& state)
{
    TLargeReport& r = Report();
    const int64_t qrid = r.data->QRQuery.FieldByName("QRID").AsInteger();
    size_t findings = 0;
    for (auto _ : state)
        findings = CheckStoredReport(*r.data, qrid).size();
    state.counters["findings"] = double(findings);
}
BENCHMARK(BM_CheckStoredReport)->Unit(benchmark::kMillisecond);

} // namespace
