// The .csv reader: UTF-8 text (Windows-1252 when it is not), the separator
// guessed from the first lines, one sheet "Sheet1" of texts.
#include "report/workbookreader.h"

#include "components/win1252.h"

#include <QStringDecoder>

namespace pm {

using namespace wb;

namespace {

bool ReadCsvText(const QString& text, TWorkbook& book, QString& error)
{
    // The separator: whichever of comma, semicolon or tab occurs most
    // outside quotes on the first lines.
    int commas = 0, semicolons = 0, tabs = 0;
    {
        // Quotes toggle a flag, so separators and line feeds inside quoted fields are not counted;
        // the tally stops at the twentieth line feed outside quotes.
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
    // Comma wins ties: semicolons need strictly more than commas and at least as many as tabs, and
    // tabs need strictly more than both. With 4 commas, 4 semicolons and 0 tabs the separator
    // stays a comma; with 2 commas, 5 semicolons and 5 tabs it is a semicolon.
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
    // Closes the current field and moves to the next column. An empty field, quoted or not, stores
    // no cell but still takes its column, so "a,,b" puts b in column 2. Fails once the column
    // passes kMaxColumns or SetCell refuses the cell.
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
        // Inside quotes a doubled quote stands for one quote. A single quote closes the quoting,
        // and any characters after it up to the separator join the same field.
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
        // Quoting opens only at the start of a field; once a field has begun, a quote is ordinary
        // text.
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
            lineHasContent = true;
        } else if (c == sep) {
            lineHasContent = true;
            if (!endField())
                return false;
        } else if (c == u'\r' || c == u'\n') {
            // A CR LF pair is one line end, and so is a lone CR or a lone LF.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            // A line with no content makes no field, but the row still advances, so blank lines
            // stay as empty rows.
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
    // Reaching the end inside quotes fails the whole file rather than keeping a partial field.
    if (quoted) {
        error = "a quoted field is not closed";
        return false;
    }
    // The last line may lack a line end; its pending field is closed here.
    if (lineHasContent || !field.isEmpty())
        return endField();
    return true;
}

} // namespace

bool ReadCsvBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    // The size is checked before decoding, so an oversized file costs no conversion.
    if (bytes.size() > kMaxCsvBytes) {
        error = "the file is too large to import";
        return false;
    }
    // A NUL byte marks binary data, and such a file is refused before decoding.
    if (bytes.contains('\0')) {
        error = "the file is not a text file";
        return false;
    }
    // A UTF-8 byte order mark is dropped so that it does not end up in the first cell.
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // Any invalid UTF-8 sequence makes the whole file decode as Windows-1252 instead.
    if (utf8.hasError())
        text = FromWin1252(data);
    book.Format = TWorkbookFormat::Csv;
    return ReadCsvText(text, book, error);
}

} // namespace pm
