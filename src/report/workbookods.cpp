// The OpenDocument spreadsheet reader (.ods): content.xml's tables, rows
// and cells with their repeats and spans; an encrypted document is refused
// by its manifest.
#include "report/workbookreader.h"
#include "report/workbookxml.h"
#include "report/workbookzip.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pm::wb {

namespace {

const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// The value of a table repeat attribute is 1 when it is absent, not a number, or below 1. Larger
// values are clamped to kMaxRows + 1, so they fit an int yet still exceed every row or column
// limit checked later.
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
    // Depth counts open elements starting from the cell's own start element; reading ends when the
    // matching end element brings depth back to 0.
    int depth = 1;
    int paragraphs = 0;
    while (depth > 0) {
        const auto t = xml.Next();
        if (t == TXml::Invalid || t == TXml::EndDocument)
            break;
        if (t == TXml::StartElement) {
            const QStringView n = xml.name();
            const bool textNs = xml.namespaceUri() == kTextNs;
            // An annotation is skipped whole and does not count toward depth, so its text never
            // reaches the cell.
            if (xml.namespaceUri() == kOfficeNs && n == u"annotation") {
                xml.SkipElement();
                continue;
            }
            ++depth;
            // The first paragraph adds nothing; each later p or h begins with a line feed, so
            // paragraphs "a" and "b" give "a\nb".
            if (textNs && (n == u"p" || n == u"h")) {
                if (paragraphs++ > 0)
                    text += u'\n';
            } else if (textNs && n == u"s") {
                // text:s stands for a run of spaces. c is clamped to 1..1000, so a missing or zero
                // count gives one space and c="5000" gives 1000.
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
        // Reading stops once the text passes a million characters.
        if (text.size() > 1000000)
            break;
    }
    return text;
}

bool ReadOdsContent(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    TXml xml(bytes);
    // sheet is non-null only between a table's start and end, so rows and cells outside a table
    // are ignored.
    TSheet* sheet = nullptr;
    bool sawSpreadsheet = false;
    int row = 0;
    // The cells of the current row, as column and value. They are held until the row ends, because
    // the row's repeat count applies to all of them.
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
                // The sheet cap is checked before each sheet is added.
                if (book.Sheets.size() >= size_t(TWorkbook::kMaxSheets)) {
                    error = "the workbook has too many sheets";
                    return false;
                }
                sheet = &book.AddSheet(xml.Attr(kTableNs, u"name").toString());
                row = 0;
            } else if (ns == kTableNs && n == u"table-row" && sheet) {
                inRow = true;
                // A row's repeat comes from its start element; its cells are stored rowRepeat
                // times when its end element arrives.
                rowRepeat = RepeatCount(xml, u"number-rows-repeated");
                rowCells.clear();
                column = 0;
            } else if (ns == kTableNs && (n == u"table-cell" || n == u"covered-table-cell") && sheet && inRow) {
                // Each cell's repeat is capped again at kMaxColumns + 1, one past the widest row.
                const int repeat = std::min(RepeatCount(xml, u"number-columns-repeated"), TSheet::kMaxColumns + 1);
                // A covered cell lies under a merge: its value is never read, so it stays empty,
                // but it still takes its columns.
                const bool covered = n == u"covered-table-cell";
                const QStringView type = xml.Attr(kOfficeNs, u"value-type");
                TCell cell;
                bool ok = true;
                // With no value-type the cell stays empty. Numbers, percentages and currencies
                // read office:value. Dates read office:date-value as an ISO date-time, and times
                // read office:time-value as a duration in days. Any other type is a string.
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
                // A value that does not parse fails the file and names the cell, for example "cell
                // B3" for row 2, column 1.
                if (!ok) {
                    error = QString("the sheet \"%1\" has a bad value in cell %2")
                                .arg(sheet->Name, CellName(row, column));
                    return false;
                }
                // A span that is below 1 or missing counts as 1. A merge is recorded only for a
                // non-covered cell that spans more than one cell, up to 100000 per sheet, with its
                // right and bottom edges clipped to the sheet limits. The area is applied when the
                // table ends.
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
                // A string with no text is stored as nothing.
                if (cell.Type == TCellType::Text && cell.Text.isEmpty())
                    cell = TCell();
                if (!cell.IsEmpty()) {
                    // Only a non-empty cell checks its repeat against the width. Empty repeats,
                    // common for trailing blank columns, just advance the column.
                    if (qint64(column) + repeat > TSheet::kMaxColumns) {
                        error = TooLarge(*sheet);
                        return false;
                    }
                    for (int i = 0; i < repeat; ++i)
                        rowCells.emplace_back(column + i, cell);
                }
                // The column is clamped to kMaxColumns + 1, so a later non-empty cell in the same
                // row fails the width check.
                column = int(std::min<qint64>(qint64(column) + repeat, TSheet::kMaxColumns + 1));
            } else if (ns == kOfficeNs && n == u"annotation") {
                xml.SkipElement();
            }
        } else if (t == TXml::EndElement) {
            const QStringView n = xml.name();
            const QStringView ns = xml.namespaceUri();
            // When the row ends, the buffered cells are written to each repeated row. A row with
            // no cells only advances the row, so a blank row repeated a million times costs
            // nothing.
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
                    // The workbook-wide cap is checked after each row that holds cells.
                    if (book.StoredCells() > TWorkbook::kMaxCells) {
                        error = "the workbook is too large to import";
                        return false;
                    }
                }
                // The row is clamped to kMaxRows + 1, so a non-empty row after a huge blank repeat
                // fails the check when it ends.
                row = int(std::min<qint64>(qint64(row) + rowRepeat, TSheet::kMaxRows + 1));
            } else if (ns == kTableNs && n == u"table" && sheet) {
                // Merged areas are applied once all of the table's cells are stored.
                if (!ApplyMerges(*sheet, error))
                    return false;
                sheet = nullptr;
            }
        }
    }
    // A parse failure is reported even when some sheets were already read.
    if (xml.Failed()) {
        error = XmlError(xml, "content.xml");
        return false;
    }
    // A well-formed content.xml without office:spreadsheet belongs to some other OpenDocument
    // kind.
    if (!sawSpreadsheet) {
        error = "the file is an OpenDocument file but not a spreadsheet";
        return false;
    }
    return true;
}

} // namespace

bool ReadOdsArchive(const TZipReader& zip, TWorkbook& book, QString& error)
{
    // An encrypted document says so in its manifest.
    if (zip.Has("META-INF/manifest.xml")) {
        QByteArray manifest;
        if (!zip.Read("META-INF/manifest.xml", manifest, error))
            return false;
        // The manifest is searched as bytes for encryption-data. If that text is absent, or there
        // is no manifest at all, the read goes on.
        if (manifest.contains("encryption-data")) {
            error = "the workbook is password-protected";
            return false;
        }
    }
    QByteArray content;
    // content.xml must exist; a failed read passes on the zip reader's message.
    if (!zip.Read("content.xml", content, error))
        return false;
    return ReadOdsContent(content, book, error);
}

} // namespace pm::wb
