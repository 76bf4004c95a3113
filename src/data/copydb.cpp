/*
 * Copies the program's tables from one connection to another and proves the copy. CopyDatabase
 * first checks that every table the source has also exists in the target with all of the source's
 * columns, and that the target is empty unless replacing. It then takes the source's checksums and
 * appends the rows through datasets inside one transaction on the target. Finally it checksums the
 * target again and commits only if each table matches. CheckTable builds a table's checksum from
 * SHA-256 digests of AddValue's encoding of each row, sorted so that row order does not matter.
 * Any throw inside the transaction rolls the target back and is rethrown.
 */
#include "data/copydb.h"

#include "data/driver.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>
#include <variant>

namespace pm {

namespace {

// A table counts as present when a select that can return no rows opens; any EDatabaseError on
// Open reads as absent, whatever its cause.
bool HasTable(TConnection& db, const QString& table)
{
    TDataSet q(db, QStringLiteral("CopyProbe"));
    q.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    try {
        q.Open();
    } catch (const EDatabaseError&) {
        return false;
    }
    return true;
}

// Column names as the dataset reports them after an empty select, in the database's order; a
// missing table throws from Open.
QStringList ColumnsOf(TConnection& db, const QString& table)
{
    TDataSet q(db, QStringLiteral("CopyColumns"));
    q.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
    q.Open();
    QStringList names;
    for (const TField* f : q.Fields()) names << f->FieldName();
    return names;
}

int64_t RowCount(TConnection& db, const QString& table)
{
    TDataSet q(db, QStringLiteral("CopyCount"));
    q.SetSQL(QStringLiteral("SELECT COUNT(*) AS N FROM %1").arg(table));
    q.Open();
    return q.FieldByName("N").AsInteger();
}

// One value as the same bytes from either database: its kind and its exact
// stored form (an amount's count of 1/10000, a date's day number to the last
// digit).
void AddValue(QByteArray& out, const TField& f)
{
    // Each kind gets its own tag letter, so the integer 5 ("I5") and the text "5" ("S1:5") never
    // encode alike. A currency of 12.34 becomes "C123400". A double uses 17 significant digits,
    // enough to tell any two doubles apart.
    const TValue& v = f.Value();
    std::visit([&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) out += "N";
        else if constexpr (std::is_same_v<T, bool>) out += x ? "B1" : "B0";
        else if constexpr (std::is_same_v<T, int64_t>) out += "I" + QByteArray::number(qlonglong(x));
        else if constexpr (std::is_same_v<T, double>) out += "F" + QByteArray::number(x, 'g', 17);
        else if constexpr (std::is_same_v<T, Currency>) out += "C" + QByteArray::number(qlonglong(x.Units()));
        else {
            // Text carries its byte length, so a string that contains the separator byte cannot
            // run into the next value.
            const QByteArray utf8 = x.toUtf8();
            out += "S" + QByteArray::number(utf8.size()) + ":" + utf8;
        }
    }, v.Get());
    out += '\x1f';
}

// An empty column list means every column of the dataset. Names are sorted case-insensitively so
// both databases feed their values in the same column order, whatever order each returns them in.
TTableCheck CheckTable(TConnection& db, const QString& table, QStringList columns)
{
    TDataSet q(db, QStringLiteral("CopyCheck"));
    q.SetSQL(QStringLiteral("SELECT * FROM %1").arg(table));
    q.Open();
    if (columns.isEmpty())
        for (const TField* f : q.Fields()) columns << f->FieldName();
    std::sort(columns.begin(), columns.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    std::vector<TField*> fields;
    for (const QString& c : columns) fields.push_back(&q.FieldByName(c));
    // Rows in whatever order the database gives them: each row's digest,
    // sorted, makes the table's.
    std::vector<QByteArray> digests;
    digests.reserve(size_t(q.RecordCount()));
    QByteArray row;
    for (q.First(); !q.Eof(); q.Next()) {
        row.clear();
        for (const TField* f : fields) AddValue(row, *f);
        digests.push_back(QCryptographicHash::hash(row, QCryptographicHash::Sha256));
    }
    std::sort(digests.begin(), digests.end());
    QCryptographicHash all(QCryptographicHash::Sha256);
    // The lowercased column list is hashed first, so the same rows taken over a different set of
    // columns give a different checksum.
    all.addData(columns.join(',').toLower().toUtf8());
    for (const QByteArray& d : digests) all.addData(d);
    return {table, int64_t(digests.size()), all.result().toHex()};
}

} // namespace

// DELETE runs over this list in reverse (children before parents), and appends run in this order.
const QStringList& CopiedTables()
{
    static const QStringList tables{"Organizations", "QuarterlyReports", "QRCashDetail", "QRInventoryDetail",
                                    "QRPrizeDetail", "Vouchers",      "VoucherDetail", "FilingHistory"};
    return tables;
}

// Tables the database lacks are skipped, so the result may be shorter than CopiedTables. With no
// column function, every column is hashed.
std::vector<TTableCheck> CheckTables(TConnection& db, const std::function<QStringList(const QString&)>& columns)
{
    std::vector<TTableCheck> checks;
    for (const QString& t : CopiedTables())
        if (HasTable(db, t)) checks.push_back(CheckTable(db, t, columns ? columns(t) : QStringList()));
    return checks;
}

std::vector<TTableCheck> CopyDatabase(TConnection& from, TConnection& to, const TCopyOptions& options)
{
    // What is copied, and whether the target can take it, before anything is written.
    QStringList tables;
    std::map<QString, QStringList> columns;
    for (const QString& t : CopiedTables()) {
        if (!HasTable(from, t)) continue;
        // A source table missing from the target refuses the whole copy before anything is
        // written; a table missing from the source is simply skipped.
        if (!HasTable(to, t))
            throw EDatabaseError(QStringLiteral("The target database has no table %1: it is not a Pellmark database "
                                                "of this version. Nothing was copied.").arg(t));
        const QStringList source = ColumnsOf(from, t);
        const QStringList target = ColumnsOf(to, t);
        // The target may have extra columns. Only the source's columns are copied and recorded, so
        // both checksums later cover the same set.
        for (const QString& c : source)
            if (!target.contains(c, Qt::CaseInsensitive))
                throw EDatabaseError(QStringLiteral("The target database's table %1 has no column %2. Nothing was "
                                                    "copied.").arg(t, c));
        tables << t;
        columns[t] = source;
    }
    if (!options.replace) {
        for (const QString& t : tables)
            if (const int64_t n = RowCount(to, t); n > 0)
                throw EDatabaseError(QStringLiteral("The target database is not empty: its table %1 holds %2 "
                                                    "row(s). Nothing was copied.").arg(t).arg(n));
    }
    // The source is checked before the transaction begins; this result is also what the function
    // returns.
    const std::vector<TTableCheck> original = CheckTables(from, [&](const QString& t) { return columns[t]; });

    to.BeginTrans();
    try {
        if (options.replace)
            for (auto t = tables.crbegin(); t != tables.crend(); ++t) to.Execute("DELETE FROM " + *t);
        for (const QString& t : tables) {
            TDataSet source(from, QStringLiteral("CopyFrom"));
            source.SetSQL(QStringLiteral("SELECT * FROM %1").arg(t));
            source.Open();
            TDataSet target(to, QStringLiteral("CopyTo"));
            target.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(t));
            target.SetCopyKeys(true);
            target.Open();
            std::vector<std::pair<TField*, TField*>> pairs;
            for (const QString& c : columns[t]) pairs.emplace_back(&source.FieldByName(c), &target.FieldByName(c));
            const int64_t total = source.RecordCount();
            int64_t done = 0;
            for (source.First(); !source.Eof(); source.Next()) {
                target.Append();
                for (auto [s, d] : pairs) d->SetValue(s->Value());
                target.Post();
                ++done;
                // Told only for tables of at least progressEvery rows. With progressEvery 1000 and
                // 2500 rows, it fires at 1000, 2000 and 2500; a table of 999 rows is never
                // reported.
                if (options.progress && (done % options.progressEvery == 0 || done == total) &&
                    total >= options.progressEvery)
                    options.progress(t, done, total);
            }
            to.Driver().KeysCopied(t);
        }
        // Read back from the target as it will be stored: the same rows, the
        // same values; else nothing is kept.
        const std::vector<TTableCheck> copied = CheckTables(to, [&](const QString& t) { return columns[t]; });
        for (const TTableCheck& o : original) {
            const auto c =
                std::find_if(copied.begin(), copied.end(), [&](const TTableCheck& x) { return x.table == o.table; });
            // A table missing from the target's check is reported as 0 rows in the message.
            if (c == copied.end() || c->rows != o.rows || c->checksum != o.checksum)
                throw EDatabaseError(QStringLiteral("The copy of table %1 differs from the original (%2 row(s) there, "
                                                    "%3 in the copy, or other values). Nothing was copied.")
                                         .arg(o.table)
                                         .arg(o.rows)
                                         .arg(c == copied.end() ? 0 : c->rows));
        }
        // Committed only after every table's rows and checksum have matched.
        to.CommitTrans();
    } catch (...) {
        // Any exception, including one thrown by the progress callback, undoes all the writes
        // before it is rethrown.
        to.RollbackTrans();
        throw;
    }
    return original;
}

} // namespace pm
