#include "report/workbook.h"

#include "components/datetime.h"
#include "components/formatting.h"
#include "components/win1252.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QDataStream>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pm {

namespace {

const TCell kEmptyCell;

// ------------------------------------------------------------------ dates

// Day number of a date (days since 30 December 1899).
bool DayNumber(int year, int month, int day, double& out)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    out = double(QDate(1899, 12, 30).daysTo(d));
    return true;
}

// "hh:mm:ss(.fff)" as a fraction of a day.
bool TimeFraction(QStringView t, double& out)
{
    const auto parts = t.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    const int h = parts[0].toInt(&ok1);
    const int m = parts[1].toInt(&ok2);
    double s = 0;
    if (parts.size() == 3) {
        // Seconds may carry a fraction and a zone ("05.000Z", "05+02:00" is
        // already split above); the zone is ignored.
        QStringView sec = parts[2];
        qsizetype end = 0;
        while (end < sec.size() && (sec[end].isDigit() || sec[end] == u'.'))
            ++end;
        s = sec.left(end).toDouble(&ok3);
    }
    if (!ok1 || !ok2 || !ok3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s >= 61)
        return false;
    out = (h * 3600.0 + m * 60.0 + s) / 86400.0;
    return true;
}

// "2016-07-01", "2016-07-01T13:45:00", "2016-07-01 13:45:00".
bool IsoDateTime(QStringView text, double& out)
{
    text = text.trimmed();
    if (text.size() < 10)
        return false;
    const QDate d = QDate::fromString(text.left(10).toString(), Qt::ISODate);
    double day = 0;
    if (!d.isValid() || !DayNumber(d.year(), d.month(), d.day(), day))
        return false;
    double fraction = 0;
    if (text.size() > 10) {
        if (text[10] != u'T' && text[10] != u' ')
            return false;
        QStringView rest = text.mid(11);
        // A zone after the time ("Z", "+02:00", "-05:00") is dropped.
        qsizetype zone = rest.indexOf(u'Z');
        if (zone < 0) {
            zone = rest.indexOf(u'+');
            const qsizetype minus = rest.indexOf(u'-');
            if (zone < 0 || (minus >= 0 && minus < zone))
                zone = minus;
        }
        if (zone >= 0)
            rest = rest.left(zone);
        if (!TimeFraction(rest, fraction))
            return false;
    }
    out = day >= 0 ? day + fraction : day - fraction;
    return true;
}

// An OpenDocument duration "PT13H45M00S" (or "P1DT2H") as days.
bool IsoDuration(QStringView text, double& out)
{
    static const QRegularExpression re(
        QStringLiteral("^-?P(?:(\\d{1,6})D)?(?:T(?:(\\d{1,9})H)?(?:(\\d{1,9})M)?(?:(\\d{1,9}(?:\\.\\d*)?)S)?)?$"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return false;
    const double days = m.capturedView(1).toDouble();
    const double hours = m.capturedView(2).toDouble();
    const double minutes = m.capturedView(3).toDouble();
    const double seconds = m.capturedView(4).toDouble();
    out = days + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
    if (text.trimmed().startsWith(u'-'))
        out = -out;
    return std::isfinite(out);
}

// An Excel serial (1900 date system) as a day number: Excel counts the
// 29 February 1900 that never was, so serials before March 1900 are one
// day early against ours.
double FromExcelSerial(double serial, bool date1904)
{
    if (date1904)
        return serial + 1462;
    if (serial >= 1 && serial < 60)
        return serial + 1;
    return serial;
}

double ParseNumber(QStringView text, bool& ok)
{
    const double v = text.trimmed().toDouble(&ok);
    if (ok && !std::isfinite(v))
        ok = false;
    return v;
}

// ------------------------------------------------------------------ zip

class TZipReader {
public:
    ~TZipReader()
    {
        if (zip_)
            zip_discard(zip_);
    }

    bool Open(const QByteArray& bytes, QString& error)
    {
        bytes_ = bytes;
        zip_error_t ze;
        zip_error_init(&ze);
        zip_source_t* src = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &ze);
        if (!src) {
            zip_error_fini(&ze);
            error = "the file could not be read";
            return false;
        }
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &ze);
        if (!zip_) {
            zip_source_free(src);
            zip_error_fini(&ze);
            error = "the file is damaged or is not a spreadsheet (its zip archive does not open)";
            return false;
        }
        zip_error_fini(&ze);
        return true;
    }

    bool Has(const char* name) const { return zip_name_locate(zip_, name, 0) >= 0; }

    // The part's bytes, at most kMaxWorkbookPartBytes whatever the archive
    // claims.
    bool Read(const QString& name, QByteArray& out, QString& error) const
    {
        out.clear();
        const QByteArray n = name.toUtf8();
        const zip_int64_t index = zip_name_locate(zip_, n.constData(), 0);
        if (index < 0) {
            error = QString("the part \"%1\" is missing").arg(name);
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
            && st.encryption_method != ZIP_EM_NONE) {
            error = "the workbook is password-protected";
            return false;
        }
        zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!f) {
            error = QString("the part \"%1\" cannot be read (the file is damaged)").arg(name);
            return false;
        }
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
            if (got < 0) {
                zip_fclose(f);
                out.clear();
                error = QString("the part \"%1\" is damaged").arg(name);
                return false;
            }
            if (got == 0)
                break;
            if (out.size() + got > kMaxWorkbookPartBytes) {
                zip_fclose(f);
                out.clear();
                error = QString("the part \"%1\" is too large").arg(name);
                return false;
            }
            out.append(buffer, qsizetype(got));
        }
        zip_fclose(f);
        return true;
    }

private:
    QByteArray bytes_;
    zip_t* zip_ = nullptr;
};

// ------------------------------------------------------------------ XML

// A reader that refuses document type declarations (and with them every
// entity expansion).
class TXml : public QXmlStreamReader {
public:
    explicit TXml(const QByteArray& bytes) : QXmlStreamReader(bytes) {}

    // The next start or end element (skipping text); false at the end or on
    // an error (then Failed()).
    TokenType Next()
    {
        for (;;) {
            const TokenType t = readNext();
            if (t == DTD) {
                raiseError("document type declarations are not accepted");
                return Invalid;
            }
            if (t == StartElement) {
                // Read once per element: attributes() builds a new list at every call.
                attrs_ = attributes();
                return t;
            }
            if (t == EndElement || t == Characters || t == Invalid || t == EndDocument)
                return t;
        }
    }
    bool Failed() const { return hasError(); }

    QStringView Attr(QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName)
                return a.value();
        return {};
    }
    QStringView Attr(QStringView ns, QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName && a.namespaceUri() == ns)
                return a.value();
        return {};
    }
    bool HasAttr(QStringView ns, QStringView localName) const
    {
        for (const QXmlStreamAttribute& a : attrs_)
            if (a.name() == localName && a.namespaceUri() == ns)
                return true;
        return false;
    }

    // Skips the current element with everything in it.
    void SkipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const TokenType t = Next();
            if (t == StartElement)
                ++depth;
            else if (t == EndElement)
                --depth;
            else if (t == Invalid || t == EndDocument)
                return;
        }
    }

private:
    QXmlStreamAttributes attrs_;
};

QString XmlError(const TXml& xml, const QString& part)
{
    return QString("the part \"%1\" is damaged (%2, line %3)").arg(part, xml.errorString()).arg(xml.lineNumber());
}

// "B12" -> row 11, column 1; false for anything else or beyond the largest
// sheet.
bool ParseCellRef(QStringView ref, int& row, int& column)
{
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > TSheet::kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit())
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > TSheet::kMaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

bool ParseRangeRef(QStringView ref, TCellRange& range)
{
    const qsizetype colon = ref.indexOf(u':');
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (colon < 0) {
        if (!ParseCellRef(ref, r1, c1))
            return false;
        r2 = r1;
        c2 = c1;
    } else if (!ParseCellRef(ref.left(colon), r1, c1) || !ParseCellRef(ref.mid(colon + 1), r2, c2)) {
        return false;
    }
    range = {std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
    return true;
}

// Empties the cells a merged area covers (all but its top-left cell). The
// work is bounded: areas are clipped to the used extent, and overlapping
// areas in a hostile file end the reading.
bool ApplyMerges(TSheet& sheet, QString& error)
{
    qint64 work = 0;
    for (const TCellRange& m : sheet.Merges) {
        const int bottom = std::min(m.Bottom, sheet.RowCount() - 1);
        const int right = std::min(m.Right, sheet.ColumnCount() - 1);
        for (int r = m.Top; r <= bottom; ++r) {
            for (int c = m.Left; c <= right; ++c) {
                if (++work > 2 * TSheet::kMaxCells) {
                    error = "the sheet \"" + sheet.Name + "\" has too many merged cells";
                    return false;
                }
                if ((r != m.Top || c != m.Left) && !sheet.Cell(r, c).IsEmpty())
                    sheet.SetCell(r, c, TCell());
            }
        }
    }
    return true;
}

QString TooLarge(const TSheet& sheet)
{
    return "the sheet \"" + sheet.Name + "\" is too large to import";
}

// ------------------------------------------------------------------ .xlsx

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml".
QString ResolvePart(const QString& base, QStringView target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1).toString());
    const qsizetype slash = base.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? base.left(slash + 1) : QString();
    return QDir::cleanPath(folder + target.toString());
}

QString RelsPathOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + "_rels/" + part.mid(slash + 1) + ".rels";
}

// Relationship id -> (type, resolved target).
bool ReadRels(const TZipReader& zip, const QString& part, QHash<QString, std::pair<QString, QString>>& rels,
              QString& error)
{
    const QString path = RelsPathOf(part);
    QByteArray bytes;
    if (!zip.Read(path, bytes, error))
        return false;
    TXml xml(bytes);
    for (;;) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement && xml.name() == u"Relationship") {
            if (xml.Attr(u"TargetMode") == u"External")
                continue;
            rels.insert(xml.Attr(u"Id").toString(),
                        {xml.Attr(u"Type").toString(), ResolvePart(part, xml.Attr(u"Target"))});
        }
    }
    if (xml.Failed()) {
        error = XmlError(xml, path);
        return false;
    }
    return true;
}

// Whether a number format shows a date or a time: the built-in date and
// time formats, or a format code with day, month, year, hour or second
// parts outside quoted text, escapes and brackets.
bool IsDateFormatCode(QStringView code)
{
    bool any = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == u';') {
            break;   // the first section decides
        } else {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                any = true;
            else if (l == u'0' || l == u'#' || l == u'?')
                return false;
        }
    }
    return any;
}

bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Per cell style index: whether the style shows a date.
bool ReadXlsxStyles(const TZipReader& zip, const QString& path, std::vector<bool>& dateStyle, QString& error)
{
    QByteArray bytes;
    if (!zip.Read(path, bytes, error))
        return false;
    QHash<int, bool> customDate;
    TXml xml(bytes);
    bool inCellXfs = false;
    for (;;) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            const QStringView n = xml.name();
            if (n == u"numFmt") {
                bool ok = false;
                const int id = xml.Attr(u"numFmtId").toInt(&ok);
                if (ok)
                    customDate.insert(id, IsDateFormatCode(xml.Attr(u"formatCode")));
            } else if (n == u"cellXfs") {
                inCellXfs = true;
            } else if (n == u"xf" && inCellXfs) {
                if (dateStyle.size() >= 65536) {
                    error = "the workbook has too many cell styles";
                    return false;
                }
                const int id = xml.Attr(u"numFmtId").toInt();
                const auto custom = customDate.constFind(id);
                dateStyle.push_back(custom != customDate.cend() ? *custom : IsBuiltInDateFormat(id));
            }
        } else if (t == TXml::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    if (xml.Failed()) {
        error = XmlError(xml, path);
        return false;
    }
    return true;
}

// The text of an <si> or <is> element: its <t> texts, runs included,
// phonetic readings left out. The reader stands on the start element.
QString ReadRichText(TXml& xml)
{
    QString text;
    int depth = 1;
    int inT = 0;
    int skip = 0;
    while (depth > 0) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            ++depth;
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr")
                ++skip;
            else if (xml.name() == u"t")
                ++inT;
        } else if (t == TXml::EndElement) {
            --depth;
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr")
                --skip;
            else if (xml.name() == u"t")
                --inT;
        } else if (t == TXml::Characters && inT > 0 && skip == 0) {
            text += xml.text();
        }
    }
    return text;
}

bool ReadSharedStrings(const TZipReader& zip, const QString& path, std::vector<QString>& strings, QString& error)
{
    QByteArray bytes;
    if (!zip.Read(path, bytes, error))
        return false;
    TXml xml(bytes);
    for (;;) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement && xml.name() == u"si")
            strings.push_back(ReadRichText(xml));
    }
    if (xml.Failed()) {
        error = XmlError(xml, path);
        return false;
    }
    return true;
}

struct TXlsxShared {
    std::vector<QString> strings;
    std::vector<bool> dateStyle;
    bool date1904 = false;
};

bool ReadXlsxSheet(const TZipReader& zip, const QString& path, const TXlsxShared& shared, TSheet& sheet,
                   QString& error)
{
    QByteArray bytes;
    if (!zip.Read(path, bytes, error))
        return false;
    TXml xml(bytes);
    int row = -1;
    int column = -1;
    // The cell being read.
    bool inCell = false;
    int cellRow = 0, cellColumn = 0, cellStyle = 0;
    QString cellType;
    QString value;
    bool hasValue = false;
    bool inValue = false;
    TCell inlineText;
    bool hasInline = false;
    for (;;) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            const QStringView n = xml.name();
            if (n == u"row") {
                const QStringView r = xml.Attr(u"r");
                bool ok = false;
                const qint64 number = r.toLongLong(&ok);
                if (!r.isEmpty()) {
                    if (!ok || number < 1 || number > TSheet::kMaxRows) {
                        error = QString("the sheet \"%1\" has a bad row number").arg(sheet.Name);
                        return false;
                    }
                    row = int(number - 1);
                } else {
                    ++row;
                }
                column = -1;
            } else if (n == u"c") {
                const QStringView r = xml.Attr(u"r");
                if (!r.isEmpty()) {
                    if (!ParseCellRef(r, cellRow, cellColumn)) {
                        error = QString("the sheet \"%1\" has a bad cell reference").arg(sheet.Name);
                        return false;
                    }
                } else {
                    cellRow = std::max(row, 0);
                    cellColumn = column + 1;
                }
                row = cellRow;
                column = cellColumn;
                cellType = xml.Attr(u"t").toString();
                cellStyle = xml.Attr(u"s").toInt();
                inCell = true;
                hasValue = false;
                hasInline = false;
                value.clear();
            } else if (inCell && n == u"v") {
                inValue = true;
            } else if (inCell && n == u"is") {
                inlineText = TCell::MakeText(ReadRichText(xml));
                hasInline = true;
            } else if (inCell && n == u"f") {
                xml.SkipElement();
            } else if (n == u"mergeCell") {
                TCellRange range;
                if (ParseRangeRef(xml.Attr(u"ref"), range) && sheet.Merges.size() < 100000)
                    sheet.Merges.push_back(range);
            }
        } else if (t == TXml::Characters) {
            if (inValue) {
                value += xml.text();
                hasValue = true;
            }
        } else if (t == TXml::EndElement) {
            const QStringView n = xml.name();
            if (n == u"v") {
                inValue = false;
            } else if (n == u"c" && inCell) {
                inCell = false;
                TCell cell;
                bool ok = true;
                if (hasInline) {
                    cell = inlineText;
                } else if (!hasValue) {
                    // A styled cell without a value.
                } else if (cellType == u"s") {
                    bool okIndex = false;
                    const qint64 index = QStringView(value).trimmed().toLongLong(&okIndex);
                    if (!okIndex || index < 0 || index >= qint64(shared.strings.size())) {
                        error = QString("the sheet \"%1\" refers to a missing shared text").arg(sheet.Name);
                        return false;
                    }
                    cell = TCell::MakeText(shared.strings[size_t(index)]);
                } else if (cellType == u"str" || cellType == u"e" || cellType == u"inlineStr") {
                    cell = TCell::MakeText(value);
                } else if (cellType == u"b") {
                    cell = TCell::MakeBoolean(QStringView(value).trimmed() == u"1"
                                              || QStringView(value).trimmed().compare(u"true", Qt::CaseInsensitive) == 0);
                } else if (cellType == u"d") {
                    double d = 0;
                    ok = IsoDateTime(value, d);
                    cell = TCell::MakeDate(d);
                } else {
                    const double v = ParseNumber(value, ok);
                    const bool isDate = cellStyle >= 0 && size_t(cellStyle) < shared.dateStyle.size()
                                        && shared.dateStyle[size_t(cellStyle)];
                    cell = isDate ? TCell::MakeDate(FromExcelSerial(v, shared.date1904)) : TCell::MakeNumber(v);
                }
                if (!ok) {
                    error = QString("the sheet \"%1\" has a bad value in cell %2")
                                .arg(sheet.Name, CellName(cellRow, cellColumn));
                    return false;
                }
                if (!cell.IsEmpty() && !sheet.SetCell(cellRow, cellColumn, std::move(cell))) {
                    error = TooLarge(sheet);
                    return false;
                }
            }
        }
    }
    if (xml.Failed()) {
        error = XmlError(xml, path);
        return false;
    }
    return ApplyMerges(sheet, error);
}

bool ReadXlsxArchive(const TZipReader& zip, TWorkbook& book, QString& error)
{
    // The workbook part named by the package relationships.
    QString workbookPath;
    if (zip.Has("_rels/.rels")) {
        QHash<QString, std::pair<QString, QString>> rels;
        if (!ReadRels(zip, QString(), rels, error))
            return false;
        for (const auto& rel : std::as_const(rels))
            if (rel.first.endsWith(u"/officeDocument"))
                workbookPath = rel.second;
    }
    if (workbookPath.isEmpty())
        workbookPath = "xl/workbook.xml";
    QByteArray bytes;
    if (!zip.Read(workbookPath, bytes, error))
        return false;

    struct SheetRef {
        QString name;
        QString id;
    };
    std::vector<SheetRef> refs;
    TXlsxShared shared;
    {
        TXml xml(bytes);
        for (;;) {
            const auto t = xml.Next();
            if (t == TXml::Invalid || t == TXml::EndDocument)
                break;
            if (t != TXml::StartElement)
                continue;
            if (xml.name() == u"workbookPr") {
                const QStringView v = xml.Attr(u"date1904");
                shared.date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                if (refs.size() >= size_t(TWorkbook::kMaxSheets)) {
                    error = "the workbook has too many sheets";
                    return false;
                }
                refs.push_back({xml.Attr(u"name").toString(), xml.Attr(kRelNs, u"id").toString()});
            }
        }
        if (xml.Failed()) {
            error = XmlError(xml, workbookPath);
            return false;
        }
    }
    QHash<QString, std::pair<QString, QString>> rels;
    if (!ReadRels(zip, workbookPath, rels, error))
        return false;
    for (const auto& rel : std::as_const(rels)) {
        if (rel.first.endsWith(u"/sharedStrings") && !ReadSharedStrings(zip, rel.second, shared.strings, error))
            return false;
        if (rel.first.endsWith(u"/styles") && !ReadXlsxStyles(zip, rel.second, shared.dateStyle, error))
            return false;
    }
    for (const SheetRef& ref : refs) {
        const auto rel = rels.constFind(ref.id);
        if (rel == rels.cend())
            continue;
        // Chart sheets and dialog sheets hold no cells.
        if (!rel->first.endsWith(u"/worksheet"))
            continue;
        TSheet& sheet = book.AddSheet(ref.name);
        if (!ReadXlsxSheet(zip, rel->second, shared, sheet, error))
            return false;
        if (book.StoredCells() > TWorkbook::kMaxCells) {
            error = "the workbook is too large to import";
            return false;
        }
    }
    if (book.Sheets.empty()) {
        error = "the workbook has no worksheet";
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ .ods

const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

int RepeatCount(const TXml& xml, QStringView name)
{
    const QStringView v = xml.Attr(kTableNs, name);
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 1)
        return 1;
    return int(std::min<qint64>(n, TSheet::kMaxRows + 1));
}

// The paragraphs of a cell as one text (paragraphs joined by line feeds);
// annotations are left out. The reader stands on the cell's start element
// and ends on its end element.
QString ReadOdsCellText(TXml& xml)
{
    QString text;
    int depth = 1;
    int paragraphs = 0;
    while (depth > 0) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            const QStringView n = xml.name();
            const bool textNs = xml.namespaceUri() == kTextNs;
            if (xml.namespaceUri() == kOfficeNs && n == u"annotation") {
                xml.SkipElement();
                continue;
            }
            ++depth;
            if (textNs && (n == u"p" || n == u"h")) {
                if (paragraphs++ > 0)
                    text += u'\n';
            } else if (textNs && n == u"s") {
                const int c = std::clamp(xml.Attr(kTextNs, u"c").toInt(), 1, 1000);
                text += QString(c, u' ');
            } else if (textNs && n == u"tab") {
                text += u'\t';
            } else if (textNs && n == u"line-break") {
                text += u'\n';
            }
        } else if (t == TXml::EndElement) {
            --depth;
        } else if (t == TXml::Characters) {
            text += xml.text();
        }
        if (text.size() > 1000000)
            break;
    }
    return text;
}

bool ReadOdsContent(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    TXml xml(bytes);
    TSheet* sheet = nullptr;
    bool sawSpreadsheet = false;
    int row = 0;
    std::vector<std::pair<int, TCell>> rowCells;
    int rowRepeat = 1;
    int column = 0;
    bool inRow = false;
    for (;;) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            const QStringView n = xml.name();
            const QStringView ns = xml.namespaceUri();
            if (ns == kOfficeNs && n == u"spreadsheet") {
                sawSpreadsheet = true;
            } else if (ns == kTableNs && n == u"table" && sawSpreadsheet) {
                if (book.Sheets.size() >= size_t(TWorkbook::kMaxSheets)) {
                    error = "the workbook has too many sheets";
                    return false;
                }
                sheet = &book.AddSheet(xml.Attr(kTableNs, u"name").toString());
                row = 0;
            } else if (ns == kTableNs && n == u"table-row" && sheet) {
                inRow = true;
                rowRepeat = RepeatCount(xml, u"number-rows-repeated");
                rowCells.clear();
                column = 0;
            } else if (ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell") && sheet && inRow) {
                const int repeat = std::min(RepeatCount(xml, u"number-columns-repeated"), TSheet::kMaxColumns + 1);
                const bool covered = n == u"covered-table-cell";
                const QStringView type = xml.Attr(kOfficeNs, u"value-type");
                TCell cell;
                bool ok = true;
                if (!covered && !type.isEmpty()) {
                    if (type == u"float" || type == u"percentage" || type == u"currency") {
                        cell = TCell::MakeNumber(ParseNumber(xml.Attr(kOfficeNs, u"value"), ok));
                    } else if (type == u"date") {
                        double d = 0;
                        ok = IsoDateTime(xml.Attr(kOfficeNs, u"date-value"), d);
                        cell = TCell::MakeDate(d);
                    } else if (type == u"time") {
                        double d = 0;
                        ok = IsoDuration(xml.Attr(kOfficeNs, u"time-value"), d);
                        cell = TCell::MakeDate(d);
                    } else if (type == u"boolean") {
                        cell = TCell::MakeBoolean(xml.Attr(kOfficeNs, u"boolean-value") == u"true");
                    } else {
                        // A string: the attribute when present, else the paragraphs.
                        cell = TCell::MakeText(QString());
                        if (xml.HasAttr(kOfficeNs, u"string-value"))
                            cell.Text = xml.Attr(kOfficeNs, u"string-value").toString();
                    }
                }
                if (!ok) {
                    error = QString("the sheet \"%1\" has a bad value in cell %2")
                                .arg(sheet->Name, CellName(row, column));
                    return false;
                }
                const int spanColumns = std::max(1, xml.Attr(kTableNs, u"number-columns-spanned").toInt());
                const int spanRows = std::max(1, xml.Attr(kTableNs, u"number-rows-spanned").toInt());
                if (!covered && (spanColumns > 1 || spanRows > 1) && sheet->Merges.size() < 100000)
                    sheet->Merges.push_back({column, row, int(std::min<qint64>(qint64(column) + spanColumns - 1, TSheet::kMaxColumns)),
                                             int(std::min<qint64>(qint64(row) + spanRows - 1, TSheet::kMaxRows))});
                // The cell's paragraphs (read for strings; skipped otherwise).
                if (cell.Type == TCellType::Text && !xml.HasAttr(kOfficeNs, u"string-value"))
                    cell.Text = ReadOdsCellText(xml);
                else
                    xml.SkipElement();
                if (cell.Type == TCellType::Text && cell.Text.isEmpty())
                    cell = TCell();
                if (!cell.IsEmpty()) {
                    if (qint64(column) + repeat > TSheet::kMaxColumns) {
                        error = TooLarge(*sheet);
                        return false;
                    }
                    for (int i = 0; i < repeat; ++i)
                        rowCells.emplace_back(column + i, cell);
                }
                column = int(std::min<qint64>(qint64(column) + repeat, TSheet::kMaxColumns + 1));
            } else if (ns == kOfficeNs && n == u"annotation") {
                xml.SkipElement();
            }
        } else if (t == TXml::EndElement) {
            const QStringView n = xml.name();
            const QStringView ns = xml.namespaceUri();
            if (ns == kTableNs && n == u"table-row" && sheet && inRow) {
                inRow = false;
                if (!rowCells.empty()) {
                    if (qint64(row) + rowRepeat > TSheet::kMaxRows) {
                        error = TooLarge(*sheet);
                        return false;
                    }
                    for (int r = 0; r < rowRepeat; ++r)
                        for (const auto& [c, cell] : rowCells)
                            if (!sheet->SetCell(row + r, c, cell)) {
                                error = TooLarge(*sheet);
                                return false;
                            }
                    if (book.StoredCells() > TWorkbook::kMaxCells) {
                        error = "the workbook is too large to import";
                        return false;
                    }
                }
                row = int(std::min<qint64>(qint64(row) + rowRepeat, TSheet::kMaxRows + 1));
            } else if (ns == kTableNs && n == u"table" && sheet) {
                if (!ApplyMerges(*sheet, error))
                    return false;
                sheet = nullptr;
            }
        }
    }
    if (xml.Failed()) {
        error = XmlError(xml, "content.xml");
        return false;
    }
    if (!sawSpreadsheet) {
        error = "the file is an OpenDocument file but not a spreadsheet";
        return false;
    }
    return true;
}

bool ReadOdsArchive(const TZipReader& zip, TWorkbook& book, QString& error)
{
    // An encrypted document says so in its manifest.
    if (zip.Has("META-INF/manifest.xml")) {
        QByteArray manifest;
        if (!zip.Read("META-INF/manifest.xml", manifest, error))
            return false;
        if (manifest.contains("encryption-data")) {
            error = "the workbook is password-protected";
            return false;
        }
    }
    QByteArray content;
    if (!zip.Read("content.xml", content, error))
        return false;
    return ReadOdsContent(content, book, error);
}

// ------------------------------------------------------------------ .csv

bool ReadCsvText(const QString& text, TWorkbook& book, QString& error)
{
    // The separator: whichever of comma, semicolon or tab occurs most
    // outside quotes on the first lines.
    int commas = 0, semicolons = 0, tabs = 0;
    {
        bool quoted = false;
        int lines = 0;
        for (const QChar c : text) {
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u'\n' && ++lines >= 20)
                break;
            else if (!quoted && c == u',')
                ++commas;
            else if (!quoted && c == u';')
                ++semicolons;
            else if (!quoted && c == u'\t')
                ++tabs;
        }
    }
    QChar sep = u',';
    if (semicolons > commas && semicolons >= tabs)
        sep = u';';
    else if (tabs > commas && tabs > semicolons)
        sep = u'\t';

    TSheet& sheet = book.AddSheet("Sheet1");
    int row = 0, column = 0;
    QString field;
    bool quoted = false;      // inside quotes
    bool wasQuoted = false;   // the field began with a quote
    bool lineHasContent = false;
    auto endField = [&]() -> bool {
        if (!field.isEmpty() || wasQuoted) {
            if (!field.isEmpty() && !sheet.SetCell(row, column, TCell::MakeText(field))) {
                error = TooLarge(sheet);
                return false;
            }
        }
        field.clear();
        wasQuoted = false;
        ++column;
        if (column > TSheet::kMaxColumns) {
            error = TooLarge(sheet);
            return false;
        }
        return true;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
            lineHasContent = true;
        } else if (c == sep) {
            lineHasContent = true;
            if (!endField())
                return false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            if (lineHasContent || !field.isEmpty()) {
                if (!endField())
                    return false;
            }
            ++row;
            column = 0;
            lineHasContent = false;
            if (row >= TSheet::kMaxRows) {
                error = TooLarge(sheet);
                return false;
            }
        } else {
            field += c;   // a quote inside an unquoted field is kept as written
            lineHasContent = true;
        }
    }
    if (quoted) {
        error = "a quoted field is not closed";
        return false;
    }
    if (lineHasContent || !field.isEmpty())
        return endField();
    return true;
}

// ------------------------------------------------------------------ .xls

bool IsOle2(const QByteArray& head)
{
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

// An encrypted Office Open XML workbook is an OLE2 file with this stream.
bool HoldsEncryptedPackage(const QByteArray& bytes)
{
    static const QByteArray name = [] {
        QByteArray b;
        for (char c : QByteArray("EncryptedPackage")) {
            b.append(c);
            b.append('\0');
        }
        return b;
    }();
    return bytes.contains(name);
}

QString FreeXLError(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return "the file is not there";
    case FREEXL_INSUFFICIENT_MEMORY:
        return "the workbook is too large to import";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return "the file holds no Excel workbook";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return "the workbook's texts are in a character set that cannot be read";
    default:
        return QString("the workbook is damaged or is not an Excel 97-2003 workbook (FreeXL error %1)").arg(rc);
    }
}

bool CellFromFreeXL(const FreeXL_CellValue& v, TCell& cell)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        cell = TCell::MakeNumber(v.value.int_value);
        return true;
    case FREEXL_CELL_DOUBLE:
        cell = std::isfinite(v.value.double_value) ? TCell::MakeNumber(v.value.double_value) : TCell();
        return true;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: {
        const QString t = v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        cell = t.isEmpty() ? TCell() : TCell::MakeText(t);
        return true;
    }
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        double d = 0;
        if (!v.value.text_value || !IsoDateTime(QString::fromUtf8(v.value.text_value), d))
            return false;
        cell = TCell::MakeDate(d);
        return true;
    }
    case FREEXL_CELL_TIME: {
        double d = 0;
        if (!v.value.text_value || !TimeFraction(QString::fromUtf8(v.value.text_value), d))
            return false;
        cell = TCell::MakeDate(d);
        return true;
    }
    default:
        cell = TCell();
        return true;
    }
}

} // namespace

// ------------------------------------------------------------------ cells and sheets

QString TCell::DisplayText() const
{
    switch (Type) {
    case TCellType::Empty:
        return QString();
    case TCellType::Text:
        return Text;
    case TCellType::Boolean:
        return Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellType::Number:
        return QString::number(Number, 'g', 15);
    case TCellType::Date: {
        if (!std::isfinite(Number) || std::fabs(Number) > 2958465)
            return QString::number(Number, 'g', 15);
        const double day = std::trunc(Number);
        const bool hasTime = std::fabs(Number - day) > 1e-9;
        if (day == 0 && hasTime)
            return FormatDateTime("hh:nn:ss", Number);
        return FormatDateTime(hasTime ? "mm/dd/yyyy hh:nn:ss" : "mm/dd/yyyy", Number);
    }
    }
    return QString();
}

const TCell& TSheet::Cell(int row, int column) const
{
    if (row < 0 || column < 0 || row >= int(rows_.size()))
        return kEmptyCell;
    const auto& r = rows_[size_t(row)];
    return column < int(r.size()) ? r[size_t(column)] : kEmptyCell;
}

bool TSheet::SetCell(int row, int column, TCell cell)
{
    if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns)
        return false;
    if (cell.IsEmpty()) {
        if (row < int(rows_.size()) && column < int(rows_[size_t(row)].size()))
            rows_[size_t(row)][size_t(column)] = TCell();
        return true;
    }
    if (row >= int(rows_.size())) {
        stored_ += row + 1 - qint64(rows_.size());
        if (stored_ > kMaxCells)
            return false;
        rows_.resize(size_t(row) + 1);
    }
    auto& r = rows_[size_t(row)];
    if (column >= int(r.size())) {
        stored_ += column + 1 - qint64(r.size());
        if (stored_ > kMaxCells)
            return false;
        r.resize(size_t(column) + 1);
    }
    r[size_t(column)] = std::move(cell);
    columns_ = std::max(columns_, column + 1);
    return true;
}

TSheet& TWorkbook::AddSheet(const QString& name)
{
    Sheets.emplace_back();
    Sheets.back().Name = name;
    return Sheets.back();
}

bool TSheet::HasCells() const
{
    for (const auto& row : rows_)
        for (const TCell& cell : row)
            if (!cell.IsEmpty())
                return true;
    return false;
}

bool TWorkbook::IsEmpty() const
{
    for (const TSheet& s : Sheets)
        if (s.HasCells())
            return false;
    return true;
}

qint64 TWorkbook::StoredCells() const
{
    qint64 n = 0;
    for (const TSheet& s : Sheets)
        n += s.StoredCells();
    return n;
}

QString ColumnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString CellName(int row, int column)
{
    return ColumnName(column) + QString::number(row + 1);
}

TWorkbookFormat DetectWorkbookFormat(const QString& path, const QByteArray& head)
{
    if (IsOle2(head))
        return TWorkbookFormat::Xls;
    if (head.startsWith("PK\x03\x04")) {
        return QFileInfo(path).suffix().compare("ods", Qt::CaseInsensitive) == 0 ? TWorkbookFormat::Ods
                                                                                  : TWorkbookFormat::Xlsx;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "csv" || suffix == "txt")
        return TWorkbookFormat::Csv;
    return TWorkbookFormat::Unknown;
}

static bool ReadXlsDirect(const QString& path, TWorkbook& book, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    const void* handle = nullptr;
    const int rc = freexl_open(name.constData(), &handle);
    struct Closer {
        const void*& h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer{handle};
    if (rc != FREEXL_OK) {
        error = FreeXLError(rc);
        return false;
    }
    book.Format = TWorkbookFormat::Xls;
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        error = "the workbook is password-protected";
        return false;
    }
    unsigned int sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
        error = FreeXLError(FREEXL_BIFF_WORKBOOK_NOT_FOUND);
        return false;
    }
    if (sheets > unsigned(TWorkbook::kMaxSheets)) {
        error = "the workbook has too many sheets";
        return false;
    }
    for (unsigned short s = 0; s < sheets; ++s) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(handle, s, &sheetName) != FREEXL_OK)
            sheetName = nullptr;
        TSheet& sheet = book.AddSheet(sheetName ? QString::fromUtf8(sheetName) : QString("Sheet%1").arg(s + 1));
        if (freexl_select_active_worksheet(handle, s) != FREEXL_OK) {
            error = FreeXLError(FREEXL_BIFF_ILLEGAL_SHEET_INDEX);
            return false;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            error = FreeXLError(FREEXL_BIFF_ILLEGAL_SHEET_INDEX);
            return false;
        }
        rows = std::min<unsigned>(rows, TSheet::kMaxRows);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                const int got = freexl_get_cell_value(handle, r, c, &value);
                if (got != FREEXL_OK) {
                    error = FreeXLError(got);
                    return false;
                }
                TCell cell;
                if (!CellFromFreeXL(value, cell)) {
                    error = QString("the sheet \"%1\" has a bad date in cell %2").arg(sheet.Name, CellName(int(r), c));
                    return false;
                }
                if (!cell.IsEmpty() && !sheet.SetCell(int(r), c, std::move(cell))) {
                    error = TooLarge(sheet);
                    return false;
                }
            }
        }
        if (book.StoredCells() > TWorkbook::kMaxCells) {
            error = "the workbook is too large to import";
            return false;
        }
    }
    return true;
}

// FreeXL trusts some lengths of a damaged file (a string record can make it
// read past a buffer of its own), so it runs in a child process: what the
// child read comes back through a pipe, and a child that dies or hangs
// makes the file unreadable instead of taking the program with it.
bool ReadXlsFile(const QString& path, TWorkbook& book, QString& error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error = "the workbook could not be read (no pipe)";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        error = "the workbook could not be read (no process)";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        TWorkbook child;
        QString childError;
        QByteArray out;
        {
            QDataStream s(&out, QIODevice::WriteOnly);
            const bool ok = ReadXlsDirect(path, child, childError);
            s << ok << childError << qint32(child.Sheets.size());
            for (const TSheet& sheet : child.Sheets) {
                s << sheet.Name << qint32(sheet.RowCount()) << qint32(sheet.ColumnCount());
                for (int r = 0; r < sheet.RowCount(); ++r)
                    for (int c = 0; c < sheet.ColumnCount(); ++c) {
                        const TCell& cell = sheet.Cell(r, c);
                        if (!cell.IsEmpty())
                            s << qint32(r) << qint32(c) << qint32(cell.Type) << cell.Number << cell.Text;
                    }
                s << qint32(-1);
            }
        }
        const char* p = out.constData();
        qsizetype left = out.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, size_t(left));
            if (n <= 0)
                _exit(2);
            p += n;
            left -= n;
        }
        _exit(0);
    }
    close(fds[1]);
    QByteArray in;
    bool timedOut = false;
    for (;;) {
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, 60000);
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buffer, n);
        if (in.size() > 2 * kMaxWorkbookPartBytes) {
            timedOut = true;
            break;
        }
    }
    close(fds[0]);
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the workbook is damaged (reading it failed)";
        return false;
    }
    QDataStream s(in);
    bool ok = false;
    qint32 sheets = 0;
    s >> ok >> error >> sheets;
    if (s.status() != QDataStream::Ok || (!ok && error.isEmpty()) || sheets < 0 || sheets > TWorkbook::kMaxSheets) {
        error = "the workbook is damaged (reading it failed)";
        return false;
    }
    if (!ok)
        return false;
    book.Format = TWorkbookFormat::Xls;
    for (qint32 i = 0; i < sheets; ++i) {
        QString name;
        qint32 rows = 0, columns = 0;
        s >> name >> rows >> columns;
        TSheet& sheet = book.AddSheet(name);
        for (;;) {
            qint32 r = -1, c = 0, type = 0;
            s >> r;
            if (r < 0 || s.status() != QDataStream::Ok)
                break;
            TCell cell;
            s >> c >> type >> cell.Number >> cell.Text;
            if (type < int(TCellType::Number) || type > int(TCellType::Date)) {
                error = "the workbook is damaged (reading it failed)";
                return false;
            }
            cell.Type = TCellType(type);
            if (!sheet.SetCell(r, c, std::move(cell))) {
                error = TooLarge(sheet);
                return false;
            }
        }
        if (s.status() != QDataStream::Ok) {
            error = "the workbook is damaged (reading it failed)";
            return false;
        }
    }
    return true;
}

namespace {

// A zipped workbook: Office Open XML or OpenDocument by what the archive
// holds; `preferred` decides an archive that holds the parts of both.
bool ReadZippedWorkbook(const QByteArray& bytes, TWorkbookFormat preferred, TWorkbook& book,
                        QString& error)
{
    TZipReader zip;
    if (!zip.Open(bytes, error))
        return false;
    const bool xlsx = zip.Has("xl/workbook.xml") || zip.Has("_rels/.rels");
    const bool ods = zip.Has("content.xml");
    if (!xlsx && !ods) {
        error = "the file is a zip archive but not a spreadsheet";
        return false;
    }
    if (ods && (!xlsx || preferred == TWorkbookFormat::Ods)) {
        book.Format = TWorkbookFormat::Ods;
        return ReadOdsArchive(zip, book, error);
    }
    book.Format = TWorkbookFormat::Xlsx;
    return ReadXlsxArchive(zip, book, error);
}

} // namespace

bool ReadXlsxBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    return ReadZippedWorkbook(bytes, TWorkbookFormat::Xlsx, book, error);
}

bool ReadOdsBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    return ReadZippedWorkbook(bytes, TWorkbookFormat::Ods, book, error);
}

bool ReadCsvBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    if (bytes.size() > kMaxCsvBytes) {
        error = "the file is too large to import";
        return false;
    }
    if (bytes.contains('\0')) {
        error = "the file is not a text file";
        return false;
    }
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = FromWin1252(data);
    book.Format = TWorkbookFormat::Csv;
    return ReadCsvText(text, book, error);
}

bool ReadWorkbook(const QString& path, TWorkbook& book, QString& error)
{
    book = TWorkbook();
    book.FileName = path;
    auto fail = [&](const QString& reason) {
        const QString fileName = book.FileName;
        book = TWorkbook();
        book.FileName = fileName;
        error = QString("Unable to read the workbook \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return fail(QFileInfo::exists(path) ? "it is not a file" : "the file is not there");
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxWorkbookPartBytes)
        return fail("the file is too large to import");
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return fail("the file is empty");
    const TWorkbookFormat format = DetectWorkbookFormat(path, bytes.left(8));
    book.Format = format;
    QString reason;
    bool ok = false;
    switch (format) {
    case TWorkbookFormat::Xls:
        if (HoldsEncryptedPackage(bytes))
            return fail("the workbook is password-protected");
        ok = ReadXlsFile(path, book, reason);
        break;
    case TWorkbookFormat::Xlsx:
    case TWorkbookFormat::Ods: {
        // The archive's content decides between the two.
        ok = ReadXlsxBytes(bytes, book, reason);
        break;
    }
    case TWorkbookFormat::Csv:
        ok = ReadCsvBytes(bytes, book, reason);
        break;
    case TWorkbookFormat::Unknown:
        return fail("the file is not a spreadsheet (.xls, .xlsx, .ods or .csv)");
    }
    if (!ok)
        return fail(reason);
    if (book.Sheets.empty() || book.IsEmpty())
        return fail("the workbook holds no cells");
    return true;
}

} // namespace pm
