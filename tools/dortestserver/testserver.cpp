#include "testserver.h"

#include "components/datetime.h"
#include "session/receiverlink.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace pm {

namespace {

const char* const kLoginRefused = kLoginRefusedText;
const char* const kReportReceived = kReportReceivedText;

// The four report streams and the tables they carry.
const std::pair<uint16_t, const char*> kReportStreams[] = {
    {rtReportHeader, "QuarterlyReports"},
    {rtReportCash, "QRCashDetail"},
    {rtReportInventory, "QRInventoryDetail"},
    {rtReportPrizes, "QRPrizeDetail"},
};

// Searches kReportStreams in order; nullptr means the type is not one of the four report streams,
// which callers treat as a stream to reject or ignore.
const char* ReportTable(uint16_t type)
{
    for (const auto& [t, name] : kReportStreams)
        if (t == type)
            return name;
    return nullptr;
}

// Declared here because CheckReportRecordset uses it in its messages, while its definition sits in
// the later anonymous namespace block.
QString KindText(const TAdtgColumn& c);

// What the department reads from each report recordset: these columns with
// these kinds must be there (further columns are welcome), each once.
struct RequiredColumn {
    const char* name;
    TAdtgKind kind;
    // Compared only for Text columns; the other kinds carry 0.
    uint32_t size;
};
struct RequiredTable {
    uint16_t type;
    const char* key;   // the table's own AutoNumber key
    std::vector<RequiredColumn> columns;
};
// Built once, on the first call; it lists the same four types as kReportStreams, so any type that
// ReportTable accepts finds its entry here.
const std::vector<RequiredTable>& RequiredTables()
{
    static const std::vector<RequiredTable> tables{
        {rtReportHeader, "QRID",
         {{"QRID", TAdtgKind::AutoNumber, 0}, {"OrgID", TAdtgKind::Text, 10}, {"Period", TAdtgKind::DateTime, 0},
          {"eFiled", TAdtgKind::YesNo, 0}, {"DateFiled", TAdtgKind::DateTime, 0}, {"FullName", TAdtgKind::Text, 35},
          {"GrossSales", TAdtgKind::Currency, 0}, {"NetProceeds", TAdtgKind::Currency, 0}}},
        {rtReportCash, "DetailID",
         {{"DetailID", TAdtgKind::AutoNumber, 0}, {"QRID", TAdtgKind::Long, 0}, {"SessionDate", TAdtgKind::DateTime, 0},
          {"GrossSales", TAdtgKind::Currency, 0}, {"Deposit", TAdtgKind::Currency, 0}}},
        {rtReportInventory, "InventoryID",
         {{"InventoryID", TAdtgKind::AutoNumber, 0}, {"QRID", TAdtgKind::Long, 0}, {"Serial", TAdtgKind::Text, 12},
          {"SheetCount", TAdtgKind::Long, 0}, {"SheetValue", TAdtgKind::Currency, 0}}},
        {rtReportPrizes, "PrizeID",
         {{"PrizeID", TAdtgKind::AutoNumber, 0}, {"QRID", TAdtgKind::Long, 0}, {"WinnerName", TAdtgKind::Text, 35},
          {"Amount", TAdtgKind::Currency, 0}, {"Withholding", TAdtgKind::Currency, 0}}},
    };
    return tables;
}

// The kinds a report column may have. AnsiText, Integer, Single, Double, Guid and Binary can also
// be named by KindText, but they are refused here.
bool IsAccessKind(TAdtgKind kind)
{
    switch (kind) {
    case TAdtgKind::Text: case TAdtgKind::Memo: case TAdtgKind::Long: case TAdtgKind::AutoNumber:
    case TAdtgKind::Currency: case TAdtgKind::DateTime: case TAdtgKind::YesNo: case TAdtgKind::Decimal:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns an empty string for an acceptable recordset, otherwise the first problem found. The
// checks run in this order: table name, column names and kinds, required columns, row widths,
// keys, then the header or report ownership. header is the header recordset already accepted for
// this report, which detail tables need.
QString CheckReportRecordset(uint16_t type, const TAdtgRecordset& rs, const QString& fileNumber, const TAdtgRecordset* header)
{
    const char* table = ReportTable(type);
    if (!table)
        return QStringLiteral("stream %1 is not a report recordset").arg(type);
    // Table names compare without regard to case, so "quarterlyreports" passes for the header
    // stream.
    if (rs.tableName.compare(QLatin1String(table), Qt::CaseInsensitive) != 0)
        return QStringLiteral("table %1 where %2 was expected").arg(rs.tableName, QLatin1String(table));
    QStringList seen;
    for (const TAdtgColumn& c : rs.columns) {
        // Duplicates are found without regard to case: "QRID" and "qrid" count as the same column.
        if (seen.contains(c.name, Qt::CaseInsensitive))
            return QStringLiteral("column %1 twice").arg(c.name);
        seen << c.name;
        if (!IsAccessKind(c.kind))
            return QStringLiteral("column %1 is of no Access kind").arg(c.name);
        // Any Text column needs a size from 1 to 255, so Text(0) and Text(300) both fail.
        if (c.kind == TAdtgKind::Text && (c.size == 0 || c.size > 255))
            return QStringLiteral("column %1 is Text(%2)").arg(c.name).arg(c.size);
    }
    // This never stays null: ReportTable already accepted the type, and RequiredTables lists the
    // same four types.
    const RequiredTable* required = nullptr;
    for (const RequiredTable& t : RequiredTables())
        if (t.type == type)
            required = &t;
    for (const RequiredColumn& r : required->columns) {
        const int i = rs.ColumnIndex(QLatin1String(r.name));
        if (i < 0)
            return QStringLiteral("column %1 missing").arg(QLatin1String(r.name));
        const TAdtgColumn& c = rs.columns[size_t(i)];
        // The kind must match exactly, and for Text the size must match too: OrgID as Text(12)
        // fails where Text(10) is required.
        if (c.kind != r.kind || (r.kind == TAdtgKind::Text && c.size != r.size))
            return QStringLiteral("column %1 is %2").arg(c.name, KindText(c));
    }
    // Each row must hold one value per column before the key and QRID values are looked up by
    // name.
    for (const TAdtgRow& row : rs.rows)
        if (row.size() != rs.columns.size())
            return QStringLiteral("a row of %1 values for %2 columns").arg(row.size()).arg(rs.columns.size());
    const QString keyName = QLatin1String(required->key);
    QList<int64_t> keys;
    for (size_t r = 0; r < rs.rows.size(); ++r) {
        // A key that is null, that is not an integer, or that repeats an earlier row's key fails:
        // keys 1, 2, 2 fail at row 3.
        const auto* key = std::get_if<int64_t>(&rs.Value(r, keyName));
        if (!key || keys.contains(*key))
            return QStringLiteral("row %1 has no key of its own").arg(r + 1);
        keys << *key;
    }
    if (type == rtReportHeader) {
        // A header carries exactly one row, and its OrgID must equal the logged-in file number
        // without regard to case.
        if (rs.rows.size() != 1)
            return QStringLiteral("%1 report rows where one was expected").arg(rs.rows.size());
        const auto* org = std::get_if<QString>(&rs.Value(0, "OrgID"));
        if (!org || org->compare(fileNumber, Qt::CaseInsensitive) != 0)
            return QStringLiteral("the report is not of organization %1").arg(fileNumber);
        return QString();
    }
    // A detail stream is accepted only after the header has been accepted with its single row.
    if (!header || header->rows.size() != 1)
        return QStringLiteral("%1 before its report").arg(QLatin1String(table));
    // Each detail row's QRID must equal the header's. If the header's QRID is not an integer, any
    // detail row fails, while a detail stream with no rows still passes.
    const auto* qrid = std::get_if<int64_t>(&header->Value(0, "QRID"));
    for (size_t r = 0; r < rs.rows.size(); ++r) {
        const auto* id = std::get_if<int64_t>(&rs.Value(r, "QRID"));
        if (!qrid || !id || *id != *qrid)
            return QStringLiteral("row %1 belongs to another report").arg(r + 1);
    }
    return QString();
}

namespace {

// Pairs a JSON field name with a QString member of TVoucherRecord, so reading and writing walk the
// same table.
struct VoucherText {
    const char* name;
    QString TVoucherRecord::*member;
};
const VoucherText kVoucherTexts[] = {
    {"OrgID", &TVoucherRecord::OrgID}, {"DistributorID", &TVoucherRecord::DistributorID},
    {"PromoterID", &TVoucherRecord::PromoterID}, {"BuyerName", &TVoucherRecord::BuyerName},
    {"BuyerID", &TVoucherRecord::BuyerID}, {"VoucherStatus", &TVoucherRecord::VoucherStatus},
    {"IssuedBy", &TVoucherRecord::IssuedBy}, {"DistName", &TVoucherRecord::DistName},
    {"OrgName", &TVoucherRecord::OrgName}, {"OrgMailingAddr", &TVoucherRecord::OrgMailingAddr},
    {"OrgMailingCity", &TVoucherRecord::OrgMailingCity}, {"OrgMailingState", &TVoucherRecord::OrgMailingState},
    {"OrgMailingZip", &TVoucherRecord::OrgMailingZip}, {"PromoterName", &TVoucherRecord::PromoterName},
    {"ProMailingAddr", &TVoucherRecord::ProMailingAddr}, {"ProMailingCity", &TVoucherRecord::ProMailingCity},
    {"ProMailingState", &TVoucherRecord::ProMailingState}, {"ProMailingZip", &TVoucherRecord::ProMailingZip},
    {"LocationAddr", &TVoucherRecord::LocationAddr}, {"LocationCity", &TVoucherRecord::LocationCity},
    {"LocationState", &TVoucherRecord::LocationState}, {"LocationZip", &TVoucherRecord::LocationZip},
    {"DORNotes", &TVoucherRecord::DORNotes}, {"ShippingNotes", &TVoucherRecord::ShippingNotes},
    {"ClassID", &TVoucherRecord::ClassID}, {"ColorRotation", &TVoucherRecord::ColorRotation},
};

// The same pairing for the 32-bit integer members.
struct VoucherInt {
    const char* name;
    int32_t TVoucherRecord::*member;
};
const VoucherInt kVoucherInts[] = {
    {"DORVoucherID", &TVoucherRecord::DORVoucherID}, {"VoucherNumber", &TVoucherRecord::VoucherNumber},
    {"TotalFaces", &TVoucherRecord::TotalFaces}, {"TotalSheets", &TVoucherRecord::TotalSheets},
    {"District", &TVoucherRecord::District}, {"BookletFaces", &TVoucherRecord::BookletFaces},
    {"LooseFaces", &TVoucherRecord::LooseFaces},
};

// Absent or null gives 0 and succeeds. A number is taken as the TDateTime value itself and must be
// finite. A string must be an ISO date-time, with or without milliseconds, or a plain ISO date,
// which is read as midnight.
bool ReadDate(const QJsonValue& v, TDateTime& out)
{
    if (v.isUndefined() || v.isNull()) {
        out = 0;
        return true;
    }
    if (v.isDouble()) {
        out = v.toDouble();
        return std::isfinite(out);
    }
    const QString text = v.toString();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            return false;
        dt = QDateTime(d, QTime(0, 0));
    }
    out = FromQDateTime(dt);
    return true;
}

// Absent or null gives an empty Currency; a number goes through FromDouble and anything else
// through Parse, and the read fails when the conversion gives nothing.
bool ReadMoney(const QJsonValue& v, Currency& out)
{
    if (v.isUndefined() || v.isNull()) {
        out = Currency();
        return true;
    }
    if (v.isDouble()) {
        const auto c = Currency::FromDouble(v.toDouble());
        if (!c)
            return false;
        out = *c;
        return true;
    }
    const auto c = Currency::Parse(v.toString());
    if (!c)
        return false;
    out = *c;
    return true;
}

// Absent or null reads as 0. Strings and other non-numbers fail, as do fractions and values
// outside int32: 3.5 and 2147483648 fail, while -2147483648 passes.
bool ReadInt(const QJsonValue& v, int32_t& out)
{
    if (v.isUndefined() || v.isNull()) {
        out = 0;
        return true;
    }
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    out = int32_t(d);
    return true;
}

// Format used for DateTime cells in the written report files.
QString DateText(TDateTime date)
{
    return ToQDateTime(date).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Escapes backslash, tab, newline and carriage return, so every cell stays on its tab-separated
// line; a real tab in "a<tab>b" becomes the four characters a, backslash, t, b.
QString Escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// Names a column kind in error messages and in the header line of the report files; Text, AnsiText
// and Binary show their size, and Decimal shows its precision and scale.
QString KindText(const TAdtgColumn& c)
{
    switch (c.kind) {
    case TAdtgKind::Text: return QStringLiteral("Text(%1)").arg(c.size);
    case TAdtgKind::Memo: return QStringLiteral("Memo");
    case TAdtgKind::Long: return QStringLiteral("Long");
    case TAdtgKind::AutoNumber: return QStringLiteral("AutoNumber");
    case TAdtgKind::Currency: return QStringLiteral("Currency");
    case TAdtgKind::DateTime: return QStringLiteral("DateTime");
    case TAdtgKind::YesNo: return QStringLiteral("YesNo");
    case TAdtgKind::Decimal: return QStringLiteral("Decimal(%1,%2)").arg(c.precision).arg(c.scale);
    case TAdtgKind::AnsiText: return QStringLiteral("AnsiText(%1)").arg(c.size);
    case TAdtgKind::Integer: return QStringLiteral("Integer");
    case TAdtgKind::Single: return QStringLiteral("Single");
    case TAdtgKind::Double: return QStringLiteral("Double");
    case TAdtgKind::Guid: return QStringLiteral("Guid");
    case TAdtgKind::Binary: return QStringLiteral("Binary(%1)").arg(c.size);
    }
    // Reached only for a kind value outside the listed enumerators.
    return QStringLiteral("?");
}

} // namespace

// --------------------------------------------------------------- config

bool VoucherFromJson(const QJsonObject& o, TVoucherRecord& voucher, QString& error)
{
    // Filled as a local record and moved into voucher only at the end, so a failure leaves the
    // caller's record untouched.
    TVoucherRecord v;
    // Integers are read first, so DORVoucherID is known for the later error messages.
    for (const VoucherInt& f : kVoucherInts)
        if (!ReadInt(o.value(f.name), v.*f.member)) {
            error = QStringLiteral("voucher: %1 is not a 32-bit integer").arg(f.name);
            return false;
        }
    // Text fields take any JSON value through toString, so a missing field or a number becomes an
    // empty string without an error.
    for (const VoucherText& f : kVoucherTexts)
        v.*f.member = o.value(f.name).toString();
    // A missing VoucherStatus defaults to "N", the status that rtApproveVoucher accepts; a present
    // but non-string value stays empty.
    if (!o.contains("VoucherStatus"))
        v.VoucherStatus = QStringLiteral("N");
    const std::pair<const char*, TDateTime TVoucherRecord::*> dates[] = {
        {"IssueDate", &TVoucherRecord::IssueDate}, {"DueDate", &TVoucherRecord::DueDate},
        {"IssuedOn", &TVoucherRecord::IssuedOn}};
    for (const auto& [name, member] : dates)
        if (!ReadDate(o.value(name), v.*member)) {
            error = QStringLiteral("voucher %1: %2 is not a date").arg(v.DORVoucherID).arg(name);
            return false;
        }
    const std::pair<const char*, Currency TVoucherRecord::*> money[] = {
        {"VoucherTotal", &TVoucherRecord::VoucherTotal}, {"TaxAmount", &TVoucherRecord::TaxAmount},
        {"TaxRate", &TVoucherRecord::TaxRate}};
    for (const auto& [name, member] : money)
        if (!ReadMoney(o.value(name), v.*member)) {
            error = QStringLiteral("voucher %1: %2 is not an amount").arg(v.DORVoucherID).arg(name);
            return false;
        }
    // A details value that is not an array reads as no details, and an item that is not an object
    // gives a detail with zero and empty fields.
    for (const QJsonValue& dv : o.value("details").toArray()) {
        const QJsonObject d = dv.toObject();
        TVoucherDetailRecord det;
        const std::pair<const char*, int32_t TVoucherDetailRecord::*> ints[] = {
            {"DORDetailID", &TVoucherDetailRecord::DORDetailID}, {"UpCount", &TVoucherDetailRecord::UpCount},
            {"OnCount", &TVoucherDetailRecord::OnCount}, {"Series", &TVoucherDetailRecord::Series}};
        for (const auto& [name, member] : ints)
            if (!ReadInt(d.value(name), det.*member)) {
                error = QStringLiteral("voucher %1: detail %2 is not a 32-bit integer").arg(v.DORVoucherID).arg(name);
                return false;
            }
        if (!ReadMoney(d.value("Price"), det.Price)) {
            error = QStringLiteral("voucher %1: detail Price is not an amount").arg(v.DORVoucherID);
            return false;
        }
        det.Color = d.value("Color").toString();
        det.Style = d.value("Style").toString();
        det.Serial = d.value("Serial").toString();
        v.details.push_back(det);
    }
    voucher = std::move(v);
    return true;
}

// Writes the fields VoucherFromJson reads. Dates go out as their numeric TDateTime, which ReadDate
// takes back as a number, and amounts go out as Currency text, which ReadMoney reads with Parse.
QJsonObject VoucherToJson(const TVoucherRecord& v)
{
    QJsonObject o;
    for (const VoucherInt& f : kVoucherInts)
        o.insert(f.name, v.*f.member);
    for (const VoucherText& f : kVoucherTexts)
        o.insert(f.name, v.*f.member);
    o.insert("IssueDate", v.IssueDate);
    o.insert("DueDate", v.DueDate);
    o.insert("IssuedOn", v.IssuedOn);
    o.insert("VoucherTotal", v.VoucherTotal.ToString());
    o.insert("TaxAmount", v.TaxAmount.ToString());
    o.insert("TaxRate", v.TaxRate.ToString());
    QJsonArray details;
    for (const TVoucherDetailRecord& d : v.details) {
        QJsonObject j;
        j.insert("DORDetailID", d.DORDetailID);
        j.insert("UpCount", d.UpCount);
        j.insert("OnCount", d.OnCount);
        j.insert("Price", d.Price.ToString());
        j.insert("Color", d.Color);
        j.insert("Style", d.Style);
        j.insert("Series", d.Series);
        j.insert("Serial", d.Serial);
        details.append(j);
    }
    o.insert("details", details);
    return o;
}

// Fills a local configuration and assigns it only on success, so a failed parse leaves config
// unchanged.
bool TTestServerConfig::Parse(const QByteArray& json, TTestServerConfig& config, QString& error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = QStringLiteral("configuration: %1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    TTestServerConfig c;
    // A missing or non-integer port reads as 0, which QTcpServer answers by choosing a free port
    // that Port() reports.
    const int port = root.value("port").toInt(0);
    if (port < 0 || port > 65535) {
        error = QStringLiteral("configuration: port %1 out of range").arg(port);
        return false;
    }
    c.port = quint16(port);
    // The default is the folder already set in a fresh TTestServerConfig.
    c.outputFolder = root.value("outputFolder").toString(c.outputFolder);
    c.delayMs = std::max(0, root.value("delayMs").toInt(0));
    // The default is -1, and Write treats any negative limit as no limit.
    c.closeAfterBytes = qint64(root.value("closeAfterBytes").toDouble(-1));
    c.closeAfterVouchers = root.value("closeAfterVouchers").toBool(false);
    c.malformedFrame = root.value("malformedFrame").toString();
    // An empty name means no malformed frame; each other name selects one broken frame in
    // SendMalformed.
    static const QStringList kMalformed = {"", "opcode", "length", "streamsize", "textsize", "base64"};
    if (!kMalformed.contains(c.malformedFrame)) {
        error = QStringLiteral("configuration: unknown malformedFrame \"%1\"").arg(c.malformedFrame);
        return false;
    }
    // encrypt and confirmFilings default to true, and the other switches default to off.
    c.encrypt = root.value("encrypt").toBool(true);
    c.dropAfterReport = root.value("dropAfterReport").toBool(false);
    c.confirmFilings = root.value("confirmFilings").toBool(true);
    c.refusePayments = root.value("refusePayments").toString();
    for (const QJsonValue& ov : root.value("organizations").toArray()) {
        const QJsonObject o = ov.toObject();
        TTestOrganization org;
        org.fileNumber = o.value("fileNumber").toString();
        org.password = o.value("password").toString();
        // A file number is required because FindOrganization never matches an empty one.
        if (org.fileNumber.isEmpty()) {
            error = QStringLiteral("configuration: an organization without fileNumber");
            return false;
        }
        org.orgData = o.value("orgData").toObject();
        for (const QJsonValue& n : o.value("notices").toArray())
            org.notices << n.toString();
        for (const QJsonValue& t : o.value("texts").toArray())
            org.texts << t.toString();
        for (const QJsonValue& vv : o.value("vouchers").toArray()) {
            TVoucherRecord v;
            if (!VoucherFromJson(vv.toObject(), v, error)) {
                // The voucher's own message is prefixed with the organization's file number.
                error = QStringLiteral("configuration: organization %1: %2").arg(org.fileNumber, error);
                return false;
            }
            org.vouchers.push_back(std::move(v));
        }
        c.organizations.push_back(std::move(org));
    }
    config = std::move(c);
    return true;
}

bool TTestServerConfig::Load(const QString& path, TTestServerConfig& config, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("configuration: cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    return Parse(f.readAll(), config, error);
}

// --------------------------------------------------------------- recordsets

TAdtgRecordset OrganizationRecordset(const TTestOrganization& org)
{
    // One column of the Organizations table, in the order it is sent.
    struct Col {
        const char* name;
        TAdtgKind kind;
        uint32_t size;
    };
    static const Col kColumns[] = {
        {"FileNumber", TAdtgKind::Text, 10}, {"FullName", TAdtgKind::Text, 35},
        {"MailingAddr", TAdtgKind::Text, 35}, {"MailingCity", TAdtgKind::Text, 20},
        {"MailingState", TAdtgKind::Text, 2}, {"MailingZip", TAdtgKind::Text, 10},
        {"Sun", TAdtgKind::YesNo, 0}, {"Mon", TAdtgKind::YesNo, 0}, {"Tue", TAdtgKind::YesNo, 0},
        {"Wed", TAdtgKind::YesNo, 0}, {"Thr", TAdtgKind::YesNo, 0}, {"Fri", TAdtgKind::YesNo, 0},
        {"Sat", TAdtgKind::YesNo, 0}, {"Email", TAdtgKind::Text, 35}, {"RASPassword", TAdtgKind::Text, 15},
        {"ClassID", TAdtgKind::Text, 2}, {"AllowEFW", TAdtgKind::YesNo, 0},
    };
    // The recordset always has exactly one row: the fields in kColumns order, followed by any
    // orgData keys that remain.
    TAdtgRecordset rs;
    rs.tableName = QStringLiteral("Organizations");
    TAdtgRow row;
    QJsonObject rest = org.orgData;
    // Removes and returns the first orgData entry whose key matches without regard to case, so
    // "fullname" fills FullName and is not sent again as an extra column; returns Undefined when
    // there is none.
    auto take = [&rest](const QString& name) {
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                const QJsonValue v = it.value();
                rest.erase(it);
                return v;
            }
        return QJsonValue(QJsonValue::Undefined);
    };
    // Absent or null gives a null cell. YesNo uses toBool, Long cuts the number to an integer, and
    // every other kind becomes text.
    auto value = [](const QJsonValue& v, TAdtgKind kind) -> TAdtgValue {
        if (v.isUndefined() || v.isNull())
            return std::monostate{};
        switch (kind) {
        case TAdtgKind::YesNo: return v.toBool();
        case TAdtgKind::Long: return int64_t(v.toDouble());
        default: return v.isString() ? v.toString() : v.toVariant().toString();
        }
    };
    for (const Col& c : kColumns) {
        rs.columns.push_back(AdtgColumn(c.name, c.kind, c.size));
        QJsonValue v = take(c.name);
        // The configured file number is used only when orgData has no such key; an explicit null
        // in orgData stays a null cell.
        if (QLatin1String(c.name) == QLatin1String("FileNumber") && v.isUndefined())
            v = org.fileNumber;
        row.push_back(value(v, c.kind));
    }
    // Further fields the local table may not have.
    for (auto it = rest.begin(); it != rest.end(); ++it) {
        const QJsonValue v = it.value();
        // An extra column's kind follows its JSON value: booleans become YesNo, numbers Long (2.7
        // becomes 2), and anything else Memo.
        TAdtgKind kind = TAdtgKind::Memo;
        if (v.isBool())
            kind = TAdtgKind::YesNo;
        else if (v.isDouble())
            kind = TAdtgKind::Long;
        rs.columns.push_back(AdtgColumn(it.key(), kind));
        row.push_back(value(v, kind));
    }
    rs.rows.push_back(std::move(row));
    return rs;
}

// Formats one cell for the report files: null as \N, booleans as true/false, a double under a
// DateTime column as a date, other doubles with 17 significant digits, strings escaped, byte
// arrays as hex, and any other alternative by its ToString.
QString AdtgValueText(const TAdtgValue& value, TAdtgKind kind)
{
    return std::visit(
        [kind](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("\\N");
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return kind == TAdtgKind::DateTime ? DateText(v) : QString::number(v, 'g', 17);
            else if constexpr (std::is_same_v<T, Currency>)
                return v.ToString();
            else if constexpr (std::is_same_v<T, QString>)
                return Escape(v);
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QString::fromLatin1(v.toHex());
            else
                return v.ToString();
        },
        value);
}

// Layout: the table name on its own line, then a tab-separated line of name:kind pairs, then one
// tab-separated line per row; cells beyond the column list are formatted as Memo.
QString RecordsetText(const TAdtgRecordset& rs)
{
    QString out = rs.tableName + QLatin1Char('\n');
    QStringList heads;
    for (const TAdtgColumn& c : rs.columns)
        heads << Escape(c.name) + QLatin1Char(':') + KindText(c);
    out += heads.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const TAdtgRow& row : rs.rows) {
        QStringList cells;
        for (size_t i = 0; i < row.size(); ++i)
            cells << AdtgValueText(row[i], i < rs.columns.size() ? rs.columns[i].kind : TAdtgKind::Memo);
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

// --------------------------------------------------------------- server

class TDorTestServer::Connection : public QObject {
public:
    // The Connection is a child of the server and becomes the parent of its socket and link, so
    // both go when it deletes itself.
    Connection(TDorTestServer* server, QTcpSocket* socket)
        : QObject(server), server_(server), socket_(socket),
          link_(new TReceiverLink(socket, TMessageReceiver::Role::Server, this, server->config_.encrypt)),
          key_(DeriveKey())
    {
        socket->setParent(this);
        connect(link_, &TReceiverLink::messageReceived, this, &Connection::OnMessage);
        connect(link_, &TReceiverLink::streamReceived, this, &Connection::OnStream);
        connect(link_, &TReceiverLink::closeRequested, this, &Connection::OnClose);
        connect(link_, &TReceiverLink::sessionFailed, this,
                [this](const QString& text) { server_->AddLog("session failed: " + text); });
        connect(link_, &TReceiverLink::cipherFailed, this,
                [this](const QString& text) { server_->AddLog("deciphering failed: " + text); });
        // On disconnection the server emits sessionEnded and the Connection schedules its own
        // deletion.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            server_->AddLog("disconnected");
            Q_EMIT server_->sessionEnded();
            deleteLater();
        });
        // Bytes that arrived with the connection itself.
        QTimer::singleShot(0, link_, &TReceiverLink::Pump);
    }

private:
    const TTestServerConfig& Config() const { return server_->config_; }

    // With delayMs set, every frame is written after that delay; the QPointer skips the write if
    // the Connection was deleted in the meantime.
    void Send(const QByteArray& bytes)
    {
        if (Config().delayMs > 0) {
            QPointer<Connection> self(this);
            QTimer::singleShot(Config().delayMs, this, [self, bytes] {
                if (self)
                    self->Write(bytes);
            });
        } else {
            Write(bytes);
        }
    }

    void Write(const QByteArray& bytes)
    {
        // Writes after Close, or once the socket is no longer connected, are dropped.
        if (closing_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 limit = Config().closeAfterBytes;
        // A frame that would reach or pass closeAfterBytes is cut at the limit and the connection
        // closes: with a limit of 100, 90 bytes already sent and a 30-byte frame, only 10 bytes go
        // out.
        if (limit >= 0 && sent_ + bytes.size() >= limit) {
            socket_->write(bytes.left(limit - sent_));
            sent_ = limit;
            server_->AddLog(QStringLiteral("closing after %1 bytes").arg(limit));
            Close();
            return;
        }
        socket_->write(bytes);
        sent_ += bytes.size();
    }

    void Close()
    {
        // closing_ is set first, so later writes, delayed ones included, are dropped.
        closing_ = true;
        socket_->disconnectFromHost();
    }

    void SendMessage(uint16_t type, const QByteArray& payload)
    {
        Send(FrameMessage(type, payload, key_, Config().encrypt));
    }

    void SendText(const QString& text, uint16_t type = rtText)
    {
        server_->AddLog((type == rtNotice ? "notice: " : "text: ") + text);
        SendMessage(type, TextPayload(text));
    }

    void SendStream(uint16_t type, const QByteArray& content)
    {
        Send(FrameStream(type, content, key_, Config().encrypt));
    }

    void EndSession()
    {
        SendMessage(rtEnd, QByteArray());
        // With a delay, the close waits as long as the end message does; closing_ prevents a
        // second disconnect after a cut.
        if (Config().delayMs > 0) {
            QPointer<Connection> self(this);
            QTimer::singleShot(Config().delayMs, this, [self] {
                if (self && !self->closing_)
                    self->Close();
            });
        } else if (!closing_) {
            Close();
        }
    }

    // Sends at most one broken frame, chosen by malformedFrame, right after a successful login.
    void SendMalformed()
    {
        const QString& mode = Config().malformedFrame;
        if (mode.isEmpty())
            return;
        server_->AddLog("malformed frame: " + mode);
        // Four header bytes: the type, then the payload length, each as two little-endian bytes.
        auto header = [](uint16_t type, int length) {
            QByteArray h(4, '\0');
            h[0] = char(type & 0xff);
            h[1] = char(type >> 8);
            h[2] = char(length & 0xff);
            h[3] = char(length >> 8);
            return h;
        };
        // When encryption is on, payloads are sealed like regular messages.
        auto sealed = [this](const QByteArray& plain) {
            return Config().encrypt ? SealMessage(plain, key_) : plain;
        };
        QByteArray frame;
        // opcode: type 50 with a sealed two-byte zero payload; length: a 4001-byte unsealed text
        // frame; streamsize: a voucher stream whose sealed size field is -1; textsize: 100 sealed
        // 'x' bytes as text; base64: a sealed text payload with byte 5 replaced by a space.
        if (mode == "opcode") {
            const QByteArray p = sealed(QByteArray(2, '\0'));
            frame = header(50, int(p.size())) + p;
        } else if (mode == "length") {
            frame = header(rtText, 4001) + QByteArray(4001, 'A');
        } else if (mode == "streamsize") {
            QByteArray size;
            PutInt32(size, 0, -1);
            const QByteArray p = sealed(size);
            frame = header(rtVoucherData, int(p.size())) + p;
        } else if (mode == "textsize") {
            const QByteArray p = sealed(QByteArray(100, 'x'));
            frame = header(rtText, int(p.size())) + p;
        } else if (mode == "base64") {
            QByteArray p = sealed(TextPayload("broken"));
            p[5] = ' ';
            frame = header(rtText, int(p.size())) + p;
        }
        Send(frame);
    }

    void OnMessage(quint16 type, const QByteArray& payload)
    {
        // After a refused login or a dropped report, no message gets an answer.
        if (refused_)
            return;
        if (type == rtLogin) {
            const TLogin login = ParseLoginPayload(payload);
            TTestOrganization* org = server_->FindOrganization(login.fileNumber);
            // The login fails if the file number is unknown, the password differs (compared with
            // case), or the user kind is not ukOrganization; the client then gets the refusal text
            // and the session ends.
            if (!org || org->password != login.password || login.userKind != ukOrganization) {
                server_->AddLog("login refused: " + login.fileNumber);
                refused_ = true;
                SendText(kLoginRefused);
                EndSession();
                return;
            }
            server_->AddLog("login: " + login.fileNumber);
            fileNumber_ = org->fileNumber;
            // Any malformed frame goes out before the texts and the organization data.
            SendMalformed();
            for (const QString& t : org->texts)
                SendText(t);
            QByteArray data;
            QString error;
            if (WriteAdtg(OrganizationRecordset(*org), data, error)) {
                SendStream(rtOrgData, data);
            } else {
                server_->AddLog("organization data not written: " + error);
                SendText("Organization data unavailable.");
            }
            return;
        }
        // fileNumber_ stays empty until a login succeeds, and FindOrganization returns null for an
        // empty number, so every other request first needs a login.
        TTestOrganization* org = server_->FindOrganization(fileNumber_);
        if (!org) {
            SendText("Not logged in.");
            return;
        }
        switch (type) {
        case rtGetVouchers:
            server_->AddLog(QStringLiteral("vouchers: %1").arg(org->vouchers.size()));
            SendStream(rtVoucherData, EncodeVoucherStream(org->vouchers));
            // The close comes right after the voucher stream is queued; with delayMs set, that
            // stream is then dropped because closing_ is already set.
            if (Config().closeAfterVouchers) {
                server_->AddLog(QStringLiteral("closing after the vouchers"));
                Close();
            }
            break;
        case rtApproveVoucher:
        case rtPayVoucher: {
            // The first four bytes of the payload name the voucher; if IDs repeat, the last match
            // wins.
            const int32_t id = GetInt32(payload, 0);
            TVoucherRecord* v = nullptr;
            for (TVoucherRecord& candidate : org->vouchers)
                if (candidate.DORVoucherID == id)
                    v = &candidate;
            const bool approve = type == rtApproveVoucher;
            if (!v) {
                SendText("Unknown voucher number");
            } else if (approve ? v->VoucherStatus.toUpper() != "N" : v->VoucherStatus.toUpper() != "A") {
                SendText("Illegal voucher status");
            } else if (!approve && !Config().refusePayments.isEmpty()) {
                SendText(Config().refusePayments);
            } else if (approve) {
                v->VoucherStatus = QStringLiteral("A");
                SendText(QStringLiteral("Voucher %1 approved.").arg(v->VoucherNumber));
            } else {
                v->VoucherStatus = QStringLiteral("I");
                SendText(QStringLiteral("Payment for voucher %1 accepted.").arg(v->VoucherNumber));
            }
            break;
        }
        default:
            server_->AddLog(QStringLiteral("request %1 ignored").arg(type));
            break;
        }
    }

    void OnStream(quint16 type, const QByteArray& body)
    {
        // Streams that arrive before login or after a refusal are dropped, and non-report types
        // are logged and ignored; the first report stream starts a TReceivedReport.
        if (refused_ || fileNumber_.isEmpty())
            return;
        const char* table = ReportTable(type);
        if (!table) {
            server_->AddLog(QStringLiteral("stream %1 ignored").arg(type));
            return;
        }
        if (!report_) {
            report_ = std::make_unique<TReceivedReport>();
            report_->fileNumber = fileNumber_;
        }
        QString error;
        try {
            // Bodies are raw-deflated ADTG; errors thrown while inflating or reading come as
            // EProtocolError and are recorded like a failed check.
            const QByteArray data = InflateRaw(body);
            TAdtgRecordset rs;
            if (ReadAdtg(data, rs, error)) {
                const auto header = report_->recordsets.find(rtReportHeader);
                // A second stream of a type already accepted fails and leaves the first in place.
                if (report_->recordsets.count(type))
                    error = QStringLiteral("sent twice");
                else
                    error = CheckReportRecordset(type, rs, fileNumber_,
                                                 header == report_->recordsets.end() ? nullptr : &header->second);
                if (error.isEmpty()) {
                    server_->AddLog(QStringLiteral("%1: %2 rows").arg(table).arg(rs.rows.size()));
                    report_->recordsets[type] = std::move(rs);
                    // With dropAfterReport set, the socket is aborted once all four streams are
                    // accepted; the report is kept in reports_ but never written by WriteReport.
                    if (Config().dropAfterReport && report_->recordsets.size() == std::size(kReportStreams)) {
                        // Gone with the whole report received: the client
                        // cannot know whether it arrived.
                        server_->AddLog("dropping the connection after the report");
                        server_->reports_.push_back(std::move(*report_));
                        report_.reset();
                        refused_ = true;   // nothing more is answered
                        socket_->abort();
                    }
                    return;
                }
            }
        } catch (const EProtocolError& e) {
            error = e.Message();
        }
        // A failed stream is only recorded; the client gets no answer until it closes, and then
        // any recorded error makes the report incomplete.
        server_->AddLog(QStringLiteral("%1 not read: %2").arg(table, error));
        report_->errors << QStringLiteral("%1: %2").arg(table, error);
    }

    void OnClose(quint16)
    {
        if (!refused_) {
            if (report_) {
                // Complete means no recorded errors and all four stream types accepted.
                bool complete = report_->errors.isEmpty();
                for (const auto& [type, name] : kReportStreams)
                    complete = complete && report_->recordsets.count(type);
                if (complete) {
                    // The files are written before confirmFilings is checked, so they exist even
                    // when no confirmation is sent.
                    const QString error = server_->WriteReport(*report_);
                    if (!Config().confirmFilings)
                        server_->AddLog("report kept without a confirmation");
                    else if (error.isEmpty())
                        SendText(kReportReceived);
                    else
                        SendText("Quarterly Report could not be stored: " + error);
                } else {
                    SendText("Quarterly Report incomplete; please file again.");
                }
                // Every report received in the session is kept in reports_, whether complete,
                // written or not.
                server_->reports_.push_back(std::move(*report_));
                report_.reset();
            }
            // Notices go after the answer about the report; EndSession then sends the end message.
            if (TTestOrganization* org = server_->FindOrganization(fileNumber_))
                for (const QString& n : org->notices)
                    SendText(n, rtNotice);
        }
        // The session ends here even after a refused login.
        EndSession();
    }

    TDorTestServer* server_;
    QTcpSocket* socket_;
    TReceiverLink* link_;
    TCipherKey key_;
    QString fileNumber_;
    // Set by a refused login or by dropAfterReport; while set, the handlers answer nothing
    // further.
    bool refused_ = false;
    bool closing_ = false;
    // Bytes written so far, counted against closeAfterBytes.
    qint64 sent_ = 0;
    // Null until the first report stream of the session.
    std::unique_ptr<TReceivedReport> report_;
};

TDorTestServer::TDorTestServer(TTestServerConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // Takes every pending connection in one signal.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            AddLog("connection from " + socket->peerAddress().toString());
            // The Connection is parented to the server, so no pointer to it is kept here.
            new Connection(this, socket);
        }
    });
}

TDorTestServer::~TDorTestServer() = default;

bool TDorTestServer::Listen(quint16 port, QString& error)
{
    // Listens on localhost only; port 0 lets the system choose a port, which Port() then reports.
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        error = server_->errorString();
        return false;
    }
    return true;
}

quint16 TDorTestServer::Port() const
{
    return server_->serverPort();
}

void TDorTestServer::AddLog(const QString& line)
{
    log_ << line;
    Q_EMIT logLine(line);
}

TTestOrganization* TDorTestServer::FindOrganization(const QString& fileNumber)
{
    if (fileNumber.isEmpty())
        return nullptr;
    // The match is exact and case-sensitive, and an empty file number never matches.
    for (TTestOrganization& org : config_.organizations)
        if (org.fileNumber == fileNumber)
            return &org;
    return nullptr;
}

QString TDorTestServer::WriteReport(TReceivedReport& report)
{
    // The counter goes up on every call, even when the header's QRID replaces the number.
    QString qrid = QString::number(++reportCount_);
    const auto header = report.recordsets.find(rtReportHeader);
    if (header != report.recordsets.end() && !header->second.rows.empty()) {
        const TAdtgValue& v = header->second.Value(0, "QRID");
        if (const auto* id = std::get_if<int64_t>(&v))
            qrid = QString::number(*id);
    }
    // File numbers come from the network: keep only safe characters in the path.
    QString safe;
    // "AB-12/3" becomes "AB_12_3", so a file number cannot add path separators.
    for (QChar c : report.fileNumber)
        safe += c.isLetterOrNumber() ? c : QChar('_');
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    // A report with header QRID 7 from AB12 goes to outputFolder/AB12/QR7; an existing folder is
    // reused and its files are truncated.
    const QString folder = QDir(config_.outputFolder).filePath(safe + "/QR" + qrid);
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);
    for (const auto& [type, name] : kReportStreams) {
        QFile f(QDir(folder).filePath(QString(name) + ".txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write %1").arg(f.fileName());
        // at() needs all four streams to be present; OnClose calls this only for a complete
        // report.
        f.write(RecordsetText(report.recordsets.at(type)).toUtf8());
    }
    report.folder = folder;
    AddLog("report written to " + folder);
    return QString();
}

} // namespace pm
