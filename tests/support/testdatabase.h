#pragma once
// The databases of the tests, made one way: a new file from the base schema,
// as the build writes its empty Pellmark.db; and a report opened on a data
// module as the report editor opens it.

#include "components/datetime.h"

#include <QString>

#include <cstdint>

namespace pm {
class TData;
}

namespace pm::test {

// The base schema's text (empty when the file cannot be read).
QString BaseSchema();

// Writes a new database file from the base schema; false with the reason.
bool CreateDatabase(const QString& path, QString& error);

// Adds a report of the organization for the period to QRQuery and opens the
// three schedule queries on it; the report's QRID.
int64_t OpenNewReport(TData& data, const QString& orgId, TDateTime period);

} // namespace pm::test
