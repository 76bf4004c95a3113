#pragma once
// The databases of the tests, made one way: a new file from the base schema,
// as the build writes its empty Pellmark.db; and a report opened on a data
// module as the report editor opens it.
//
// The tests of the database run twice: on SQLite files, and on the private
// PostgreSQL server that ctest starts (scripts/pg-test-server.sh). The
// environment says which: PM_TEST_DATABASE=postgresql, with the server's
// address in PM_TEST_PG_URI or in the file PM_TEST_PG_URI_FILE names. A test
// on the server whose server is not there fails, saying why.

#include "components/datetime.h"

#include <QString>

#include <cstdint>

namespace pm {
class TData;
}

namespace pm::test {

// The base schema's text (empty when the file cannot be read).
QString BaseSchema();

// True when this run's databases are on the PostgreSQL test server.
bool OnServer();

// Writes a new database file from the base schema; false with the reason.
bool CreateDatabase(const QString& path, QString& error);

// The database of a test that runs on both databases: the file at where
// (as CreateDatabase), or on the server, where becomes the address of a new
// empty database of the test's own (a schema of its own on the test server;
// the program's first connection gives it the base schema, as for a database
// made by createdb). False with the reason.
bool CreateTestDatabase(QString& where, QString& error);

// Adds a report of the organization for the period to QRQuery and opens the
// three schedule queries on it; the report's QRID.
int64_t OpenNewReport(TData& data, const QString& orgId, TDateTime period);

} // namespace pm::test
