#pragma once
// Copies of the database kept beside it in the folder "Backups": taken with
// SQLite's online backup API (consistent while the program writes), named by
// date and time, pruned by age, listed and restored; and the check that tells
// a damaged or foreign database file before the program works on it.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace pm {

class TConnection;
class TData;

// Why a copy is taken (written to the backup log).
enum class TBackupReason { FirstStartOfDay, BeforeUpgrade, BeforeDeletingOrganization, BeforeDeletingReport,
                           BeforeFiling, BeforeRestoring, OnRequest };
QString BackupReasonText(TBackupReason reason);

// One copy in the folder.
struct TBackupCopy {
    QString Path;
    QDateTime Taken;          // from its name
    qint64 Size = 0;
    int Organizations = -1;   // -1: the copy cannot be read
    int Reports = -1;
    bool Readable() const { return Organizations >= 0; }
};

// What a database file is, looked at without changing it.
enum class TFileState {
    Good,       // a Pellmark database that passes SQLite's quick check
    Missing,    // no such file
    Damaged,    // not an SQLite file, truncated, failing the check, or not a Pellmark database
    Unusable    // locked by another program or not readable: the file itself may be fine
};
struct TFileCheck {
    TFileState State = TFileState::Good;
    QString Problem;   // in plain words, for the user
};
TFileCheck CheckDatabaseFile(const QString& path);

// The folder "Backups" beside the database file.
QString BackupFolder(const QString& databasePath);
// One copy: its date (from its name, else the file's time), size and counts.
TBackupCopy ReadBackupCopy(const QString& path);
// The copies of this database in its folder, newest first, with their counts.
QList<TBackupCopy> ListBackups(const QString& databasePath);
// The newest copy that passes the check (an empty path when none does).
TBackupCopy NewestGoodBackup(const QString& databasePath);

// Which copies pruning removes, given when each was taken: every copy of the
// last 14 days stays, and of older ones the newest of each calendar month of
// the last 12 months. Returns indexes into `taken`.
std::vector<size_t> CopiesToPrune(const std::vector<QDateTime>& taken, const QDateTime& now);

// The quarterly reports stored for one file number (OrgID); -1 when the
// database cannot be read.
int CountReports(TConnection& connection, const QString& orgId);

// The start with a damaged file: the file (with its journal files) is set
// aside as "<name>.damaged-<date>", never overwritten, and the copy takes its
// place. Returns the name the damaged file was kept under; throws
// EDatabaseError (nothing moved) when the copy cannot be put in place.
QString ReplaceDamagedDatabase(const QString& databasePath, const QString& copyPath, const QDateTime& now);

// The backups of the database of one connection (made where needed: the
// object holds no more than the connection and a clock).
class TBackups {
public:
    using Clock = std::function<QDateTime()>;

    explicit TBackups(TConnection& connection);
    TBackups(const TBackups&) = delete;
    TBackups& operator=(const TBackups&) = delete;

    // The time copies are named and pruned by (the machine's clock unless set).
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime Now() const;

    // Copies are made of database files; a database server keeps its own.
    bool Available() const;
    static QString ServerKeepsBackupsText();   // what the commands say when not Available

    QString Folder() const;

    // Takes a copy now and prunes the folder; returns its path. Throws
    // EDatabaseError with the reason in plain words; the database is never
    // touched by a failure.
    QString BackUp(TBackupReason reason);
    // A copy into a file of the caller's choice, which must not exist yet.
    void CopyTo(const QString& file);
    // The automatic copy: a failure is logged and told once (OnFailure),
    // never thrown, so the work it comes before goes on. Empty on failure;
    // LastError() then says why.
    QString AutoBackUp(TBackupReason reason);
    // At the first start of a day: a copy unless one was taken today.
    QString DailyBackUp();
    const QString& LastError() const { return lastError_; }

    // The program is told (once until a copy succeeds again) that an
    // automatic copy failed; a failure before the handler is set is told
    // when it is set. One handler for the process, as it has one database.
    static void SetOnFailure(std::function<void(const QString& message)> handler);

    QList<TBackupCopy> Copies() const { return ListBackups(databasePath()); }
    void Prune();

    // Keeps a copy of the current database, then replaces its contents with
    // the copy's (one transaction: all or nothing). Returns the path of the
    // copy kept. The caller reconnects its datasets afterwards. Throws
    // EDatabaseError; then the database is as it was.
    QString Restore(const QString& copyPath);

private:
    QString databasePath() const;
    void Log(const QString& line) const;

    TConnection& connection_;
    Clock clock_;
    QString lastError_;
};

// Closes every dataset of the data module and opens its connection again
// (after a restore): their users open them again and read anew.
void Reconnect(TData& data);

// Whether the newest upgrade step (the first of the list) would add a table
// or a column that the database lacks.
bool NewestUpgradeStepMissing(TConnection& connection, const QString& jetCommand);

} // namespace pm
