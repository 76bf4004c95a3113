/*
 * Builds the databases the tests run on, choosing by environment between a new SQLite file written
 * from the base schema and a new PostgreSQL schema on the test server. CreateTestDatabase is the
 * entry point. OnServer picks the branch. The file branch goes through BaseSchema and
 * CreateDatabaseFile. The server branch goes through ServerAddress and NewServerDatabase, and its
 * result is a connection address rather than a path. OpenNewReport works on an already built
 * TData: it appends a report row, then reopens the three schedule queries on that row's QRID.
 */
#include "support/testdatabase.h"

#include "data/datamodule.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <libpq-fe.h>

namespace pm::test {

QString BaseSchema()
{
    QFile f(QStringLiteral(PM_SCHEMA_FILE));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool OnServer()
{
    // The comparison ignores case, so POSTGRESQL also selects the server; any other value, or
    // none, means SQLite files.
    return qEnvironmentVariable("PM_TEST_DATABASE").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0;
}

namespace {

QString ServerAddress(QString& error)
{
    // The variable wins over the file. The file is read only when the variable is empty or blank,
    // and its text is trimmed as well, so a trailing newline stays out of the address.
    QString uri = qEnvironmentVariable("PM_TEST_PG_URI").trimmed();
    if (uri.isEmpty()) {
        const QString file = qEnvironmentVariable("PM_TEST_PG_URI_FILE");
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("the PostgreSQL test server is not running: ") +
                    (file.isEmpty() ? QStringLiteral("neither PM_TEST_PG_URI nor PM_TEST_PG_URI_FILE is set")
                                    : QStringLiteral("its address file %1 is missing (did the ctest fixture "
                                                     "pg_server_start fail?)").arg(file));
            return QString();
        }
        uri = QString::fromUtf8(f.readAll()).trimmed();
    }
    return uri;
}

// A schema of the test's own on the server, and the address that makes it
// the one a connection works in.
QString NewServerDatabase(QString& error)
{
    const QString uri = ServerAddress(error);
    if (uri.isEmpty()) return QString();
    PGconn* conn = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QStringLiteral("the PostgreSQL test server at %1 cannot be reached: %2")
                    .arg(uri, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        PQfinish(conn);
        return QString();
    }
    static int serial = 0;
    // The process id, a counter per process and the clock's last eight digits keep the schema
    // names of parallel processes and repeated calls apart: pid 4242 on its third call gives
    // t4242_3_ followed by the digits.
    const QString schema = QStringLiteral("t%1_%2_%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++serial)
                               .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
    PGresult* r = PQexec(conn, ("CREATE SCHEMA " + schema).toUtf8().constData());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!made) error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    PQclear(r);
    PQfinish(conn);
    if (!made) return QString();
    // The options parameter sets search_path on every connection made with this address, so
    // unqualified tables land in the new schema. %3D is an encoded '=', and '&' is used when the
    // address already has a query.
    return uri + (uri.contains('?') ? "&" : "?") + "options=-csearch_path%3D" + schema;
}

} // namespace

bool CreateDatabase(const QString& path, QString& error)
{
    const QString schema = BaseSchema();
    if (schema.isEmpty()) {
        error = QStringLiteral("the base schema " PM_SCHEMA_FILE " cannot be read");
        return false;
    }
    return CreateDatabaseFile(path, schema, error);
}

bool CreateTestDatabase(QString& where, QString& error)
{
    if (!OnServer()) return CreateDatabase(where, error);
    const QString address = NewServerDatabase(error);
    if (address.isEmpty()) return false;
    where = address;
    return true;
}

int64_t OpenNewReport(TData& d, const QString& orgId, TDateTime period)
{
    d.QRQuery.ParamByName("OrgIDParam").SetAsString(orgId);
    // Requery when the query is already open, so a second report in one test reloads with the new
    // OrgIDParam.
    if (d.QRQuery.Active()) d.QRQuery.Requery(); else d.QRQuery.Open();
    d.QRQuery.Append();
    d.QRQuery.FieldByName("OrgID").SetAsString(orgId);
    d.QRQuery.FieldByName("Period").SetAsDateTime(period);
    d.QRQuery.Post();
    // QRID is read after Post, so it is the value stored for the new row.
    const int64_t qrid = d.QRQuery.FieldByName("QRID").AsInteger();
    for (TDataSet* q : {&d.CashQuery, &d.InvQuery, &d.PrizeQuery}) {
        q->ParamByName("QReport").SetAsString(QString::number(qrid));
        if (q->Active()) q->Requery(); else q->Open();
    }
    return qrid;
}

} // namespace pm::test
