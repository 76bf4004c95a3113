#pragma once
// The report's undo list: what the bookkeeper changed in the report window
// since the report was opened or last applied, one step per committed change
// (a page field, a schedule cell, a schedule row added, the rows deleted
// together), most recent last. Undoing a step puts the value back as typing
// would: the schedule row is saved again (or deleted, or added again) so that
// the totals and the page lines follow; a page field is set and the form
// recalculated. Nothing is held open in the database meanwhile.
//
// A step whose row is gone, or whose value something else (an import) has
// changed since, is not undone: it is dropped with a message saying so.

#include "data/dataset.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace pm {

class TData;
class TDFEngine;

class TReportUndo {
public:
    TReportUndo(TData& data, TDFEngine& engine);
    ~TReportUndo();
    TReportUndo(const TReportUndo&) = delete;
    TReportUndo& operator=(const TReportUndo&) = delete;

    // Told whenever the list changes (the window's Undo command follows it).
    std::function<void()> Changed;
    // The report's layout: the Schedule A column titles in the texts.
    std::function<bool()> NewLayout;
    // Rows added back are read again with the schedule, so that they stand
    // in its order: its totals are counted afresh and go onto the pages.
    std::function<void(TDataSet& schedule)> RecountTotals;
    // A page field was put back: the form recalculates and counts as changed.
    std::function<void()> PageChanged;

    // Only a window the bookkeeper types in keeps the list; the report
    // worked without one (the command line, the checks) records nothing.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }

    bool CanUndo() const { return !steps_.empty(); }
    int Count() const { return int(steps_.size()); }
    // What the last step undoes, for the menu: "Paper Sales in Schedule A",
    // "New Row in Schedule C", "Line 7"; empty when there is none.
    QString Description() const;
    void Clear();

    // A page field the bookkeeper committed (old and new texts).
    void FieldChanged(const QString& fieldName, const QString& title, const QString& before, const QString& after);

    // While one lives, the changes made are not steps (an import, Apply,
    // Cancel, opening a report).
    class TSuspend {
    public:
        explicit TSuspend(TReportUndo& undo) : undo_(undo) { ++undo_.suspended_; }
        ~TSuspend() { --undo_.suspended_; }
        TSuspend(const TSuspend&) = delete;
        TSuspend& operator=(const TSuspend&) = delete;
    private:
        TReportUndo& undo_;
    };

    // Undoes the last step. The schedules must be browsing (the row being
    // typed saved first). Returns what the status line says: what was
    // undone, or why the step was dropped. Throws EDatabaseError when the
    // database refused the change (the step stays).
    QString UndoLast();
    // Where the step undone last was, for the window to show it: its
    // schedule (none for a page field; the schedule stands on its row) and
    // column, or the page field's name.
    TDataSet* UndoneSchedule() const { return undoneSchedule_; }
    const QString& UndoneColumn() const { return undoneColumn_; }
    const QString& UndoneField() const { return undoneField_; }

private:
    enum class TKind { Field, Cell, RowAdded, RowsDeleted };
    using TImage = std::vector<std::pair<QString, TValue>>;   // a row's columns, its key first
    struct TStep {
        TKind kind = TKind::Field;
        // A page field.
        QString fieldName, title, beforeText, afterText;
        // A schedule: the row by its key (0 while the row is a new one not
        // yet saved), the cell's field and values.
        TDataSet* schedule = nullptr;
        int64_t rowId = 0;
        bool unsaved = false;   // the row holding the change has not been saved since
        QString column;
        TValue before, after;
        TImage added;                   // the row as it was saved
        std::vector<TImage> deleted;    // the rows as they were stored
    };
    struct TWatch {
        TDataSet* ds = nullptr;
        QString key;             // the AutoNumber column
        QStringList columns;     // the columns the bookkeeper types into
        int observer = 0;
        bool inserting = false;  // the row being saved is a new one
        bool batchOpen = false;  // deletions while the grid's display is held go together
        std::map<QString, TValue> shadow;   // the typed columns of the row being edited, as they stand
    };

    TWatch* WatchOf(TDataSet& ds);
    void Observe(TWatch& w, TDataEvent event, TField* field);
    void AfterPost(TWatch& w);
    void AfterCancel(TWatch& w);
    void BeforeDelete(TWatch& w);
    TImage Image(const TWatch& w) const;
    void Push(TStep step);
    void Drop();
    bool Recording() const { return enabled_ && suspended_ == 0 && !undoing_; }
    void Tell();
    QString ScheduleName(const TDataSet* ds) const;
    QString ColumnTitle(const TDataSet* ds, const QString& column) const;
    // Adds the rows back: with their own keys where those are free. Their
    // keys in the remaining steps follow when a row got another.
    void Restore(TWatch& w, const std::vector<TImage>& rows);
    // Undoes one step; why it was not undone (nothing when it was).
    QString Undo(const TStep& s);
    QString UndoCell(TWatch& w, const TStep& s);
    QString UndoRowAdded(TWatch& w, const TStep& s);
    void Recount(TDataSet& ds);

    TData& data_;
    TDFEngine& engine_;
    std::vector<TWatch> watches_;
    std::vector<TStep> steps_;
    TDataSet* undoneSchedule_ = nullptr;
    QString undoneColumn_, undoneField_;
    int suspended_ = 0;
    bool enabled_ = false;
    bool undoing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace pm
