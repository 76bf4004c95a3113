#pragma once
// The import window "Import Schedule Data From Excel": it shows a workbook
// read-only with a tab per sheet, the bookkeeper selects a block of cells,
// and "Import Cells" turns every row of the block into a new row of the
// schedule whose grid the report window named (see scheduleimport.h).

#include "report/scheduleimport.h"
#include "report/workbook.h"

#include <QDialog>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace pm {

class TkvDBGrid;

class TXLSImportForm : public QDialog {
    Q_OBJECT
public:
    explicit TXLSImportForm(QWidget* parent = nullptr);
    ~TXLSImportForm() override;

    QToolBar* ToolBar1;
    QToolButton* OpenBtn;
    QToolButton* ImportBtn;
    QToolButton* CancelBtn;
    QTabWidget* XLS;          // the read-only cell view, one tab per sheet
    QLabel* StaticText1;
    QFileDialog* OpenDialog = nullptr;   // made when first needed

    // The settings file, section "TXLSImportForm".
    std::function<void(QWidget*)> RestorePosition;
    std::function<void(QWidget*)> SavePosition;

    // Remembers the grid to import into, then OpenWorkbook.
    void ImportInto(TkvDBGrid* grid);
    // Runs the open dialog; on a chosen file loads it and shows the window
    // modally, or, when it is already showing, replaces the workbook shown.
    // Cancelling the dialog does nothing else. A workbook that cannot be
    // read is reported and nothing changes.
    void OpenWorkbook();
    // Loads a workbook into the view; false (after showing the error) when
    // it cannot be read.
    bool LoadWorkbook(const QString& path);

    TkvDBGrid* Grid() const { return grid_; }
    // What the last "Import Cells" since ImportInto did; none when the
    // bookkeeper imported nothing (the file dialog or the window cancelled).
    const std::optional<TImportResult>& LastImport() const { return lastImport_; }
    const TWorkbook& Workbook() const { return book_; }
    // The sheet of the tab shown, and the block selected in it (Bottom <
    // Top when nothing is selected).
    int ActiveSheet() const;
    TCellRange SelectedBlock() const;
    void SelectBlock(int sheet, const TCellRange& block);
    QTableView* SheetView(int sheet) const;
    // The fields of the target grid's visible columns, left to right.
    QStringList TargetFields() const;

    void OpenBtnClick();
    void ImportBtnClick();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void ShowWorkbook();

    TkvDBGrid* grid_ = nullptr;
    TWorkbook book_;
    std::optional<TImportResult> lastImport_;
    bool running_ = false;   // shown modally by OpenWorkbook
};

} // namespace pm
