/*
 * Keeps the report window's undo list. It watches the three schedule data sets through an observer
 * and through hooks chained onto their own BeforePost, AfterPost, AfterCancel and BeforeDelete
 * handlers, while page fields arrive through FieldChanged. A typed cell becomes a step marked
 * unsaved; when its row is posted AfterPost marks it saved and, for a new row, gives it the row's
 * key and puts a RowAdded step ahead of it. A cancel or a delete drops the unsaved steps of that
 * schedule. UndoLast takes the newest step and puts it back only if the row or field still holds
 * what the step left. It sets undoing_ meanwhile, so the changes the undo makes are not recorded
 * as new steps.
 */
#include "report/reportundo.h"

#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "report/schedules.h"

#include <QRegularExpression>

#include <algorithm>

namespace pm {

namespace {

// True while a row is being edited or inserted: these are the only states where a typed change is
// recorded, and where a failed undo has to Cancel.
bool Editing(const TDataSet& ds)
{
    return ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert;
}

// The fields that are not read-only, each taken once whatever its case, in the order first met.
QStringList TypedColumns(const std::vector<TScheduleColumn>& columns)
{
    QStringList names;
    for (const TScheduleColumn& c : columns)
        if (!c.readOnly && !names.contains(c.field, Qt::CaseInsensitive))
            names << c.field;
    return names;
}

// Whether a row of the table already has the key (another report's row or a
// row added since).
bool KeyTaken(TDataSet& ds, const QString& key, int64_t id)
{
    // The table and key names go into the SQL text and the id is bound as a parameter. For
    // example, if the deleted row had id 42 and the count comes back 0, Restore gives the row 42
    // again.
    TDataSet q(ds.Connection(), "UndoKey");
    q.SetSQL("SELECT count(*) FROM " + ds.TableName() + " WHERE " + key + " = :id");
    q.ParamByName("id").SetAsInteger(id);
    q.Open();
    return q.Field(0).AsInteger() != 0;
}

} // namespace

TReportUndo::TReportUndo(TData& data, TDFEngine& engine) : data_(data), engine_(engine)
{
    TDataSet* const schedules[] = {&data.CashQuery, &data.InvQuery, &data.PrizeQuery};
    watches_.reserve(std::size(schedules));
    for (TDataSet* ds : schedules) {
        TWatch w;
        w.ds = ds;
        w.key = ds == &data.CashQuery ? "DetailID" : ds == &data.InvQuery ? "InventoryID" : "PrizeID";
        if (ds == &data.CashQuery)
            w.columns = TypedColumns(ScheduleAColumns(false)) + TypedColumns(ScheduleAColumns(true));
        else
            w.columns = TypedColumns(ds == &data.InvQuery ? ScheduleCColumns() : ScheduleDColumns());
        w.columns.removeDuplicates();
        watches_.push_back(w);
    }
    // The hooks capture the index i and look up watches_[i] only when they are called, once the
    // vector has been filled.
    for (size_t i = 0; i < watches_.size(); ++i) {
        TDataSet& ds = *watches_[i].ds;
        watches_[i].observer = ds.AddObserver([this, i](TDataSet&, TDataEvent event, TField* field) {
            Observe(watches_[i], event, field);
        });
        // After the data module's own rules; the data module outlives the
        // report, so a list gone leaves its links in place, asleep.
        ds.BeforePost = [this, i, alive = alive_, own = ds.BeforePost](TDataSet& sender) {
            if (*alive)
                watches_[i].inserting = sender.State() == TDataSetState::Insert;
            if (own)
                own(sender);
        };
        // The data module's own handler runs first, so its rules (totals) are applied before the
        // step is recorded.
        ds.AfterPost = [this, i, alive = alive_, own = ds.AfterPost](TDataSet& sender) {
            if (own)
                own(sender);
            if (*alive)
                AfterPost(watches_[i]);
        };
        ds.AfterCancel = [this, i, alive = alive_, own = ds.AfterCancel](TDataSet& sender) {
            if (own)
                own(sender);
            if (*alive)
                AfterCancel(watches_[i]);
        };
        // This runs before the data module's handler, while the row still stands, so Image reads
        // its stored values.
        ds.BeforeDelete = [this, i, alive = alive_, own = ds.BeforeDelete](TDataSet& sender) {
            if (*alive)
                BeforeDelete(watches_[i]);
            if (own)
                own(sender);
        };
    }
}

// The chained hooks stay on the data sets and check alive_ before doing anything; only the
// observers can be removed.
TReportUndo::~TReportUndo()
{
    *alive_ = false;
    for (const TWatch& w : watches_)
        w.ds->RemoveObserver(w.observer);
}

TReportUndo::TWatch* TReportUndo::WatchOf(TDataSet& ds)
{
    for (TWatch& w : watches_)
        if (w.ds == &ds)
            return &w;
    return nullptr;
}

void TReportUndo::Clear()
{
    // Changed is only told when steps were actually dropped. Every deletion batch is closed, so
    // the next delete starts a new step.
    const bool had = !steps_.empty();
    steps_.clear();
    for (TWatch& w : watches_)
        w.batchOpen = false;
    if (had)
        Tell();
}

void TReportUndo::SetEnabled(bool on)
{
    enabled_ = on;
    if (!on)
        Clear();
}

void TReportUndo::Tell()
{
    if (Changed)
        Changed();
}

void TReportUndo::Push(TStep step)
{
    // Any step other than a deletion closes all batches, so a later delete cannot join an older
    // RowsDeleted step.
    if (step.kind != TKind::RowsDeleted)
        for (TWatch& w : watches_)
            w.batchOpen = false;
    steps_.push_back(std::move(step));
    Tell();
}

// ---------------------------------------------------------------- recording

void TReportUndo::FieldChanged(const QString& fieldName, const QString& title, const QString& before,
                               const QString& after)
{
    if (!Recording() || before == after)
        return;
    TStep s;
    s.kind = TKind::Field;
    s.fieldName = fieldName;
    s.title = title;
    s.beforeText = before;
    s.afterText = after;
    Push(std::move(s));
}

void TReportUndo::Observe(TWatch& w, TDataEvent event, TField* field)
{
    if (!enabled_)
        return;
    TDataSet& ds = *w.ds;
    if (!ds.ControlsDisabled() && event != TDataEvent::FieldChange)
        w.batchOpen = false;
    // Entering edit or insert takes a snapshot of the typed columns; these become the before
    // values of the first change.
    if (event == TDataEvent::StateChange && Editing(ds)) {
        w.shadow.clear();
        for (const QString& c : w.columns)
            if (const TField* f = ds.FindField(c))
                w.shadow[c.toLower()] = f->Value();
        return;
    }
    if (event != TDataEvent::FieldChange || !field || !w.columns.contains(field->FieldName(), Qt::CaseInsensitive))
        return;
    const QString name = field->FieldName().toLower();
    // A column missing from the snapshot reads as a default TValue.
    const TValue before = w.shadow[name];
    // The shadow is updated even when nothing is recorded (for example under TSuspend), so the
    // next recorded change starts from the value as it stands.
    w.shadow[name] = field->Value();
    if (!Recording() || !Editing(ds) || before == field->Value())
        return;
    TStep s;
    s.kind = TKind::Cell;
    s.schedule = &ds;
    // A new row has no key until it is saved, so 0 is stored here and AfterPost fills in the key.
    s.rowId = ds.State() == TDataSetState::Insert ? 0 : ds.FieldByName(w.key).AsInteger();
    s.unsaved = true;
    s.column = field->FieldName();
    s.before = before;
    s.after = field->Value();
    Push(std::move(s));
}

TReportUndo::TImage TReportUndo::Image(const TWatch& w) const
{
    TImage image;
    const TDataSet& ds = *w.ds;
    // The key comes first: Restore reads row.front() as the stored key.
    image.emplace_back(w.key, ds.FieldByName(w.key).Value());
    for (const TField* f : ds.Fields())
        if (!f->Calculated() && f->FieldName() != w.key)
            image.emplace_back(f->FieldName(), f->Value());
    return image;
}

void TReportUndo::AfterPost(TWatch& w)
{
    // The flag is reset even when the method returns early.
    const bool inserting = std::exchange(w.inserting, false);
    if (undoing_ || !enabled_)
        return;
    const int64_t id = w.ds->FieldByName(w.key).AsInteger();
    size_t first = steps_.size();
    bool changed = false;
    // For example, steps [Field, Cell(0,Amount), Cell(0,Desc)] and a new row posted as 57 give
    // first = 1. The RowAdded step goes in at 1, so undoing removes Desc, then Amount, and then
    // deletes the row.
    for (size_t i = 0; i < steps_.size(); ++i) {
        TStep& s = steps_[i];
        if (s.schedule != w.ds || !s.unsaved)
            continue;
        s.unsaved = false;
        if (inserting && s.kind == TKind::Cell && s.rowId == 0) {
            s.rowId = id;
            first = std::min(first, i);
            changed = true;
        }
    }
    // The new row comes before the cells typed into it: undone after them.
    if (inserting && (Recording() || changed)) {
        TStep s;
        s.kind = TKind::RowAdded;
        s.schedule = w.ds;
        s.rowId = id;
        s.added = Image(w);
        // As the row stands once those cells are undone.
        for (size_t i = steps_.size(); i-- > first;)
            if (steps_[i].schedule == w.ds && steps_[i].kind == TKind::Cell && steps_[i].rowId == id)
                for (auto& [name, value] : s.added)
                    if (name.compare(steps_[i].column, Qt::CaseInsensitive) == 0)
                        value = steps_[i].before;
        steps_.insert(steps_.begin() + std::ptrdiff_t(first), std::move(s));
        changed = true;
    }
    if (changed)
        Tell();
}

void TReportUndo::AfterCancel(TWatch& w)
{
    w.inserting = false;
    if (undoing_)
        return;
    // What was typed into the row since it was saved is gone with the cancel.
    const auto gone = std::remove_if(steps_.begin(), steps_.end(),
                                     [&](const TStep& s) { return s.schedule == w.ds && s.unsaved; });
    if (gone == steps_.end())
        return;
    steps_.erase(gone, steps_.end());
    Tell();
}

void TReportUndo::BeforeDelete(TWatch& w)
{
    if (undoing_)
        return;
    // When nothing is recorded, no deletion step is made, but the unsaved steps still go with the
    // row.
    if (!Recording()) {
        // What was typed into the row and not saved goes with it.
        const auto gone = std::remove_if(steps_.begin(), steps_.end(),
                                         [&](const TStep& s) { return s.schedule == w.ds && s.unsaved; });
        if (gone != steps_.end()) {
            steps_.erase(gone, steps_.end());
            Tell();
        }
        return;
    }
    // The row as stored: what was typed into it and not saved goes with it.
    TImage image = Image(w);
    // This walks newest to oldest, so the oldest unsaved before value ends up in the image,
    // matching the stored row.
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
        if (it->schedule == w.ds && it->unsaved && it->kind == TKind::Cell)
            for (auto& [name, value] : image)
                if (name.compare(it->column, Qt::CaseInsensitive) == 0)
                    value = it->before;
    const auto gone = std::remove_if(steps_.begin(), steps_.end(),
                                     [&](const TStep& s) { return s.schedule == w.ds && s.unsaved; });
    steps_.erase(gone, steps_.end());
    // The row joins the last step only when the batch is open, that step is a RowsDeleted, and it
    // is of the same schedule.
    if (w.batchOpen && !steps_.empty() && steps_.back().kind == TKind::RowsDeleted && steps_.back().schedule == w.ds) {
        steps_.back().deleted.push_back(std::move(image));
    } else {
        TStep s;
        s.kind = TKind::RowsDeleted;
        s.schedule = w.ds;
        s.deleted.push_back(std::move(image));
        Push(std::move(s));
    }
    // The batch stays open only while the display is held, as in a loop that deletes many rows.
    w.batchOpen = w.ds->ControlsDisabled();
    Tell();
}

// ---------------------------------------------------------------- texts

QString TReportUndo::ScheduleName(const TDataSet* ds) const
{
    // Any data set other than the Cash or Inv query is named Schedule D.
    if (ds == &data_.CashQuery)
        return QStringLiteral("Schedule A");
    if (ds == &data_.InvQuery)
        return QStringLiteral("Schedule C");
    return QStringLiteral("Schedule D");
}

QString TReportUndo::ColumnTitle(const TDataSet* ds, const QString& column) const
{
    // When NewLayout is unset, the old Schedule A titles are used.
    const std::vector<TScheduleColumn> columns = ds == &data_.CashQuery
        ? ScheduleAColumns(NewLayout && NewLayout())
        : ds == &data_.InvQuery ? ScheduleCColumns() : ScheduleDColumns();
    for (const TScheduleColumn& c : columns)
        if (c.field.compare(column, Qt::CaseInsensitive) == 0)
            return QString(c.title).remove('"');
    // An unknown column is shown by its field name.
    return column;
}

QString TReportUndo::Description() const
{
    if (steps_.empty())
        return QString();
    const TStep& s = steps_.back();
    switch (s.kind) {
    case TKind::Field: {
        // "Line 7: Bingo supplies ..." is "Line 7"; other titles as they are, kept short.
        static const QRegularExpression line("^(Line \\S+):");
        const QRegularExpressionMatch m = line.match(s.title);
        if (m.hasMatch())
            return m.captured(1);
        // For example, a 50-character title becomes its first 37 characters, trimmed, followed by
        // "...".
        return s.title.size() > 40 ? s.title.left(37).trimmed() + "..." : s.title;
    }
    case TKind::Cell: return ColumnTitle(s.schedule, s.column) + " in " + ScheduleName(s.schedule);
    case TKind::RowAdded: return "New Row in " + ScheduleName(s.schedule);
    case TKind::RowsDeleted:
        // For example, three rows give "3 Deleted Rows of Schedule C".
        return s.deleted.size() == 1 ? "Deleted Row of " + ScheduleName(s.schedule)
                                     : QString("%1 Deleted Rows of ").arg(s.deleted.size()) + ScheduleName(s.schedule);
    }
    return QString();
}

// ---------------------------------------------------------------- undoing

QString TReportUndo::UndoLast()
{
    if (steps_.empty())
        return QStringLiteral("There is nothing to undo since the report was opened or last applied.");
    // This is a copy, because Restore rewrites row keys in steps_ while it runs.
    const TStep s = steps_.back();
    // The text is read before the pop, because Description describes the last step.
    const QString what = Description();
    undoneSchedule_ = s.schedule;
    undoneColumn_ = s.kind == TKind::Cell ? s.column : QString();
    undoneField_ = s.fieldName;
    // undoing_ is set for this scope and cleared on the way out, even when an exception is thrown;
    // while it is set, Recording is false and the hooks skip their work.
    struct TUndoing {
        bool& flag;
        explicit TUndoing(bool& f) : flag(f) { flag = true; }
        ~TUndoing() { flag = false; }
    } undoing{undoing_};

    QString skipped;   // why the step was dropped undone
    try {
        skipped = Undo(s);
    } catch (const EDatabaseError& e) {
        // The step stays; undone again it finds the row as stored now.
        throw EDatabaseError("Not undone: " + what + ". " + e.Message());
    }
    // A step that was skipped is dropped just like one that was undone.
    steps_.pop_back();
    Tell();
    if (!skipped.isEmpty())
        return "Not undone: " + what + ", because " + skipped;
    return "Undone: " + what + ".";
}

QString TReportUndo::Undo(const TStep& s)
{
    QString skipped;
    if (s.kind == TKind::Field) {
        TDFField* f = engine_.FindField(s.fieldName);
        if (!f)
            skipped = "the form has no line " + s.fieldName + " any more.";
        else if (f->Data() != s.afterText)
            skipped = "the line was changed since by something else.";
        else {
            f->SetValue(s.beforeText);
            if (PageChanged)
                PageChanged();
        }
    } else {
        TWatch* w = WatchOf(*s.schedule);
        // This covers a schedule that is not watched or that is closed.
        if (!w || !w->ds->Active())
            skipped = "the schedule is not open.";
        else if (s.kind == TKind::Cell)
            skipped = UndoCell(*w, s);
        else if (s.kind == TKind::RowAdded)
            skipped = UndoRowAdded(*w, s);
        else
            Restore(*w, s.deleted);
    }
    return skipped;
}

QString TReportUndo::UndoCell(TWatch& w, const TStep& s)
{
    TDataSet& ds = *w.ds;
    // A cell of a row that was never saved has no key to find.
    if (s.rowId == 0 || !ds.Locate(w.key, TValue(s.rowId)))
        return QStringLiteral("its row is no longer in the schedule.");
    TField& f = ds.FieldByName(s.column);
    if (!(f.Value() == s.after))
        return QStringLiteral("the cell was changed since by something else (an import?).");
    ds.Edit();
    try {
        f.SetValue(s.before);
        ds.Post();
    } catch (...) {
        if (Editing(ds))
            ds.Cancel();
        Recount(ds);
        throw;
    }
    return QString();
}

void TReportUndo::Recount(TDataSet& ds)
{
    // A row another desk changed meanwhile was read again without its
    // schedule's totals being told: they are counted afresh.
    try {
        if (RecountTotals)
            RecountTotals(ds);
    } catch (const std::exception&) {
        // The failure that brought us here is the one to tell.
    }
}

QString TReportUndo::UndoRowAdded(TWatch& w, const TStep& s)
{
    TDataSet& ds = *w.ds;
    if (!ds.Locate(w.key, TValue(s.rowId)))
        return QStringLiteral("the row is no longer in the schedule.");
    // Only the row as it was added goes: one changed since by something else stays.
    for (const auto& [name, value] : s.added)
        if (w.columns.contains(name, Qt::CaseInsensitive) && !(ds.FieldByName(name).Value() == value))
            return QStringLiteral("the row was changed since by something else (an import?).");
    try {
        ds.Delete();
    } catch (...) {
        Recount(ds);
        throw;
    }
    return QString();
}

void TReportUndo::Restore(TWatch& w, const std::vector<TImage>& rows)
{
    TDataSet& ds = *w.ds;
    TField& key = ds.FieldByName(w.key);
    std::vector<std::pair<int64_t, int64_t>> moved;   // old key, new key
    int64_t firstKey = 0;
    // Whole or not at all, in one short transaction.
    TConnection& connection = ds.Connection();
    ds.DisableControls();
    connection.BeginTrans();
    try {
        for (const TImage& row : rows) {
            const TValue& stored = row.front().second;
            // A stored key that is not an integer counts as 0, so the row gets a new key.
            const int64_t id = stored.IsInt() ? std::get<int64_t>(stored.Get()) : 0;
            const bool ownKey = id > 0 && !KeyTaken(ds, w.key, id);
            // The guard puts back the copy-keys setting and the key's read-only flag after each
            // row, also when an exception is thrown.
            struct TKeyGuard {
                TDataSet& ds;
                TField& key;
                bool wasReadOnly;
                ~TKeyGuard()
                {
                    ds.SetCopyKeys(false);
                    key.SetReadOnly(wasReadOnly);
                }
            } guard{ds, key, key.ReadOnly()};
            ds.Append();
            try {
                if (ownKey) {
                    ds.SetCopyKeys(true);
                    key.SetReadOnly(false);
                    key.SetValue(TValue(id));
                }
                for (const auto& [name, value] : row) {
                    TField* f = ds.FindField(name);
                    if (!f || f == &key || f->ReadOnly() || f->Calculated()
                        || name.compare("QRID", Qt::CaseInsensitive) == 0)
                        continue;
                    f->SetValue(value);
                }
                ds.Post();
            } catch (...) {
                if (Editing(ds))
                    ds.Cancel();
                throw;
            }
            // For example, if old key 42 was taken and the row got 88, the pair (42, 88) is
            // recorded and older steps that named 42 now name 88.
            const int64_t now = key.AsInteger();
            // This is the first restored row, which the grid moves to after the requery.
            if (!firstKey)
                firstKey = now;
            if (now != id)
                moved.emplace_back(id, now);
        }
        connection.CommitTrans();
    } catch (...) {
        // Nothing of the batch stays: the transaction is rolled back, then the rows are requeried
        // and recounted before the error is rethrown.
        connection.RollbackTrans();
        ds.EnableControls();
        // The rows held are the stored ones again.
        try {
            ds.Requery();
        } catch (const std::exception&) {
            // The first failure is the one to tell.
        }
        Recount(ds);
        throw;
    }
    ds.EnableControls();
    // In the schedule's order, where a person looks for them. The rows are
    // stored whatever happens here.
    try {
        // Failures here are ignored, because the rows are already committed.
        ds.Requery();
        if (RecountTotals)
            RecountTotals(ds);
        if (firstKey)
            ds.Locate(w.key, TValue(firstKey));
    } catch (const std::exception&) {
    }
    // Steps further back name the rows by their keys.
    for (TStep& s : steps_)
        for (const auto& [from, to] : moved)
            if (s.schedule == &ds && s.rowId == from)
                s.rowId = to;
}

} // namespace pm
