#pragma once
// The stored rows of one report's Schedules A, C and D as they were when the
// report was opened or last applied. Cancel writes them back in one short
// transaction, so that sessions, deletions and imports since then are undone
// without a transaction held open while the user types (the sessions write
// vouchers and organization data to the same file meanwhile).

#include <QString>
#include <QStringList>

#include "data/dataset.h"

#include <cstdint>
#include <vector>

namespace pm {

class TScheduleSnapshot {
public:
    // Reads the report's rows of the three tables. Throws EDatabaseError.
    void Take(TConnection& connection, int64_t qrid);
    bool Taken() const { return qrid_ != 0; }
    int64_t QRID() const { return qrid_; }
    void Clear();
    // How many rows the snapshot holds, over the three tables.
    int RowCount() const;

    // Whether the stored rows are other than the snapshot's.
    bool Differs(TConnection& connection) const;
    // Puts the snapshot's rows back, with their ids, in place of the
    // report's stored rows: whole or not at all. Throws EDatabaseError
    // (nothing changed then).
    void Restore(TConnection& connection) const;

private:
    struct TTable {
        QString name;
        QStringList columns;
        std::vector<std::vector<TValue>> rows;
    };
    static TTable Read(TConnection& connection, const QString& table, int64_t qrid);

    int64_t qrid_ = 0;
    std::vector<TTable> tables_;
};

} // namespace pm
