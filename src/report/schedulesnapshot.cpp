#include "report/schedulesnapshot.h"

#include "data/dataset.h"

#include <sqlite3.h>

namespace pm {

namespace {

const char* const kTables[] = {"QRCashDetail", "QRInventoryDetail", "QRPrizeDetail"};

QString Quote(const QString& name)
{
    return "\"" + QString(name).replace("\"", "\"\"") + "\"";
}

// One prepared statement, finalized however the block is left.
class TStatement {
public:
    TStatement(TConnection& c, const QString& sql) : c_(c)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(c.Handle(), utf8.constData(), int(utf8.size()), &st_, nullptr);
        if (rc != SQLITE_OK)
            c.Raise(rc, "Schedules");
    }
    ~TStatement() { sqlite3_finalize(st_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    sqlite3_stmt* operator*() const { return st_; }
    void Check(int rc) const
    {
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            c_.Raise(rc, "Schedules");
    }

private:
    TConnection& c_;
    sqlite3_stmt* st_ = nullptr;
};

QVariant ColumnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i)));
    default: return QVariant();
    }
}

void Bind(sqlite3_stmt* st, int index, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong: sqlite3_bind_int64(st, index, v.toLongLong()); break;
    case QMetaType::Double: sqlite3_bind_double(st, index, v.toDouble()); break;
    case QMetaType::QString: {
        const QByteArray utf8 = v.toString().toUtf8();
        sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        sqlite3_bind_blob(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: sqlite3_bind_null(st, index); break;
    }
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

TScheduleSnapshot::TTable TScheduleSnapshot::Read(TConnection& connection, const QString& table, int64_t qrid)
{
    TTable t;
    t.name = table;
    // In stored order, so that a snapshot compares row by row.
    TStatement st(connection, "SELECT * FROM " + Quote(table) + " WHERE QRID = ? ORDER BY rowid");
    sqlite3_bind_int64(*st, 1, qrid);
    const int n = sqlite3_column_count(*st);
    for (int i = 0; i < n; ++i)
        t.columns << QString::fromUtf8(sqlite3_column_name(*st, i));
    int rc;
    while ((rc = sqlite3_step(*st)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            row.push_back(ColumnValue(*st, i));
        t.rows.push_back(std::move(row));
    }
    st.Check(rc);
    return t;
}

void TScheduleSnapshot::Take(TConnection& connection, int64_t qrid)
{
    std::vector<TTable> tables;
    for (const char* name : kTables)
        tables.push_back(Read(connection, QString::fromLatin1(name), qrid));
    tables_ = std::move(tables);
    qrid_ = qrid;
}

void TScheduleSnapshot::Clear()
{
    qrid_ = 0;
    tables_.clear();
}

int TScheduleSnapshot::RowCount() const
{
    int n = 0;
    for (const TTable& t : tables_)
        n += int(t.rows.size());
    return n;
}

bool TScheduleSnapshot::Differs(TConnection& connection) const
{
    if (!Taken())
        return false;
    for (const TTable& t : tables_) {
        const TTable now = Read(connection, t.name, qrid_);
        if (now.columns != t.columns || now.rows.size() != t.rows.size())
            return true;
        for (size_t r = 0; r < t.rows.size(); ++r)
            for (size_t c = 0; c < t.rows[r].size(); ++c)
                if (!SameValue(now.rows[r][c], t.rows[r][c]))
                    return true;
    }
    return false;
}

void TScheduleSnapshot::Restore(TConnection& connection) const
{
    if (!Taken())
        return;
    connection.BeginTrans();
    try {
        for (const TTable& t : tables_) {
            TStatement del(connection, "DELETE FROM " + Quote(t.name) + " WHERE QRID = ?");
            sqlite3_bind_int64(*del, 1, qrid_);
            del.Check(sqlite3_step(*del));
            if (t.rows.empty())
                continue;
            QStringList names, marks;
            for (const QString& c : t.columns) {
                names << Quote(c);
                marks << "?";
            }
            TStatement ins(connection, "INSERT INTO " + Quote(t.name) + " (" + names.join(",") + ") VALUES ("
                                           + marks.join(",") + ")");
            for (const std::vector<QVariant>& row : t.rows) {
                sqlite3_reset(*ins);
                sqlite3_clear_bindings(*ins);
                for (size_t c = 0; c < row.size(); ++c)
                    Bind(*ins, int(c) + 1, row[c]);
                ins.Check(sqlite3_step(*ins));
            }
        }
        connection.CommitTrans();
    } catch (...) {
        if (connection.TransactionLevel() > 0)
            connection.RollbackTrans();
        throw;
    }
}

} // namespace pm
