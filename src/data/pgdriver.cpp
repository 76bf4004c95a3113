// The PostgreSQL driver (libpq): a database an office shares.
//
// Our column kinds are domains there, so that a column says what it holds
// as the declared types of a SQLite file do, and the values are the same
// numbers as in the file: pm_currency and pm_decimal_P_S are bigint counts
// of 1/10000, pm_datetime the day number (double precision), pm_yesno 0 or
// 1 (smallint), Text(n) is varchar(n), Memo text, Long integer, and an
// AutoNumber an identity column. Table and column names keep their case
// (quoted); the SQL of the program names them in any case, as Jet allows,
// and is given the names as the database has them.

#include "data/driver.h"

#include "data/schematext.h"
#include "components/formatting.h"
#include "data/jetsql.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <map>
#include <optional>
#include <memory>

namespace pm {

namespace {

// Type OIDs of the built-in types the values come back as.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kFloat4Oid = 700, kFloat8Oid = 701,
              kNumericOid = 1700;

// Wraps a name in double quotes and doubles any quote inside, so that PostgreSQL keeps the name's
// case as stored; for example My"Tab comes out as "My""Tab".
QString QuoteIdent(const QString& name)
{
    return "\"" + QString(name).replace("\"", "\"\"") + "\"";
}

// libpq messages can run over several lines (a DETAIL or HINT after the message); the user is
// shown only the first line, with the surrounding whitespace trimmed.
QString FirstLine(const char* text)
{
    return QString::fromUtf8(text).trimmed().section('\n', 0, 0).trimmed();
}

// A column as LoadCatalogue reads it from the server. decl is in the vocabulary of schema.sql, so
// callers see the same declared types as from a SQLite file.
struct TPgColumn {
    QString name;
    QString decl;
    bool notNull = false;
    bool identity = false;
};

// oid is the table's regclass oid, the number PQftable reports for a result column; that is how
// ColumnDecl finds the column a result value came from.
struct TPgTable {
    QString name;
    Oid oid = 0;
    std::map<int, TPgColumn> columns;   // by attribute number
    // Filled from single-column UNIQUE or PRIMARY KEY constraints. RowKey and ToNative fall back
    // to it when the table has no identity column.
    QString uniqueColumn;                // a single-column unique key
};

// The libpq connection, shared with the statements so that they can give
// back their prepared statement while it lives.
struct TPgSession {
    // Owned by the session and closed by its destructor. Statements hold the session only weakly,
    // so closing the driver ends the connection even while statements still exist.
    PGconn* conn = nullptr;
    // Numbers the prepared statements pm_1, pm_2, ... A prepared statement's name must be unique
    // on its connection, and this counter lives exactly as long as the connection.
    int nextStatement = 1;
    // Set by Begin and cleared by Commit and Rollback. ExecPrepared reads it to decide whether to
    // guard one statement with a savepoint.
    bool inTransaction = false;
    ~TPgSession() { if (conn) PQfinish(conn); }
};

using PGresultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

class TPgDriver;

// One server-side prepared statement. Parameter values are kept as text and sent at the first
// Step; the whole result then stays on the client, and Step walks through its rows.
class TPgStatement : public TStatement {
public:
    // values_ gets one Null slot per parameter type the server described, so a statement run
    // without Bind sends only Nulls.
    TPgStatement(TPgDriver& driver, std::shared_ptr<TPgSession> session, QString name, QStringList paramNames,
                 std::vector<Oid> paramTypes, const QString& context)
        : driver_(driver), session_(session), name_(std::move(name)), paramNames_(std::move(paramNames)),
          paramTypes_(std::move(paramTypes)), values_(paramTypes_.size()), context_(context) {}
    ~TPgStatement() override;

    // paramNames_ comes from ToNative and holds "" for each "?", so only ":Name" parameters can be
    // found by name. The comparison ignores case, as Jet does, and returns the first match.
    int ParamIndex(const QString& name) const override
    {
        for (int i = 0; i < paramNames_.size(); ++i)
            if (paramNames_[i].compare(name, Qt::CaseInsensitive) == 0) return i + 1;
        return 0;
    }
    // The count of parameters the server described, which can differ from paramNames_ only if the
    // server saw the SQL otherwise.
    int ParamCount() const override { return int(values_.size()); }
    void Bind(int index, const TValue& value) override;
    void ClearBindings() override
    {
        // Reset first, so that the next Step executes anew with every value Null.
        Reset();
        for (auto& v : values_) v.reset();
    }
    bool Step() override;
    void Reset() override
    {
        // Dropping the result makes the next Step run the statement again with the current
        // bindings. changes_ keeps the count of the last run.
        result_.reset();
        row_ = -1;
        rows_ = 0;
    }
    int ColumnCount() const override;
    QString ColumnName(int i) const override;
    QString ColumnDecl(int i, bool* primaryKey) const override;
    TValue Column(int i, TFieldKind kind) const override;
    void Columns(int first, const TFieldKind* kinds, size_t n, std::vector<TValue>& out) const override;
    // Because the whole result is fetched at once, the row count is known as soon as the first
    // Step has run.
    int RowCount() const override { return result_ ? rows_ : -1; }
    int Changes() const override { return changes_; }

private:
    TPgDriver& driver_;
    // Weak, so the destructor can DEALLOCATE only while the connection still exists; after Close
    // it does nothing on the server.
    std::weak_ptr<TPgSession> session_;
    QString name_;
    QStringList paramNames_;
    // The parameter types the server inferred at prepare time; Bind converts a value's text
    // according to them.
    std::vector<Oid> paramTypes_;
    // A slot that holds no value goes to the server as SQL Null.
    std::vector<std::optional<QByteArray>> values_;
    QString context_;
    // The value of a column of the current row, given to put in its C++
    // type (std::monostate for Null).
    template <class Put>
    void Read(int i, TFieldKind kind, Put&& put) const;

    // Released with PQclear; it is null until Step runs and null again after Reset.
    std::shared_ptr<PGresult> result_;
    // Comes from PQdescribePrepared and is owned here; it lets ColumnCount, ColumnName and
    // ColumnDecl answer before the statement has run.
    PGresult* description_ = nullptr;
    // -1 before the first row; once the rows are used up it stays equal to rows_.
    int row_ = -1;
    int rows_ = 0;                // of the result
    std::vector<Oid> types_;      // of the result's columns
    // Read from PQcmdTuples after each run: 0 for a command that reports no count.
    int changes_ = 0;
    friend class TPgDriver;
};

class TPgDriver : public TDriver {
public:
    // Close resets the session, so the connection is finished here unless a copy of the shared
    // session is still held.
    ~TPgDriver() override { Close(); }

    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    void Open(const QString& where) override;
    void Close() override
    {
        // Releasing the session finishes the connection; the statements' weak references then
        // lapse, and their destructors skip DEALLOCATE.
        session_.reset();
        tables_.clear();
        names_.clear();
    }
    bool Connected() const override { return session_ && session_->conn; }
    QString Where() const override { return where_; }
    // The value is kept so that Open applies it to each later connection. lock_timeout makes a
    // write that waits on a lock fail with SQLSTATE 55P03, which Raise reports as a busy database.
    void SetBusyTimeout(int ms) override
    {
        busyTimeout_ = ms;
        if (Connected()) Run(QString("SET lock_timeout = %1").arg(ms), QString());
    }

    QStringList Translate(const QString& jetSql) override;
    std::unique_ptr<TStatement> Prepare(const QString& sql, const QString& context) override;
    int Exec(const QString& sql) override;
    // The SQL goes to the server as written, without the name and parameter rewriting of ToNative.
    void ExecNative(const QString& sql) override { Run(sql, QString()); }
    // Reloads tables_, byOid_ and names_, so that ToNative quotes the names of new tables and
    // columns and ColumnDecl knows their types.
    void SchemaChanged() override { LoadCatalogue(); }

    std::vector<TTableColumn> TableColumns(const QString& table) override;
    bool HasTable(const QString& table) override;
    TRowKey RowKey(const QString& table) override;
    void KeysCopied(const QString& table) override;
    QString UserName() const override { return userName_; }
    // RowKey always sets insertReturns, so the key of a new row comes from INSERT ... RETURNING
    // and this value is not used for that.
    int64_t LastInsertId() override { return 0; }

    void Begin() override
    {
        // Run throws if BEGIN fails, and the flag is then left unset.
        Run("BEGIN", QString());
        session_->inTransaction = true;
    }
    void Commit() override
    {
        // The flag is cleared before COMMIT runs, so it is already clear when COMMIT throws.
        session_->inTransaction = false;
        Run("COMMIT", QString());
    }
    void Rollback() override
    {
        // Uses PQexec directly rather than Run, so the result is not checked and a failure raises
        // nothing.
        if (!Connected()) return;
        session_->inTransaction = false;
        PQclear(PQexec(session_->conn, "ROLLBACK"));
    }
    void Savepoint(const QString& name) override { Run("SAVEPOINT " + name, QString()); }
    void Release(const QString& name) override { Run("RELEASE " + name, QString()); }
    void RollbackTo(const QString& name) override
    {
        if (!Connected()) return;
        // Both commands go in one PQexec: the savepoint is rolled back to and then released, and
        // the result is not looked at.
        const QByteArray sql = QString("ROLLBACK TO %1; RELEASE %1").arg(name).toUtf8();
        PQclear(PQexec(session_->conn, sql.constData()));
    }
    bool TransactionLost() const override
    {
        // PQTRANS_INERROR means a failed statement has aborted the transaction block;
        // PQTRANS_UNKNOWN means the connection is bad.
        return !Connected() || PQtransactionStatus(session_->conn) == PQTRANS_INERROR ||
               PQtransactionStatus(session_->conn) == PQTRANS_UNKNOWN;
    }
    // Besides a broken connection, this reports the flag that Raise sets from the SQLSTATE of the
    // last failure.
    bool StorageFailed() const override { return !Connected() || PQstatus(session_->conn) != CONNECTION_OK || storageFailed_; }

    // Runs one statement with its results checked; throws.
    PGresultPtr Run(const QString& sql, const QString& context);
    // Values go as text with the types left for the server to infer; only a result with rows is
    // accepted, and anything else raises.
    PGresultPtr RunParams(const char* sql, const QStringList& params);
    [[noreturn]] void Raise(const PGresult* result, const QString& context);
    // The execution of a prepared statement; inside a transaction a failed
    // statement leaves the transaction as it was (as SQLite does).
    PGresult* ExecPrepared(const QByteArray& name, const std::vector<std::optional<QByteArray>>& values,
                           const QString& context);
    // Returns null for a result column that comes from no table we know (oid 0, as for a computed
    // column) and for a column number not in the catalogue.
    const TPgColumn* ResultColumn(Oid table, int column) const;
    // The statements of our dialect in PostgreSQL's.
    QString ToNative(const QString& sql, QStringList& params);

private:
    void LoadCatalogue();
    void CreateBaseSchema();
    void EnsureDomains(const QString& nativeDdl);
    QStringList DdlToNative(const QString& sqliteDdl);
    QString ColumnToNative(const QString& def, const QString& table, QStringList& after);
    const TPgTable* FindTable(const QString& name) const;

    std::shared_ptr<TPgSession> session_;
    QString where_;
    QString userName_;
    int busyTimeout_ = 5000;
    bool storageFailed_ = false;
    // Keyed by the lower-case name, so that FindTable ignores case as Jet does.
    std::map<QString, TPgTable> tables_;    // lower-case name
    // Points into tables_; both are cleared and rebuilt together by LoadCatalogue.
    std::map<Oid, const TPgTable*> byOid_;
    // Lets ToNative give any spelling of a name the case the database stores it in.
    QHash<QString, QString> names_;         // lower-case name of a table or column -> as stored
};

// ---------------------------------------------------------------- values

QByteArray TextOf(const TValue& v)
{
    // Turns a value into the text form sent for a parameter. A Currency goes as its count of
    // units, the same bigint a pm_currency column holds, and a bool as "1" or "0", which Bind
    // turns into "t" or "f" for a boolean parameter.
    return std::visit([](const auto& x) -> QByteArray {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return QByteArray();
        else if constexpr (std::is_same_v<T, bool>) return x ? "1" : "0";
        else if constexpr (std::is_same_v<T, int64_t>) return QByteArray::number(qint64(x));
        else if constexpr (std::is_same_v<T, double>) {
            // The shortest text that the server reads back as the same double.
            char buffer[32];
            // std::to_chars writes the shortest text that reads back as the same double. A
            // non-finite value, or a failure to write, goes through QByteArray::number with 17
            // significant digits instead.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
            return ec == std::errc() && std::isfinite(x) ? QByteArray(buffer, int(end - buffer))
                                                         : QByteArray::number(x, 'g', 17);
        }
        else if constexpr (std::is_same_v<T, Currency>) return QByteArray::number(qint64(x.Units()));
        else return x.toUtf8();
    }, v.Get());
}

bool IsNumericType(Oid t)
{
    return t == kInt2Oid || t == kInt4Oid || t == kInt8Oid || t == kFloat4Oid || t == kFloat8Oid || t == kNumericOid;
}

// An index outside 1..ParamCount is ignored. A Null value clears the slot, so the server receives
// SQL Null.
void TPgStatement::Bind(int index, const TValue& value)
{
    if (index < 1 || index > int(values_.size())) return;
    std::optional<QByteArray>& slot = values_[size_t(index - 1)];
    if (value.IsNull()) {
        slot.reset();
        return;
    }
    QByteArray text = TextOf(value);
    const Oid type = paramTypes_[size_t(index - 1)];
    // For example, " 12 " bound to a bigint parameter is trimmed and sent as "12", while "abc" is
    // sent as Null, so a comparison with it matches no row.
    if (value.IsString() && IsNumericType(type)) {
        // A text that is no number matches no number (as in a SQLite file):
        // it is compared as Null.
        text = text.trimmed();
        bool ok = false;
        text.toDouble(&ok);
        if (!ok) {
            slot.reset();
            return;
        }
    } else if (type == kBoolOid && (value.IsBool() || value.IsInt())) {
        // A boolean parameter takes "f" for a zero and "t" for any other number; a bool already
        // gives "0" or "1".
        text = text == "0" ? "f" : "t";
    }
    slot = text;
}

// Frees the describe result, then frees the server's prepared statement by name if the connection
// is still open.
TPgStatement::~TPgStatement()
{
    if (description_) PQclear(description_);
    if (auto s = session_.lock(); s && s->conn) {
        const QByteArray sql = "DEALLOCATE " + name_.toUtf8();
        PQclear(PQexec(s->conn, sql.constData()));
    }
}

// The first call executes the statement and keeps its whole result; each call after that moves on
// one row. With 2 rows: true (row 0), true (row 1), then false, with row_ left at 2 for any later
// call. A command without rows has rows_ 0 and gives false at once.
bool TPgStatement::Step()
{
    if (!result_) {
        PGresult* r = driver_.ExecPrepared(name_.toUtf8(), values_, context_);
        result_.reset(r, PQclear);
        row_ = -1;
        const char* tuples = PQcmdTuples(r);
        // PQcmdTuples gives "" for commands that report no count, and atoi of a count such as "3"
        // gives the number of rows changed.
        changes_ = tuples && *tuples ? atoi(tuples) : 0;
        rows_ = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0;
        types_.resize(size_t(PQnfields(r)));
        for (size_t i = 0; i < types_.size(); ++i) types_[i] = PQftype(r, int(i));
    }
    if (row_ < rows_) ++row_;
    return row_ < rows_;
}

int TPgStatement::ColumnCount() const
{
    // Before the first Step the column list comes from the describe result kept by Prepare.
    return PQnfields(result_ ? result_.get() : description_);
}

QString TPgStatement::ColumnName(int i) const
{
    return QString::fromUtf8(PQfname(result_ ? result_.get() : description_, i));
}

// PQftable and PQftablecol name the table and column a result column was taken from. A computed
// column has no table, so it gets an empty declaration and is never the primary key.
QString TPgStatement::ColumnDecl(int i, bool* primaryKey) const
{
    const PGresult* r = result_ ? result_.get() : description_;
    if (primaryKey) *primaryKey = false;
    const TPgColumn* c = driver_.ResultColumn(PQftable(r, i), PQftablecol(r, i));
    if (!c) return QString();
    if (primaryKey) *primaryKey = c->identity;
    return c->decl;
}

// Outside a current row, or for a column number out of range, the value stays Null instead of
// reading the result.
TValue TPgStatement::Column(int i, TFieldKind kind) const
{
    TValue value;
    if (result_ && row_ >= 0 && row_ < rows_ && i >= 0 && i < int(types_.size()))
        Read(i, kind, [&](auto&& v) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                value = TValue(std::forward<decltype(v)>(v));
        });
    return value;
}

// Out of range the base loop runs instead, and it adds a Null for each column through Column.
void TPgStatement::Columns(int first, const TFieldKind* kinds, size_t n, std::vector<TValue>& out) const
{
    if (!result_ || row_ < 0 || row_ >= rows_ || first < 0 || first + n > types_.size()) {
        TStatement::Columns(first, kinds, n, out);
        return;
    }
    // Each value is made where it is kept.
    for (size_t k = 0; k < n; ++k)
        Read(first + int(k), kinds[k], [&](auto&& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) out.emplace_back();
            else out.emplace_back(std::forward<decltype(v)>(v));
        });
}

template <class Put>
void TPgStatement::Read(int i, TFieldKind kind, Put&& put) const
{
    const PGresult* r = result_.get();
    // Null comes first: PQgetvalue gives "" for a Null, which would otherwise read as an empty
    // text or a zero.
    if (PQgetisnull(r, row_, i)) return put(std::monostate());
    const char* text = PQgetvalue(r, row_, i);
    const int length = PQgetlength(r, row_, i);
    const char* const end = text + length;
    // fromRawData makes no copy; it is only used on the slower fallback paths.
    const auto bytes = [&] { return QByteArray::fromRawData(text, length); };
    const Oid type = types_[size_t(i)];
    // The server's text of a number, read without the locale machinery
    // (this is most of the work of reading a large schedule).
    const auto whole = [&]() -> int64_t {
        // Up to 18 digits (every amount there is) cannot overflow.
        const char* p = text;
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        if (p < end && end - p <= 18) {
            uint64_t v = 0;
            for (; p < end && unsigned(*p - '0') <= 9; ++p) v = v * 10 + unsigned(*p - '0');
            if (p == end) return negative ? -int64_t(v) : int64_t(v);
        }
        int64_t v = 0;
        const auto [stop, ec] = std::from_chars(text, end, v);
        return ec == std::errc() && stop == end ? v : int64_t(bytes().toLongLong());
    };
    const auto real = [&]() -> double {
        double v = 0;
        const auto [stop, ec] = std::from_chars(text, end, v);
        return ec == std::errc() && stop == end ? v : bytes().toDouble();
    };
    const auto is = [&](char c) { return length == 1 && text[0] == c; };
    switch (kind) {
    case TFieldKind::AutoInc:
    case TFieldKind::Integer:
        return put(whole());
    case TFieldKind::Currency:
    case TFieldKind::Decimal: {
        // An integer column holds a count of units, so "123400" becomes
        // Currency::FromUnits(123400). A numeric, or any text with a '.', is parsed as an amount
        // by Currency::Parse, and text it cannot parse gives Null.
        const bool counted = type == kInt8Oid || type == kInt4Oid || type == kInt2Oid;
        if (!counted && (type == kNumericOid || std::memchr(text, '.', size_t(length)))) {
            // A computed amount (a sum) in currency units.
            if (auto c = Currency::Parse(QString::fromLatin1(text, length))) return put(*c);
            return put(std::monostate());
        }
        return put(Currency::FromUnits(whole()));
    }
    case TFieldKind::Float:
    case TFieldKind::DateTime:
        return put(real());
    // A boolean column sends "t" or "f". Anything else, such as a pm_yesno smallint "1", is read
    // as a number and is true when it is not zero.
    case TFieldKind::Boolean:
        if (is('t')) return put(true);
        if (is('f')) return put(false);
        return put(bytes().toLongLong() != 0);
    case TFieldKind::Text:
    case TFieldKind::Memo:
        return put(QString::fromUtf8(text, length));
    case TFieldKind::Variant:
        break;
    }
    // For Variant the value takes the kind of the server's column type. A boolean becomes the
    // integer 1 or 0, and any other type, unknown ones too, comes back as text.
    switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
        return put(whole());
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return put(real());
    case kBoolOid:
        return put(int64_t(is('t') ? 1 : 0));
    default:
        return put(QString::fromUtf8(text, length));
    }
}

// ---------------------------------------------------------------- the driver

QString AddressWithoutPassword(const QString& where)
{
    // For an address in URL form, both the password part and any "password" query item are
    // removed, so what the user is shown, and the key the asked passwords are kept under, carry no
    // password.
    QUrl url(where.trimmed());
    if (!url.isValid()) return where.trimmed();
    url.setPassword(QString());
    QUrlQuery query(url);
    if (query.hasQueryItem("password")) {
        query.removeAllQueryItems("password");
        url.setQuery(query);
    }
    return url.toString();
}

void TPgDriver::Open(const QString& where)
{
    // Any earlier connection and its catalogue are dropped before the new one is tried.
    Close();
    where_ = AddressWithoutPassword(where);
    storageFailed_ = false;
    // The connection itself uses the full address, password included; only where_ has it removed.
    const QByteArray conninfo = where.trimmed().toUtf8();
    auto session = std::make_shared<TPgSession>();
    session->conn = PQconnectdb(conninfo.constData());
    if (!session->conn) throw EDatabaseError("Out of memory while connecting to the database server.");
    // A password that was asked is kept in memory for the later
    // connections of this run (never written anywhere).
    static std::map<QString, QByteArray> asked;
    // A retry happens only when the server asks for a password that libpq did not have, and a
    // remembered password or a prompt to ask the user exists.
    if (PQstatus(session->conn) != CONNECTION_OK && PQconnectionNeedsPassword(session->conn) &&
        (asked.count(where_) || DatabasePasswordPrompt())) {
        const QString user = QString::fromUtf8(PQuser(session->conn));
        const QByteArray password =
            asked.count(where_) ? asked[where_] : DatabasePasswordPrompt()(where_, user).toUtf8();
        // An empty answer from the prompt gives up; the failed first connection then reaches the
        // error below.
        if (!password.isEmpty()) {
            // With expand_dbname set to 1, the whole address given as dbname is read as a
            // connection string, and the password that follows it overrides any password in the
            // address.
            const char* keys[] = {"dbname", "password", nullptr};
            const char* values[] = {conninfo.constData(), password.constData(), nullptr};
            PQfinish(session->conn);
            session->conn = PQconnectdbParams(keys, values, 1);
            if (!session->conn) throw EDatabaseError("Out of memory while connecting to the database server.");
            // The password is remembered only when it worked; a wrong one is forgotten, so the
            // next Open asks again.
            if (PQstatus(session->conn) == CONNECTION_OK) asked[where_] = password;
            else asked.erase(where_);
        }
    }
    if (PQstatus(session->conn) != CONNECTION_OK) {
        const QString why = FirstLine(PQerrorMessage(session->conn));
        if (PQconnectionNeedsPassword(session->conn))
            throw EDatabaseError(QString("The database server at \"%1\" asks for a password, and none was given "
                                         "(put it in the .pgpass file of your home folder, or enter it when "
                                         "asked): %2")
                                     .arg(where_, why));
        throw EDatabaseError(QString("The database at \"%1\" cannot be reached: %2").arg(where_, why));
    }
    // Both sides then use UTF-8, which matches the toUtf8 and fromUtf8 calls used everywhere in
    // this file.
    PQsetClientEncoding(session->conn, "UTF8");
    session_ = session;
    try {
        // Keeps notices below warning level from being sent to the client.
        Run("SET client_min_messages = warning", QString());
        // Every float comes back with all its digits.
        Run("SET extra_float_digits = 3", QString());
        Run(QString("SET lock_timeout = %1").arg(busyTimeout_), QString());
        // Who works here, as the server knows the bookkeeper.
        PGresultPtr who = Run("SELECT session_user", QString());
        userName_ = PQntuples(who.get()) == 1 ? QString::fromUtf8(PQgetvalue(who.get(), 0, 0)) : QString();
        // An office's database belongs to a role every bookkeeper is a
        // member of: the program works as that role, so that the tables it
        // creates and upgrades belong to the office, not to one bookkeeper
        // (session_user stays the bookkeeper's own role).
        PGresultPtr owner = Run("SELECT quote_ident(r.rolname) FROM pg_database d JOIN pg_roles r ON r.oid = d.datdba "
                                "WHERE d.datname = current_database() AND r.rolname <> current_user "
                                "AND NOT r.rolsuper AND pg_has_role(r.oid, 'MEMBER')",
                                QString());
        // SET ROLE runs only when exactly one such role is found; otherwise the program keeps
        // working as the login role.
        if (PQntuples(owner.get()) == 1)
            Run(QString("SET ROLE %1").arg(QString::fromUtf8(PQgetvalue(owner.get(), 0, 0))), QString());
        LoadCatalogue();
        // A database that is empty gets the base schema. One that holds tables but no
        // Organizations table is refused, so that no other application's tables are touched.
        if (!FindTable("Organizations")) {
            if (!tables_.empty())
                throw EDatabaseError(
                    QString("The database at \"%1\" is not a Pellmark database: it holds other tables.").arg(where_));
            CreateBaseSchema();
        }
    } catch (...) {
        // Without this Close, an Open that fails halfway would leave a session that reports itself
        // Connected.
        Close();
        throw;
    }
}

PGresultPtr TPgDriver::Run(const QString& sql, const QString& context)
{
    if (!Connected()) throw EDatabaseError("The database is not open");
    const QByteArray utf8 = sql.toUtf8();
    // PQexec accepts several statements separated by ';' and returns the result of the last one. A
    // null result is treated as a fatal error, and an empty query is accepted.
    PGresultPtr r(PQexec(session_->conn, utf8.constData()), &PQclear);
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) Raise(r.get(), context);
    return r;
}

PGresultPtr TPgDriver::RunParams(const char* sql, const QStringList& params)
{
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    for (const QString& p : params) bytes.push_back(p.toUtf8());
    for (const QByteArray& b : bytes) values.push_back(b.constData());
    PGresultPtr r(PQexecParams(session_->conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                  &PQclear);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) Raise(r.get(), QString());
    return r;
}

// Turns a failure into an EDatabaseError in plain words. It also sets storageFailed_, so that
// StorageFailed can tell a storage or connection problem apart from a fault in the row that was
// written.
void TPgDriver::Raise(const PGresult* r, const QString& context)
{
    const QString prefix = context.isEmpty() ? QString() : context + ": ";
    // A lost connection is checked first, because the result of a failed command then holds no
    // SQLSTATE of use.
    if (!Connected() || PQstatus(session_->conn) != CONNECTION_OK) {
        storageFailed_ = true;
        throw EDatabaseError(QString("The connection to the database at \"%1\" was lost; the change was not saved. "
                                     "Check the network and the database server, then start the program again.")
                                 .arg(where_));
    }
    const QString state = r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    const QString message = r ? FirstLine(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
                              : FirstLine(PQerrorMessage(session_->conn));
    storageFailed_ = false;
    // SQLSTATE 23505 is a unique violation. The detail "Key (\"FileNumber\")=(0012345) already
    // exists." gives FileNumber, and an expression index detail such as Key (lower("Name"::text
    // ...)) gives Name; the message then names table.column.
    if (state == "23505") {
        // Key ("FileNumber")=(0012345) already exists.
        const QString detail = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL));
        static const QRegularExpression key(R"re(^Key \((?:\w+\()?"?(\w+))re");
        const auto m = key.match(detail);
        const QString table = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_TABLE_NAME));
        const QString what = m.hasMatch() ? table + "." + m.captured(1) : table;
        throw EDatabaseError(QString("The change was not saved, because another row already has the same value in %1.")
                                 .arg(what));
    }
    // SQLSTATE 23502 is a not-null violation; the server names the column in its own field.
    if (state == "23502")
        throw EDatabaseError(prefix + QString("Field '%1' must have a value")
                                          .arg(QString::fromUtf8(PQresultErrorField(r, PG_DIAG_COLUMN_NAME))));
    // These are serialization failure, deadlock, a lock not obtained within lock_timeout, and a
    // cancelled statement: all of them are contention, not faults in the data.
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014") {
        storageFailed_ = true;
        throw EDatabaseError(QString("The database is busy: another user is writing to \"%1\". "
                                     "Nothing was saved; try again in a moment.").arg(where_));
    }
    if (state == "53100") {
        storageFailed_ = true;
        throw EDatabaseError("The database server's disk is full; the change was not saved.");
    }
    // These are connection errors, operator intervention, insufficient resources, system errors, a
    // transaction already aborted, and a lack of privilege. Each marks the storage as failed; only
    // a lack of privilege gets its own message, and the rest fall through to the generic one
    // below.
    if (state.startsWith("08") || state.startsWith("57P") || state.startsWith("53") || state.startsWith("58") ||
        state == "25P02" || state == "42501") {
        storageFailed_ = true;
        if (state == "42501")
            throw EDatabaseError(QString("The database at \"%1\" refuses the change: %2.").arg(where_, message));
    }
    throw EDatabaseError(prefix + message);
}

PGresult* TPgDriver::ExecPrepared(const QByteArray& name, const std::vector<std::optional<QByteArray>>& values,
                                  const QString& context)
{
    if (!Connected()) throw EDatabaseError("The database is not open");
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    // A parameter without a value goes as a null pointer, which libpq sends as SQL Null.
    for (const auto& v : values) ptrs.push_back(v ? v->constData() : nullptr);
    PGconn* conn = session_->conn;
    // The guard is used only inside our transaction while it is still usable. In PostgreSQL a
    // failed statement aborts the whole transaction block; rolling back to the savepoint undoes
    // just this statement, so later statements of the transaction can still run.
    const bool guard = session_->inTransaction && PQtransactionStatus(conn) == PQTRANS_INTRANS;
    if (guard) PQclear(PQexec(conn, "SAVEPOINT pm_statement"));
    PGresult* r = PQexecPrepared(conn, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // owned is created before Raise, so r stays valid while Raise reads its error fields, and
        // it is freed as Raise's exception unwinds.
        PGresultPtr owned(r, &PQclear);
        if (guard) PQclear(PQexec(conn, "ROLLBACK TO pm_statement; RELEASE pm_statement"));
        Raise(r, context);
    }
    // On success the savepoint is released, and the caller owns the result r.
    if (guard) PQclear(PQexec(conn, "RELEASE pm_statement"));
    return r;
}

const TPgColumn* TPgDriver::ResultColumn(Oid table, int column) const
{
    // A computed column reports table oid 0, which is never in byOid_.
    auto t = byOid_.find(table);
    if (t == byOid_.end()) return nullptr;
    auto c = t->second->columns.find(column);
    return c == t->second->columns.end() ? nullptr : &c->second;
}

const TPgTable* TPgDriver::FindTable(const QString& name) const
{
    auto it = tables_.find(name.toLower());
    return it == tables_.end() ? nullptr : &it->second;
}

// Rebuilds the whole catalogue from information_schema, covering only the base tables of the
// current schema. Rows come ordered by table oid and then ordinal position, and the regclass cast
// gives the oid that PQftable reports for result columns.
void TPgDriver::LoadCatalogue()
{
    tables_.clear();
    byOid_.clear();
    names_.clear();
    // With no connection the catalogue simply stays empty.
    if (!Connected()) return;
    PGresultPtr r = Run(
        "SELECT (quote_ident(c.table_schema) || '.' || quote_ident(c.table_name))::regclass::oid::bigint, "
        "c.table_name, c.ordinal_position, c.column_name, coalesce(c.domain_name, ''), c.data_type, "
        "coalesce(c.character_maximum_length, 0), c.is_nullable, c.is_identity "
        "FROM information_schema.columns c JOIN information_schema.tables t "
        "ON t.table_schema = c.table_schema AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE' "
        "WHERE c.table_schema = current_schema() ORDER BY 1, 3",
        QString());
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        auto v = [&](int col) { return QString::fromUtf8(PQgetvalue(r.get(), i, col)); };
        const QString tableName = v(1);
        TPgTable& t = tables_[tableName.toLower()];
        t.name = tableName;
        t.oid = Oid(v(0).toULongLong());
        TPgColumn c;
        c.name = v(3);
        c.notNull = v(7) == "NO";
        c.identity = v(8) == "YES";
        const QString domain = v(4).toLower();
        const QString type = v(5);
        // Our domains map back to the declared types of a SQLite file; for example pm_decimal_18_4
        // becomes DECIMAL(18,4), varchar(35) becomes TEXT(35), and a varchar without a length
        // becomes LONGTEXT. An integer is INTEGER only when it is an identity, else LONGINT. A
        // type not handled here, bigint without a domain for example, gets an empty decl.
        if (domain == "pm_currency") c.decl = "CURRENCY";
        else if (domain == "pm_datetime") c.decl = "DATETIME";
        else if (domain == "pm_yesno") c.decl = "YESNO";
        else if (domain.startsWith("pm_decimal_"))
            c.decl = QString("DECIMAL(%1,%2)").arg(domain.section('_', 2, 2), domain.section('_', 3, 3));
        else if (type == "character varying" || type == "character")
            c.decl = v(6).toInt() > 0 ? QString("TEXT(%1)").arg(v(6)) : QString("LONGTEXT");
        else if (type == "text") c.decl = "LONGTEXT";
        else if (type == "integer" || type == "smallint") c.decl = c.identity ? "INTEGER" : "LONGINT";
        else if (type == "double precision" || type == "real") c.decl = "DOUBLE";
        t.columns[v(2).toInt()] = c;
        // A table's spelling always replaces any entry of the same name, while a column's spelling
        // is added only when that lower-case name is not yet taken. So table names win, and among
        // columns the first table in oid order wins.
        names_.insert(tableName.toLower(), tableName);
        if (!names_.contains(c.name.toLower())) names_.insert(c.name.toLower(), c.name);
    }
    // HAVING count(*) = 1 leaves out keys of several columns, and min() picks the single column of
    // each key that remains.
    PGresultPtr u = Run(
        "SELECT k.table_name, min(k.column_name) FROM information_schema.table_constraints tc "
        "JOIN information_schema.key_column_usage k ON k.constraint_schema = tc.constraint_schema "
        "AND k.constraint_name = tc.constraint_name "
        "WHERE tc.table_schema = current_schema() AND tc.constraint_type IN ('UNIQUE', 'PRIMARY KEY') "
        "GROUP BY tc.constraint_name, k.table_name HAVING count(*) = 1",
        QString());
    for (int i = 0; i < PQntuples(u.get()); ++i) {
        auto it = tables_.find(QString::fromUtf8(PQgetvalue(u.get(), i, 0)).toLower());
        // When a table has several single-column keys, the first row the server returns is kept.
        if (it != tables_.end() && it->second.uniqueColumn.isEmpty())
            it->second.uniqueColumn = QString::fromUtf8(PQgetvalue(u.get(), i, 1));
    }
    // byOid_ is filled only after every row has been read, and it points at the map nodes of
    // tables_, which stay where they are until the next clear.
    for (auto& [k, t] : tables_) byOid_[t.oid] = &t;
}

std::vector<TTableColumn> TPgDriver::TableColumns(const QString& table)
{
    std::vector<TTableColumn> out;
    const TPgTable* t = FindTable(table);
    if (!t) return out;
    // The columns come in attribute order, and only an identity column counts as the primary key.
    for (const auto& [n, c] : t->columns) out.push_back({c.name, c.decl, c.notNull, c.identity});
    return out;
}

bool TPgDriver::HasTable(const QString& table)
{
    // Asks the server rather than the catalogue, so a table created since the last LoadCatalogue
    // is found too; the name is compared without regard to case.
    PGresultPtr r = RunParams("SELECT count(*) FROM information_schema.tables "
                              "WHERE table_schema = current_schema() AND lower(table_name) = lower($1)",
                              {table});
    return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt() > 0;
}

void TPgDriver::KeysCopied(const QString& table)
{
    const TPgTable* t = FindTable(table);
    if (!t) return;
    for (const auto& [n, c] : t->columns) {
        if (!c.identity) continue;
        // The identity's sequence: its next number is one past the largest key.
        const QString literal = "'" + QString(QuoteIdent(t->name)).replace("'", "''") + "'";
        const QString column = "'" + QString(c.name).replace("'", "''") + "'";
        ExecNative(QString("SELECT setval(pg_get_serial_sequence(%1, %2), "
                           "coalesce((SELECT max(%3) FROM %4), 0) + 1, false)")
                       .arg(literal, column, QuoteIdent(c.name), QuoteIdent(t->name)));
    }
}

// Prefers the identity column, then a single-column unique key, then ctid. A table not in the
// catalogue throws.
TRowKey TPgDriver::RowKey(const QString& table)
{
    TRowKey key;
    const TPgTable* t = FindTable(table);
    if (!t) throw EDatabaseError(QString("The table %1 is not in the database.").arg(table));
    QString column;
    for (const auto& [n, c] : t->columns)
        if (c.identity) column = c.name;
    if (column.isEmpty()) column = t->uniqueColumn;
    if (column.isEmpty()) {
        // A table of no key of ours: the row's place, which a change moves
        // (a row changed twice through one reading is reported as changed
        // by another user).
        key.select = QuoteIdent(t->name) + ".ctid";
        key.column = QStringLiteral("ctid");
        key.insertReturns = true;
        return key;
    }
    key.select = QuoteIdent(t->name) + "." + QuoteIdent(column);
    key.column = QuoteIdent(column);
    key.keyField = column;
    key.insertReturns = true;
    return key;
}

// ---------------------------------------------------------------- SQL

// Our dialect in PostgreSQL's: names as stored (quoted), ":Name" and "?" as
// $n (params gets the name of each, "" for "?"), "IS ?" as IS NOT DISTINCT
// FROM, Jet's #dates# as day numbers, [names] quoted. A SELECT * of one
// table comes in the table's own order (by its key), as a SQLite file gives
// it, and text is ordered as there: without regard to the case of A to Z.
QString TPgDriver::ToNative(const QString& sql, QStringList& params)
{
    // ToNative walks the SQL one character at a time: string literals, quoted names, #dates#,
    // parameters and words are each handled whole, and anything else is copied through.
    QString out;
    out.reserve(sql.size() + 32);
    params.clear();
    QString lastWord;   // upper case, of the last word written
    auto isIdentStart = [](QChar c) { return c.isLetter() || c == '_'; };
    auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == '_'; };
    auto nameOf = [&](const QString& word) -> QString {
        auto it = names_.constFind(word.toLower());
        return it == names_.constEnd() ? QString() : it.value();
    };
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // A string literal is copied unchanged, with '' standing for a quote inside it. An
        // unterminated literal runs to the end of the SQL.
        if (c == '\'') {
            int j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == '\'' && j + 1 < sql.size() && sql[j + 1] == '\'') j += 2;
                else if (sql[j] == '\'') break;
                else ++j;
            }
            out += sql.mid(i, j - i + 1);
            i = j;
            lastWord.clear();
            continue;
        }
        // Both "name" and [name] come out as the stored spelling in double quotes, or as written
        // when the name is not in the catalogue. A name with no closing mark takes the rest of the
        // SQL.
        if (c == '"' || c == '[') {
            const QChar close = c == '"' ? QChar('"') : QChar(']');
            const int j = sql.indexOf(close, i + 1);
            const int end = j < 0 ? int(sql.size()) : j;
            const QString name = sql.mid(i + 1, end - i - 1);
            const QString stored = nameOf(name);
            out += QuoteIdent(stored.isEmpty() ? name : stored);
            i = end;
            lastWord.clear();
            continue;
        }
        // A "#mm/dd/yyyy#" literal that TryStrToDate reads becomes its day number with 17
        // significant digits. Otherwise the '#' is copied as an ordinary character.
        if (c == '#') {
            const int end = sql.indexOf('#', i + 1);
            TDateTime d = 0;
            if (end > i && TryStrToDate(sql.mid(i + 1, end - i - 1).trimmed(), d)) {
                out += QString::number(d, 'g', 17);
                i = end;
                continue;
            }
        }
        // A ':' that follows another ':' is left alone, so a PostgreSQL cast such as "::text" is
        // not taken for a parameter.
        if (c == '?' || (c == ':' && i + 1 < sql.size() && isIdentStart(sql[i + 1]) && (i == 0 || sql[i - 1] != ':'))) {
            QString name;
            if (c == ':') {
                int j = i + 1;
                while (j < sql.size() && isIdent(sql[j])) ++j;
                name = sql.mid(i + 1, j - i - 1);
                i = j - 1;
            }
            // The same ":Name" in any case reuses its first number, so ":Org ... :org" both become
            // $1, while each "?" gets a new number.
            int index = 0;
            if (!name.isEmpty())
                for (int k = 0; k < params.size(); ++k)
                    if (params[k].compare(name, Qt::CaseInsensitive) == 0) index = k + 1;
            if (index == 0) {
                params << name;
                index = int(params.size());
            }
            // For example, "Code" IS ? becomes "Code" IS NOT DISTINCT FROM $2: the output is cut
            // back to the last "IS" written and the longer operator is put in its place.
            if (lastWord == "IS") {
                // "IS ?" holds for two Nulls and for equal values.
                out.chop(out.size() - out.lastIndexOf(QLatin1String("IS"), -1, Qt::CaseInsensitive));
                out += "IS NOT DISTINCT FROM ";
            }
            out += QString("$%1").arg(index);
            lastWord.clear();
            continue;
        }
        // Any word whose lower case matches a stored table or column name is written quoted in its
        // stored case; any other word, keywords included, is copied as written.
        if (isIdentStart(c)) {
            int j = i + 1;
            while (j < sql.size() && isIdent(sql[j])) ++j;
            const QString word = sql.mid(i, j - i);
            const QString stored = nameOf(word);
            out += stored.isEmpty() ? word : QuoteIdent(stored);
            lastWord = word.toUpper();
            i = j - 1;
            continue;
        }
        // Any character other than a space ends the "IS" context, so "IS" must be directly before
        // the "?".
        if (!c.isSpace()) lastWord.clear();
        out += c;
    }

    // The order of a SELECT * of one table.
    static const QRegularExpression selectStar(R"re(^\s*SELECT\s+(?:[^,'"]+|"[^"]+"\."[^"]+"),\s*"[^"]+"\.\*\s+FROM\s+"([^"]+)"|^\s*SELECT\s+\*\s+FROM\s+"([^"]+)")re",
                                               QRegularExpression::CaseInsensitiveOption);
    const auto m = selectStar.match(out);
    const TPgTable* table =
        m.hasMatch() ? FindTable(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)) : nullptr;
    static const QRegularExpression orderBy(R"(\bORDER\s+BY\b)", QRegularExpression::CaseInsensitiveOption);
    const auto o = orderBy.match(out);
    QStringList terms;
    int orderStart = int(out.size());
    // The ORDER BY list is rewritten only when no quote follows it. A list that holds a string
    // literal makes the statement return unchanged.
    if (o.hasMatch() && !out.mid(o.capturedEnd()).contains('\'')) {
        orderStart = int(o.capturedStart());
        int depth = 0;
        QString cur;
        // Splits the list at commas outside parentheses, so a term such as f(a, b) stays whole.
        for (QChar ch : out.mid(o.capturedEnd())) {
            if (ch == '(') ++depth;
            if (ch == ')') --depth;
            if (ch == ',' && depth == 0) {
                terms << cur.trimmed();
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (!cur.trimmed().isEmpty()) terms << cur.trimmed();
    } else if (o.hasMatch()) {
        return out;
    }
    // With no single-table SELECT * and no ORDER BY, nothing needs to be added.
    if (!table && terms.isEmpty()) return out;
    QStringList native;
    QString textDecl;
    for (const QString& term : terms) {
        static const QRegularExpression plain(R"re(^"([^"]+)"(\s+(ASC|DESC))?$)re",
                                              QRegularExpression::CaseInsensitiveOption);
        const auto t = plain.match(term);
        bool text = false;
        // A plain term "Col" [ASC|DESC] is treated as text when the matching column, looked for in
        // this table or else in any table, is TEXT(n) or LONGTEXT.
        if (t.hasMatch())
            for (const auto& [k, tab] : tables_)
                for (const auto& [n, col] : tab.columns)
                    if (col.name == t.captured(1) && (table ? &tab == table : true))
                        text = text || col.decl.startsWith("TEXT") || col.decl == "LONGTEXT";
        // For example "Name" DESC becomes lower("Name" COLLATE "C") DESC, which orders A to Z
        // without regard to case, as SQLite's NOCASE does; any other term is kept as written.
        native << (text ? QString("lower(\"%1\" COLLATE \"C\")%2").arg(t.captured(1), t.captured(2)) : term);
    }
    // The table's key is added at the end as a tiebreaker, so rows come in a fixed order. For
    // example SELECT * FROM "Clients" ORDER BY "Name" ends with ORDER BY lower("Name" COLLATE
    // "C"), "ClientID", taking ClientID as the key.
    if (table) {
        QString key;
        for (const auto& [n, col] : table->columns)
            if (col.identity) key = col.name;
        if (key.isEmpty()) key = table->uniqueColumn;
        if (!key.isEmpty() && !terms.contains(QuoteIdent(key))) native << QuoteIdent(key);
    }
    if (native.isEmpty()) return out;
    // Everything from ORDER BY to the end of the SQL is replaced by the rebuilt list.
    return out.left(orderStart).trimmed() + " ORDER BY " + native.join(", ");
}

std::unique_ptr<TStatement> TPgDriver::Prepare(const QString& sql, const QString& context)
{
    // Each Prepare makes a new named server statement; the number is taken before preparing, so it
    // is used up even if the prepare fails.
    if (!Connected()) throw EDatabaseError("The database is not open");
    QStringList params;
    const QString native = ToNative(sql, params);
    const QString name = QString("pm_%1").arg(session_->nextStatement++);
    const QByteArray utf8 = native.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    // No types are given, so the server infers each $n from its use. The describe call that
    // follows reports those types and the result columns.
    PGresultPtr prepared(PQprepare(session_->conn, nameUtf8.constData(), utf8.constData(), 0, nullptr), &PQclear);
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) Raise(prepared.get(), context);
    PGresult* description = PQdescribePrepared(session_->conn, nameUtf8.constData());
    // On failure the describe result is freed as Raise's exception unwinds; on success the
    // statement takes it over and frees it in its destructor.
    if (!description || PQresultStatus(description) != PGRES_COMMAND_OK) {
        PGresultPtr owned(description, &PQclear);
        Raise(description, context);
    }
    std::vector<Oid> types;
    for (int i = 0; i < PQnparams(description); ++i) types.push_back(PQparamtype(description, i));
    auto st = std::make_unique<TPgStatement>(*this, session_, name, params, types, context);
    st->description_ = description;
    return st;
}

int TPgDriver::Exec(const QString& sql)
{
    QStringList params;
    const QString native = ToNative(sql, params);
    // Exec sends no values, so SQL with ":Name" or "?" is refused before anything runs.
    if (!params.isEmpty()) throw EDatabaseError("A statement with parameters needs values for them.");
    PGresultPtr r = Run(native, QString());
    const char* tuples = PQcmdTuples(r.get());
    // Run returns the result of the last statement, so the count is the one that last statement
    // reports, or 0 when it reports none.
    return tuples && *tuples ? atoi(tuples) : 0;
}

// ---------------------------------------------------------------- DDL

QString TPgDriver::ColumnToNative(const QString& def, const QString& table, QStringList& after)
{
    // "Name DECLARED [COLLATE NOCASE] [constraints]" as TranslateJetSql and
    // schema.sql write it.
    static const QRegularExpression re(
        R"re(^\s*("[^"]+"|\[[^\]]+\]|\w+)\s+(INTEGER PRIMARY KEY AUTOINCREMENT|\w+(?:\s*\(\s*\d+\s*(?:,\s*\d+\s*)?\))?)\s*(.*)$)re",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A column definition this pattern does not read, such as a table constraint, is returned
    // unchanged.
    const auto m = re.match(def);
    if (!m.hasMatch()) return def;
    QString name = m.captured(1);
    if (name.startsWith('"') || name.startsWith('[')) name = name.mid(1, name.size() - 2);
    // Spaces are removed, so "TEXT ( 35 )" and "TEXT(35)" compare the same below.
    const QString decl = m.captured(2).toUpper().remove(' ');
    QString rest = m.captured(3);
    static const QRegularExpression nocase(R"(\bCOLLATE\s+NOCASE\b)", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unique(R"(\bUNIQUE\b)", QRegularExpression::CaseInsensitiveOption);
    // Text is unique without regard to case (A to Z), as in the file.
    if (nocase.match(rest).hasMatch() && unique.match(rest).hasMatch() && !table.isEmpty())
        after << QString("CREATE UNIQUE INDEX %1 ON %2 (lower(%3 COLLATE \"C\"))")
                     .arg(QuoteIdent(table + name + "NoCase"), QuoteIdent(table), QuoteIdent(name));
    // The UNIQUE itself stays in rest, so the column also remains unique in its exact case.
    rest.remove(nocase);
    rest = rest.simplified();
    QString type;
    static const QRegularExpression sized(R"(^(\w+)\((\d+)(?:,(\d+))?\)$)");
    const auto s = sized.match(decl);
    // For example `"Fee" CURRENCY NOT NULL` becomes `"Fee" pm_currency NOT NULL`, and DECIMAL(18)
    // becomes pm_decimal_18_0. A type not listed here is passed through in lower case.
    if (decl == "INTEGERPRIMARYKEYAUTOINCREMENT") type = "integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    else if (decl == "LONGINT" || decl == "INTEGER") type = "integer";
    else if (decl == "CURRENCY") type = "pm_currency";
    else if (decl == "DATETIME") type = "pm_datetime";
    else if (decl == "YESNO") type = "pm_yesno";
    else if (decl == "LONGTEXT" || decl == "TEXT") type = "text";
    else if (decl == "DOUBLE") type = "double precision";
    else if (s.hasMatch() && s.captured(1) == "TEXT") type = QString("varchar(%1)").arg(s.captured(2));
    else if (s.hasMatch() && s.captured(1) == "DECIMAL")
        type = QString("pm_decimal_%1_%2").arg(s.captured(2), s.captured(3).isEmpty() ? "0" : s.captured(3));
    else type = decl.toLower();
    return QuoteIdent(name) + " " + type + (rest.isEmpty() ? QString() : " " + rest);
}

// Handles CREATE TABLE, ALTER TABLE ... ADD COLUMN and CREATE [UNIQUE] INDEX; any other statement
// is returned trimmed, as written.
QStringList TPgDriver::DdlToNative(const QString& sqliteDdl)
{
    const QString sql = sqliteDdl.trimmed();
    static const QRegularExpression create(R"re(^CREATE\s+TABLE\s+("[^"]+"|\[[^\]]+\]|\w+)\s*\((.*)\)$)re",
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression add(R"re(^ALTER\s+TABLE\s+("[^"]+"|\[[^\]]+\]|\w+)\s+ADD\s+COLUMN\s+(.*)$)re",
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression index(R"re(^CREATE\s+(UNIQUE\s+)?INDEX\s+(\w+)\s+ON\s+(\w+)\s*\((.*)\)$)re",
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    auto bare = [](QString n) {
        if (n.startsWith('"') || n.startsWith('[')) n = n.mid(1, n.size() - 2);
        return n;
    };
    if (const auto m = create.match(sql); m.hasMatch()) {
        QStringList defs;
        int depth = 0;
        QString cur;
        // Splits at commas outside parentheses, so DECIMAL(18,4) stays one definition.
        for (QChar ch : m.captured(2)) {
            if (ch == '(') ++depth;
            if (ch == ')') --depth;
            if (ch == ',' && depth == 0) {
                defs << cur;
                cur.clear();
            } else {
                cur += ch;
            }
        }
        defs << cur;
        QStringList native, after;
        const QString table = bare(m.captured(1));
        for (const QString& d : defs) {
            static const QRegularExpression constraint(R"(^\s*(CONSTRAINT|PRIMARY\s+KEY|UNIQUE|FOREIGN)\b)",
                                                       QRegularExpression::CaseInsensitiveOption);
            // Table constraints are passed through with their whitespace collapsed; only column
            // definitions are translated.
            native << (constraint.match(d).hasMatch() ? d.simplified() : ColumnToNative(d, table, after));
        }
        // The table comes first, so that the indexes in after have something to index.
        return QStringList{QString("CREATE TABLE %1 (%2)").arg(QuoteIdent(table), native.join(", "))} + after;
    }
    if (const auto m = add.match(sql); m.hasMatch()) {
        QStringList after;
        const QString table = bare(m.captured(1));
        return QStringList{QString("ALTER TABLE %1 ADD COLUMN %2").arg(QuoteIdent(table), ColumnToNative(m.captured(2), table, after))} + after;
    }
    if (const auto m = index.match(sql); m.hasMatch()) {
        QStringList cols;
        // Each index column is quoted in the case given, without the catalogue lookup of ToNative.
        for (const QString& c : m.captured(4).split(',')) cols << QuoteIdent(bare(c.trimmed()));
        return {QString("CREATE %1INDEX %2 ON %3 (%4)")
                    .arg(m.captured(1).isEmpty() ? QString() : QString("UNIQUE "), QuoteIdent(m.captured(2)),
                         QuoteIdent(bare(m.captured(3))), cols.join(", "))};
    }
    return {sql};
}

QStringList TPgDriver::Translate(const QString& jetSql)
{
    QStringList out;
    // The Jet SQL becomes SQLite statements through TranslateJetSql, and each of those becomes
    // PostgreSQL through DdlToNative.
    for (const QString& s : TranslateJetSql(jetSql)) {
        for (const QString& native : DdlToNative(s)) {
            // This runs on the server during translation: each pm_decimal domain a statement names
            // is created before the caller runs that statement.
            EnsureDomains(native);
            out << native;
        }
    }
    return out;
}

void TPgDriver::EnsureDomains(const QString& nativeDdl)
{
    // Only the pm_decimal_P_S domains are made here, one for each precision and scale in use; the
    // three fixed domains are made by CreateBaseSchema.
    static const QRegularExpression decimal(R"(\bpm_decimal_(\d+)_(\d+)\b)");
    auto it = decimal.globalMatch(nativeDdl);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(0);
        PGresultPtr r = RunParams("SELECT count(*) FROM information_schema.domains "
                                  "WHERE domain_schema = current_schema() AND domain_name = $1",
                                  {name});
        // A domain already in the current schema is left as it is; a new one is a bigint, like
        // pm_currency.
        if (QByteArray(PQgetvalue(r.get(), 0, 0)).toInt() == 0) Run("CREATE DOMAIN " + name + " AS bigint", QString());
    }
}

void TPgDriver::CreateBaseSchema()
{
    // The base schema of a new file, in one transaction; the upgrade steps
    // follow as on a new file.
    QString script;
    // Lines starting with "--" are dropped first, so a ';' inside a comment cannot split a
    // statement.
    for (const QString& line : BaseSchemaText().split('\n'))
        if (!line.trimmed().startsWith("--")) script += line + "\n";
    QStringList statements;
    for (const QString& s : script.split(';'))
        if (!s.trimmed().isEmpty()) statements += DdlToNative(s);
    Run("BEGIN", QString());
    try {
        // The fixed domains are created before any table, because the table definitions use them.
        Run("CREATE DOMAIN pm_currency AS bigint", QString());
        Run("CREATE DOMAIN pm_datetime AS double precision", QString());
        Run("CREATE DOMAIN pm_yesno AS smallint", QString());
        for (const QString& s : statements) {
            EnsureDomains(s);
            Run(s, QString());
        }
        Run("COMMIT", QString());
    } catch (...) {
        // A failure undoes the whole base schema, so the database stays empty and the next Open
        // tries again.
        Rollback();
        throw;
    }
    // The new tables go into the catalogue, so that Open finds Organizations and name lookups
    // work.
    LoadCatalogue();
}

} // namespace

// Returns a driver with no connection; Open must be called before anything else.
std::unique_ptr<TDriver> MakePostgresDriver() { return std::make_unique<TPgDriver>(); }

} // namespace pm
