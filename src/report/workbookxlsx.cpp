// The Office Open XML reader (.xlsx): the workbook part named by the
// package relationships, its shared texts and cell styles (to tell dates
// from numbers), and each worksheet with its merged areas.
#include "report/workbookreader.h"
#include "report/workbookxml.h"
#include "report/workbookzip.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace pm::wb {

namespace {

// "B12" -> row 11, column 1; false for anything else or beyond the largest
// sheet.
bool ParseCellRef(QStringView ref, int& row, int& column)
{
    // Letters are read as a base-26 number with A=1, so "AB" gives 1*26+2 = 28; the bound is
    // checked at each letter, so a long run of letters stops before the value can overflow.
    qsizetype i = 0;
    qint64 col = 0;
    // Only ASCII letters count, and toUpper makes "b12" read like "B12".
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > TSheet::kMaxColumns)
            return false;
        ++i;
    }
    // Both a letter part and a digit part are required, so "12" and "B" both fail.
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit())
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        // The bound is checked at each digit, so a row number of any length is refused as soon as
        // it passes the sheet limit.
        if (r > TSheet::kMaxRows)
            return false;
    }
    // "A0" is refused because rows are numbered from 1.
    if (r < 1)
        return false;
    // Both results are zero-based: "B12" gives row 11, column 1.
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

// Reads "A1:C3", or a single cell "B2" as a one-cell range, and orders the corners so that Left <=
// Right and Top <= Bottom; "C3:A1" yields the same range as "A1:C3".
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
    // TCellRange is built in the order Left, Top, Right, Bottom.
    range = {std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)};
    return true;
}

// The namespace of the r:id attribute that ties a workbook's sheet element to its relationship.
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml".
QString ResolvePart(const QString& base, QStringView target)
{
    // A leading slash makes the target relative to the package root, and zip entry names have no
    // leading slash, so "/xl/styles.xml" becomes "xl/styles.xml".
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1).toString());
    const qsizetype slash = base.lastIndexOf(u'/');
    // An empty base (the package's own relationships) gives no folder; cleanPath folds "../"
    // steps, so "xl/workbook.xml" with "../docProps/app.xml" gives "docProps/app.xml".
    const QString folder = slash >= 0 ? base.left(slash + 1) : QString();
    return QDir::cleanPath(folder + target.toString());
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part gives "_rels/.rels", the
// package relationships, because lastIndexOf returns -1 and both halves are empty.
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
            // External targets are not parts of the archive, so they are left out.
            if (xml.Attr(u"TargetMode") == u"External")
                continue;
            // A repeated Id replaces the earlier entry.
            rels.insert(xml.Attr(u"Id").toString(),
                        {xml.Attr(u"Type").toString(), ResolvePart(part, xml.Attr(u"Target"))});
        }
    }
    // Invalid ends the loop both on damage and on a refused DTD; Failed() tells these apart from a
    // normal end.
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
        // Quoted literal text is skipped whole, so the "d" in "\"days\"" does not count; an
        // unclosed quote ends the scan with whatever was found before it.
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
            // A digit placeholder outside the skipped parts makes this a number format even after
            // date letters: "yyyy-mm-dd" gives true, "0.00" and "d 0" give false, and "General"
            // gives false because it has no date letters.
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
    // These are format ids that a style may use without a numFmt element; only ids in these ranges
    // are taken as dates.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Per cell style index: whether the style shows a date.
bool ReadXlsxStyles(const TZipReader& zip, const QString& path, std::vector<bool>& dateStyle, QString& error)
{
    QByteArray bytes;
    if (!zip.Read(path, bytes, error))
        return false;
    // Custom formats by id. A cell style sees only the numFmt elements read before it, so the
    // custom codes count only when they come before cellXfs in the part.
    QHash<int, bool> customDate;
    TXml xml(bytes);
    // Style-level xf elements also appear outside cellXfs; only those inside cellXfs build the
    // list that a cell's s attribute indexes.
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
                // The list is capped at 65536 entries so that a part with endless xf elements
                // cannot grow it without bound.
                if (dateStyle.size() >= 65536) {
                    error = "the workbook has too many cell styles";
                    return false;
                }
                // A missing or bad numFmtId reads as 0, which is not in the built-in date ranges.
                const int id = xml.Attr(u"numFmtId").toInt();
                const auto custom = customDate.constFind(id);
                // A custom code overrides the built-in meaning of the same id. Entry i belongs to
                // the i-th xf in cellXfs.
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
    // Depth starts at 1 for the element already entered. The loop stops after that element's end,
    // so the caller's reader resumes just past it.
    int depth = 1;
    int inT = 0;
    // Counters are used rather than flags so nesting stays balanced; rPh holds t elements of its
    // own, and skip keeps them out of the text.
    int skip = 0;
    while (depth > 0) {
        const auto t = xml.Next();
        // On damage, the text read so far is returned and the caller sees the error through
        // Failed().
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

// Positions in the vector are the shared-text indexes that type "s" cells carry.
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
        // Every si is appended, even an empty one, so that later indexes stay aligned.
        if (t == TXml::StartElement && xml.name() == u"si")
            strings.push_back(ReadRichText(xml));
    }
    if (xml.Failed()) {
        error = XmlError(xml, path);
        return false;
    }
    return true;
}

// The workbook-wide data each worksheet needs; it is filled before any sheet is read.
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
    // The last position seen, used for rows and cells that have no r attribute; -1 means none yet.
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
                // An r attribute sets the row directly. Without one, the row follows the previous
                // row, so a first row without r becomes row 0.
                if (!r.isEmpty()) {
                    if (!ok || number < 1 || number > TSheet::kMaxRows) {
                        error = QString("the sheet \"%1\" has a bad row number").arg(sheet.Name);
                        return false;
                    }
                    row = int(number - 1);
                } else {
                    ++row;
                }
                // A bare cell after a new row starts at column 0.
                column = -1;
            } else if (n == u"c") {
                const QStringView r = xml.Attr(u"r");
                if (!r.isEmpty()) {
                    if (!ParseCellRef(r, cellRow, cellColumn)) {
                        error = QString("the sheet \"%1\" has a bad cell reference").arg(sheet.Name);
                        return false;
                    }
                } else {
                    // A cell without r goes to the right of the previous cell: in row r="3", two
                    // bare c elements land at (2,0) and (2,1). Before any row, the cell is in row
                    // 0.
                    cellRow = std::max(row, 0);
                    cellColumn = column + 1;
                }
                // A cell with its own r also moves the running position, so bare cells after "D5"
                // continue at E5.
                row = cellRow;
                column = cellColumn;
                cellType = xml.Attr(u"t").toString();
                // A missing or non-numeric s gives style 0.
                cellStyle = xml.Attr(u"s").toInt();
                inCell = true;
                // These are reset for each cell so that a value never carries over from an earlier
                // cell.
                hasValue = false;
                hasInline = false;
                value.clear();
            } else if (inCell && n == u"v") {
                inValue = true;
            } else if (inCell && n == u"is") {
                // ReadRichText consumes the whole is element, its end included.
                inlineText = TCell::MakeText(ReadRichText(xml));
                hasInline = true;
            } else if (inCell && n == u"f") {
                // The formula is skipped; the cell takes the result cached in its v element.
                xml.SkipElement();
            } else if (n == u"mergeCell") {
                TCellRange range;
                // A malformed ref is dropped without failing the sheet, and at most 100000 merges
                // are kept.
                if (ParseRangeRef(xml.Attr(u"ref"), range) && sheet.Merges.size() < 100000)
                    sheet.Merges.push_back(range);
            }
        } else if (t == TXml::Characters) {
            if (inValue) {
                // Character data can arrive in several pieces, so the pieces are appended.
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
                    // Index "3" takes the fourth si. An index out of range fails the whole sheet,
                    // unlike a bad merge.
                    const qint64 index = QStringView(value).trimmed().toLongLong(&okIndex);
                    if (!okIndex || index < 0 || index >= qint64(shared.strings.size())) {
                        error = QString("the sheet \"%1\" refers to a missing shared text").arg(sheet.Name);
                        return false;
                    }
                    cell = TCell::MakeText(shared.strings[size_t(index)]);
                } else if (cellType == u"str" || cellType == u"e" || cellType == u"inlineStr") {
                    cell = TCell::MakeText(value);
                } else if (cellType == u"b") {
                    // "1" or "true" in any case gives true; every other value gives false.
                    cell = TCell::MakeBoolean(QStringView(value).trimmed() == u"1"
                                              || QStringView(value).trimmed().compare(u"true", Qt::CaseInsensitive) == 0);
                } else if (cellType == u"d") {
                    double d = 0;
                    // A bad ISO value leaves ok false, which fails the sheet below.
                    ok = IsoDateTime(value, d);
                    cell = TCell::MakeDate(d);
                } else {
                    const double v = ParseNumber(value, ok);
                    // A number becomes a date only when its style index names a date style; an
                    // index out of range, or a workbook without styles, keeps it a number.
                    const bool isDate = cellStyle >= 0 && size_t(cellStyle) < shared.dateStyle.size()
                                        && shared.dateStyle[size_t(cellStyle)];
                    // date1904 from the workbook chooses the day that serial numbers count from.
                    cell = isDate ? TCell::MakeDate(FromExcelSerial(v, shared.date1904)) : TCell::MakeNumber(v);
                }
                if (!ok) {
                    error = QString("the sheet \"%1\" has a bad value in cell %2")
                                .arg(sheet.Name, CellName(cellRow, cellColumn));
                    return false;
                }
                // Empty cells are not stored. If SetCell refuses a position past the sheet limits,
                // the read fails.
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
    // Merges are applied only after every cell is in place.
    return ApplyMerges(sheet, error);
}

} // namespace

bool ReadXlsxArchive(const TZipReader& zip, TWorkbook& book, QString& error)
{
    // The workbook part named by the package relationships.
    QString workbookPath;
    // If the package relationships are missing, or have no officeDocument entry, the usual path is
    // used.
    if (zip.Has("_rels/.rels")) {
        QHash<QString, std::pair<QString, QString>> rels;
        if (!ReadRels(zip, QString(), rels, error))
            return false;
        // If several relationships have this type, the one the hash yields last is used.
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
                // "1" or "true" switches every sheet to the 1904 serial base.
                shared.date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                // The count is checked before each push, so at most kMaxSheets sheet entries are
                // kept.
                if (refs.size() >= size_t(TWorkbook::kMaxSheets)) {
                    error = "the workbook has too many sheets";
                    return false;
                }
                // The id is matched only in the relationships namespace.
                refs.push_back({xml.Attr(u"name").toString(), xml.Attr(kRelNs, u"id").toString()});
            }
        }
        if (xml.Failed()) {
            error = XmlError(xml, workbookPath);
            return false;
        }
    }
    QHash<QString, std::pair<QString, QString>> rels;
    // The workbook's relationships name its shared texts, styles and sheets; if this part is
    // missing, the whole read fails.
    if (!ReadRels(zip, workbookPath, rels, error))
        return false;
    // Shared texts and styles are read before any sheet, so ReadXlsxSheet sees them complete.
    // Either may be absent; a sheet that then refers to a shared text fails.
    for (const auto& rel : std::as_const(rels)) {
        if (rel.first.endsWith(u"/sharedStrings") && !ReadSharedStrings(zip, rel.second, shared.strings, error))
            return false;
        if (rel.first.endsWith(u"/styles") && !ReadXlsxStyles(zip, rel.second, shared.dateStyle, error))
            return false;
    }
    // The sheet already read from each part: a part that several sheets
    // name is unpacked and read once.
    QHash<QString, size_t> readParts;
    for (const SheetRef& ref : refs) {
        const auto rel = rels.constFind(ref.id);
        // A sheet whose id has no relationship is left out rather than treated as an error.
        if (rel == rels.cend())
            continue;
        // Chart sheets and dialog sheets hold no cells.
        if (!rel->first.endsWith(u"/worksheet"))
            continue;
        const auto seen = readParts.constFind(rel->second);
        if (seen != readParts.cend()) {
            // The copy is made before AddSheet changes the sheet list, and only its name is
            // changed.
            TSheet copy = book.Sheets[*seen];
            copy.Name = ref.name;
            book.AddSheet(ref.name) = std::move(copy);
        } else {
            // The stored index is the one the new sheet is about to get.
            readParts.insert(rel->second, book.Sheets.size());
            TSheet& sheet = book.AddSheet(ref.name);
            if (!ReadXlsxSheet(zip, rel->second, shared, sheet, error))
                return false;
        }
        // The total is checked after every sheet, copies included, so it stays bounded even when
        // many sheets share one part.
        if (book.StoredCells() > TWorkbook::kMaxCells) {
            error = "the workbook is too large to import";
            return false;
        }
    }
    // A workbook that holds no worksheet, only chart or dialog sheets for example, is an error.
    if (book.Sheets.empty()) {
        error = "the workbook has no worksheet";
        return false;
    }
    return true;
}

} // namespace pm::wb
