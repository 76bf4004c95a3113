#pragma once
// What the dataset layer asks of a database: open, prepare, bind, step,
// column values in their kinds, the key of a row, transactions and
// savepoints, the tables and columns there are, and errors in plain words.
// One driver per database (SQLite for a bookkeeper alone, PostgreSQL for an
// office that shares one database); TConnection and TDataSet keep their
// cursor and event logic once, above both.
//
// SQL reaches a driver in one dialect: the Jet SQL of the program (queries
// with ":Name" parameters and "#mm/dd/yyyy#" dates, Jet DDL), and the
// statements the dataset layer writes itself (identifiers in double quotes,
// "?" for each value, "IS ?" for a comparison that holds for two Nulls).
// Each driver turns that into its own.

#include "data/dataset.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace pm {

class TStatement {
public:
    virtual ~TStatement() = default;
    // The 1-based place of the parameter ":name"; 0 when there is none.
    virtual int ParamIndex(const QString& name) const = 0;
    virtual int ParamCount() const = 0;
    virtual void Bind(int index, const TValue& value) = 0;
    virtual void ClearBindings() = 0;
    // Runs the statement (first call) or moves to its next row: true while
    // there is a row. A failure throws EDatabaseError.
    virtual bool Step() = 0;
    // Ends the run; the bindings stay.
    virtual void Reset() = 0;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int i) const = 0;
    // The declared type of a result column in the vocabulary of schema.sql
    // ("CURRENCY", "TEXT(35)", ...), and whether it is the AutoNumber key;
    // empty for a computed column.
    virtual QString ColumnDecl(int i, bool* primaryKey = nullptr) const = 0;
    // The value of a column of the current row, read as the kind says (a
    // Variant takes the database's own kind of the value).
    virtual TValue Column(int i, TFieldKind kind) const = 0;
    // The values of n columns of the current row from column first on, each
    // read as its kind in kinds says, added to out.
    virtual void Columns(int first, const TFieldKind* kinds, size_t n, std::vector<TValue>& out) const
    {
        for (size_t k = 0; k < n; ++k) out.push_back(Column(first + int(k), kinds[k]));
    }
    // The rows of the run, when they are known once it has started (a
    // server sends them all at once); -1 otherwise.
    virtual int RowCount() const { return -1; }
    // Rows the last run changed.
    virtual int Changes() const = 0;
};

struct TTableColumn {
    QString name;
    QString declType;   // as schema.sql declares it
    bool notNull = false;
    bool primaryKey = false;
};

// How the rows of a table are told apart: the expression selected before
// the table's columns, the column compared in UPDATE and DELETE, and how the
// key of a new row is learnt.
struct TRowKey {
    QString select;          // e.g. "\"Organizations\".rowid"
    QString column;          // e.g. "rowid"
    QString keyField;        // the data column that is the key ("" when hidden)
    bool insertReturns = false;   // INSERT ... RETURNING gives the key
};

class TDriver {
public:
    virtual ~TDriver() = default;
    // "SQLite" or "PostgreSQL".
    virtual QString Name() const = 0;
    // Opens the database (a file path or a connection address); throws
    // EDatabaseError with the reason in plain words.
    virtual void Open(const QString& where) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // How the database is named to the user (a path, or the address without
    // any password).
    virtual QString Where() const = 0;
    virtual void SetBusyTimeout(int ms) = 0;

    // One Jet statement as the statements of this database that do the
    // same (run in one transaction).
    virtual QStringList Translate(const QString& jetSql) = 0;
    // A statement in the common dialect above. context names the dataset in
    // messages.
    virtual std::unique_ptr<TStatement> Prepare(const QString& sql, const QString& context) = 0;
    // Runs statements of the common dialect without results; the rows the
    // last one changed.
    virtual int Exec(const QString& sql) = 0;
    // Runs SQL in the database's own dialect, as written.
    virtual void ExecNative(const QString& sql) = 0;
    // After DDL: the tables and columns are read again.
    virtual void SchemaChanged() {}

    virtual std::vector<TTableColumn> TableColumns(const QString& table) = 0;
    virtual bool HasTable(const QString& table) = 0;
    virtual TRowKey RowKey(const QString& table) = 0;
    // The key of the row the last INSERT added (when it returns none).
    virtual int64_t LastInsertId() = 0;
    // Rows were written into the table with their AutoNumbers given (a
    // copied database): the numbers the database hands out next go on
    // after the largest.
    virtual void KeysCopied(const QString& table) { (void)table; }
    // The user the database knows this connection by (a server's login
    // role); empty for a file.
    virtual QString UserName() const { return QString(); }

    // Transactions: level 0 begins, inner levels are savepoints.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;   // never throws
    virtual void Savepoint(const QString& name) = 0;
    virtual void Release(const QString& name) = 0;
    virtual void RollbackTo(const QString& name) = 0;   // never throws
    // The transaction was ended by the database itself (an error that undid it).
    virtual bool TransactionLost() const = 0;
    // The last failure was of the storage (full disk, lock, damage, lost
    // connection...), not of the row written.
    virtual bool StorageFailed() const = 0;
};

std::unique_ptr<TDriver> MakeSqliteDriver();
std::unique_ptr<TDriver> MakePostgresDriver();

// Whether a database setting names a PostgreSQL database
// ("postgresql://..." or "postgres://...").
bool IsPostgresAddress(const QString& where);

// The database in use in plain words, for the preferences: "SQLite file
// /x/Pellmark.db" or "PostgreSQL database pellmark on 127.0.0.1:5432 as anna".
QString DatabaseDescription(const TConnection& connection);

// A server database's Path() is a stand-in file name in the folder where
// the program keeps a database file: its local files (filing confirmations,
// filed copies) are kept beside it. The database a Path() names: the
// server's address for the stand-in of one connected in this run, else the
// path itself.
QString DatabaseWhereOf(const QString& path);

// Asked when a server wants a password that neither the address nor libpq's
// own ways (.pgpass, PGPASSWORD) give: kept in memory for the connections of
// this run only, never written anywhere; empty gives up.
using TPasswordPrompt = std::function<QString(const QString& where, const QString& user)>;
void SetDatabasePasswordPrompt(TPasswordPrompt prompt);
const TPasswordPrompt& DatabasePasswordPrompt();

} // namespace pm
