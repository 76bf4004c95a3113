// A block of a workbook into a schedule, through the import the report
// window runs.
#include "cli.h"

#include "data/datamodule.h"
#include "report/quarterlyreport.h"
#include "report/reportcheck.h"
#include "report/scheduleimport.h"
#include "report/workbook.h"

#include <QRegularExpression>

#include <algorithm>

namespace pm::cli {

namespace {

// "B" -> 1, "AA" -> 26; -1 for what is no column.
int ColumnIndex(const QString& letters)
{
    // Letters are read as a base-26 number with A=1 through Z=26, then made 0-based: "C" gives 3
    // and returns 2; "AB" gives 1*26+2=28 and returns 27.
    int column = 0;
    for (const QChar c : letters) {
        // Any character outside A to Z after upper-casing, including one with no Latin-1 form,
        // makes the whole text no column.
        const char l = c.toUpper().toLatin1();
        if (l < 'A' || l > 'Z')
            return -1;
        column = column * 26 + (l - 'A' + 1);
        // The 1-based running value is bounded by TSheet::kMaxColumns at every letter, so a long
        // run of letters cannot overflow int.
        if (column > TSheet::kMaxColumns)
            return -1;
    }
    return column - 1;
}

// "A2:L40" (or one cell, "A2") as 0-based rows and columns.
bool ParseRange(const QString& text, TCellRange& range)
{
    // At most three letters and seven digits per corner keep toInt from overflowing; the second
    // corner is optional.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z]{1,3})([0-9]{1,7})(?::([A-Za-z]{1,3})([0-9]{1,7}))?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int left = ColumnIndex(m.captured(1));
    // Rows are 1-based in the text, so row 0 becomes -1 and is rejected below.
    const int top = m.captured(2).toInt() - 1;
    const int right = m.captured(3).isEmpty() ? left : ColumnIndex(m.captured(3));
    const int bottom = m.captured(4).isEmpty() ? top : m.captured(4).toInt() - 1;
    if (left < 0 || right < 0 || top < 0 || bottom < 0 || top >= TSheet::kMaxRows || bottom >= TSheet::kMaxRows)
        return false;
    // Corners are ordered, so "L40:A2" gives the same block as "A2:L40": columns 0 to 11, rows 1
    // to 39.
    range = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return true;
}

} // namespace

int CmdImport(TContext& context, const QStringList& args)
{
    const int64_t qrid = ParseQrid(args[0]);
    const QString which = args[1].trimmed().toUpper();
    // The schedule letter is trimmed and upper-cased; anything other than A, C or D maps to -1 and
    // is a usage error.
    const int page = which == "A" ? rpScheduleA : which == "C" ? rpScheduleC : which == "D" ? rpScheduleD : -1;
    if (page < 0)
        throw TUsageError{"\"" + args[1] + "\" is no schedule to import into: give A, C or D"};
    const QString path = args[2];
    TCellRange block;
    const bool ranged = context.CommandOptions.contains("--range");
    // A --range that does not parse is a usage error; without --range the block becomes the whole
    // sheet once the sheet is known.
    if (ranged && !ParseRange(context.CommandOptions.value("--range"), block))
        throw TUsageError{"\"" + context.CommandOptions.value("--range") +
                          "\" is no cell range: give its corners as in A2:L40"};

    TData& data = context.Data();
    // The report must exist before the workbook is read, so a bad QRID fails without opening the
    // file.
    RequireReport(data, qrid);

    TWorkbook book;
    QString error;
    if (!ReadWorkbook(path, book, error))
        throw TFailure{error.simplified() + " (give a .xls, .xlsx, .ods or .csv file)"};
    // By default the first sheet is used; an empty workbook leaves it null and fails below.
    const TSheet* sheet = book.Sheets.empty() ? nullptr : &book.Sheets.front();
    if (context.CommandOptions.contains("--sheet")) {
        const QString name = context.CommandOptions.value("--sheet");
        sheet = nullptr;
        QStringList names;
        // Sheet names match case-insensitively and the first match wins; every name is collected
        // for the error message.
        for (const TSheet& s : book.Sheets) {
            names << "\"" + s.Name + "\"";
            if (!sheet && s.Name.compare(name, Qt::CaseInsensitive) == 0)
                sheet = &s;
        }
        if (!sheet)
            throw TUsageError{"there is no sheet \"" + name + "\" in " + path + ": its sheets are " + names.join(", ")};
    }
    if (!sheet)
        throw TFailure{"the workbook " + path + " has no sheet"};
    if (!ranged)
        block = {0, 0, sheet->ColumnCount() - 1, sheet->RowCount() - 1};

    LocateReport(data, qrid);
    TQuarterlyReport report(data);
    report.Open();
    // A schedule not among the layout's offered tabs ends the command before any transaction
    // begins.
    if (!TQuarterlyReport::OfferedTabs(report.NewLayout).contains(TQuarterlyReport::PageCaption(page)))
        throw TFailure{QStringLiteral("the report %1 (%2) has no %3: its layout has only Schedule A")
                           .arg(qrid)
                           .arg(report.Subject(), PlaceName(page))};
    const QString place = PlaceName(page);
    // The rows and the header totals the pages take from them are written
    // together or not at all.
    TConnection& db = data.ADOConnection;
    // Builds the failure for each path that leaves nothing written, dropping a leading "Nothing
    // was imported. " (22 characters) from the cause so the message does not say it twice.
    auto nothing = [&](const QString& cause) {
        QString why = cause.simplified();
        if (why.startsWith(QLatin1String("Nothing was imported. ")))
            why = why.mid(22);
        return TFailure{QStringLiteral("nothing was imported into %1 of the report %2: %3")
                            .arg(place)
                            .arg(qrid)
                            .arg(why)};
    };
    try {
        // Failing to begin the transaction is reported as nothing imported, since no row has been
        // written yet.
        db.BeginTrans();
    } catch (const EDatabaseError& e) {
        throw nothing(e.Message());
    }
    const TImportResult result =
        ImportSchedule(data, page, report.NewLayout, *sheet, block, context.CommandOptions.contains("--clear"));
    if (result.NothingImported) {
        // Rolling back undoes whatever the import wrote or removed before it gave up.
        db.RollbackTrans();
        throw nothing(result.Error);
    }
    // The header takes the schedule's new totals, as Apply in the window does.
    if (!report.ApplyReport()) {
        db.RollbackTrans();
        throw nothing(QStringLiteral("the report could not be updated with the schedule's totals"));
    }
    try {
        db.CommitTrans();
    } catch (const EDatabaseError& e) {
        throw nothing(e.Message());
    }
    // The transaction is already committed here: a partial import keeps its RowsPosted rows yet
    // still fails the command, pointing to --clear for the next try.
    if (!result.Ok())
        throw TFailure{QStringLiteral("the import into %1 of the report %2 stopped after %3 row(s): %4; correct the "
                                      "workbook and import again (--clear replaces the rows)")
                           .arg(place)
                           .arg(qrid)
                           .arg(result.RowsPosted)
                           .arg(result.Error.simplified())};
    // The success line goes to standard output; the removed count is added only when RowsDeleted
    // is nonzero.
    Out(QStringLiteral("%1 row(s) imported into %2 of the report %3").arg(result.RowsPosted).arg(place).arg(qrid) +
        (result.RowsDeleted ? QStringLiteral(", %1 row(s) removed before").arg(result.RowsDeleted) : QString()));
    return kExitOk;
}

} // namespace pm::cli
