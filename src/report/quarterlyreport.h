#pragma once
// One bingo financial quarterly report being prepared: the header record of
// the data module's QRQuery with its three schedules, and the forms engine
// holding the report pages. It creates, opens, posts the schedule totals
// into the pages, applies, cancels and deletes a report. The report window
// shows it and forwards the user's actions; the report check, the command
// line and the carry-forward use it without a screen.

#include "components/datetime.h"
#include "forms/dfengine.h"
#include "report/reportundo.h"
#include "report/schedulesnapshot.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pm {

class TData;
class TDataSet;

// The pages of the report window, by their fixed number.
enum TReportPage {
    rpPage1 = 0, rpPage2 = 1, rpPage3 = 2, rpScheduleA = 3, rpScheduleB = 4, rpScheduleC = 5, rpScheduleD = 6,
    rpDORUseOnly = 7
};

class TQuarterlyReport {
public:
    explicit TQuarterlyReport(TData& data);
    ~TQuarterlyReport();
    TQuarterlyReport(const TQuarterlyReport&) = delete;
    TQuarterlyReport& operator=(const TQuarterlyReport&) = delete;

    TData& Data;
    TDFEngine Engine;
    // The changes since the report was opened or last applied, to undo one
    // by one; Apply and Cancel empty it.
    TReportUndo Undo;

    // The open report's period is on or after 09/30/2010.
    bool NewLayout = false;

    // What a window showing the report does at the report's steps. Without
    // a window the report keeps its own modified flag.
    std::function<void()> CommitEditor;                 // commit and close an open in-place editor
    std::function<bool()> DisplayModified;              // the display's Modified flag
    std::function<void(bool)> SetDisplayModified;
    std::function<void()> DefinitionLoaded;             // instructions shown, zoom, pending messages run
    std::function<void()> DefinitionSelected;           // the Schedule A columns for the layout
    std::function<void()> UpdateButtons;
    std::function<void()> StateChangedHook;             // a data source changed state (footers, buttons)
    std::function<void()> Beep;

    // The definition file and layout for a period.
    static QString DefinitionFileName(TDateTime period);
    static bool IsNewLayout(TDateTime period);

    // Loads a definition file into the engine; false (and nothing changed)
    // when no file is there, false when reading failed before the display
    // took it. Errors are never shown.
    bool LoadDefinition(const QString& path);
    // Layout and definition by the header's Period, the form filled from the
    // header.
    void SelectDefinition();
    // Opens the three schedules of the header's QRID and posts their totals
    // into the form.
    void OpenSchedules();
    // What showing the report does without a window: the definition, the
    // first page's switches, the schedules.
    void Open();

    // Adds a report for the quarter holding `period` to the current
    // organization with its Schedule A sessions; the header stays current.
    // The opening balances (bank, inventory, accounts payable, loans) are
    // carried forward from the closing figures of the organization's report
    // for the quarter before (carryforward.h).
    void NewReport(TDateTime period);
    // "Opening balances carried forward from the report for the quarter
    // ending 06/30/2016." while the current report is the one NewReport made
    // and carried figures into; empty otherwise.
    QString CarriedForwardText() const;
    // Asks, then deletes the current report with its schedule rows. False
    // when the user said no.
    bool DeleteReport();
    // Saves the schedules and the form into the header; on failure warns,
    // discards what was pending and re-reads the stored report.
    bool ApplyReport();
    // Discards what is pending and puts the report back as it was at the
    // last Apply or at opening: the header and the form, and the rows of
    // Schedules A, C and D (written back in one short transaction).
    void CancelReport();
    // Undoes the last change (Ctrl+Z): an open in-place editor is committed
    // and the row being typed saved first. Returns the status line's text.
    // Throws EDatabaseError when the database refused (nothing undone).
    QString UndoLast();
    // The rows Cancel puts back.
    const TScheduleSnapshot& Snapshot() const { return snapshot_; }
    // Whether the window may close now (asks to save when something changed).
    bool ConfirmClose();

    // The schedule totals into the form (Recalculate follows): counted
    // again (Post...), or as the data module carries them (Write...).
    void PostCashTotals();
    void PostInventoryTotal();
    void PostPrizeTotal();
    // Removes the Schedule A sessions that carry no figure (the pre-filled
    // play days that had no session), with the schedule's rules, and posts
    // the new totals once; how many went.
    int DeleteEmptySessions();
    void WriteCashTotals();
    void WriteInventoryTotal();
    void WritePrizeTotal();

    // Page 3's lines that show Schedule A's sales without being stored
    // (new layout): "f33" the gross sales and "SchAPaperSales" the paper
    // sales alone, which the inventory difference compares with. Whoever
    // works the pages out from a stored report (the report check, the filed
    // copy) fills them so; a line the definition lacks or links is left alone.
    static void PostUnstoredSales(TDFEngine& engine, double grossSales, double paperSales);

    // Something is pending: a dataset is being edited or the form changed.
    bool ChangesPending() const;
    bool Modified() const;
    void SetModified(bool on);

    // Pages and tabs.
    static QStringList OfferedTabs(bool newLayout);
    static int PageOfTab(const QString& caption);    // 0 for a caption that names no page
    static QString PageCaption(int page);
    static QString PageText(int page);                // the page label
    // The section of the guide about a page: "report" for the form pages,
    // "schedules" for Schedules A, C and D.
    static QString HelpTopic(int page);
    static bool ShowsForm(int page);                  // pages 0, 1, 2, 4
    static int DisplayPageIndex(int page);            // 0..3 for a form page, -1 otherwise
    static bool ImportAllowed(int page);              // pages 3, 5, 6
    // Leaving a schedule page posts its totals; showing a page sets the data
    // module's totals switches.
    void PageLeaving(int page);
    void PageShown(int page);

    // The report's own formula functions "@MIN", "@MAX", "@IF" and "@DATE".
    static void EngineEvaluateFunction(TDFEngine* sender, TDFField* field, const QString& func, QStringList& args,
                                       QString& value);

    // "the report for the quarter ending 09/30/2012"
    QString Subject() const;

private:
    void StateChanged(TDataSet& changed);
    void ScheduleRowDeleted(TDataSet& schedule);
    void FollowDepartmentFields();
    void CallUpdateButtons();
    void SetFloat(const char* field, long double value);

    void TakeSnapshot();
    bool SchedulesDiffer() const;

    bool modified_ = false;
    TScheduleSnapshot snapshot_;
    QString carriedText_;
    int64_t carriedQRID_ = 0;
    std::vector<std::pair<TDataSet*, int>> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool deletingReport_ = false;
};

} // namespace pm
