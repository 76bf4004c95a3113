// The cell model of the workbooks, the format told by a file's first bytes,
// and the one entry that reads a workbook file of any kind. The readers are
// one file per format: workbookxls.cpp, workbookxlsx.cpp, workbookods.cpp,
// workbookcsv.cpp; the .xlsx and .ods archives open through workbookzip.cpp.
#include "report/workbook.h"

#include "components/formatting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace pm {

namespace {

// A shared empty cell with static lifetime, so Cell can return a reference to it for any position
// outside the stored data.
const TCell kEmptyCell;

bool IsOle2(const QByteArray& head)
{
    // Compares the first eight bytes with the fixed OLE2 signature; shorter input never matches.
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

// An encrypted Office Open XML workbook is an OLE2 file with this stream.
bool HoldsEncryptedPackage(const QByteArray& bytes)
{
    // Built once: each letter of the stream name followed by a zero byte, the two-byte form in
    // which OLE2 stores names. The search covers the whole file.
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
        // Up to 15 significant digits, so 0.1 shows as "0.1" and not as its full binary expansion.
        return QString::number(Number, 'g', 15);
    case TCellType::Date: {
        // Values that are not finite or lie beyond the fixed bound are shown as plain numbers, not
        // dates.
        if (!std::isfinite(Number) || std::fabs(Number) > 2958465)
            return QString::number(Number, 'g', 15);
        // The whole part is the day, and a fraction above 1e-9 is a time of day. A value with no
        // whole day but a time, such as 0.5, shows the time alone; one like 45000.5 shows the date
        // and the time.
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
    // Rows are stored ragged: a row shorter than the requested column reads as the empty cell,
    // like a row past the last.
    if (row < 0 || column < 0 || row >= int(rows_.size()))
        return kEmptyCell;
    const auto& r = rows_[size_t(row)];
    return column < int(r.size()) ? r[size_t(column)] : kEmptyCell;
}

bool TSheet::RowHasCells(int row, int left, int right) const
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    const auto& r = rows_[size_t(row)];
    // The range is clipped to the stored row: a left below 0 starts at 0, and a right past the
    // row's end stops at its last cell. When right < left nothing is scanned and the result is
    // false.
    const int last = std::min(right, int(r.size()) - 1);
    for (int c = std::max(left, 0); c <= last; ++c)
        if (!r[size_t(c)].IsEmpty())
            return true;
    return false;
}

bool TSheet::SetCell(int row, int column, TCell cell)
{
    if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns)
        return false;
    // Setting an empty cell never grows the storage. It only blanks a cell already stored, and
    // columns_ is not reduced.
    if (cell.IsEmpty()) {
        if (row < int(rows_.size()) && column < int(rows_[size_t(row)].size()))
            rows_[size_t(row)][size_t(column)] = TCell();
        return true;
    }
    if (row >= int(rows_.size())) {
        // stored_ counts each added row and each added cell slot, and growth past kMaxCells is
        // refused. On an empty sheet, SetCell(2, 3, x) adds 3 rows (stored_ 3), then 4 slots in
        // row 2 (stored_ 7), and columns_ becomes 4.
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
    // Slots blanked through SetCell stay stored but do not count as cells.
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
    // Letters A to Z stand for 1 to 26, with no digit for zero. Column 0 gives A and 25 gives Z.
    // For 26, c starts at 27 and gives a last letter of A, then c is 1, giving "AA".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString CellName(int row, int column)
{
    // Rows and columns are zero-based, so CellName(6, 3) is "D7".
    return ColumnName(column) + QString::number(row + 1);
}

TWorkbookFormat DetectWorkbookFormat(const QString& path, const QByteArray& head)
{
    // Content is checked before the suffix. An OLE2 header means .xls whatever the name, and a zip
    // header means .ods only when the suffix says so, else .xlsx. Only a file with neither header
    // falls back to the .csv or .txt suffix.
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

bool ReadWorkbook(const QString& path, TWorkbook& book, QString& error)
{
    book = TWorkbook();
    book.FileName = path;
    // Each failure empties the book again but keeps its file name. It then writes one message
    // naming the file, with native separators, and giving the reason.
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
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxWorkbookPartBytes)
        return fail("the file is too large to import");
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return fail("the file is empty");
    // Only the first eight bytes go to format detection, which is enough for both signatures it
    // checks.
    const TWorkbookFormat format = DetectWorkbookFormat(path, bytes.left(8));
    book.Format = format;
    QString reason;
    bool ok = false;
    switch (format) {
    case TWorkbookFormat::Xls:
        // The encryption check comes first because such a file has the OLE2 header and would
        // otherwise go to the .xls reader. That reader opens the file by path again instead of
        // taking the bytes already read.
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
    // A read that succeeds but yields no sheet, or only sheets with no non-empty cell, is still
    // reported as a failure.
    if (book.Sheets.empty() || book.IsEmpty())
        return fail("the workbook holds no cells");
    return true;
}

} // namespace pm
