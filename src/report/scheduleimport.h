#pragma once
// Schedule rows from a block of spreadsheet cells, without a window: the
// import window and the command line both run it.
//
// Every row of the block that holds a value becomes a new row of the
// schedule; blank rows are skipped, and a block of more than kMaxImportRows
// such rows is refused whole. The mapping is positional: the block's
// columns, left to right, go to the schedule grid's visible columns, left to
// right; computed columns take part in the count but keep what the record
// rules compute. A block narrower than the grid leaves the right-hand fields
// unset; extra block columns are ignored. An empty cell (or empty text)
// leaves the field null.
//
// The rows are written in one database transaction. A value that its field
// cannot take, or a row the database refuses, stops the import with a
// message naming the sheet cell ("Cell D7: '12x' is not a valid amount");
// the row being filled is cancelled, the rows posted before it stay and the
// transaction is committed with them. When the database file itself fails
// (a full disk, another program's lock, a damaged or read-only file) the
// whole import is undone and the message says so, naming the cause.

#include "report/quarterlyreport.h"
#include "report/workbook.h"

#include <QString>
#include <QStringList>

namespace pm {

class TData;
class TDataSet;

// The most rows one import brings into a schedule (a quarter has at most a
// few hundred sessions; more is a block chosen by mistake or a hostile file).
inline constexpr int kMaxImportRows = 20000;

struct TImportResult {
    int RowsPosted = 0;
    int RowsDeleted = 0;
    QString Error;   // empty when every row of the block was posted
    // The database file failed (full disk, lock, damage...): the import was
    // undone whole, deletions included; Error begins "Nothing was imported."
    bool NothingImported = false;
    bool Ok() const { return Error.isEmpty(); }
};

// The fields of the schedule grid's visible columns, left to right, for a
// schedule page (rpScheduleA, rpScheduleC, rpScheduleD); empty for any other
// page. Schedule A's columns depend on the report layout.
QStringList ScheduleImportFields(int page, bool newLayout);

// What the report window's status line says after an import into a
// schedule page: "12 rows imported into Schedule A.", with the rows removed
// first and, when the import stopped, why.
QString ImportSummaryText(int page, const TImportResult& result);

// The data module's dataset of a schedule page; null for any other page.
TDataSet* ScheduleDataSet(TData& data, int page);

// Imports the rows Top..Bottom of the sheet's columns Left..Right into the
// open dataset `target` (its new rows get their report link and defaults
// from the data module), assigning them to `fields` in order. With
// `clearExisting` every row the dataset holds is deleted first (each
// deletion through the data module's rules). When Bottom < Top nothing is
// imported. Never throws.
TImportResult ImportCells(TDataSet& target, const QStringList& fields, const TSheet& sheet, const TCellRange& block,
                          bool clearExisting);

// The import into a schedule page of the open report, as the report window
// runs it: the data module's per-row totals are off meanwhile and the
// page's totals are computed once afterwards.
TImportResult ImportSchedule(TData& data, int page, bool newLayout, const TSheet& sheet, const TCellRange& block,
                             bool clearExisting);

} // namespace pm
