#include "report/scheduleimport.h"

#include "data/datamodule.h"
#include "report/reportcheck.h"
#include "report/schedules.h"


#include <exception>

namespace pm {

namespace {

// What a field of this kind holds, for the message on a value it refuses.
QString KindNoun(TFieldKind kind)
{
    switch (kind) {
    case TFieldKind::Currency:
    case TFieldKind::Decimal:
        return "amount";
    case TFieldKind::Float:
        return "number";
    case TFieldKind::Integer:
    case TFieldKind::AutoInc:
        return "whole number";
    case TFieldKind::DateTime:
        return "date";
    case TFieldKind::Boolean:
        return "yes/no value";
    default:
        return "value";
    }
}

// The cell as the value assigned to the field: empty cells and empty texts
// are null; dates go into text fields as they are shown.
TValue CellValue(const TCell& cell, const TField& field)
{
    const bool textField = field.Kind() == TFieldKind::Text || field.Kind() == TFieldKind::Memo;
    switch (cell.Type) {
    case TCellType::Empty:
        return TValue();
    case TCellType::Text:
        return cell.Text.isEmpty() ? TValue() : TValue(cell.Text);
    case TCellType::Boolean:
        return TValue(cell.Number != 0);
    case TCellType::Date:
        return textField ? TValue(cell.DisplayText()) : TValue(cell.Number);
    case TCellType::Number:
        // A whole number goes into a text field without a fraction ("1234").
        return TValue(cell.Number);
    }
    return TValue();
}

// The database file itself failed (a full disk, a lock, damage, a read-only
// file...), or undid the transaction by itself: nothing written since the
// import began can be trusted to stay.
bool StorageFailed(const TConnection& connection)
{
    return connection.StorageFailed();
}

QString Quoted(const TCell& cell)
{
    QString t = cell.DisplayText();
    if (t.size() > 60)
        t = t.left(57) + "...";
    return "'" + t + "'";
}

} // namespace

QStringList ScheduleImportFields(int page, bool newLayout)
{
    std::vector<TScheduleColumn> columns;
    switch (page) {
    case rpScheduleA:
        columns = ScheduleAColumns(newLayout);
        break;
    case rpScheduleC:
        columns = ScheduleCColumns();
        break;
    case rpScheduleD:
        columns = ScheduleDColumns();
        break;
    default:
        return {};
    }
    QStringList fields;
    for (const TScheduleColumn& c : columns)
        if (c.VisibleIn(newLayout))
            fields << c.field;
    return fields;
}

QString ImportSummaryText(int page, const TImportResult& result)
{
    const QString schedule = PlaceName(page);
    auto rows = [](int n) { return QString::number(n) + (n == 1 ? " row" : " rows"); };
    QString text;
    if (result.NothingImported || (result.RowsPosted == 0 && result.RowsDeleted == 0))
        text = "Nothing was imported into " + schedule + ".";
    else if (result.RowsDeleted > 0)
        text = rows(result.RowsPosted) + " imported into " + schedule + ", after removing the " + rows(result.RowsDeleted)
               + " it held.";
    else
        text = rows(result.RowsPosted) + " imported into " + schedule + ".";
    if (!result.Ok())
        text += " The import stopped: " + result.Error.section('\n', 0, 0).trimmed();
    return text;
}

TDataSet* ScheduleDataSet(TData& data, int page)
{
    switch (page) {
    case rpScheduleA:
        return &data.CashQuery;
    case rpScheduleC:
        return &data.InvQuery;
    case rpScheduleD:
        return &data.PrizeQuery;
    default:
        return nullptr;
    }
}

TImportResult ImportCells(TDataSet& target, const QStringList& fields, const TSheet& sheet, const TCellRange& block,
                          bool clearExisting)
{
    TImportResult result;
    if (!target.Active()) {
        result.Error = "The schedule is not open.";
        return result;
    }
    TConnection& connection = target.Connection();
    auto message = [](const std::exception& e) {
        const auto* db = dynamic_cast<const EDatabaseError*>(&e);
        return db ? db->Message() : QString::fromUtf8(e.what());
    };
    // The database file itself failed (a full disk, a lock, damage): the
    // whole import is undone and the user is told so, in the cause's words.
    auto undoAll = [&](const QString& cause) {
        try {
            if (target.State() == TDataSetState::Insert || target.State() == TDataSetState::Edit)
                target.Cancel();
        } catch (...) {
        }
        if (connection.TransactionLevel() > 0)
            connection.RollbackTrans();
        // The rows in memory no longer match the file.
        try {
            target.Requery();
        } catch (const EDatabaseError&) {
        }
        result.RowsPosted = 0;
        result.RowsDeleted = 0;
        result.NothingImported = true;
        result.Error = "Nothing was imported. " + cause;
        return result;
    };
    // Only the columns that go into the schedule count: a row whose values
    // all lie to their right is blank too.
    const int lastColumn = std::min<qint64>(block.Right, qint64(block.Left) + fields.size() - 1);
    auto hasValues = [&](int row) { return sheet.RowHasCells(row, block.Left, lastColumn); };
    // Rows with values, counted before anything is changed.
    int rows = 0;
    for (int row = std::max(block.Top, 0); row <= block.Bottom && row < sheet.RowCount(); ++row)
        if (hasValues(row))
            ++rows;
    if (rows > kMaxImportRows) {
        result.NothingImported = true;
        result.Error = QString("Nothing was imported. The block holds %1 rows with values; at most %2 rows are "
                               "imported at once: select a smaller block.")
                           .arg(rows)
                           .arg(kMaxImportRows);
        return result;
    }
    try {
        target.CheckBrowseMode();
        connection.BeginTrans();
    } catch (const std::exception& e) {
        result.NothingImported = true;
        result.Error = "Nothing was imported. " + message(e);
        return result;
    }
    // Grids and footers are told once, at the end.
    target.DisableControls();
    struct Enabler {
        TDataSet& ds;
        ~Enabler() { ds.EnableControls(); }
    } enabler{target};

    try {
        if (clearExisting) {
            // From the last row up: no row in memory moves.
            while (!target.IsEmpty()) {
                const int before = target.RecordCount();
                target.Last();
                target.Delete();
                if (target.RecordCount() >= before)
                    throw EDatabaseError("The existing entries could not be deleted.");
                ++result.RowsDeleted;
            }
        }
        // The target fields once (a column without a field counts but is
        // never set; neither is a computed one).
        std::vector<TField*> targets;
        for (const QString& name : fields) {
            TField* f = name.isEmpty() ? nullptr : target.FindField(name);
            targets.push_back(f && !f->Calculated() && !f->ReadOnly() ? f : nullptr);
        }
        for (int row = block.Top; row <= block.Bottom; ++row) {
            // A blank row is no schedule row.
            if (!hasValues(row))
                continue;
            target.Append();
            int k = 0;
            for (TField* field : targets) {
                const int column = block.Left + k;
                if (column > block.Right)
                    break;
                ++k;
                if (!field)
                    continue;
                const TCell& cell = sheet.Cell(row, column);
                try {
                    field->SetValue(CellValue(cell, *field));
                } catch (const EDatabaseError& e) {
                    const bool text = field->Kind() == TFieldKind::Text || field->Kind() == TFieldKind::Memo;
                    target.Cancel();
                    result.Error = text ? QString("Cell %1: %2").arg(CellName(row, column), e.Message())
                                        : QString("Cell %1: %2 is not a valid %3")
                                              .arg(CellName(row, column), Quoted(cell), KindNoun(field->Kind()));
                    connection.CommitTrans();
                    return result;
                }
            }
            try {
                target.Post();
            } catch (const EDatabaseError& e) {
                if (StorageFailed(connection))
                    return undoAll(e.Message());
                target.Cancel();
                result.Error = QString("Row %1: %2").arg(row + 1).arg(e.Message());
                connection.CommitTrans();
                return result;
            } catch (const std::exception& e) {
                target.Cancel();
                result.Error = QString("Row %1: %2").arg(row + 1).arg(message(e));
                connection.CommitTrans();
                return result;
            }
            ++result.RowsPosted;
        }
        connection.CommitTrans();
    } catch (const EDatabaseError& e) {
        if (StorageFailed(connection) || connection.TransactionLevel() == 0)
            return undoAll(e.Message());
        try {
            if (target.State() == TDataSetState::Insert || target.State() == TDataSetState::Edit)
                target.Cancel();
            result.Error = e.Message();
            connection.CommitTrans();
        } catch (const EDatabaseError& e2) {
            return undoAll(e2.Message());
        }
    } catch (const std::exception& e) {
        return undoAll(message(e));
    }
    return result;
}

TImportResult ImportSchedule(TData& data, int page, bool newLayout, const TSheet& sheet, const TCellRange& block,
                             bool clearExisting)
{
    TDataSet* target = ScheduleDataSet(data, page);
    if (!target) {
        TImportResult result;
        result.Error = "Only Schedules A, C and D can be imported.";
        return result;
    }
    const bool cash = data.CashTotalsOnPost, inventory = data.InventoryTotalsOnPost, prize = data.PrizeTotalsOnPost;
    data.CashTotalsOnPost = data.InventoryTotalsOnPost = data.PrizeTotalsOnPost = false;
    const TImportResult result =
        ImportCells(*target, ScheduleImportFields(page, newLayout), sheet, block, clearExisting);
    data.CashTotalsOnPost = cash;
    data.InventoryTotalsOnPost = inventory;
    data.PrizeTotalsOnPost = prize;
    switch (page) {
    case rpScheduleA:
        data.CalcCashTotals();
        break;
    case rpScheduleC:
        data.CalcInventoryTotals();
        break;
    case rpScheduleD:
        data.CalcPrizeTotals();
        break;
    default:
        break;
    }
    return result;
}

} // namespace pm
