// Backups of the database: copies taken while another program writes,
// a restore that gives back every table as it was, pruning by age, damaged
// and foreign files at open, and a disk that fills up during a copy.
#include "data/backup.h"
#include "datatest.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

using namespace pm;
using namespace pm::test;

namespace {

// Raw is a plain sqlite3 connection outside the program's data layer. It serves as a second writer
// and as a reader of the files the program produces. The 10000 ms busy timeout makes it wait out
// other connections' locks instead of failing at once with SQLITE_BUSY.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 10000);
    }
    ~Raw() { sqlite3_close(db); }
    // The sqlite result code is returned so callers can ASSERT on SQLITE_OK.
    int Exec(const QString& sql) { return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
    // Text returns the first column of the first row as text, and an empty string when preparing
    // fails or there is no row.
    QString Text(const QString& sql)
    {
        sqlite3_stmt* st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Finalizing a null statement is a no-op, so this also runs when preparing failed.
        sqlite3_finalize(st);
        return out;
    }
    // Every row of a table, in row order, as text.
    QStringList Rows(const QString& table)
    {
        QStringList rows;
        sqlite3_stmt* st = nullptr;
        // Ordering by rowid gives the same row order in every file, so snapshots of different
        // files compare line by line.
        if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY rowid").toUtf8().constData(), -1, &st,
                               nullptr) != SQLITE_OK)
            return {"<no table " + table + ">"};
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells << (sqlite3_column_type(st, i) == SQLITE_NULL
                              ? QStringLiteral("<null>")
                              : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            rows << cells.join('|');
        }
        sqlite3_finalize(st);
        return rows;
    }
};

// The tables a snapshot covers: organizations, reports with each of their schedules, and vouchers
// with their details.
const QStringList kTables = {"Organizations", "QuarterlyReports", "QRCashDetail", "QRInventoryDetail",
                             "QRPrizeDetail", "Vouchers", "VoucherDetail"};

// Gives the SHA-256 of a file's bytes, or empty when it cannot be opened. Comparing hashes before
// and after a step proves the file was not written.
QByteArray Hash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A clock that the test moves.
struct TestClock {
    // The clock starts at a fixed moment. Fn captures this, so a TestClock must outlive any
    // TBackups it is set into.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
    TBackups::Clock Fn() { return [this] { return now; }; }
};

// Tests use the base fixture's path, dir, data, Open and Reconnect.
class DataBackups : public DataFixture {
protected:
    // The database with every upgrade step, without the copy taken before them.
    void Upgrade()
    {
        { TData upgrade([this] { return path; }); }
        // Constructing and at once destroying a TData runs the upgrade steps. Those steps take a
        // copy first, so the folder is removed to let later counts and listings see only the
        // test's own copies.
        QDir(BackupFolder(path)).removeRecursively();
    }
    // Organizations, reports and every schedule and voucher table with rows.
    void Fill(int reports = 3)
    {
        Raw raw(path);
        ASSERT_EQ(raw.Exec("INSERT INTO Organizations (FileNumber, FullName, RASPassword) VALUES "
                           "('1001', 'Elks Lodge', 'x1'), ('1002', 'Rotary', 'x2')"), SQLITE_OK);
        for (int r = 1; r <= reports; ++r) {
            // Report r has period 45000 + 90r and gross sales 1230000r. Its schedule rows use QRID
            // r, which relies on the reports getting ids 1 to reports in insert order.
            ASSERT_EQ(raw.Exec(QString("INSERT INTO QuarterlyReports (OrgID, Period, GrossSales, LoansBeg) "
                                       "VALUES ('1001', %1, %2, 5)").arg(45000 + 90 * r).arg(1230000 * r)), SQLITE_OK);
            ASSERT_EQ(raw.Exec(QString("INSERT INTO QRCashDetail (QRID, SessionDate, GrossSales, PaperSales) "
                                       "VALUES (%1, 45001, 10000, 10000), (%1, 45008, 25000, 20000)").arg(r)), SQLITE_OK);
            ASSERT_EQ(raw.Exec(QString("INSERT INTO QRInventoryDetail (QRID, Serial, SheetCount) VALUES (%1, 'A-1', 7)")
                                   .arg(r)), SQLITE_OK);
            ASSERT_EQ(raw.Exec(QString("INSERT INTO QRPrizeDetail (QRID, WinnerName, Amount) VALUES (%1, 'Pat', 6000000)")
                                   .arg(r)), SQLITE_OK);
        }
        // The voucher detail row points at VoucherID 1, the first voucher inserted.
        ASSERT_EQ(raw.Exec("INSERT INTO Vouchers (OrgID, VoucherNumber, VoucherStatus) VALUES ('1001', 77, 'N')"), SQLITE_OK);
        ASSERT_EQ(raw.Exec("INSERT INTO VoucherDetail (VoucherID, UpCount, Serial) VALUES (1, 3, 'S-9')"), SQLITE_OK);
    }
    // Every table, row by row, as text.
    std::string Snapshot(const QString& file)
    {
        // Equal snapshots mean every listed table has the same rows with the same cells in the
        // same order.
        Raw raw(file);
        QString all;
        for (const QString& t : kTables)
            all += t + ":\n" + raw.Rows(t).join('\n') + '\n';
        return all.toStdString();
    }
};

} // namespace

TEST_F(DataBackups, ACopyTakenWhileAnotherProgramWritesIsWholeAndConsistent)
{
    Upgrade();
    TData& d = Open();
    TBackups backups(d.ADOConnection);
    TestClock clock;
    backups.SetClock(clock.Fn());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // The other writer adds an organization and its report in one
    // transaction: a consistent copy never holds one without the other.
    std::thread writer([&] {
        // The writer has its own connection. BEGIN IMMEDIATE takes the write lock at the start, so
        // both inserts commit together or not at all, and the busy timeout makes it wait for the
        // copy rather than fail.
        Raw raw(path);
        for (int i = 1; !stop && i < 100000; ++i) {
            const QString n = QString::number(50000 + i);
            raw.Exec("BEGIN IMMEDIATE");
            raw.Exec("INSERT INTO Organizations (FileNumber, FullName) VALUES ('" + n + "', 'Org " + n + "')");
            raw.Exec("INSERT INTO QuarterlyReports (OrgID, Period) VALUES ('" + n + "', 45000)");
            // written counts only committed pairs. A failed commit is rolled back so the next
            // iteration starts clean.
            if (raw.Exec("COMMIT") == SQLITE_OK)
                ++written;
            else
                raw.Exec("ROLLBACK");
            // The pause leaves gaps in which the main thread's writes and copies get the lock.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Copying starts only after 20 committed pairs, so each copy is taken while the writer is
    // active.
    while (written < 20)
        std::this_thread::yield();
    QStringList copies;
    try {
        for (int i = 0; i < 8; ++i) {
            // Copy names carry the time to the second, so each copy needs its own second to get a
            // distinct file.
            clock.now = clock.now.addSecs(1);
            // Our own connection writes too, between the copies.
            d.ADOConnection.Execute(QString("INSERT INTO Organizations (FileNumber, FullName) VALUES ('9%1', 'Own')").arg(i));
            d.ADOConnection.Execute(QString("INSERT INTO QuarterlyReports (OrgID, Period) VALUES ('9%1', 45000)").arg(i));
            copies << backups.BackUp(TBackupReason::OnRequest);
        }
    } catch (const EDatabaseError& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    stop = true;
    writer.join();

    ASSERT_EQ(copies.size(), 8);
    int previous = 0;
    for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(CheckDatabaseFile(copy).State, TFileState::Good);
        // A copy must be a single file, with no write-ahead log beside it.
        EXPECT_FALSE(QFileInfo::exists(copy + "-wal"));
        Raw raw(copy);
        EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "delete");   // one self-contained file
        const int orgs = raw.Text("SELECT count(*) FROM Organizations").toInt();
        // Equal counts show that no copy caught a transaction halfway.
        EXPECT_EQ(orgs, raw.Text("SELECT count(*) FROM QuarterlyReports").toInt());
        // Each copy follows at least one new own insert, so the count rises strictly from copy to
        // copy.
        EXPECT_GT(orgs, previous);
        previous = orgs;
        // The mask 0x7077 keeps the owner, group and other bits and drops Qt's current-user bits,
        // so only owner read and write may be set.
        EXPECT_EQ(QFileInfo(copy).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    EXPECT_EQ(QFileInfo(BackupFolder(path)).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Taking copies under concurrent writes must leave the live database sound.
    EXPECT_EQ(Raw(path).Text("PRAGMA integrity_check"), "ok");
}

TEST_F(DataBackups, RestoreGivesBackEveryTableAndKeepsTheCurrentFileFirst)
{
    Upgrade();
    Fill();
    TData& d = Open();
    TBackups backups(d.ADOConnection);
    TestClock clock;
    backups.SetClock(clock.Fn());
    d.OrgQuery.Open();   // (which empties the local voucher tables)
    const auto before = Snapshot(path);
    // The copy's name is built from the clock's time.
    const QString copy = backups.BackUp(TBackupReason::OnRequest);
    EXPECT_EQ(QFileInfo(copy).fileName(), "Pellmark-2026-03-10-090000.db");

    // Changes after the copy: a row gone, one changed, rows added.
    d.ADOConnection.Execute("DELETE FROM Organizations WHERE FileNumber = '1002'");
    d.ADOConnection.Execute("UPDATE QuarterlyReports SET GrossSales = 1 WHERE QRID = 2");
    d.ADOConnection.Execute("INSERT INTO QRCashDetail (QRID, SessionDate) VALUES (1, 45100)");
    d.ADOConnection.Execute("DELETE FROM VoucherDetail");
    const auto changed = Snapshot(path);
    ASSERT_NE(changed, before);

    // The clock moves a minute so that the copy Restore takes of the current file gets a name
    // distinct from the first copy.
    clock.now = clock.now.addSecs(60);
    // Restore first copies the current file and returns that copy's path. It then puts the chosen
    // copy in place.
    const QString kept = backups.Restore(copy);
    Reconnect(d);
    EXPECT_EQ(Snapshot(path), before);
    // The kept copy holds exactly the state the restore replaced.
    EXPECT_EQ(Snapshot(kept), changed);
    EXPECT_EQ(QFileInfo(kept).fileName(), "Pellmark-2026-03-10-090100.db");

    // The data module reads the restored records.
    EXPECT_FALSE(d.OrgQuery.Active());
    d.OrgQuery.Open();
    // Two organizations again, because the deletion was undone.
    EXPECT_EQ(d.OrgQuery.RecordCount(), 2);
    EXPECT_EQ(CheckDatabaseFile(path).State, TFileState::Good);

    // Copies lists the newest first, with counts read from each copy. The kept copy has one
    // organization after the deletion, and the first copy has two organizations and three reports.
    const QList<TBackupCopy> list = backups.Copies();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Path, kept);   // newest first
    EXPECT_EQ(list[0].Organizations, 1);
    EXPECT_EQ(list[1].Organizations, 2);
    EXPECT_EQ(list[1].Reports, 3);
    EXPECT_GT(list[1].Size, 0);

    // A file that is no database is refused and nothing changes.
    QFile text(dir.filePath("notes.db"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some notes\n");
    text.close();
    // A file that is no database is refused with EDatabaseError, and the snapshot shows the
    // database unchanged.
    EXPECT_THROW(backups.Restore(text.fileName()), EDatabaseError);
    EXPECT_EQ(Snapshot(path), before);
}

TEST(DataBackupPruning, KeepsTwoWeeksAndTheNewestOfEachMonthForAYear)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
    struct Case {
        const char* what;
        QDateTime taken;
        bool kept;
    };
    // Copies from the last 14 days are kept. Older ones keep only the newest copy of each calendar
    // month within the last 12 months. A copy just past 14 days survives because it is its month's
    // newest, and the same month a year back already falls outside.
    const std::vector<Case> cases = {
        {"today", now.addSecs(-60), true},
        {"13 days ago", now.addDays(-13), true},
        {"14 days ago, newest of February", now.addDays(-14).addSecs(60), true},
        {"February, older than the newest", QDateTime(QDate(2026, 2, 20), QTime(8, 0)), false},
        {"newest of January", QDateTime(QDate(2026, 1, 31), QTime(23, 0)), true},
        {"January, older", QDateTime(QDate(2026, 1, 30), QTime(23, 0)), false},
        {"newest of April last year (within 12 months)", QDateTime(QDate(2025, 4, 2), QTime(10, 0)), true},
        {"newest of March last year (12 months ago)", QDateTime(QDate(2025, 3, 9), QTime(10, 0)), false},
        {"two years ago", QDateTime(QDate(2024, 6, 1), QTime(10, 0)), false},
    };
    std::vector<QDateTime> taken;
    for (const Case& c : cases)
        taken.push_back(c.taken);
    // CopiesToPrune works on the times alone and returns indices into taken, so each case is
    // matched by its position.
    const std::vector<size_t> pruned = CopiesToPrune(taken, now);
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool gone = std::find(pruned.begin(), pruned.end(), i) != pruned.end();
        EXPECT_EQ(!gone, cases[i].kept) << cases[i].what;
    }
}

TEST_F(DataBackups, DailyCopiesOverFourteenMonthsArePrunedByTheClock)
{
    Upgrade();
    TData& d = Open();
    TBackups backups(d.ADOConnection);
    TestClock clock;
    clock.now = QDateTime(QDate(2025, 1, 1), QTime(8, 30));
    backups.SetClock(clock.Fn());
    const QDateTime end(QDate(2026, 3, 10), QTime(8, 30));
    int taken = 0;
    // The clock steps two days at a time. DailyBackUp returns an empty path when it takes no copy.
    for (; clock.now <= end; clock.now = clock.now.addDays(2)) {
        if (!backups.DailyBackUp().isEmpty())
            ++taken;
        clock.now = clock.now.addSecs(3600);   // a second start on the same day takes no copy
        EXPECT_TRUE(backups.DailyBackUp().isEmpty());
        // Stepping back keeps every step at the same hour.
        clock.now = clock.now.addSecs(-3600);
    }
    EXPECT_GT(taken, 200);
    clock.now = end;
    // Prune judges the copies against the clock's now.
    backups.Prune();
    QStringList kept;
    for (const TBackupCopy& c : backups.Copies())
        kept << c.Taken.toString("yyyy-MM-dd");
    // Every copy of the last 14 days, then the newest of each month back to March 2025.
    const QStringList expected = {"2026-03-09", "2026-03-07", "2026-03-05", "2026-03-03", "2026-03-01", "2026-02-27",
                                  "2026-02-25", "2026-01-30", "2025-12-31", "2025-11-29", "2025-10-30", "2025-09-30",
                                  "2025-08-31", "2025-07-30", "2025-06-30", "2025-05-31", "2025-04-29", "2025-03-30"};
    EXPECT_EQ(kept, expected);
    // Nothing but the copies and the log is in the folder.
    QStringList others = QDir(BackupFolder(path)).entryList(QDir::Files);
    others.removeAll("backup.log");
    EXPECT_EQ(others.size(), expected.size());
}

TEST_F(DataBackups, UpgradeIsPrecededByACopyOfTheOldDatabaseOnce)
{
    Open();   // the base schema: the newest step's columns are missing
    // Resetting the fixture's data module closes its connection before the files are read
    // directly.
    data.reset();
    QList<TBackupCopy> copies = ListBackups(path);
    ASSERT_EQ(copies.size(), 1);
    Raw copy(copies[0].Path);
    // The copy still has the old schema while the live file has the new column, so the copy was
    // taken before the upgrade.
    EXPECT_EQ(copy.Text("SELECT count(*) FROM pragma_table_info('QuarterlyReports') WHERE name = 'LoansBeg'"), "0");
    Raw upgraded(path);
    EXPECT_EQ(upgraded.Text("SELECT count(*) FROM pragma_table_info('QuarterlyReports') WHERE name = 'LoansBeg'"), "1");
    // An up-to-date file takes no copy when it is opened again.
    Open();   // up to date: no copy
    EXPECT_EQ(ListBackups(path).size(), 1);
}

TEST_F(DataBackups, DamagedAndForeignFilesAreToldAndNeverChanged)
{
    Upgrade();
    {
        // The 3000 rows grow the file past 40000 bytes, so halving it or overwriting its middle
        // hits real pages. The truncating checkpoint moves every page into the main file before it
        // is read.
        Raw raw(path);
        raw.Exec("BEGIN");
        for (int i = 0; i < 3000; ++i)
            raw.Exec(QString("INSERT INTO QRCashDetail (QRID, SessionDate, GrossSales) VALUES (1, %1, %2)").arg(45000 + i).arg(i));
        raw.Exec("COMMIT");
        raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QFile good(path);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray sound = good.readAll();
    good.close();
    ASSERT_GT(sound.size(), 40000);

    // A valid SQLite file with an unrelated table, standing for another program's database.
    Raw foreignDb(dir.filePath("other.db"));
    foreignDb.Exec("CREATE TABLE Notes (Text TEXT)");
    QFile other(dir.filePath("other.db"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QByteArray foreign = other.readAll();
    other.close();

    QByteArray scribbled = sound;
    for (int i = 0; i < 4096; ++i)
        scribbled[sound.size() / 2 + i] = char(0x5a);   // a page in the middle overwritten

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"a text file", QByteArray("FileNumber,FullName\n1001,Elks\n")},
        {"an empty file", QByteArray()},
        {"cut short inside the header", sound.left(60)},
        {"truncated to half", sound.left(sound.size() / 2)},
        {"a page overwritten", scribbled},
        {"another program's database", foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath("case.db");
        // Leftover -wal and -shm files from the previous case are removed, so SQLite cannot apply
        // them to the new bytes.
        for (const QString& f : {file, file + "-wal", file + "-shm"})
            QFile::remove(f);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        // The hash is taken before any check, so a later match proves that checking and opening
        // left the bytes alone.
        const QByteArray hash = Hash(file);
        const TFileCheck check = CheckDatabaseFile(file);
        EXPECT_EQ(check.State, TFileState::Damaged) << check.Problem.toStdString();
        EXPECT_TRUE(check.Problem.contains(file)) << check.Problem.toStdString();
        // Opening a damaged file through the data module throws.
        EXPECT_THROW(TData([&file] { return file; }), EDatabaseError);
        EXPECT_EQ(Hash(file), hash);
        EXPECT_TRUE(ListBackups(file).isEmpty());   // opening it took no copy
    }
    EXPECT_EQ(CheckDatabaseFile(path).State, TFileState::Good);
    // An absent file is Missing, not Damaged.
    EXPECT_EQ(CheckDatabaseFile(dir.filePath("none.db")).State, TFileState::Missing);
}

TEST_F(DataBackups, ADamagedFileIsSetAsideAndTheNewestGoodCopyTakesItsPlace)
{
    Upgrade();
    Fill(2);
    TestClock clock;
    {
        // The scope closes this connection before the live file is overwritten.
        TData d([this] { return path; });
        TBackups backups(d.ADOConnection);
        backups.SetClock(clock.Fn());
        backups.BackUp(TBackupReason::OnRequest);
    }
    const auto before = Snapshot(path);
    // A newer copy that is itself damaged is passed over.
    const QString bad = BackupFolder(path) + "/Pellmark-2026-03-11-090000.db";
    {
        // A file with only the header text is named as a newer copy. NewestGoodBackup passes over
        // it for the last copy that checks good.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
    }
    const TBackupCopy newest = NewestGoodBackup(path);
    EXPECT_EQ(QFileInfo(newest.Path).fileName(), "Pellmark-2026-03-10-090000.db");
    EXPECT_EQ(newest.Reports, 2);

    // Two rounds on the same day: the second damaged file gets a "-2" suffix instead of
    // overwriting the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("damaged " + QByteArray::number(round));
        }
        const QByteArray damaged = Hash(path);
        // The damaged file is moved aside under a new name, returned here, and the good copy takes
        // its place.
        const QString kept = ReplaceDamagedDatabase(path, newest.Path, clock.now);
        EXPECT_EQ(QFileInfo(kept).fileName(),
                  round == 1 ? QString("Pellmark.db.damaged-2026-03-10") : QString("Pellmark.db.damaged-2026-03-10-2"));
        // The moved file keeps the damaged bytes unchanged.
        EXPECT_EQ(Hash(kept), damaged);
        EXPECT_EQ(CheckDatabaseFile(path).State, TFileState::Good);
        EXPECT_EQ(Snapshot(path), before);
        EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A copy that is no good leaves the damaged file where it is.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("damaged 3");
    }
    // A copy that is itself damaged is refused before anything moves, as the unchanged hash of the
    // live file shows.
    EXPECT_THROW(ReplaceDamagedDatabase(path, bad, clock.now), EDatabaseError);
    EXPECT_EQ(Hash(path), QCryptographicHash::hash("damaged 3", QCryptographicHash::Sha256));
}

TEST_F(DataBackups, AFullDiskDuringACopyLeavesTheDatabaseIntact)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs to fill needs root";
    const QString mountPoint = dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // A 1 MiB tmpfs gives a disk small enough to fill with one copy.
    if (mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // The guard unmounts on every exit, including early ASSERT returns. MNT_DETACH lets the
    // unmount go ahead even while handles are still open.
    struct Unmount {
        QByteArray where;
        ~Unmount() { umount2(where.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mountPoint)};

    const QString small = mountPoint + "/Pellmark.db";
    MakeDatabase(small);
    { TData upgrade([&small] { return small; }); }
    {
        // In small transactions: the journal of a big one would not fit.
        Raw raw(small);
        // Each row carries 2000 hex characters. A checkpoint after each transaction keeps the
        // write-ahead log from holding the pages twice.
        for (int t = 0; t < 4; ++t) {
            raw.Exec("BEGIN");
            for (int i = 0; i < 50; ++i)
                raw.Exec("INSERT INTO QuarterlyReports (OrgID, Explanation) VALUES ('1001', hex(randomblob(1000)))");
            ASSERT_EQ(raw.Exec("COMMIT"), SQLITE_OK);
            raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }
    // A file over 560 KiB leaves less free space than a second copy of itself needs in the 1 MiB
    // mount.
    ASSERT_GT(QFileInfo(small).size(), 560 * 1024);   // a second one does not fit
    for (const TBackupCopy& c : ListBackups(small))
        QFile::remove(c.Path);   // the copy before the upgrade was small
    const auto before = Snapshot(small);

    TData d([&small] { return small; });
    TBackups backups(d.ADOConnection);
    QStringList told;
    // The failure callback is static. Forget clears it at scope exit so later tests never call a
    // lambda that refers to the destroyed told list.
    TBackups::SetOnFailure([&told](const QString& message) { told << message; });
    struct Forget {
        ~Forget() { TBackups::SetOnFailure({}); }
    } forget;
    try {
        // BackUp on request throws with the disk-full message.
        backups.BackUp(TBackupReason::OnRequest);
        FAIL() << "the copy fitted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("the disk is full")) << e.Message().toStdString();
    }
    // AutoBackUp reports failure with an empty path instead of throwing, and the callback is told
    // only on the first attempt.
    EXPECT_TRUE(backups.AutoBackUp(TBackupReason::BeforeFiling).isEmpty());
    EXPECT_TRUE(backups.AutoBackUp(TBackupReason::BeforeFiling).isEmpty());
    EXPECT_EQ(told.size(), 1);   // told once, not at every attempt
    EXPECT_TRUE(told.value(0).contains("before filing")) << told.value(0).toStdString();
    // Restoring needs a copy of the database as it is first: refused.
    EXPECT_THROW(backups.Restore(path), EDatabaseError);

    // A failed copy leaves neither a listed copy nor a partial ".part" file behind.
    EXPECT_TRUE(ListBackups(small).isEmpty());
    EXPECT_TRUE(QDir(BackupFolder(small)).entryList({"*.part"}, QDir::Files).isEmpty());
    // The database works on as before.
    d.ADOConnection.Execute("UPDATE Organizations SET FullName = FullName");
    d.OrgQuery.Open();
    EXPECT_EQ(Snapshot(small), before);
    // The fixture's data module is closed before the file check runs.
    data.reset();
    EXPECT_EQ(CheckDatabaseFile(small).State, TFileState::Good);
}
