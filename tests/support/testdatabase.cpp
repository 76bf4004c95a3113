#include "support/testdatabase.h"

#include "data/datamodule.h"
#include "data/dataset.h"

#include <QFile>

namespace pm::test {

QString BaseSchema()
{
    QFile f(QStringLiteral(PM_SCHEMA_FILE));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool CreateDatabase(const QString& path, QString& error)
{
    const QString schema = BaseSchema();
    if (schema.isEmpty()) {
        error = QStringLiteral("the base schema " PM_SCHEMA_FILE " cannot be read");
        return false;
    }
    return CreateDatabaseFile(path, schema, error);
}

int64_t OpenNewReport(TData& d, const QString& orgId, TDateTime period)
{
    d.QRQuery.ParamByName("OrgIDParam").SetAsString(orgId);
    if (d.QRQuery.Active()) d.QRQuery.Requery(); else d.QRQuery.Open();
    d.QRQuery.Append();
    d.QRQuery.FieldByName("OrgID").SetAsString(orgId);
    d.QRQuery.FieldByName("Period").SetAsDateTime(period);
    d.QRQuery.Post();
    const int64_t qrid = d.QRQuery.FieldByName("QRID").AsInteger();
    for (TDataSet* q : {&d.CashQuery, &d.InvQuery, &d.PrizeQuery}) {
        q->ParamByName("QReport").SetAsString(QString::number(qrid));
        if (q->Active()) q->Requery(); else q->Open();
    }
    return qrid;
}

} // namespace pm::test
