#pragma once
// Moving a whole database to another: every table of the program's records
// copied row by row through the dataset layer (so between any two databases
// the connection opens, a file or a server), keys kept, in one transaction
// on the target, verified before it is committed: the same number of rows
// and the same checksum of their values, table by table.

#include "data/dataset.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pm {

// The tables copied, parents before the rows that refer to them. The marks of
// open reports and the filing locks belong to the desks of the moment and
// are not copied.
const QStringList& CopiedTables();

struct TTableCheck {
    QString table;
    int64_t rows = 0;
    QByteArray checksum;   // SHA-256 over the rows' values, whatever their order
};

// The counts and checksums of the copied tables of a database (the tables it
// has), over the columns given per table, or all its columns.
std::vector<TTableCheck> CheckTables(TConnection& db, const std::function<QStringList(const QString&)>& columns = {});

struct TCopyOptions {
    // A target that holds rows is refused unless its rows are to be replaced.
    bool replace = false;
    // Told every so many rows of a large table: the table, rows copied, its rows.
    std::function<void(const QString& table, int64_t done, int64_t total)> progress;
    int64_t progressEvery = 1000;
};

// Copies from into to and verifies the copy; the checks of the tables copied.
// Throws EDatabaseError when the target holds rows (and replace is off), lacks
// a table or a column, refuses a row, or the verification finds a difference;
// the target is then left as it was.
std::vector<TTableCheck> CopyDatabase(TConnection& from, TConnection& to, const TCopyOptions& options = {});

} // namespace pm
