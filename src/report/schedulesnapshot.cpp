/*
 * Copies one report's rows of three detail tables into memory, then compares them with the stored
 * rows or writes them back. Take reads each table through Read and replaces the held copy only
 * once every read has returned, so a read that throws leaves the earlier snapshot in place.
 * Differs and Restore do nothing unless a snapshot is taken. Taken is judged by a nonzero report
 * id, so a snapshot taken for id 0 counts as not taken.
 */
#include "report/schedulesnapshot.h"

#include "data/dataset.h"
#include "data/driver.h"
#include "data/jetsql.h"

namespace pm {

namespace {

// The tables Take reads, in this order; Differs and Restore walk the held copies in the same
// order.
const char* const kTables[] = {"QRCashDetail", "QRInventoryDetail", "QRPrizeDetail"};

QString Quote(const QString& name)
{
    // Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b".
    return "\"" + QString(name).replace("\"", "\"\"") + "\"";
}

bool SameValue(const TValue& a, const TValue& b)
{
    return a == b;
}

} // namespace

TScheduleSnapshot::TTable TScheduleSnapshot::Read(TConnection& connection, const QString& table, int64_t qrid)
{
    TDriver& driver = connection.Driver();
    TTable t;
    t.name = table;
    // Every column in its stored kind (a Currency as its exact count of
    // 1/10000), so that what is written back is what was read.
    std::vector<TFieldKind> kinds;
    // Column names come from the driver's description of the table, so every column is held, the
    // key included; this is what lets Restore write rows back with their ids.
    for (const TTableColumn& c : driver.TableColumns(table)) {
        t.columns << c.name;
        kinds.push_back(ColumnTypeFromDecl(c.declType, c.primaryKey).kind);
    }
    QStringList names;
    for (const QString& c : t.columns)
        names << Quote(c);
    // In stored order, so that a snapshot compares row by row.
    const std::unique_ptr<TStatement> st = driver.Prepare(
        "SELECT " + names.join(",") + " FROM " + Quote(table) + " WHERE QRID = ? ORDER BY " + driver.RowKey(table).column,
        "Schedules");
    st->Bind(1, TValue(qrid));
    while (st->Step()) {
        std::vector<TValue> row;
        row.reserve(kinds.size());
        // Each value is read with the kind derived from its column's declared type, in column
        // order.
        for (size_t i = 0; i < kinds.size(); ++i)
            row.push_back(st->Column(int(i), kinds[i]));
        t.rows.push_back(std::move(row));
    }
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
        // A change in the column names, their order or the row count counts as a difference before
        // any value is compared. Rows are then paired by position, which relies on both reads
        // ordering by the row key.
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
    // All three tables are cleared and refilled in one transaction. Any exception rolls it back
    // and is rethrown, so either every table holds the snapshot or none has changed.
    connection.BeginTrans();
    try {
        for (const TTable& t : tables_) {
            TDriver& driver = connection.Driver();
            const std::unique_ptr<TStatement> del =
                driver.Prepare("DELETE FROM " + Quote(t.name) + " WHERE QRID = ?", "Schedules");
            del->Bind(1, TValue(qrid_));
            // Stepping until done runs the delete, which removes every current row of the report,
            // rows added since Take included.
            while (del->Step()) {}
            // A table whose snapshot had no rows stays empty after the delete, and no insert is
            // prepared for it.
            if (t.rows.empty())
                continue;
            QStringList names, marks;
            for (const QString& c : t.columns) {
                names << Quote(c);
                marks << "?";
            }
            const std::unique_ptr<TStatement> ins = driver.Prepare(
                "INSERT INTO " + Quote(t.name) + " (" + names.join(",") + ") VALUES (" + marks.join(",") + ")",
                "Schedules");
            for (const std::vector<TValue>& row : t.rows) {
                // The one prepared insert is reused for each row, so it is reset and its earlier
                // values unbound before the row's values are bound to placeholders 1 to n.
                ins->Reset();
                ins->ClearBindings();
                for (size_t c = 0; c < row.size(); ++c)
                    ins->Bind(int(c) + 1, row[c]);
                while (ins->Step()) {}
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
