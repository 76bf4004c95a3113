#pragma once
// The report window "Quarterly Report": the report's pages in the form
// display, Schedules A, C and D in grids with their totals rows, the tool bar
// and the File menu. It shows the TQuarterlyReport beside it and forwards
// the user's actions to it.

#include "components/datetime.h"
#include "report/quarterlyreport.h"
#include "report/reportcheck.h"
#include "report/scheduleimport.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QTimer;
class QTextEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace pm {

class TData;
class TField;
class TDFActiveDisplay;
class TkvDBGrid;
class TkvDrawGrid;
class TkvGridFooter;
class TMenuItem;
struct TCellAttributes;

class TQRForm : public QDialog {
    Q_OBJECT
public:
    explicit TQRForm(TData& data, QWidget* parent = nullptr);
    ~TQRForm() override;

    // The operations of the main window's "Add New", "View/Edit" and "Erase".
    void NewReport(TDateTime period);
    void EditReport();
    void DeleteReport();

    TData& Data;
    TQuarterlyReport Report;
    TDFEngine& Engine;

    // Work of other subsystems, attached when they exist.
    std::function<void()> OnFileReport;                  // eFile: the filing of the report shown
    // Import XLS into the schedule of the page; what it did (none when nothing was imported).
    std::function<std::optional<TImportResult>(int page)> OnImport;
    // Print: applies the report (committing an open editor) and prints the
    // form pages and the schedules; without it Print only applies.
    std::function<void()> OnPrint;
    std::function<void()> OnSaveAsPdf;                   // File > "Save as PDF..."
    std::function<void(const QString& topic)> OnHelp;    // F1: the guide at a section (HelpTopic)
    std::function<void(QWidget*)> RestorePosition;       // settings file, section "TQRForm"
    std::function<void(QWidget*)> SavePosition;

    // The page shown (0..7) and the tab captions offered.
    int CurrentPage() const { return currentPage_; }

    // Opened with "Open read-only" (the report was open at another desk):
    // nothing can be changed, Apply, Import, Recalculate and eFile are off.
    bool ReadOnlyMode() const { return readOnly_; }

    // Tool bar.
    QToolBar* AToolBar;
    QToolButton* SaveBtn;
    QToolButton* CancelBtn;
    QToolButton* InstructionBtn;
    QToolButton* NormalBtn;
    QToolButton* FullBtn;
    QToolButton* WidthBtn;
    QToolButton* ZoomInBtn;
    QToolButton* ZoomOutBtn;
    QToolButton* PrintBtn;
    QToolButton* CloseBtn;
    QToolButton* CheckBtn;
    QToolButton* eFileBtn;
    QToolButton* ImportBtn;

    // File menu.
    QMenuBar* AMainMenu;
    QMenu* FileMenu;
    TMenuItem* NewItem;
    TMenuItem* ApplyItem;         // Ctrl+S
    TMenuItem* CancelItem;        // the Cancel button
    TMenuItem* RecalcItem;
    TMenuItem* PrintItem;
    TMenuItem* SaveAsPdfItem;
    TMenuItem* CheckItem;
    TMenuItem* DeleteEmptyItem;   // "Delete Empty Sessions" of Schedule A
    TMenuItem* DiscardCloseItem;  // "Discard Changes and Close"
    TMenuItem* CloseItem;         // "Close": closes with the question
    TMenuItem* eFileItem;
    TMenuItem* ImportItem;
    // Edit menu: "Undo" the last change since the report was opened or applied (Ctrl+Z).
    QMenu* EditMenu;
    TMenuItem* UndoItem;
    // View menu: the zoom buttons, the pages, finding in a grid.
    QMenu* ViewMenu;
    TMenuItem* InstructionsItem;
    TMenuItem* NormalItem;
    TMenuItem* FullItem;
    TMenuItem* WidthItem;
    TMenuItem* ZoomInItem;
    TMenuItem* ZoomOutItem;
    TMenuItem* NextPageItem;      // Ctrl+Page Down
    TMenuItem* PriorPageItem;     // Ctrl+Page Up
    TMenuItem* FindItem;          // Ctrl+F in the schedule shown
    QMenu* HelpMenu;
    TMenuItem* GuideItem;         // F1

    QWidget* Panel;
    QSplitter* Splitter;
    QWidget* Instructions;
    QTextEdit* Memo;
    QWidget* TabControl;
    QLabel* PageLabel;
    QStackedWidget* PageControl;
    QTabBar* Tabs;
    QWidget* FormSheet;
    QWidget* ScheduleASheet;
    QWidget* ScheduleCSheet;
    QWidget* ScheduleDSheet;
    QWidget* DORSheet;
    QScrollArea* FormBox;
    TDFActiveDisplay* Edit;
    TkvDBGrid* Grid;
    TkvGridFooter* Footer;
    TkvDBGrid* GridC;
    TkvGridFooter* FooterC;
    TkvDBGrid* GridD;
    TkvGridFooter* FooterD;
    // The findings of the last check, under the pages; hidden until a check runs.
    QWidget* CheckPanel;
    QLabel* CheckLabel;
    QTreeWidget* FindingsList;
    QStatusBar* AStatusBar;
    QLabel* CarryLabel;   // in the status bar: the carry-forward line of a new report

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    bool FormCloseQuery();
    void BuildTabs();
    void TabControlChanging();
    void TabControlChange();
    void TabControlResize();
    void UpdateButtons();
    void StateChanged();
    void ShowScheduleAColumns();
    void SaveBtnClick();
    void CancelBtnClick();
    void CloseBtnClick();
    void InstructionBtnClick();
    void NormalBtnClick();
    void FullBtnClick();
    void WidthBtnClick();
    void ZoomInBtnClick();
    void ZoomOutBtnClick();
    void PrintBtnClick();
    void RecalcBtnClick();
    void DisableMenuItemsClick();
    void eFileBtnClick();
    // "Check" / File > "Check Report" (F8): checks what the window shows and
    // lists the findings.
    void CheckBtnClick();
    void ShowFindings(const std::vector<TCheckFinding>& findings);
    const std::vector<TCheckFinding>& Findings() const { return findings_; }
    // Shows the page of a finding and selects its field or schedule cell.
    void GoToFinding(const TCheckFinding& finding);
    void ImportBtnClick();
    void DiscardCloseClick();
    void MovePage(int step);
    void FindClick();
    void HelpClick();
    void DeleteEmptySessionsClick();
    void UndoClick();
    void ShowUndone();
    // The Undo item names what it undoes and works only when there is something.
    void UpdateUndoItem();
    void FooterGetEditText(TkvDrawGrid* sender, int col, int row, QString& value);
    void FooterCGetEditText(TkvDrawGrid* sender, int col, int row, QString& value);
    void FooterDGetEditText(TkvDrawGrid* sender, int col, int row, QString& value);
    void FooterGetCellAttributes(TkvDrawGrid* sender, int col, int row, TCellAttributes& attr);
    void GridCellChanging(QObject* sender, TField* field, int index, const QString& oldValue, const QString& newValue);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar();
    void BuildMenu();
    void BuildPages();
    void SetUpGrid(TkvDBGrid*& grid, TkvGridFooter*& footer, QWidget* sheet, TDataSet& dataSet, const char* suffix);
    // Runs a command; an error it raises is shown and the command abandoned.
    template <typename Fn>
    void Guarded(Fn&& fn);

    void BuildCheckPanel();
    void ShowPage(int page);
    // Marks the current report open at this desk, first asking when another
    // desk has it open; false when the user chose not to open it.
    bool MarkOpen(bool& readOnly);
    void ReleaseOpenMark();
    void SetReadOnlyMode(bool on);

    std::vector<TCheckFinding> findings_;
    int currentPage_ = 0;
    bool building_ = false;
    bool readOnly_ = false;
    int64_t openMark_ = 0;
    QTimer* markTimer_ = nullptr;   // renews the mark while the window is open
};

} // namespace pm
