// The cost of the dataset layer against plain SQLite and plain libpq, and of
// the totals and voucher clearing on realistic amounts of rows. Files live
// in a temporary folder on the same disk as the build; the PostgreSQL
// figures need a server (PM_BENCH_PG_URI, for example the private one of
// scripts/pg-test-server.sh: see bench/data/README.md).
#include "data/datamodule.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <sqlite3.h>

using namespace pm;

namespace {

// Reads the schema file fixed at build time as UTF-8 text.
QString Schema()
{
    QFile f(QString::fromUtf8(PM_DATA_SCHEMA_FILE));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// A fresh database with the program's upgrades applied.
QString FreshDatabase(QTemporaryDir& dir)
{
    const QString path = dir.filePath("bench.db");
    QString error;
    CreateDatabaseFile(path, Schema(), error);
    // A data module is made on the new file and dropped at the end of the function; this is the
    // step that applies the upgrades before the benchmarks open their own module.
    TData upgrade([&] { return path; });
    return path;
}

// One Schedule A session posted through CashQuery.
void PostCashRow(TData& d, int i)
{
    // SessionDate cycles over 90 days from 40000, PlayerCount over 50..79, and PaperSales grows by
    // one unit per row: i = 95 gives date 40005, 75 players and 10000095 units.
    d.CashQuery.Append();
    d.CashQuery.FieldByName("SessionDate").SetAsDateTime(40000 + i % 90);
    d.CashQuery.FieldByName("PlayerCount").SetAsInteger(50 + i % 30);
    d.CashQuery.FieldByName("PaperSales").SetAsCurrency(Currency::FromUnits(10000000 + i));
    d.CashQuery.FieldByName("EntranceFees").SetAsCurrency(Currency::FromUnits(500000));
    d.CashQuery.FieldByName("PrizePayout").SetAsCurrency(Currency::FromUnits(9000000));
    d.CashQuery.FieldByName("Withholding").SetAsCurrency(Currency::FromUnits(2500));
    d.CashQuery.Post();
}

void FillCash(TData& d, int rows)
{
    // Every row goes to report "1".
    d.CashQuery.ParamByName("QReport").SetAsString("1");
    // Opens only when the dataset is not already open, so a second fill on the same module keeps
    // it.
    if (!d.CashQuery.Active()) d.CashQuery.Open();
    // One transaction around all the posts, unlike BM_CashQueryPosts, since here the rows only
    // prepare the timed totals.
    d.ADOConnection.BeginTrans();
    for (int i = 0; i < rows; ++i) PostCashRow(d, i);
    d.ADOConnection.CommitTrans();
}

// 10,000 Schedule A rows posted one by one through CashQuery, each post its
// own transaction written at once.
void BM_CashQueryPosts(benchmark::State& state)
{
    // range(0) is the row count and range(1) the sync flag of the registrations below.
    const int rows = int(state.range(0));
    for (auto _ : state) {
        // The fresh database, the data module and the open dataset are set up outside the measured
        // time, so each iteration starts from an empty table.
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = FreshDatabase(dir);
        TData d([&] { return path; });
        // sync 0 stops the commit from waiting for the disk; sync 1 keeps the connection's own
        // setting.
        if (state.range(1) == 0) d.ADOConnection.ExecRaw("PRAGMA synchronous = OFF");
        d.CashQuery.ParamByName("QReport").SetAsString("1");
        d.CashQuery.Open();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) PostCashRow(d, i);
    }
    // Rows per iteration over time: 10,000 posts in 2 s report 5,000 posts/s.
    state.counters["posts/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// The same rows inserted with one prepared sqlite3 statement, each insert its
// own transaction, with the same connection settings (WAL, synchronous FULL
// or OFF).
void BM_RawSqliteInserts(benchmark::State& state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = FreshDatabase(dir);
        sqlite3* db = nullptr;
        // Opens its own sqlite3 connection on the same fresh file, outside the data layer.
        sqlite3_open(path.toUtf8().constData(), &db);
        // range(1) picks FULL or OFF; WAL is set in both cases.
        sqlite3_exec(db, state.range(1) ? "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL"
                                        : "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        // SQLITE_PREPARE_PERSISTENT: compiled once and reused for every row through reset and
        // rebind.
        sqlite3_prepare_v3(db,
                           "INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, EntranceFees, GrossSales, "
                           "PrizePayout, NetProfit, NetLoss, Withholding, Shortage, Deposit, ExcessProceeds, "
                           "PaperSales, TEDSales, CashDeposit, CreditDeposit) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            // The same values as PostCashRow: for i = 0, paper is 10000000, fees 500000, prizes
            // 9000000 and withheld 2500.
            const int64_t paper = 10000000 + i, fees = 500000, prizes = 9000000, withheld = 2500;
            // Paper plus fees minus prizes: 10000000 + 500000 − 9000000 = 1500000 for i = 0; with
            // sales always above prizes here, NetLoss is bound as 0.
            const int64_t profit = paper + fees - prizes;
            // Reset must come before the rebinding so the statement can run again.
            sqlite3_reset(st);
            // QRID 1, the report that PostCashRow posts to through "QReport".
            sqlite3_bind_int64(st, 1, 1);
            sqlite3_bind_double(st, 2, 40000 + i % 90);
            // The count times 10000: 50 players bind 500000.
            sqlite3_bind_int64(st, 3, (50 + i % 30) * 10000LL);
            sqlite3_bind_int64(st, 4, fees);
            sqlite3_bind_int64(st, 5, paper);
            sqlite3_bind_int64(st, 6, prizes);
            sqlite3_bind_int64(st, 7, profit);
            sqlite3_bind_int64(st, 8, 0);
            sqlite3_bind_int64(st, 9, withheld);
            // Shortage, TEDSales, CashDeposit and CreditDeposit stay NULL, since PostCashRow sets
            // none of them.
            sqlite3_bind_null(st, 10);
            // Deposit is profit plus withholding: 1500000 + 2500 = 1502500 for i = 0.
            sqlite3_bind_int64(st, 11, profit + withheld);
            sqlite3_bind_int64(st, 12, 0);
            sqlite3_bind_int64(st, 13, paper);
            sqlite3_bind_null(st, 14);
            sqlite3_bind_null(st, 15);
            sqlite3_bind_null(st, 16);
            // With no explicit BEGIN, each step commits on its own, matching the one transaction
            // per post of the layer benchmark.
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
        }
        // Finalize and close are kept out of the measured time.
        state.PauseTiming();
        sqlite3_finalize(st);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["posts/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CalcCashTotals(benchmark::State& state)
{
    // The rows are filled once outside the loop; only the recalculation is timed, repeated as many
    // times as the library chooses.
    QTemporaryDir dir;
    const QString path = FreshDatabase(dir);
    TData d([&] { return path; });
    FillCash(d, int(state.range(0)));
    for (auto _ : state) {
        d.CalcCashTotals();
        // Keeps the total's computation from being dropped as unused.
        benchmark::DoNotOptimize(d.TotGrossSales);
    }
    // After the loop, TotRows must equal the filled count, 10,000 as registered.
    if (d.TotRows != state.range(0)) state.SkipWithError("wrong row count");
}

// 2,000 vouchers of 10 detail rows each, cleared as at an organization change.
void BM_ClearVouchers(benchmark::State& state)
{
    // Each voucher gets 10 detail rows, so 20,000 rows for the registered 2,000 vouchers.
    const int vouchers = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = FreshDatabase(dir);
        {
            sqlite3* db = nullptr;
            sqlite3_open(path.toUtf8().constData(), &db);
            // Filled in one transaction through a raw connection, outside the measured time.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int v = 1; v <= vouchers; ++v) {
                const QByteArray sql =
                    QString("INSERT INTO Vouchers (VoucherID, OrgID, VoucherStatus, BookletFaces, LooseFaces) "
                            "VALUES (%1, '1', 'N', 18, 9);").arg(v).toUtf8();
                sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
                for (int k = 0; k < 10; ++k) {
                    const QByteArray det = QString("INSERT INTO VoucherDetail (VoucherID, UpCount, OnCount, Price) "
                                                   "VALUES (%1, %2, 3, 5000);").arg(v).arg(k % 7).toUtf8();
                    sqlite3_exec(db, det.constData(), nullptr, nullptr, nullptr);
                }
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // Closed before the data module opens the file, so only the module's connection is
            // open during the timed clear.
            sqlite3_close(db);
        }
        TData d([&] { return path; });
        state.ResumeTiming();
        // Only the clearing is timed; the module and its folder are destroyed at the end of the
        // iteration.
        d.ClearVouchers();
    }
}

// ---------------------------------------------------------------- PostgreSQL

// A fresh, empty database of the benchmark's own on the server (a schema
// named for it); "" when there is no server.
QString FreshServerDatabase(benchmark::State& state)
{
    // An empty variable skips the benchmark with a message and returns an empty string, which the
    // callers test for.
    const QString uri = qEnvironmentVariable("PM_BENCH_PG_URI");
    if (uri.isEmpty()) {
        state.SkipWithError("PM_BENCH_PG_URI names no PostgreSQL database (see bench/data/README.md)");
        return QString();
    }
    // Counts calls within the process, so together with the process id each call gets its own
    // schema: process 4321 makes bench4321_1, then bench4321_2.
    static int serial = 0;
    const QString schema = QString("bench%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    PGconn* conn = PQconnectdb(uri.toUtf8().constData());
    // Drops any schema of the same name with its contents, then creates it empty; the result is
    // cleared without being checked.
    PQclear(PQexec(conn, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema).toUtf8().constData()));
    // Reachability is judged by the connection's state.
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    PQfinish(conn);
    if (!ok) {
        state.SkipWithError("the PostgreSQL database of PM_BENCH_PG_URI cannot be reached");
        return QString();
    }
    const QString where = uri + (uri.contains('?') ? "&" : "?") + "options=-csearch_path%3D" + schema;
    // As in FreshDatabase, a data module is made on the new schema and dropped.
    TData upgrade([&] { return where; });
    return where;
}

QString FreshDatabaseOn(benchmark::State& state, QTemporaryDir& dir, bool server)
{
    // server picks PostgreSQL, otherwise the SQLite file in dir; dir is not used on the server
    // path.
    return server ? FreshServerDatabase(state) : FreshDatabase(dir);
}

// 10,000 Schedule A rows posted one by one through CashQuery on the server,
// each post its own transaction (as the program posts them).
void BM_PgCashQueryPosts(benchmark::State& state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString where = FreshServerDatabase(state);
        // With no server the error is already set, so the benchmark stops.
        if (where.isEmpty()) return;
        TData d([&] { return where; });
        d.CashQuery.ParamByName("QReport").SetAsString("1");
        d.CashQuery.Open();
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) PostCashRow(d, i);
    }
    state.counters["posts/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// The same rows through one prepared libpq statement that returns the new
// key, as the layer's insert does, each its own transaction.
void BM_RawPgInserts(benchmark::State& state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QString where = FreshServerDatabase(state);
        if (where.isEmpty()) return;
        PGconn* conn = PQconnectdb(where.toUtf8().constData());
        // Prepared once per connection under the name "ins"; the returned key is read in every
        // step, so the cost of RETURNING is included.
        PQclear(PQprepare(conn, "ins",
                          "INSERT INTO \"QRCashDetail\" (\"QRID\", \"SessionDate\", \"PlayerCount\", \"EntranceFees\", "
                          "\"GrossSales\", \"PrizePayout\", \"NetProfit\", \"NetLoss\", \"Withholding\", \"Shortage\", "
                          "\"Deposit\", \"ExcessProceeds\", \"PaperSales\", \"TEDSales\", \"CashDeposit\", "
                          "\"CreditDeposit\") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16) "
                          "RETURNING \"DetailID\"",
                          0, nullptr));
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) {
            const int64_t paper = 10000000 + i, fees = 500000, prizes = 9000000, withheld = 2500;
            const int64_t profit = paper + fees - prizes;
            // Thirteen text values in parameter order; SessionDate is written with 17 significant
            // digits so the double passes through text exactly, and the empty QByteArray at index
            // 9 is null, for Shortage.
            const QByteArray v[] = {"1", QByteArray::number(40000 + i % 90, 'g', 17),
                                    QByteArray::number((50 + i % 30) * 10000LL), QByteArray::number(qint64(fees)),
                                    QByteArray::number(qint64(paper)), QByteArray::number(qint64(prizes)),
                                    QByteArray::number(qint64(profit)), "0", QByteArray::number(qint64(withheld)),
                                    QByteArray(), QByteArray::number(qint64(profit + withheld)), "0",
                                    QByteArray::number(qint64(paper))};
            const char* values[16] = {};
            // Null entries and the last three slots, left at nullptr, are sent as SQL NULL,
            // matching the SQLite binds.
            for (int k = 0; k < 13; ++k) values[k] = v[k].isNull() ? nullptr : v[k].constData();
            PGresult* r = PQexecPrepared(conn, "ins", 16, values, nullptr, nullptr, 0);
            // PGRES_TUPLES_OK, because RETURNING gives a row.
            if (PQresultStatus(r) != PGRES_TUPLES_OK) state.SkipWithError("insert failed");
            benchmark::DoNotOptimize(PQgetvalue(r, 0, 0));
            PQclear(r);
        }
        state.PauseTiming();
        PQfinish(conn);
        state.ResumeTiming();
    }
    state.counters["posts/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

// A large quarter: 1,000 Schedule A sessions, 200 Schedule C and 200
// Schedule D rows of report 1 of organization 0012345.
void FillLargeReport(TData& d)
{
    // Opens the header dataset for organization 0012345 and appends one report; the schedules
    // below are keyed on report "1" of the fresh database.
    d.QRQuery.ParamByName("OrgIDParam").SetAsString("0012345");
    d.QRQuery.Open();
    d.QRQuery.Append();
    d.QRQuery.FieldByName("OrgID").SetAsString("0012345");
    d.QRQuery.FieldByName("Period").SetAsDateTime(42643);
    d.QRQuery.Post();
    // All 1,400 schedule rows are posted in one transaction.
    d.ADOConnection.BeginTrans();
    d.CashQuery.ParamByName("QReport").SetAsString("1");
    d.CashQuery.Open();
    for (int i = 0; i < 1000; ++i) PostCashRow(d, i);
    d.InvQuery.ParamByName("QReport").SetAsString("1");
    d.InvQuery.Open();
    d.PrizeQuery.ParamByName("QReport").SetAsString("1");
    d.PrizeQuery.Open();
    for (int i = 0; i < 200; ++i) {
        d.InvQuery.Append();
        d.InvQuery.FieldByName("Serial").SetAsString(QString("S%1").arg(i));
        d.InvQuery.FieldByName("SheetCount").SetAsInteger(250);
        d.InvQuery.FieldByName("SheetValue").SetAsCurrency(Currency::FromUnits(3500));
        d.InvQuery.Post();
        d.PrizeQuery.Append();
        d.PrizeQuery.FieldByName("SessionDate").SetAsDateTime(42600 + i % 90);
        d.PrizeQuery.FieldByName("WinnerName").SetAsString(QString("Winner %1").arg(i));
        // 1200 + i whole amounts times 10000: prize 0 is 12000000 units.
        d.PrizeQuery.FieldByName("Amount").SetAsCurrency(Currency::FromUnits(int64_t(1200 + i) * 10000));
        d.PrizeQuery.Post();
    }
    d.ADOConnection.CommitTrans();
}

// Opening the large report as the report editor opens it: the header read
// again, then the three schedules re-queried on its QRID.
void BM_OpenLargeReport(benchmark::State& state)
{
    QTemporaryDir dir;
    // range(0) of 0 uses the SQLite file; 1 uses the server.
    const QString where = FreshDatabaseOn(state, dir, state.range(0) != 0);
    // Empty only when the server was requested and is unavailable; the skip is already set.
    if (where.isEmpty()) return;
    TData d([&] { return where; });
    FillLargeReport(d);
    for (auto _ : state) {
        d.QRQuery.Requery();
        for (TDataSet* q : {&d.CashQuery, &d.InvQuery, &d.PrizeQuery}) {
            // Each schedule is keyed on the QRID read back from the header, as the editor does,
            // not on a fixed "1".
            q->ParamByName("QReport").SetAsString(d.QRQuery.FieldByName("QRID").AsString());
            q->Requery();
        }
        benchmark::DoNotOptimize(d.CashQuery.RecordCount());
    }
    // Checked after timing: 1,000 cash rows and 200 prize rows must be seen.
    if (d.CashQuery.RecordCount() != 1000 || d.PrizeQuery.RecordCount() != 200) state.SkipWithError("wrong rows");
}

// The same four queries through the dataset layer alone: datasets of their
// own, without the data module's schedule totals and calculated fields.
void BM_OpenLargeReportDataSets(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString where = FreshDatabaseOn(state, dir, state.range(0) != 0);
    if (where.isEmpty()) return;
    TData d([&] { return where; });
    FillLargeReport(d);
    // Four bare datasets on the data module's connection, given the module's own SQL texts and
    // prepared once.
    TDataSet qr(d.ADOConnection, "QR"), cash(d.ADOConnection, "Cash"), inv(d.ADOConnection, "Inv"),
        prize(d.ADOConnection, "Prize");
    const std::pair<TDataSet*, QString> queries[] = {
        {&qr, TData::QRSQL}, {&cash, TData::CashSQL}, {&inv, TData::InvSQL}, {&prize, TData::PrizeSQL}};
    for (const auto& [q, sql] : queries) {
        q->SetSQL(sql);
        q->SetPrepared(true);
    }
    qr.ParamByName("OrgIDParam").SetAsString("0012345");
    qr.Open();
    for (TDataSet* q : {&cash, &inv, &prize}) {
        q->ParamByName("QReport").SetAsString("1");
        q->Open();
    }
    for (auto _ : state) {
        // Runs the same four queries again each iteration with unchanged parameters.
        for (const auto& [q, sql] : queries) q->Requery();
        benchmark::DoNotOptimize(cash.RecordCount());
    }
    if (cash.RecordCount() != 1000 || prize.RecordCount() != 200) state.SkipWithError("wrong rows");
}

// The same four queries through libpq, every value read into a value of its
// kind (a whole number, a floating value, Yes/No, or a string), in the order
// the layer gives.
void BM_RawPgOpenLargeReport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString where = FreshServerDatabase(state);
    if (where.isEmpty()) return;
    {
        // The data module exists only to fill the report and is destroyed before the libpq
        // connection opens.
        TData d([&] { return where; });
        FillLargeReport(d);
    }
    PGconn* conn = PQconnectdb(where.toUtf8().constData());
    const char* queries[][2] = {
        {"qr", "SELECT * FROM \"QuarterlyReports\" WHERE \"OrgID\" = $1 ORDER BY \"QRID\""},
        {"cash", "SELECT * FROM \"QRCashDetail\" WHERE \"QRID\" = $1 ORDER BY \"SessionDate\", \"DetailID\""},
        {"inv", "SELECT * FROM \"QRInventoryDetail\" WHERE \"QRID\" = $1 ORDER BY \"InventoryID\""},
        {"prize", "SELECT * FROM \"QRPrizeDetail\" WHERE \"QRID\" = $1 "
                  "ORDER BY \"SessionDate\", lower(\"WinnerName\" COLLATE \"C\"), \"PrizeID\""},
    };
    // Each query is prepared once by name; errors are not checked.
    for (const auto& q : queries) PQclear(PQprepare(conn, q[0], q[1], 0, nullptr));
    int64_t sum = 0;
    double reals = 0;
    qsizetype chars = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            // The header query (k = 0) is keyed on the organization, the three schedules on report
            // "1".
            const char* param = k == 0 ? "0012345" : "1";
            PGresult* r = PQexecPrepared(conn, queries[k][0], 1, &param, nullptr, nullptr, 0);
            const int n = PQntuples(r), f = PQnfields(r);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < f; ++j) {
                    // NULLs are skipped, so only values that are present get converted.
                    if (PQgetisnull(r, i, j)) continue;
                    const char* text = PQgetvalue(r, i, j);
                    const int length = PQgetlength(r, i, j);
                    // The conversion is chosen by the column's type OID; every type not listed is
                    // decoded as UTF-8 text.
                    switch (PQftype(r, j)) {
                    case 20: case 21: case 23: {   // int8, int2, int4
                        int64_t v = 0;
                        std::from_chars(text, text + length, v);
                        sum += v;
                        break;
                    }
                    case 700: case 701: {   // float4, float8
                        double v = 0;
                        std::from_chars(text, text + length, v);
                        reals += v;
                        break;
                    }
                    case 16:   // bool
                        // Text results give booleans as "t" or "f"; each true adds 1.
                        sum += text[0] == 't';
                        break;
                    default:   // text
                        chars += QString::fromUtf8(text, length).size();
                        break;
                    }
                }
            PQclear(r);
        }
    }
    // The sums are kept so the conversions cannot be optimized away.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(reals);
    benchmark::DoNotOptimize(chars);
    PQfinish(conn);
}

} // namespace

// Second argument 1: every commit waits for the disk, as the program runs.
// 0: the same without the disk wait, which shows what the layer itself costs.
BENCHMARK(BM_CashQueryPosts)->Args({10000, 1})->Args({10000, 0})->ArgNames({"rows", "sync"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// The same row count and sync settings as BM_CashQueryPosts, one iteration each, since each
// iteration builds its own database.
BENCHMARK(BM_RawSqliteInserts)->Args({10000, 1})->Args({10000, 0})->ArgNames({"rows", "sync"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// PostgreSQL over loopback beside the same work through plain libpq.
BENCHMARK(BM_PgCashQueryPosts)->Arg(10000)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawPgInserts)->Arg(10000)->ArgNames({"rows"})->Unit(benchmark::kMillisecond)->Iterations(1);
// Argument 0: the SQLite file; 1: the PostgreSQL server.
BENCHMARK(BM_OpenLargeReport)->Arg(0)->Arg(1)->ArgNames({"server"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLargeReportDataSets)->Arg(0)->Arg(1)->ArgNames({"server"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPgOpenLargeReport)->Unit(benchmark::kMillisecond);
// Totals over 10,000 filled rows, repeated as often as the library chooses.
BENCHMARK(BM_CalcCashTotals)->Arg(10000)->Unit(benchmark::kMillisecond);
// One iteration, since each iteration builds its own 2,000 vouchers.
BENCHMARK(BM_ClearVouchers)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
