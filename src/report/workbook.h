#pragma once
// Spreadsheet workbooks read for the schedule import: Excel 97-2003 ".xls"
// (BIFF5/BIFF8, read with FreeXL), Office Open XML ".xlsx", OpenDocument
// ".ods" and ".csv" text. A workbook is a list of sheets, each a grid of
// typed cell values. Nothing here needs a window.
//
// Every reader treats its input as hostile: zip parts are read up to a cap
// whatever their headers claim, document type declarations are refused (no
// entity expansion), and the cells a workbook may hold are capped, so that
// a file claiming a huge sheet fails with a message instead of exhausting
// memory.

#include <QByteArray>
#include <QString>

#include <vector>

namespace pm {

enum class TCellType { Empty, Number, Text, Boolean, Date };

struct TCell {
    TCellType Type = TCellType::Empty;
    // Number; Boolean (0 or 1); Date: days since 30 December 1899 with the
    // time of day as the fraction (a time alone has day 0).
    double Number = 0;
    QString Text;   // Text

    bool IsEmpty() const { return Type == TCellType::Empty; }
    // What the import window shows: numbers as written without grouping
    // ("1234.5"), dates "mm/dd/yyyy" (with "hh:nn:ss" when there is a
    // time), booleans "TRUE"/"FALSE".
    QString DisplayText() const;

    static TCell MakeNumber(double v) { return {TCellType::Number, v, {}}; }
    static TCell MakeText(const QString& t) { return {TCellType::Text, 0, t}; }
    static TCell MakeBoolean(bool b) { return {TCellType::Boolean, b ? 1.0 : 0.0, {}}; }
    static TCell MakeDate(double d) { return {TCellType::Date, d, {}}; }
};

// A rectangle of cells, 0-based and inclusive: Left..Right, Top..Bottom.
struct TCellRange {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
    bool Contains(int row, int column) const
    {
        return row >= Top && row <= Bottom && column >= Left && column <= Right;
    }
};

class TSheet {
public:
    QString Name;
    // Merged areas. Each reads as its top-left cell: the cells it covers are
    // empty whatever the file stored in them.
    std::vector<TCellRange> Merges;

    // The used extent: one past the last row and column holding a cell.
    int RowCount() const { return int(rows_.size()); }
    int ColumnCount() const { return columns_; }
    // 0-based; an empty cell outside the extent.
    const TCell& Cell(int row, int column) const;
    // False when the position lies beyond the largest sheet (kMaxRows,
    // kMaxColumns) or the sheet would hold more than kMaxCells slots.
    bool SetCell(int row, int column, TCell cell);
    // Whether the row holds a cell between the columns (a blank row does not).
    bool RowHasCells(int row, int left, int right) const;
    // Cell slots this sheet occupies (rows are stored densely up to their
    // last cell).
    qint64 StoredCells() const { return stored_; }
    bool HasCells() const;
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr qint64 kMaxCells = 2000000;

private:
    std::vector<std::vector<TCell>> rows_;
    int columns_ = 0;
    qint64 stored_ = 0;
};

enum class TWorkbookFormat { Unknown, Xls, Xlsx, Ods, Csv };

struct TWorkbook {
    QString FileName;
    TWorkbookFormat Format = TWorkbookFormat::Unknown;
    std::vector<TSheet> Sheets;

    TSheet& AddSheet(const QString& name);
    // No sheet holds a cell.
    bool IsEmpty() const;
    // Cell slots of all sheets together; a reader stops past kMaxCells.
    qint64 StoredCells() const;
    static constexpr qint64 kMaxCells = 4000000;
    static constexpr int kMaxSheets = 1024;
};

// Caps on what a zip part or a .csv may expand to, and on what all the
// parts of one zipped workbook together may (however often a sheet names
// the same part, it is unpacked once).
constexpr qint64 kMaxWorkbookPartBytes = 128ll * 1024 * 1024;
constexpr qint64 kMaxWorkbookBytes = 64ll * 1024 * 1024;
constexpr qint64 kMaxCsvBytes = 128ll * 1024 * 1024;

// "D7" for row 6, column 3 (0-based); "AA1" for column 26.
QString CellName(int row, int column);
QString ColumnName(int column);

// The format by the file's first bytes, then by its extension (".csv" and
// ".txt" are read as text).
TWorkbookFormat DetectWorkbookFormat(const QString& path, const QByteArray& head);

// Reads a workbook file of any of the four kinds. On failure, false and a
// message naming the file ("Unable to read the workbook \"x.xls\": ...");
// the book is then left empty. A workbook with no cell at all fails too.
bool ReadWorkbook(const QString& path, TWorkbook& book, QString& error);

// The readers by kind; on failure false and the reason (without the file).
// FreeXL reads in a child process, so that a damaged file that makes it
// misbehave only makes the file unreadable.
bool ReadXlsFile(const QString& path, TWorkbook& book, QString& error);
bool ReadXlsxBytes(const QByteArray& bytes, TWorkbook& book, QString& error);
bool ReadOdsBytes(const QByteArray& bytes, TWorkbook& book, QString& error);
// One sheet named "Sheet1"; cells are texts as written (quotes removed),
// empty fields are empty cells.
bool ReadCsvBytes(const QByteArray& bytes, TWorkbook& book, QString& error);

} // namespace pm
