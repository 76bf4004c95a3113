/*
 * Builds the recordsets sent when a quarterly report is filed. ReportStreams fixes the four tables
 * and their message types in sending order, and ReportQueryText makes the SELECT for one report.
 * QueryRecordset runs that SELECT and turns each non-calculated field into a column and each row's
 * field values into ADTG values. ColumnOf and ValueOf are kept in step by field kind, so every
 * value has the kind of its column.
 */
#include "session/reportrecordsets.h"

#include "data/dataset.h"
#include "session/protocol.h"

namespace pm {

const std::array<TReportStream, 4>& ReportStreams()
{
    // A function-local static, built on the first call and shared by every caller; its order is
    // the order SendReport sends the tables in.
    static const std::array<TReportStream, 4> streams{{
        {rtReportHeader, "QuarterlyReports"},
        {rtReportCash, "QRCashDetail"},
        {rtReportInventory, "QRInventoryDetail"},
        {rtReportPrizes, "QRPrizeDetail"},
    }};
    return streams;
}

QString ReportQueryText(const char* table, const QString& reportId)
{
    // The id is appended as text: reportId "42" with QRCashDetail gives "SELECT * FROM
    // QRCashDetail WHERE QRID = 42".
    return QStringLiteral("SELECT * FROM %1 WHERE QRID = ").arg(QLatin1String(table)) + reportId;
}

namespace {

// Decimal keeps the field's own precision and scale, and Text its size; Memo and Variant fall
// through to a Memo column.
TAdtgColumn ColumnOf(const TField& field)
{
    const QString& name = field.FieldName();
    switch (field.Kind()) {
    case TFieldKind::AutoInc: return AdtgColumn(name, TAdtgKind::AutoNumber);
    case TFieldKind::Integer: return AdtgColumn(name, TAdtgKind::Long);
    case TFieldKind::Float: return AdtgColumn(name, TAdtgKind::Double);
    case TFieldKind::Currency: return AdtgColumn(name, TAdtgKind::Currency);
    case TFieldKind::Decimal: return AdtgDecimalColumn(name, uint32_t(field.Precision()), field.Scale());
    case TFieldKind::DateTime: return AdtgColumn(name, TAdtgKind::DateTime);
    case TFieldKind::Boolean: return AdtgColumn(name, TAdtgKind::YesNo);
    case TFieldKind::Text: return AdtgColumn(name, TAdtgKind::Text, uint32_t(field.Size()));
    case TFieldKind::Memo:
    case TFieldKind::Variant: break;
    }
    return AdtgColumn(name, TAdtgKind::Memo);
}

TAdtgValue ValueOf(const TField& field)
{
    // A null of any kind is sent as empty before its kind is looked at.
    if (field.IsNull())
        return std::monostate{};
    switch (field.Kind()) {
    case TFieldKind::AutoInc:
    case TFieldKind::Integer: return int64_t(field.AsInteger());
    case TFieldKind::Float:
    case TFieldKind::DateTime: return field.AsFloat();
    case TFieldKind::Currency: return field.AsCurrency();
    case TFieldKind::Decimal:
        // Stored as a count of 1/10000 like money; sent with its own scale.
        return TAdtgDecimal::FromUnits(field.AsCurrency().Units(), 4);
    case TFieldKind::Boolean: return field.AsBoolean();
    case TFieldKind::Text:
    case TFieldKind::Memo:
    case TFieldKind::Variant: break;
    }
    // Text, Memo and Variant values are sent in their string form.
    return field.AsString();
}

} // namespace

TAdtgRecordset QueryRecordset(TConnection& connection, const QString& table, const QString& sql)
{
    TDataSet query(connection, QStringLiteral("SendQuery"));
    query.SetSQL(sql);
    query.Open();
    TAdtgRecordset rs;
    rs.tableName = table;
    std::vector<const TField*> fields;
    for (const TField* field : query.Fields()) {
        // Calculated fields are skipped, and fields keeps only the ones kept, so each row's values
        // line up index for index with rs.columns.
        if (field->Calculated())
            continue;
        fields.push_back(field);
        rs.columns.push_back(ColumnOf(*field));
    }
    // RecordCount only sizes the vector; the loop reads until Eof.
    rs.rows.reserve(size_t(query.RecordCount()));
    for (query.First(); !query.Eof(); query.Next()) {
        TAdtgRow row;
        row.reserve(fields.size());
        for (const TField* field : fields)
            row.push_back(ValueOf(*field));
        rs.rows.push_back(std::move(row));
    }
    query.Close();
    return rs;
}

} // namespace pm
