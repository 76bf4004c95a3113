// The two bulk transactions of the session on loopback against the
// department test server in the same process: filing a large report (from
// the start of the session to the report marked filed) and storing a large
// voucher download.
#include "base/utils.h"
#include "data/datamodule.h"
#include "session/protocol.h"
#include "session/serversession.h"
#include "session/voucherrecord.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace pm;

namespace {

// Returns the process's QCoreApplication and creates one only if none exists yet. Each Fixture
// calls it first, so the Qt objects and the event loop that the benchmarks pump always have an
// application.
QCoreApplication* App()
{
    // These are static because QCoreApplication requires argc and argv to stay valid for the
    // application's whole lifetime.
    static int argc = 1;
    static char name[] = "transactions_bench";
    static char* argv[] = {name, nullptr};
    // This is evaluated once per process. An application that already exists is reused, and the
    // one created here is never deleted.
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return app;
}

// Reads the schema file named by the PM_SESSION_SCHEMA_FILE build macro, as UTF-8. The fixture
// passes the text to CreateDatabaseFile to build a fresh database.
QString Schema()
{
    QFile f(QString::fromUtf8(PM_SESSION_SCHEMA_FILE));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Builds a complete setup for one benchmark: a temporary directory, a new database holding one
// organization, a session over that database, and the test server. The organization's file number
// and password match the server's only configured organization, so the session can log in.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    std::unique_ptr<TServerSession> session;
    std::unique_ptr<TDorTestServer> server;

    Fixture()
    {
        // The application comes first, and the exe path points into the temporary directory before
        // the database file is created there.
        App();
        SetExePathForTesting(dir.filePath("Pellmark"));
        QString error;
        CreateDatabaseFile(dir.filePath("Pellmark.db"), Schema(), error);
        data = std::make_unique<TData>();
        // The row is inserted before OrgQuery.Open() so the query sees it. The database stores the
        // password through ScrambleText, while the server config below holds it plain.
        data->ADOConnection.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, RASPassword) VALUES ('0012345', "
                                    "'Alpha Bingo Club', '" + ScrambleText("secret") + "')");
        data->OrgQuery.Open();
        session = std::make_unique<TServerSession>(*data);
        // Answers every password confirmation with the stored password, so filing needs no
        // interaction.
        session->ConfirmPassword = [](const QString&) { return QStringLiteral("secret"); };
        TTestServerConfig config;
        config.outputFolder = dir.filePath("received");
        TTestOrganization org;
        org.fileNumber = "0012345";
        org.password = "secret";
        config.organizations.push_back(org);
        server = std::make_unique<TDorTestServer>(config);
        // Port 0 lets the system choose a free port. Port() reads the chosen port, and the
        // ServerPort callback captures it by value.
        server->Listen(0, error);
        const int port = server->Port();
        session->ServerHost = [] { return QStringLiteral("127.0.0.1"); };
        session->ServerPort = [port] { return port; };
    }
    // The session and data are released explicitly before the members are destroyed. The resulting
    // order is session, data, server, then the temporary directory. The session holds a reference
    // to *data, so it must go before data.
    ~Fixture()
    {
        session.reset();
        data.reset();
    }
};

void BM_FileReport(benchmark::State& state)
{
    // All setup rows go in one transaction and are committed before timing starts. The report is
    // created once, and each iteration files the same report.
    Fixture f;
    TConnection& db = f.data->ADOConnection;
    db.BeginTrans();
    db.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, eFiled, FullName, GrossSales) "
               "VALUES ('0012345', 46112, 0, 'Alpha Bingo Club', 12345000)");
    // Session dates cycle through 90 values (i % 90). Player counts and gross sales differ on
    // every row.
    for (int i = 0; i < 500; ++i)
        db.ExecRaw(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, EntranceFees, GrossSales, "
                           "PrizePayout, NetProfit, Withholding, Deposit, PaperSales, CashDeposit) VALUES "
                           "(1, %1, %2, 1000000, %3, 9000000, 2345000, 100000, 3345000, %3, 3000000)")
                       .arg(46023 + i % 90).arg(100 + i).arg(12345000 + i));
    for (int i = 0; i < 100; ++i)
        db.ExecRaw(QString("INSERT INTO QRInventoryDetail (QRID, FacesOn, FacesUp, Serial, SheetCount, SheetValue, "
                           "TotalValue) VALUES (1, 3, 6, 'S%1', %2, 5000, %3)").arg(i).arg(10 + i).arg((10 + i) * 5000));
    for (int i = 0; i < 100; ++i)
        db.ExecRaw(QString("INSERT INTO QRPrizeDetail (QRID, SessionDate, WinnerName, WinnerSSN, Amount, Withholding, "
                           "DateSubmitted) VALUES (1, 46030, 'Winner number %1', '1234', 12000000, 300000, 46031)").arg(i));
    db.CommitTrans();
    // Each iteration clears eFiled so the report can be filed again. FileReport returns while the
    // session is still active, so the loop pumps events in slices of up to 5 ms until the exchange
    // with the in-process server ends.
    for (auto _ : state) {
        db.ExecRaw("UPDATE QuarterlyReports SET eFiled = 0");
        f.session->FileReport(1);
        while (f.session->SessionActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // An iteration whose log lacks the confirmation text is reported as an error rather than
        // timed as a success.
        if (!f.session->Log().contains(QString::fromLatin1(kReportReceivedText)))
            state.SkipWithError("the report was not confirmed");
    }
    // 701 rows = 1 report + 500 cash + 100 inventory + 100 prize rows.
    state.counters["rows"] = 701;
}
// Uses wall-clock time, since the measured work includes waiting on the loopback exchange.
BENCHMARK(BM_FileReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds `vouchers` records with `details` lines each, then encodes and deflates them into the
// download body. Status alternates "N"/"A" by voucher parity. Detail ids are v * 100 + d (v = 3, d
// = 7 gives 307), so they stay unique while details is at most 100. With Args {1000, 10} that is
// 10,000 detail lines.
QByteArray VoucherBody(int vouchers, int details)
{
    std::vector<TVoucherRecord> list;
    for (int v = 0; v < vouchers; ++v) {
        TVoucherRecord r;
        r.DORVoucherID = 1000 + v;
        r.VoucherNumber = v + 1;
        r.VoucherStatus = v % 2 ? "A" : "N";
        r.OrgID = "0012345";
        r.OrgName = "Alpha Bingo Club";
        r.IssueDate = 46027;
        r.DueDate = 46042;
        r.TaxAmount = Currency::FromUnits(800000);
        r.TaxRate = Currency::FromUnits(350);
        r.BookletFaces = 18;
        r.LooseFaces = 6;
        r.DORNotes = "Ship to the hall.";
        for (int d = 0; d < details; ++d) {
            TVoucherDetailRecord det;
            det.DORDetailID = v * 100 + d;
            det.UpCount = 1 + d % 6;
            det.OnCount = 3;
            det.Price = Currency::FromUnits(5000);
            det.Color = "Q";
            det.Style = "B";
            det.Series = 77;
            det.Serial = QStringLiteral("A%1").arg(d);
            r.details.push_back(det);
        }
        list.push_back(r);
    }
    return DeflateRaw(EncodeVoucherStream(list));
}

// A download into empty tables.
void BM_ProcessVouchers(benchmark::State& state)
{
    // The fixture and body are built once, outside the loop, so encoding and compression are never
    // timed.
    Fixture f;
    const QByteArray body = VoucherBody(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // Clearing runs untimed, so every timed call stores into empty tables.
        state.PauseTiming();
        f.data->ClearVouchers();
        state.ResumeTiming();
        f.session->ProcessVouchers(body);
    }
}
BENCHMARK(BM_ProcessVouchers)->Args({1000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same download again: every voucher replaces its local copy.
void BM_ProcessVouchersReplacing(benchmark::State& state)
{
    Fixture f;
    const QByteArray body = VoucherBody(int(state.range(0)), int(state.range(1)));
    // This untimed first download fills the tables.
    f.session->ProcessVouchers(body);
    for (auto _ : state)
        f.session->ProcessVouchers(body);
}
BENCHMARK(BM_ProcessVouchersReplacing)->Args({1000, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
