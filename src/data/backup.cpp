/*
 * Makes, lists, checks, prunes and restores copies of the program's SQLite database file, kept in
 * a "Backups" folder beside it. Each copy is taken with SQLite's online backup API into a ".part"
 * file and renamed only when complete. Copies are named by the time they were taken, so listing,
 * the daily check and pruning read that time from the name alone. TBackups ties all of this to one
 * connection: BackUp writes a copy, logs it and prunes old ones; AutoBackUp and DailyBackUp turn
 * failures into one notice sent through a process-wide handler set by SetOnFailure; Restore keeps
 * a copy of the live database before copying the chosen backup's pages into it. CheckDatabaseFile
 * and ReplaceDamagedDatabase handle the case where the live file itself cannot be used.
 */
#include "data/backup.h"

#include "data/datamodule.h"
#include "data/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace pm {

namespace {

const QString kFolderName = QStringLiteral("Backups");
const QString kLogName = QStringLiteral("backup.log");
// The time part of a copy's name; NamedCopies and ReadBackupCopy parse names back with this same
// pattern, so writer and readers must agree.
const QString kNameTime = QStringLiteral("yyyy-MM-dd-HHmmss");
constexpr int kBusyRetries = 200;   // 50 ms each: ten seconds for a writer to finish
// Part files older than this many seconds are treated as left behind by a run that ended mid-copy,
// and Prune removes them; younger ones may belong to a copy still being written.
constexpr qint64 kStalePartSeconds = 3600;

// What the program is told of a failed automatic copy (see SetOnFailure).
struct TFailureNotice {
    // Set by SetOnFailure; while it is empty, a failure message waits in pending.
    std::function<void(const QString&)> handler;
    QString pending;
    // True once a failure was reported; later failures stay silent until a successful BackUp or a
    // new handler clears it.
    bool told = false;
};
// A function-local static, so every TBackups object shares one notice, built on first use.
TFailureNotice& Notice()
{
    static TFailureNotice notice;
    return notice;
}

// Read and write for the owner only; used for copies, part files and the log.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A read-only handle on a database file, closed with the object.
struct TReadOnly {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    // On failure rc keeps the error, and db may still be a handle carrying the message, which
    // callers read through sqlite3_errmsg.
    explicit TReadOnly(const QString& path)
    {
        rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Extended codes give detailed errors; callers mask with 0xff to reach the primary code.
        if (db)
            sqlite3_extended_result_codes(db, 1);
    }
    // sqlite3_close_v2 is harmless on a null handle, so a failed open is closed the same way.
    ~TReadOnly() { sqlite3_close_v2(db); }
    TReadOnly(const TReadOnly&) = delete;
    TReadOnly& operator=(const TReadOnly&) = delete;
};

// The first column of the first row of a query; false (with the code in rc)
// when it fails.
bool QueryText(sqlite3* db, const char* sql, QString& out, int& rc, const QStringList& binds = {})
{
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return false;
    // SQLite numbers parameters from 1; SQLITE_TRANSIENT makes it copy the text, because utf8 is
    // destroyed at the end of each loop pass.
    for (int i = 0; i < binds.size(); ++i) {
        const QByteArray utf8 = binds[i].toUtf8();
        sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    rc = sqlite3_step(st);
    // Only a returned row counts as success; a query with no rows gives false with rc set to
    // SQLITE_DONE.
    const bool ok = rc == SQLITE_ROW;
    if (ok) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        out = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
        rc = SQLITE_OK;
    }
    // An error that shows up only at finalize replaces SQLITE_DONE, so the caller sees the real
    // cause; a failing step keeps its own code.
    const int finalRc = sqlite3_finalize(st);
    if (!ok && rc == SQLITE_DONE)
        rc = finalRc == SQLITE_OK ? SQLITE_DONE : finalRc;
    return ok;
}

// The count, or -1 when the query fails; for example, a copy without a QuarterlyReports table
// gives -1.
int QueryCount(sqlite3* db, const char* sql, const QStringList& binds = {})
{
    QString text;
    int rc = SQLITE_OK;
    return QueryText(db, sql, text, rc, binds) ? text.toInt() : -1;
}

// Why writing a copy failed, in plain words.
QString CopyFailure(int rc, sqlite3* db)
{
    // Masking drops the extended bits, so SQLITE_IOERR_WRITE and the other extended IO codes all
    // land on SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral("the disk is full");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("the database stayed busy with another program's writing");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return QStringLiteral("the copy cannot be written in that folder");
    case SQLITE_IOERR:
        return QStringLiteral("a read or write error occurred (%1)")
            .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("the database file is damaged");
    default: break;
    }
    // Any other code falls back to SQLite's own message, taken from the handle when there is one.
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// Copies the database `source` into a new file `target` (owner-only, a
// self-contained file without a journal), through "<target>.part" so that
// no half copy ever carries a copy's name. False with the reason.
// Copies every page of source's database into dest's in one step (one read
// of the source, consistent however anyone writes meanwhile), waiting while
// either is busy. SQLITE_DONE, or the error.
int CopyAllPages(sqlite3* dest, sqlite3* source)
{
    // A null result records the error on dest, so dest's extended code is what is returned.
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, "main");
    if (!backup)
        return sqlite3_extended_errcode(dest);
    int rc = SQLITE_OK;
    for (int tries = 0;; ++tries) {
        // A step of -1 copies every remaining page in one call. When the source or dest is busy or
        // locked, it sleeps 50 ms and retries, up to kBusyRetries times, then gives back the last
        // code.
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < kBusyRetries) {
            sqlite3_sleep(50);
            continue;
        }
        break;
    }
    // Only the step's code is returned; finish releases the backup object.
    sqlite3_backup_finish(backup);
    return rc;
}

// The part file is created empty with owner-only rights before SQLite opens it, because the open
// below is READWRITE without CREATE and needs the file to exist already.
bool WriteCopy(sqlite3* source, const QString& target, QString& error)
{
    const QString part = target + QStringLiteral(".part");
    // Removes the part file and any journal SQLite made beside it: first a leftover from an
    // earlier run, then everything after a failure.
    auto removePart = [&part] {
        for (const QString& f : {part, part + "-journal", part + "-wal", part + "-shm"})
            QFile::remove(f);
    };
    removePart();
    {
        QFile file(part);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly)) {
            error = QStringLiteral("the copy cannot be written in \"%1\" (%2)")
                        .arg(QDir::toNativeSeparators(QFileInfo(part).absolutePath()), file.errorString());
            file.close();
            removePart();
            return false;
        }
    }
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(part).constData(), &dest, SQLITE_OPEN_READWRITE, nullptr);
    // Every failure after the open passes through here; the reason is read while dest still holds
    // the message, and only then is the handle closed and the part removed.
    auto fail = [&](int code) {
        error = CopyFailure(code, dest);
        sqlite3_close_v2(dest);
        dest = nullptr;
        removePart();
        return false;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(dest, 1);
    rc = CopyAllPages(dest, source);
    if (rc != SQLITE_DONE)
        return fail(rc);
    // The copy takes on the source's journal mode, for example WAL; switching to DELETE leaves a
    // closed file that needs no -wal file beside it.
    rc = sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return fail(sqlite3_extended_errcode(dest));
    // sqlite3_close reports an error if anything is still open on dest, and that counts as a
    // failure before the rename.
    rc = sqlite3_close(dest);
    dest = nullptr;
    if (rc != SQLITE_OK)
        return fail(rc);
    QFile::setPermissions(part, kOwnerOnly);
    // The rename is the only step that gives a copy its final name; callers pick a free target
    // first, either through FreeName or through CopyTo's check for an existing file.
    if (!QFile::rename(part, target)) {
        error = QStringLiteral("the copy could not be named \"%1\"").arg(QDir::toNativeSeparators(target));
        removePart();
        return false;
    }
    return true;
}

// The copies of one database are "<stem>-yyyy-MM-dd-HHmmss.db", with "-2",
// "-3"... for more in the same second.
QRegularExpression CopyPattern(const QString& databasePath)
{
    // completeBaseName keeps everything before the last dot: "club.data.db" gives "club.data".
    // Escaping makes dots and other symbols in the stem match literally.
    const QString stem = QFileInfo(databasePath).completeBaseName();
    return QRegularExpression(QStringLiteral("^%1-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-(\\d+))?\\.db$")
                                  .arg(QRegularExpression::escape(stem)));
}

struct TNamedCopy {
    QString path;
    QDateTime taken;
    // 1 for a name without a "-n" suffix; the second copy made in the same second is "-2".
    int serial = 1;
};

// The copies by name, newest first.
std::vector<TNamedCopy> NamedCopies(const QString& databasePath)
{
    std::vector<TNamedCopy> copies;
    const QDir folder(BackupFolder(databasePath));
    if (!folder.exists())
        return copies;
    const QRegularExpression pattern = CopyPattern(databasePath);
    for (const QString& name : folder.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        // A name whose digits are not a real time, such as month 13, gives an invalid QDateTime
        // and is skipped.
        QDateTime taken = QDateTime::fromString(m.captured(1), kNameTime);
        if (!taken.isValid())
            continue;
        copies.push_back({folder.filePath(name), taken, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    // Newest time first, then the higher serial, so "-2" comes before the plain name taken in the
    // same second.
    std::sort(copies.begin(), copies.end(), [](const TNamedCopy& a, const TNamedCopy& b) {
        return std::tie(a.taken, a.serial) > std::tie(b.taken, b.serial);
    });
    return copies;
}

bool MakeFolder(const QString& folder, QString& error)
{
    // An existing folder is used as it is; mkpath also makes any missing parent folders.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        error = QStringLiteral("the folder \"%1\" cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // The copies hold the organizations' passwords: the folder is the user's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// A name for something new that none of its companion files has taken.
QString FreeName(const QString& first, const std::function<QString(int)>& nth)
{
    // Tries first, then nth(2), nth(3) and so on, with no upper limit. A name counts as taken when
    // any companion exists: if only "a.db-wal" exists, "a.db" is still skipped.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? first : nth(n);
        bool taken = false;
        for (const QString& f : {name, name + ".part", name + "-wal", name + "-shm", name + "-journal"})
            taken = taken || QFileInfo::exists(f);
        if (!taken)
            return name;
    }
}

} // namespace

// The text for log lines and failure notices; the empty string after the switch is reached only
// for a value outside the enum.
QString BackupReasonText(TBackupReason reason)
{
    switch (reason) {
    case TBackupReason::FirstStartOfDay: return QStringLiteral("first start of the day");
    case TBackupReason::BeforeUpgrade: return QStringLiteral("before the database upgrade");
    case TBackupReason::BeforeDeletingOrganization: return QStringLiteral("before deleting an organization");
    case TBackupReason::BeforeDeletingReport: return QStringLiteral("before deleting a report");
    case TBackupReason::BeforeFiling: return QStringLiteral("before filing");
    case TBackupReason::BeforeRestoring: return QStringLiteral("before restoring a backup");
    case TBackupReason::OnRequest: return QStringLiteral("on request");
    }
    return QString();
}

// The checks run cheapest first: existence, file type, readability and header bytes, then a
// read-only open, a schema test and SQLite's quick_check. A default TFileCheck is returned when
// every step passes.
TFileCheck CheckDatabaseFile(const QString& path)
{
    const QFileInfo info(path);
    const QString name = QDir::toNativeSeparators(path);
    if (!info.exists())
        return {TFileState::Missing, QStringLiteral("The database file \"%1\" does not exist.").arg(name)};
    if (!info.isFile())
        return {TFileState::Unusable, QStringLiteral("\"%1\" is not a file.").arg(name)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {TFileState::Unusable,
                QStringLiteral("The database file \"%1\" cannot be read (%2).").arg(name, file.errorString())};
    // The SQLite file header is 100 bytes long, so a file that has the signature but fewer bytes
    // is reported as cut short.
    const QByteArray head = file.read(100);
    file.close();
    if (head.isEmpty())
        return {TFileState::Damaged, QStringLiteral("The database file \"%1\" is empty.").arg(name)};
    if (!head.startsWith(QByteArray("SQLite format 3", 16)))
        return {TFileState::Damaged,
                QStringLiteral("The file \"%1\" is not a database: it holds something else.").arg(name)};
    if (head.size() < 100)
        return {TFileState::Damaged, QStringLiteral("The database file \"%1\" is cut short.").arg(name)};
    const TReadOnly db(path);
    // Busy or locked means another program holds the file (Unusable, which may pass later);
    // corrupt, not-a-database or format errors mean Damaged; anything else is Unusable with
    // SQLite's message.
    auto fromCode = [&](int rc) -> TFileCheck {
        switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {TFileState::Unusable,
                    QStringLiteral("The database file \"%1\" is locked by another program.").arg(name)};
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return {TFileState::Damaged,
                    QStringLiteral("The database file \"%1\" is damaged: its records cannot be read.").arg(name)};
        default:
            return {TFileState::Unusable,
                    QStringLiteral("The database file \"%1\" cannot be opened: %2.")
                        .arg(name, QString::fromUtf8(db.db ? sqlite3_errmsg(db.db) : sqlite3_errstr(rc)))};
        }
    };
    if (db.rc != SQLITE_OK)
        return fromCode(db.rc);
    QString text;
    int rc = SQLITE_OK;
    if (!QueryText(db.db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Organizations'", text,
                   rc))
        return fromCode(rc);
    // The Organizations table marks the program's own schema; any other SQLite file is reported as
    // Damaged, so it is not used.
    if (text.toInt() == 0)
        return {TFileState::Damaged,
                QStringLiteral("The file \"%1\" is a database, but not a Pellmark database.").arg(name)};
    // quick_check returns the single row "ok" when it finds nothing wrong; otherwise the first row
    // is the first problem, which goes into the message.
    if (!QueryText(db.db, "PRAGMA quick_check", text, rc))
        return fromCode(rc);
    if (text != QLatin1String("ok"))
        return {TFileState::Damaged,
                QStringLiteral("The database file \"%1\" is damaged: SQLite's check of it finds \"%2\".").arg(name, text)};
    return {};
}

QString BackupFolder(const QString& databasePath)
{
    // Built from the absolute path, so the folder is always beside the database file, whatever the
    // current directory is.
    return QFileInfo(databasePath).absoluteDir().filePath(kFolderName);
}

namespace {

TBackupCopy ReadCopy(const QString& path, const QDateTime& taken)
{
    TBackupCopy copy;
    copy.Path = path;
    copy.Taken = taken;
    copy.Size = QFileInfo(path).size();
    const TReadOnly db(path);
    if (db.rc == SQLITE_OK) {
        // A copy that opens but lacks the tables gets -1 counts; when the report count fails, the
        // organization count is also set to -1 so the two agree.
        copy.Organizations = QueryCount(db.db, "SELECT count(*) FROM Organizations");
        copy.Reports = QueryCount(db.db, "SELECT count(*) FROM QuarterlyReports");
        if (copy.Reports < 0)
            copy.Organizations = -1;
    }
    return copy;
}

} // namespace

TBackupCopy ReadBackupCopy(const QString& path)
{
    const QFileInfo info(path);
    // Unlike CopyPattern, this ignores the stem, so it reads the time from any copy-style name,
    // including a file picked elsewhere; without a valid time in the name, the file's modification
    // time is used.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("-(\\d{4}-\\d{2}-\\d{2}-\\d{6})(?:-\\d+)?\\.db$")).match(info.fileName());
    QDateTime taken = m.hasMatch() ? QDateTime::fromString(m.captured(1), kNameTime) : QDateTime();
    return ReadCopy(info.absoluteFilePath(), taken.isValid() ? taken : info.lastModified());
}

QList<TBackupCopy> ListBackups(const QString& databasePath)
{
    QList<TBackupCopy> list;
    // Each copy is opened to count its records, so listing costs one database open per copy.
    for (const TNamedCopy& named : NamedCopies(databasePath))
        list << ReadCopy(named.path, named.taken);
    return list;
}

TBackupCopy NewestGoodBackup(const QString& databasePath)
{
    // The list is newest first, so the first copy that opens and passes the full check is
    // returned; an empty TBackupCopy means none did.
    for (const TBackupCopy& copy : ListBackups(databasePath))
        if (copy.Readable() && CheckDatabaseFile(copy.Path).State == TFileState::Good)
            return copy;
    return {};
}

// Keeps every copy from the last 14 days, plus the newest copy of each calendar month that is
// under 12 months old; all other indices are returned. Example: of two copies from a month 20 days
// back, the newer is kept and the older pruned; a copy 13 months old is pruned even when it is the
// newest of its month.
std::vector<size_t> CopiesToPrune(const std::vector<QDateTime>& taken, const QDateTime& now)
{
    const QDateTime recent = now.addDays(-14);
    const QDateTime yearAgo = now.addMonths(-12);
    // year * 12 + month gives each calendar month its own key, so the same month in different
    // years never collides.
    std::map<int, size_t> newestOfMonth;   // year * 12 + month -> index
    for (size_t i = 0; i < taken.size(); ++i) {
        const int month = taken[i].date().year() * 12 + taken[i].date().month();
        auto it = newestOfMonth.find(month);
        // Only a strictly newer time replaces the entry, so among equal times the first index
        // stays.
        if (it == newestOfMonth.end() || taken[it->second] < taken[i])
            newestOfMonth[month] = i;
    }
    std::vector<size_t> prune;
    for (size_t i = 0; i < taken.size(); ++i) {
        if (taken[i] > recent)
            continue;
        const int month = taken[i].date().year() * 12 + taken[i].date().month();
        // The key is always present here, because the first loop added one for every copy.
        if (newestOfMonth[month] == i && taken[i] > yearAgo)
            continue;
        prune.push_back(i);
    }
    return prune;
}

// -1 when there is no connection or on a database error, so callers can tell "unknown" from zero.
int CountReports(TConnection& connection, const QString& orgId)
{
    if (!connection.Connected())
        return -1;
    try {
        TDataSet q(connection, QStringLiteral("CountReports"));
        q.SetSQL(QStringLiteral("SELECT count(*) AS Reports FROM QuarterlyReports WHERE OrgID = :OrgID"));
        q.ParamByName(QStringLiteral("OrgID")).SetAsString(orgId);
        q.Open();
        return int(q.Fields().front()->AsInteger());
    } catch (const EDatabaseError&) {
        return -1;
    }
}

// Order: check the copy fully, write it as a fresh file under a free ".restoring" name, move the
// damaged file and its journals to a free ".damaged-" name, then rename the fresh file in. A
// failure before that last rename undoes the moves, so the damaged database stays at its path.
// Returns where the damaged file was kept.
QString ReplaceDamagedDatabase(const QString& databasePath, const QString& copyPath, const QDateTime& now)
{
    const TFileCheck check = CheckDatabaseFile(copyPath);
    if (check.State != TFileState::Good)
        throw EDatabaseError(QStringLiteral("The backup cannot be used: %1 The damaged database was left as it is.")
                                 .arg(check.Problem));
    // Example: "club.db" becomes "club.db.damaged-" followed by today's yyyy-MM-dd; FreeName adds
    // "-2", "-3" for later ones on the same day.
    const QString base = databasePath + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyy-MM-dd"));
    const QString kept = FreeName(base, [&base](int n) { return base + '-' + QString::number(n); });
    const QString incoming = FreeName(databasePath + QStringLiteral(".restoring"),
                                      [&databasePath](int n) { return databasePath + ".restoring-" + QString::number(n); });
    QString error;
    {
        // The inner scope closes the copy's read handle before any file is renamed.
        const TReadOnly source(copyPath);
        // If the open failed, error is still empty, so the open's own code explains the failure.
        if (source.rc != SQLITE_OK || !WriteCopy(source.db, incoming, error))
            throw EDatabaseError(QStringLiteral("The backup could not be put in place of the damaged database: %1. "
                                                "The damaged database was left as it is.")
                                     .arg(error.isEmpty() ? CopyFailure(source.rc, source.db) : error));
    }
    // The damaged file and its journal files move together; a journal left
    // behind would be played into the copy.
    QStringList moved;
    // Moves back only the suffixes already moved, then deletes the fresh copy.
    auto undo = [&] {
        for (const QString& suffix : moved)
            QFile::rename(kept + suffix, databasePath + suffix);
        QFile::remove(incoming);
    };
    // The empty suffix moves the main file first; companion files that do not exist are skipped.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal"), QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(databasePath + suffix))
            continue;
        if (!QFile::rename(databasePath + suffix, kept + suffix)) {
            undo();
            throw EDatabaseError(QStringLiteral("The damaged database \"%1\" could not be set aside; it was left as it "
                                                "is and no backup was put in its place.")
                                     .arg(QDir::toNativeSeparators(databasePath + suffix)));
        }
        moved << suffix;
    }
    // After this rename the database path holds the fresh copy, which has no journal because
    // WriteCopy set DELETE mode.
    if (!QFile::rename(incoming, databasePath)) {
        undo();
        throw EDatabaseError(QStringLiteral("The backup could not be put in place of \"%1\"; the damaged database "
                                            "was left as it is.")
                                 .arg(QDir::toNativeSeparators(databasePath)));
    }
    return kept;
}

// Recognizes only CREATE TABLE and ALTER TABLE … ADD [COLUMN]; true when the table or column that
// command makes is absent. Any other command, no connection or a database error gives false.
// Example: "ALTER TABLE Orgs ADD COLUMN Email TEXT" captures Orgs and Email and asks HasColumn.
bool NewestUpgradeStepMissing(TConnection& connection, const QString& jetCommand)
{
    if (!connection.Connected())
        return false;
    // Static, so each pattern is compiled once and shared by every call.
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression addColumn(
        QStringLiteral("^\\s*ALTER\\s+TABLE\\s+(\\w+)\\s+ADD\\s+(?:COLUMN\\s+)?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    try {
        if (const QRegularExpressionMatch m = createTable.match(jetCommand); m.hasMatch())
            return !connection.HasTable(m.captured(1));
        if (const QRegularExpressionMatch m = addColumn.match(jetCommand); m.hasMatch())
            return !connection.HasColumn(m.captured(1), m.captured(2));
    } catch (const EDatabaseError&) {
        return false;
    }
    return false;
}

// ---------------------------------------------------------------- TBackups

TBackups::TBackups(TConnection& connection) : connection_(connection) {}

// When clock_ is set, it supplies the time for copy names, log lines, the daily check and pruning
// ages; otherwise the system clock is used.
QDateTime TBackups::Now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

bool TBackups::Available() const
{
    // Only a database file is copied here; a database server, when the
    // connection is one, keeps the backups itself.
    return connection_.Connected() && !connection_.IsServer() && !connection_.Path().isEmpty();
}

QString TBackups::ServerKeepsBackupsText()
{
    return QStringLiteral("The database server keeps the backups of this database; ask its administrator for a copy.");
}

QString TBackups::databasePath() const
{
    return connection_.Path();
}

QString TBackups::Folder() const
{
    return BackupFolder(databasePath());
}

// Appends one timestamped line to backup.log in the backup folder. If the log cannot be opened,
// for example because the folder does not exist yet, the line goes to qWarning instead. A newly
// made log is set owner-only.
void TBackups::Log(const QString& line) const
{
    QFile log(QDir(Folder()).filePath(kLogName));
    const bool existed = log.exists();
    if (!log.open(QIODevice::Append | QIODevice::Text)) {
        qWarning("%s", qPrintable(line));
        return;
    }
    if (!existed)
        log.setPermissions(kOwnerOnly);
    log.write((Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss  ")) + line + '\n').toUtf8());
}

// Throws when the connection is unavailable or the folder or copy fails, logging the failure
// first. On success it logs the copy's name, clears the failure notice so the next automatic
// failure is reported again, and prunes, except before a restore. Returns the new copy's path.
QString TBackups::BackUp(TBackupReason reason)
{
    const QString path = databasePath();
    if (!Available())
        throw EDatabaseError(ServerKeepsBackupsText());
    QString error;
    const QString folder = Folder();
    QString target;
    if (MakeFolder(folder, error)) {
        // Example: for "club.db" the stem is ".../Backups/club-" followed by the current time in
        // kNameTime form.
        const QString stem = QDir(folder).filePath(QFileInfo(path).completeBaseName() + '-' + Now().toString(kNameTime));
        target = FreeName(stem + ".db", [&stem](int n) { return stem + '-' + QString::number(n) + ".db"; });
        // Both MakeFolder and WriteCopy report only through error, which is tested next; if the
        // folder fails, target stays empty.
        WriteCopy(connection_.Handle(), target, error);
    }
    if (!error.isEmpty()) {
        Log(QStringLiteral("%1: no copy made: %2").arg(BackupReasonText(reason), error));
        throw EDatabaseError(QStringLiteral("The database could not be backed up: %1. The database itself is unchanged.")
                                 .arg(error));
    }
    Log(QStringLiteral("%1: %2").arg(BackupReasonText(reason), QFileInfo(target).fileName()));
    Notice().told = false;
    Notice().pending.clear();
    lastError_.clear();
    // Restore runs Prune itself once the restore has succeeded.
    if (reason != TBackupReason::BeforeRestoring)
        Prune();
    return target;
}

// Writes to a file the user names, outside the backup naming scheme. An existing file is refused
// so nothing is overwritten; only failures are logged, and nothing is pruned.
void TBackups::CopyTo(const QString& file)
{
    if (!Available())
        throw EDatabaseError(ServerKeepsBackupsText());
    if (QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("\"%1\" exists already; nothing was written. Give a new file name.")
                                 .arg(QDir::toNativeSeparators(file)));
    QString error;
    if (!WriteCopy(connection_.Handle(), file, error)) {
        Log(QStringLiteral("%1: no copy made in %2: %3").arg(BackupReasonText(TBackupReason::OnRequest), file, error));
        throw EDatabaseError(QStringLiteral("The database could not be backed up: %1. The database itself is unchanged.")
                                 .arg(error));
    }
}

// Never throws: returns the copy's path, or empty when unavailable or failed, with the reason kept
// in lastError_. Only the first failure since the last success or SetOnFailure reaches the
// handler; with no handler set, the message waits in pending, and a later unreported failure
// replaces it.
QString TBackups::AutoBackUp(TBackupReason reason)
{
    lastError_.clear();
    if (!Available())
        return QString();
    try {
        return BackUp(reason);
    } catch (const EDatabaseError& e) {
        lastError_ = e.Message();
        const QString message = QStringLiteral("No backup was made (%1): %2").arg(BackupReasonText(reason), lastError_);
        TFailureNotice& notice = Notice();
        if (!notice.told) {
            if (notice.handler) {
                notice.told = true;
                notice.handler(message);
            } else {
                notice.pending = message;
            }
        }
    }
    return QString();
}

// Only the first start of a day makes a copy: any copy whose name carries today's date means
// nothing is done.
QString TBackups::DailyBackUp()
{
    if (!Available())
        return QString();
    const QDate today = Now().date();
    for (const TNamedCopy& copy : NamedCopies(databasePath()))
        if (copy.taken.date() == today)
            return QString();
    return AutoBackUp(TBackupReason::FirstStartOfDay);
}

// Clearing told lets the new handler hear the next failure. A message kept while no handler was
// set is delivered at once, and pending is emptied before the handler runs.
void TBackups::SetOnFailure(std::function<void(const QString&)> handler)
{
    TFailureNotice& notice = Notice();
    notice.handler = std::move(handler);
    notice.told = false;
    if (notice.handler && !notice.pending.isEmpty()) {
        notice.told = true;
        const QString message = std::exchange(notice.pending, QString());
        notice.handler(message);
    }
}

// Closes the seven listed datasets, then calls Connect on the data module.
void Reconnect(TData& data)
{
    for (TDataSet* ds : {&data.DetQuery, &data.VouQuery, &data.PrizeQuery, &data.InvQuery, &data.CashQuery,
                         &data.QRQuery, &data.OrgQuery})
        ds->Close();
    data.Connect();
}

// Removes the copies CopiesToPrune picks and logs each removal; a file that cannot be removed is
// skipped without a log line. Stale part files are then removed.
void TBackups::Prune()
{
    const std::vector<TNamedCopy> copies = NamedCopies(databasePath());
    std::vector<QDateTime> taken;
    for (const TNamedCopy& c : copies)
        taken.push_back(c.taken);
    const QDateTime now = Now();
    for (size_t i : CopiesToPrune(taken, now))
        if (QFile::remove(copies[i].path))
            Log(QStringLiteral("pruned: %1").arg(QFileInfo(copies[i].path).fileName()));
    // Half copies left by a program that ended while copying.
    const QDir folder(Folder());
    const QRegularExpression pattern = CopyPattern(databasePath());
    // completeBaseName drops ".part" and leaves the copy name for CopyPattern to match, so part
    // files of other databases are left alone.
    for (const QFileInfo& f : folder.entryInfoList({QStringLiteral("*.part")}, QDir::Files))
        if (pattern.match(f.completeBaseName()).hasMatch() &&
            f.lastModified().secsTo(QDateTime::currentDateTime()) > kStalePartSeconds)
            QFile::remove(f.filePath());
}

// Order: check the backup, refuse while a transaction is open or when the file is the database
// itself, keep a copy of the current database, then copy pages. The kept copy's path is returned
// and is named in any error.
QString TBackups::Restore(const QString& copyPath)
{
    if (!Available())
        throw EDatabaseError(ServerKeepsBackupsText());
    const TFileCheck check = CheckDatabaseFile(copyPath);
    if (check.State != TFileState::Good)
        throw EDatabaseError(QStringLiteral("The backup cannot be restored: %1 The database was not changed.")
                                 .arg(check.Problem));
    if (connection_.TransactionLevel() > 0)
        throw EDatabaseError(QStringLiteral("The database is being written to; nothing was restored. Try again in a moment."));
    // canonicalFilePath resolves links and relative parts, so the same file reached by two paths
    // is still refused.
    if (QFileInfo(copyPath).canonicalFilePath() == QFileInfo(databasePath()).canonicalFilePath())
        throw EDatabaseError(QStringLiteral("That file is the database itself; nothing was restored."));
    QString kept;
    try {
        kept = BackUp(TBackupReason::BeforeRestoring);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(QStringLiteral("The database was not restored, because no copy of it as it is could be "
                                            "kept first. %1")
                                 .arg(e.Message()));
    }
    const TReadOnly source(copyPath);
    int rc = source.rc;
    if (rc == SQLITE_OK) {
        // Into the open database: one write transaction, so every other
        // reader sees the old records or the restored ones, never a mix.
        rc = CopyAllPages(connection_.Handle(), source.db);
    }
    if (rc != SQLITE_DONE) {
        // When the open failed, rc equals source.rc and the source handle carries the message;
        // otherwise the error sits on the live connection.
        const QString why = CopyFailure(rc, rc == source.rc ? source.db : connection_.Handle());
        Log(QStringLiteral("restoring %1 failed: %2").arg(QFileInfo(copyPath).fileName(), why));
        throw EDatabaseError(QStringLiteral("The database was not restored: %1. It is as it was; a copy of it was "
                                            "kept as \"%2\".")
                                 .arg(why, QDir::toNativeSeparators(kept)));
    }
    Log(QStringLiteral("restored from %1; the database as it was is kept as %2")
            .arg(QDir::toNativeSeparators(copyPath), QFileInfo(kept).fileName()));
    Prune();
    return kept;
}

} // namespace pm
