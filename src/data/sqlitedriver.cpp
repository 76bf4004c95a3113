/*
 * Maps the program's data layer onto SQLite. TSqliteDriver opens and checks a database file and
 * prepares statements; TSqliteStatement binds them, steps them and reads columns by field kind.
 * Raise turns SQLite failure codes into EDatabaseError messages. Each statement keeps a reference
 * to its driver, so that a failed step can raise with the driver's path and last error text; a
 * statement must therefore not outlive its driver. Begin, Commit and Rollback keep inTransaction_,
 * which lets TransactionLost notice when SQLite has rolled back on its own. CreateDatabaseFile
 * builds a new file under a temporary name and moves it into place only once its schema is
 * written.
 */
#include "data/sqlitedriver.h"

#include "data/jetsql.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>

namespace pm {

namespace {

// Doubles each inner quote, so a table named a"b becomes "a""b" and cannot end the identifier
// early.
QString QuoteIdent(const QString& name)
{
    return "\"" + QString(name).replace("\"", "\"\"") + "\"";
}

QString ColumnText(sqlite3_stmt* stmt, int i)
{
    // Reads by byte length rather than up to the first NUL; a NULL column gives an empty string.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
}

class TSqliteStatement : public TStatement {
public:
    // The statement owns stmt and finalizes it in its destructor. context names the dataset in
    // error messages.
    TSqliteStatement(const TSqliteDriver& driver, sqlite3_stmt* stmt, const QString& context)
        : driver_(driver), stmt_(stmt), context_(context) {}
    ~TSqliteStatement() override { sqlite3_finalize(stmt_); }

    int ParamIndex(const QString& name) const override
    {
        // Parameters are written :name in the SQL. An unknown name gives 0, which is SQLite's
        // index for none.
        const QByteArray n = (":" + name).toUtf8();
        return sqlite3_bind_parameter_index(stmt_, n.constData());
    }
    int ParamCount() const override { return sqlite3_bind_parameter_count(stmt_); }

    void Bind(int index, const TValue& v) override
    {
        // Each alternative of the value binds as its own SQLite type: booleans as 0 or 1, Currency
        // as its integer count of units, and text as UTF-8 that SQLite copies (SQLITE_TRANSIENT),
        // so the local byte array may go once the call returns.
        std::visit([&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) sqlite3_bind_null(stmt_, index);
            else if constexpr (std::is_same_v<T, bool>) sqlite3_bind_int64(stmt_, index, x ? 1 : 0);
            else if constexpr (std::is_same_v<T, int64_t>) sqlite3_bind_int64(stmt_, index, x);
            else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt_, index, x);
            else if constexpr (std::is_same_v<T, Currency>) sqlite3_bind_int64(stmt_, index, x.Units());
            else {
                const QByteArray utf8 = x.toUtf8();
                sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }, v.Get());
    }
    void ClearBindings() override
    {
        // The reset lets the statement run again. Without it, values bound next would be refused
        // while the statement is still mid-run.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool Step() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) {
            // sqlite3_changes counts the rows of the connection's most recently completed insert,
            // update or delete. Taking the count here keeps later statements from altering what
            // Changes() reports.
            changes_ = sqlite3_changes(sqlite3_db_handle(stmt_));
            return false;
        }
        // The reset before raising leaves the statement reusable. Raise is noreturn, so no value
        // falls off the end.
        sqlite3_reset(stmt_);
        driver_.Raise(rc, context_);
    }
    void Reset() override { sqlite3_reset(stmt_); }
    int ColumnCount() const override { return sqlite3_column_count(stmt_); }
    QString ColumnName(int i) const override { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }
    QString ColumnDecl(int i, bool* primaryKey) const override
    {
        if (primaryKey) *primaryKey = false;
        const char* decl = sqlite3_column_decltype(stmt_, i);
        return decl ? QString::fromUtf8(decl) : QString();
    }
    TValue Column(int i, TFieldKind kind) const override
    {
        // A NULL column gives an empty value, whatever kind the field has.
        const int type = sqlite3_column_type(stmt_, i);
        if (type == SQLITE_NULL) return TValue();
        switch (kind) {
        case TFieldKind::AutoInc:
        case TFieldKind::Integer:
            return TValue(int64_t(sqlite3_column_int64(stmt_, i)));
        case TFieldKind::Currency:
        case TFieldKind::Decimal:
            // The stored number is the count of 1/10000.
            if (type == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(stmt_, i);
                // A REAL in a money column is rounded to whole units, so 12345.6 becomes 12346. A
                // value that is not finite, or too large for int64, gives an empty value instead
                // of an overflowing conversion.
                if (std::isfinite(d) && std::fabs(d) < 9.2e18) return TValue(Currency::FromUnits(std::llround(d)));
                return TValue();
            }
            return TValue(Currency::FromUnits(sqlite3_column_int64(stmt_, i)));
        case TFieldKind::Float:
        case TFieldKind::DateTime:
            return TValue(sqlite3_column_double(stmt_, i));
        case TFieldKind::Boolean:
            return TValue(sqlite3_column_int64(stmt_, i) != 0);
        case TFieldKind::Text:
        case TFieldKind::Memo:
            return TValue(ColumnText(stmt_, i));
        case TFieldKind::Variant:
            break;
        }
        // Variant fields keep the stored type: integer, real, or else text. BLOBs are read as text
        // too.
        switch (type) {
        case SQLITE_INTEGER: return TValue(int64_t(sqlite3_column_int64(stmt_, i)));
        case SQLITE_FLOAT: return TValue(sqlite3_column_double(stmt_, i));
        default: return TValue(ColumnText(stmt_, i));
        }
    }
    int Changes() const override { return changes_; }

private:
    const TSqliteDriver& driver_;
    sqlite3_stmt* stmt_;
    QString context_;
    int changes_ = 0;
};

} // namespace

std::unique_ptr<TDriver> MakeSqliteDriver() { return std::make_unique<TSqliteDriver>(); }

TSqliteDriver::~TSqliteDriver() { Close(); }

void TSqliteDriver::Close()
{
    if (!db_) return;
    // close_v2 defers the close while statements are still unfinalized, so a TSqliteStatement
    // still alive does not make Close fail.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    inTransaction_ = false;
}

void TSqliteDriver::SetBusyTimeout(int ms)
{
    busyTimeout_ = ms;
    // Before Open the value is only stored; Open applies busyTimeout_ to the new handle.
    if (db_) sqlite3_busy_timeout(db_, ms);
}

void TSqliteDriver::Open(const QString& path)
{
    // Opening again closes the previous file first, so any failure below leaves the driver closed.
    Close();
    if (path.trimmed().isEmpty())
        throw EDatabaseError("No database file is named. Choose the database file in the preferences.");
    const QFileInfo info(path);
    if (!info.exists())
        throw EDatabaseError(QString("The database file \"%1\" does not exist.").arg(path));
    if (!info.isFile())
        throw EDatabaseError(QString("\"%1\" is not a database file.").arg(path));
    sqlite3* db = nullptr;
    const QByteArray utf8 = QFile::encodeName(path);
    // Read-write without create: a missing file was already refused above, and SQLite must not
    // make an empty one in its place.
    int rc = sqlite3_open_v2(utf8.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may return a handle even when it fails, and that handle carries the message and
        // must be closed. A null handle means SQLite could not allocate one.
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
        sqlite3_close_v2(db);
        throw EDatabaseError(QString("The database file \"%1\" cannot be opened: %2.").arg(path, msg));
    }
    // Extended codes let Raise tell a unique-key conflict from a not-null one. The checks below
    // mask with 0xff to get the primary code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeout_);
    auto fail = [&](const QString& message) {
        sqlite3_close_v2(db);
        throw EDatabaseError(message);
    };
    // A file opened read-write can still come out read-only, for example when its permissions deny
    // writing.
    if (sqlite3_db_readonly(db, "main") == 1)
        fail(QString("The database file \"%1\" cannot be written to. Check its permissions.").arg(path));
    sqlite3_stmt* st = nullptr;
    // This is the first real read of the file, so a locked, non-database or damaged file shows up
    // here rather than at open. A database without an Organizations table is refused as not being
    // the program's.
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Organizations'",
                            -1, &st, nullptr);
    int found = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) found = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // rc holds the prepare result if preparing failed, else the step result, so both are sorted by
    // their primary code.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        fail(QString("The database file \"%1\" is locked by another program.").arg(path));
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        fail(QString("The file \"%1\" is not a Pellmark database.").arg(path));
    // At this point success means a row came back; anything else gets a generic message with
    // SQLite's text.
    if (rc != SQLITE_ROW)
        fail(QString("The database file \"%1\" cannot be opened: %2.").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    if (found == 0) fail(QString("The file \"%1\" is not a Pellmark database.").arg(path));
    // A file damaged inside opens as well as a sound one; its faults would
    // show later, half way through some post.
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    QString finding;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) finding = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        fail(QString("The database file \"%1\" is locked by another program.").arg(path));
    // quick_check's first row reads ok for a sound file. A failed prepare or step leaves finding
    // empty, which also counts as damage.
    if (finding != QLatin1String("ok"))
        fail(QString("The database file \"%1\" is damaged: its records cannot all be read.").arg(path));
    // Write-ahead logging lets a second copy of the program read while one
    // writes; every commit reaches the disk before the post returns.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    // Neither result is checked, so Open succeeds whatever journal and sync modes end up in
    // effect.
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // Only a file that passed every check becomes db_; each fail above closed its own handle
    // first.
    db_ = db;
    path_ = path;
}

void TSqliteDriver::Raise(int code, const QString& context) const
{
    // The detail is read before any throw; with no open handle it stays empty.
    const QString detail = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
    // Messages in plain words stand alone; only the database's own texts
    // keep the name of the dataset that met them.
    const QString prefix = context.isEmpty() ? QString() : context + ": ";
    // Masking to the primary code groups every extended variant together; the constraint cases
    // then look at the full extended code.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EDatabaseError(QString("The database is busy: another program is writing to \"%1\". "
                                     "Nothing was saved; try again in a moment.").arg(path_));
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
            // SQLite's text reads like 'UNIQUE constraint failed: Reports.Name', so the part after
            // ': ' gives 'Reports.Name'.
            const QString what = detail.section(": ", 1);
            throw EDatabaseError(QString("The change was not saved, because another row already has "
                                         "the same value in %1.").arg(what));
        }
        // For a text such as 'NOT NULL constraint failed: Reports.Title', only what follows the
        // last dot is kept, so the message names Title.
        if (code == SQLITE_CONSTRAINT_NOTNULL)
            throw EDatabaseError(prefix + QString("Field '%1' must have a value").arg(detail.section('.', -1)));
        break;
    case SQLITE_FULL:
        throw EDatabaseError("The disk is full; the change was not saved.");
    case SQLITE_READONLY:
        throw EDatabaseError(QString("The database file \"%1\" cannot be written to.").arg(path_));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw EDatabaseError(QString("The database file \"%1\" is damaged: the records it holds cannot be read "
                                     "or changed.").arg(path_));
    case SQLITE_IOERR:
        throw EDatabaseError(
            QString("A read or write error occurred on the database file \"%1\" (%2).").arg(path_, detail));
    case SQLITE_CANTOPEN:
        throw EDatabaseError(QString("The database file \"%1\" or its journal beside it cannot be opened: check "
                                     "that its folder is there and may be written to.").arg(path_));
    default:
        break;
    }
    // Other constraint failures and every other code fall through to SQLite's own text, after the
    // dataset name when there is one.
    throw EDatabaseError(prefix + detail);
}

QStringList TSqliteDriver::Translate(const QString& jetSql)
{
    return TranslateJetSql(jetSql);
}

std::unique_ptr<TStatement> TSqliteDriver::Prepare(const QString& sql, const QString& context)
{
    if (!db_) throw EDatabaseError("The database is not open");
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // PERSISTENT hints that the statement will be kept and reused. On failure Raise throws, so a
    // statement is wrapped only when preparing succeeded.
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) Raise(rc, context);
    return std::make_unique<TSqliteStatement>(*this, st, context);
}

int TSqliteDriver::Exec(const QString& sql)
{
    if (!db_) throw EDatabaseError("The database is not open");
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, nullptr);
    // exec returns only the primary code, so the extended one is fetched for Raise. The result is
    // the row count of the most recently completed insert, update or delete.
    if (rc != SQLITE_OK) Raise(sqlite3_extended_errcode(db_), QString());
    return sqlite3_changes(db_);
}

std::vector<TTableColumn> TSqliteDriver::TableColumns(const QString& table)
{
    std::vector<TTableColumn> out;
    if (!db_) return out;
    sqlite3_stmt* st = nullptr;
    // table_info rows hold cid, name, type, notnull, dflt_value and pk; the loop reads them by
    // position 1, 2, 3 and 5.
    const QByteArray sql = ("PRAGMA table_info(" + QuoteIdent(table) + ")").toUtf8();
    int rc = sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK) Raise(rc, QString());
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        TTableColumn c;
        c.name = ColumnText(st, 1);
        c.declType = ColumnText(st, 2);
        c.notNull = sqlite3_column_int(st, 3) != 0;
        c.primaryKey = sqlite3_column_int(st, 5) != 0;
        out.push_back(c);
    }
    sqlite3_finalize(st);
    // A failure while stepping is raised only after the statement has been finalized.
    if (rc != SQLITE_DONE) Raise(rc, QString());
    return out;
}

bool TSqliteDriver::HasTable(const QString& table)
{
    sqlite3_stmt* st = nullptr;
    // NOCASE matches SQLite's own case-insensitive table names, so 'reports' finds Reports.
    int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) Raise(rc, QString());
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    const bool found = rc == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    // A count query yields a row whenever it succeeds, so anything else is an error.
    if (rc != SQLITE_ROW) Raise(rc, QString());
    return found;
}

TRowKey TSqliteDriver::RowKey(const QString& table)
{
    TRowKey key;
    // Rows are keyed by SQLite's rowid, qualified with the quoted table name so that it stays
    // unambiguous in a select that names several tables.
    key.select = QuoteIdent(table) + ".rowid";
    key.column = QStringLiteral("rowid");
    return key;
}

int64_t TSqliteDriver::LastInsertId() { return sqlite3_last_insert_rowid(db_); }

void TSqliteDriver::Begin()
{
    // IMMEDIATE takes the write lock at once. A busy database therefore fails here, after the busy
    // timeout, rather than at the first write of a half-done post.
    Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
}

void TSqliteDriver::Commit()
{
    try {
        Exec("COMMIT");
    } catch (...) {
        // A failed commit, for example when the database is busy, leaves the transaction open.
        // Rolling it back here means the caller is never left with a half-open transaction.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
}

void TSqliteDriver::Rollback()
{
    // The flag is cleared first, so even with no handle the driver no longer believes a
    // transaction is running.
    inTransaction_ = false;
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSqliteDriver::Savepoint(const QString& name) { Exec("SAVEPOINT " + name); }
void TSqliteDriver::Release(const QString& name) { Exec("RELEASE " + name); }

void TSqliteDriver::RollbackTo(const QString& name)
{
    if (!db_) return;
    // ROLLBACK TO undoes the work but keeps the savepoint on the stack. The RELEASE after it
    // removes the savepoint, leaving the outer transaction as it was when Savepoint was called.
    const QByteArray sql = QString("ROLLBACK TO %1; RELEASE %1").arg(name).toUtf8();
    sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
}

bool TSqliteDriver::TransactionLost() const
{
    // SQLite returns to autocommit when it rolls a transaction back by itself. If autocommit is on
    // again while Begin's flag is still set, the work done since Begin is gone.
    return !db_ || (inTransaction_ && sqlite3_get_autocommit(db_) != 0);
}

bool TSqliteDriver::StorageFailed() const
{
    if (!db_) return true;
    // Judges the last error on the connection: these codes mean the file or the disk failed, not
    // the content of a statement.
    switch (sqlite3_extended_errcode(db_) & 0xff) {
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

bool CreateDatabaseFile(const QString& path, const QString& sqlScript, QString& error)
{
    // The schema is written to path.new and renamed over path only when it is complete, so a
    // failure never leaves a half-built file under the real name. Stale .new files and their
    // journals are removed first.
    const QString tmp = path + ".new";
    for (const QString& f : {tmp, tmp + "-wal", tmp + "-shm"}) QFile::remove(f);
    sqlite3* db = nullptr;
    // The user's records are for the user alone: the file exists with
    // owner-only permissions before SQLite writes into it (its journal files
    // take the same).
    {
        QFile file(tmp);
        // Qt creates the empty file, so its owner-only permissions are in place before SQLite
        // writes any record.
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            error = QString("cannot create %1").arg(tmp);
            QFile::remove(tmp);
            return false;
        }
    }
    int rc = sqlite3_open_v2(QFile::encodeName(tmp).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](const QString& why) {
        error = why;
        sqlite3_close_v2(db);
        QFile::remove(tmp);
        return false;
    };
    if (rc != SQLITE_OK) return fail(QString("cannot create %1").arg(tmp));
    char* msg = nullptr;
    // The whole script runs inside one transaction. On an error exec stops there, and the file is
    // removed below.
    const QByteArray script = ("BEGIN;\n" + sqlScript + "\nCOMMIT;").toUtf8();
    rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // msg is allocated by SQLite and freed here; when there is none, the numeric code is shown
        // instead.
        const QString why = msg ? QString::fromUtf8(msg) : QString("error %1").arg(rc);
        sqlite3_free(msg);
        return fail(why);
    }
    rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail("cannot set the journal mode");
    // Unlike close_v2, sqlite3_close fails while anything is still unfinalized, so a successful
    // close means the file is complete before it is moved.
    if (sqlite3_close(db) != SQLITE_OK) return fail("cannot close the new database");
    db = nullptr;
    // QFile::rename does not overwrite, so the old file goes first. Its -wal and -shm journals go
    // too, so that they are not applied to the new file.
    for (const QString& f : {path, path + "-wal", path + "-shm"}) QFile::remove(f);
    if (!QFile::rename(tmp, path)) {
        error = QString("cannot rename %1 to %2").arg(tmp, path);
        QFile::remove(tmp);
        return false;
    }
    return true;
}

} // namespace pm
