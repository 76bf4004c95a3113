// The Excel 97-2003 reader (.xls): FreeXL, run in a child process.
#include "report/workbookreader.h"

#include <QDataStream>
#include <QFile>

#include <freexl.h>

#include <algorithm>
#include <cmath>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pm {

using namespace wb;

namespace {

// Gives the message for a FreeXL return code. Codes without their own wording fall to the default,
// which quotes the number.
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

// Converts one FreeXL cell into a TCell. Returns false only for a date, date-time or time whose
// text is missing or does not parse. A non-finite double, an empty text and any other type become
// an empty cell.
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
    // FreeXL gives dates and date-times as text; they are parsed as ISO date-times into day
    // numbers.
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        double d = 0;
        if (!v.value.text_value || !IsoDateTime(QString::fromUtf8(v.value.text_value), d))
            return false;
        cell = TCell::MakeDate(d);
        return true;
    }
    // A time alone becomes a date with day 0 plus the fraction of the day, so "12:00:00" gives
    // 0.5.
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

static bool ReadXlsDirect(const QString& path, TWorkbook& book, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    const void* handle = nullptr;
    const int rc = freexl_open(name.constData(), &handle);
    // Closer keeps a reference to handle, so whatever handle freexl_open left is closed on every
    // return below.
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
    // The sheet count is capped before any sheet is read, which also keeps s within the range of
    // unsigned short.
    if (sheets > unsigned(TWorkbook::kMaxSheets)) {
        error = "the workbook has too many sheets";
        return false;
    }
    for (unsigned short s = 0; s < sheets; ++s) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(handle, s, &sheetName) != FREEXL_OK)
            sheetName = nullptr;
        // A sheet whose name FreeXL cannot give is named by its 1-based position, for example
        // "Sheet3".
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
        // Rows are clamped to the largest sheet but columns are not; a non-empty cell past
        // kMaxColumns makes SetCell fail.
        rows = std::min<unsigned>(rows, TSheet::kMaxRows);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                // Every position within the dimensions is fetched, empty or not, but only
                // non-empty cells are stored.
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
        // The workbook cap is checked after each full sheet; the per-sheet cap is enforced inside
        // SetCell.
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
    // fds[0] is the read end kept by this process, and fds[1] is the write end used by the child.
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
    // In the child, the reply is written in full, looping over short writes. The child leaves with
    // _exit so it does not run the exit handlers or static destructors of its copy of the parent.
    // A failed write exits with 2, which the parent counts as failure.
    if (pid == 0) {
        close(fds[0]);
        TWorkbook child;
        QString childError;
        const bool ok = ReadXlsDirect(path, child, childError);
        const QByteArray out = wb::EncodeXlsReply(ok, childError, child);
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
    // Closing its copy of the write end lets the parent see end of file once the child closes its
    // end or exits.
    close(fds[1]);
    QByteArray in;
    bool timedOut = false;
    for (;;) {
        pollfd pfd{fds[0], POLLIN, 0};
        // Each wait for data may last up to a minute, and silence that long counts as a hung
        // child. The limit applies to each wait, not to the whole reply.
        const int ready = poll(&pfd, 1, 60000);
        if (ready == 0) {
            timedOut = true;
            break;
        }
        // An interrupted poll or read is retried; any other error, or end of file, ends the
        // reading.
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
        // A reply larger than twice kMaxWorkbookPartBytes (256 MiB) is treated like a hang: the
        // child is killed and the file reported unreadable.
        if (in.size() > 2 * kMaxWorkbookPartBytes) {
            timedOut = true;
            break;
        }
    }
    close(fds[0]);
    // Only a timed-out or oversized child is killed; otherwise it is expected to have exited
    // already.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped in every case, retrying on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A killed child, one ended by a signal, or one exiting non-zero fails without decoding. A
    // child that exits cleanly must still send a reply that decodes.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the workbook is damaged (reading it failed)";
        return false;
    }
    return wb::DecodeXlsReply(in, book, error);
}

namespace wb {

namespace {

// Writes a text as a 32-bit byte count followed by its UTF-8 bytes, with no terminator.
void WriteText(QDataStream& s, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    s << qint32(utf8.size());
    s.writeRawData(utf8.constData(), int(utf8.size()));
}

// A text whose length is no more than what is left of the reply.
bool ReadText(QDataStream& s, QString& text)
{
    qint32 length = -1;
    s >> length;
    // The length is checked against the bytes left before allocating, so a corrupt count cannot
    // ask for more memory than the reply holds.
    if (s.status() != QDataStream::Ok || length < 0 || length > s.device()->bytesAvailable())
        return false;
    QByteArray utf8(length, Qt::Uninitialized);
    if (s.readRawData(utf8.data(), length) != length)
        return false;
    text = QString::fromUtf8(utf8);
    return true;
}

} // namespace

// The reply holds ok, the error text and the sheet count. Then, for each sheet, it holds the name,
// each non-empty cell as row, column, type, number and text, and -1 to close the sheet.
QByteArray EncodeXlsReply(bool ok, const QString& error, const TWorkbook& book)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << ok;
    WriteText(s, error);
    s << qint32(book.Sheets.size());
    for (const TSheet& sheet : book.Sheets) {
        WriteText(s, sheet.Name);
        for (int r = 0; r < sheet.RowCount(); ++r)
            for (int c = 0; c < sheet.ColumnCount(); ++c) {
                const TCell& cell = sheet.Cell(r, c);
                if (cell.IsEmpty())
                    continue;
                s << qint32(r) << qint32(c) << qint32(cell.Type) << cell.Number;
                WriteText(s, cell.Text);
            }
        s << qint32(-1);
    }
    return out;
}

bool DecodeXlsReply(const QByteArray& in, TWorkbook& book, QString& error)
{
    const QString damaged = QStringLiteral("the workbook is damaged (reading it failed)");
    QDataStream s(in);
    bool ok = false;
    qint32 sheets = 0;
    s >> ok;
    // The error text is read first; from a failed child it carries the child's message back to the
    // caller.
    if (!ReadText(s, error)) {
        error = damaged;
        return false;
    }
    s >> sheets;
    // A failed reply must carry a message, and the sheet count must lie in 0..kMaxSheets.
    if (s.status() != QDataStream::Ok || (!ok && error.isEmpty()) || sheets < 0 || sheets > TWorkbook::kMaxSheets) {
        error = damaged;
        return false;
    }
    // A failed child's own message is returned, with the book untouched.
    if (!ok)
        return false;
    book.Format = TWorkbookFormat::Xls;
    for (qint32 i = 0; i < sheets; ++i) {
        QString name;
        if (!ReadText(s, name)) {
            book.Sheets.clear();
            error = damaged;
            return false;
        }
        TSheet& sheet = book.AddSheet(name);
        for (;;) {
            qint32 r = -1, c = 0, type = 0;
            // A negative row is the -1 that ends the sheet. A stream error also ends the loop and
            // is caught after it.
            s >> r;
            if (r < 0 || s.status() != QDataStream::Ok)
                break;
            TCell cell;
            s >> c >> type >> cell.Number;
            // The type must be Number through Date; Empty never appears in a well-formed reply,
            // because empty cells are not sent.
            if (s.status() != QDataStream::Ok || type < int(TCellType::Number) || type > int(TCellType::Date)
                || !ReadText(s, cell.Text)) {
                book.Sheets.clear();
                error = damaged;
                return false;
            }
            cell.Type = TCellType(type);
            // SetCell applies the same position and size caps as a direct read.
            if (!sheet.SetCell(r, c, std::move(cell))) {
                error = TooLarge(sheet);
                book.Sheets.clear();
                return false;
            }
        }
        // On any failure the sheets read so far are dropped, leaving the book empty.
        if (s.status() != QDataStream::Ok || book.StoredCells() > TWorkbook::kMaxCells) {
            book.Sheets.clear();
            error = s.status() != QDataStream::Ok ? damaged : QStringLiteral("the workbook is too large to import");
            return false;
        }
    }
    return true;
}

} // namespace wb

} // namespace pm
