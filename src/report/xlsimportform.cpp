/*
 * A dialog that reads a spreadsheet file, shows each sheet as a read-only tab and imports the
 * block selected on the active tab into the dataset of the grid passed to ImportInto. ImportInto
 * asks for a file and then runs the dialog modally; pressing "Open XLS" during that run only
 * replaces the workbook shown. The tab models refer to the sheets held in book_, so those sheets
 * must remain while the tabs show them. ImportBtnClick passes the grid's visible fields and the
 * selected block to ImportCells, keeps the window open on failure and accumulates row counts
 * across attempts in lastImport_.
 */
#include "report/xlsimportform.h"
#include "report/toolbutton.h"

#include "base/dialogs.h"
#include "base/msgbox.h"
#include "grids/kvdbgrid.h"
#include "data/dataset.h"
#include "report/scheduleimport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pm {

namespace {

// One sheet shown read-only, with column letters and row numbers, a little
// beyond its used extent so that it reads like a spreadsheet.
class TSheetModel : public QAbstractTableModel {
public:
    TSheetModel(const TSheet& sheet, QObject* parent) : QAbstractTableModel(parent), sheet_(sheet) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The model shows at least 50 rows and 20 empty rows past the used ones: 3 used rows show
        // 50, and 100 show 120.
        return parent.isValid() ? 0 : std::max(sheet_.RowCount() + 20, 50);
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        // Likewise, 4 columns past the used ones, and at least 12.
        return parent.isValid() ? 0 : std::max(sheet_.ColumnCount() + 4, 12);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const TCell& cell = sheet_.Cell(index.row(), index.column());
        if (role == Qt::DisplayRole)
            return cell.DisplayText();
        if (role == Qt::TextAlignmentRole) {
            // Numbers and dates align right, booleans centre, and text aligns left.
            const bool right = cell.Type == TCellType::Number || cell.Type == TCellType::Date;
            const bool centre = cell.Type == TCellType::Boolean;
            return QVariant::fromValue(Qt::AlignVCenter
                                       | (centre ? Qt::AlignHCenter : right ? Qt::AlignRight : Qt::AlignLeft));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DisplayRole)
            return orientation == Qt::Horizontal ? ColumnName(section) : QString::number(section + 1);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignCenter);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // A reference into a sheet of the shown workbook; the model holds no copy of its own.
    const TSheet& sheet_;
};

QToolButton* ToolButton(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon)
{
    QToolButton* b = AddToolButton(bar, name, caption, icon);
    // 61 x 44, wider where the caption needs it ("Import Cells").
    b->setMinimumSize(61, 44);
    // With the maximum height equal to the minimum, the height is fixed at 44 while the width can
    // grow.
    b->setMaximumHeight(44);
    return b;
}

} // namespace

TXLSImportForm::TXLSImportForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("XLSImportForm");
    setWindowTitle("Import Schedule Data From Excel");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(720, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    using SP = QStyle;
    OpenBtn = ToolButton(ToolBar1, "OpenBtn", "Open XLS", SP::SP_DialogOpenButton);
    ImportBtn = ToolButton(ToolBar1, "ImportBtn", "Import Cells", SP::SP_ArrowDown);
    CancelBtn = ToolButton(ToolBar1, "CancelBtn", "Cancel", SP::SP_DialogCancelButton);
    layout->addWidget(ToolBar1);

    XLS = new QTabWidget(this);
    XLS->setObjectName("XLS");
    XLS->setTabPosition(QTabWidget::South);
    XLS->setDocumentMode(true);
    // The tabs stay hidden until ShowWorkbook fills them.
    XLS->setVisible(false);
    layout->addWidget(XLS, 1);
    // Stretch 1 against 0 gives all extra height to the tabs.
    layout->addStretch(0);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setText("Highlight the cells containing the data to import and click \"Import Cells.\"  "
                         "You should select the exact number of columns as is in the schedule.");
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setWordWrap(true);
    StaticText1->setFixedHeight(45);
    StaticText1->setMargin(4);
    StaticText1->setAutoFillBackground(true);
    QPalette tip = StaticText1->palette();
    tip.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    tip.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ToolTipText));
    StaticText1->setPalette(tip);
    // The font families are tried in order.
    QFont verdana(QStringList{"Verdana", "DejaVu Sans", "Liberation Sans"});
    verdana.setPixelSize(12);
    StaticText1->setFont(verdana);
    layout->addWidget(StaticText1);

    connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
    connect(ImportBtn, &QToolButton::clicked, this, [this] { ImportBtnClick(); });
    connect(CancelBtn, &QToolButton::clicked, this, [this] { CancelBtnClick(); });
}

TXLSImportForm::~TXLSImportForm() = default;

void TXLSImportForm::ImportInto(TkvDBGrid* grid)
{
    grid_ = grid;
    lastImport_.reset();
    OpenWorkbook();
}

void TXLSImportForm::OpenWorkbook()
{
    // The file dialog is made when first needed: making one reads the file
    // system and its icons, which start-up need not wait for.
    if (!OpenDialog) {
        OpenDialog = new QFileDialog(this, "Open Excel File for Importing");
        OpenDialog->setObjectName("OpenDialog");
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog->setNameFilters({"Spreadsheets (*.xls *.xlsx *.ods *.csv)", "Excel Files (*.xls)"});
        OpenDialog->setDefaultSuffix("xls");
    }
    if (!ExecDialog(*OpenDialog) || OpenDialog->selectedFiles().isEmpty())
        return;
    if (!LoadWorkbook(OpenDialog->selectedFiles().first()))
        return;
    if (running_)
        return;   // "Open XLS": the window shows the new workbook
    running_ = true;
    // Closing without an import then reports Rejected.
    setResult(QDialog::Rejected);
    // The guard clears running_ whenever this function leaves, however the modal run ends.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{running_};
    ExecDialog(*this);
}

bool TXLSImportForm::LoadWorkbook(const QString& path)
{
    TWorkbook book;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ReadWorkbook(path, book, error);
    // The cursor is restored before any error box appears.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        ShowError(error);
        // On failure, the workbook and tabs shown before are kept.
        return false;
    }
    book_ = std::move(book);
    ShowWorkbook();
    return true;
}

void TXLSImportForm::ShowWorkbook()
{
    // The views refer to the sheets; the old ones go before the new book is shown.
    while (XLS->count() > 0) {
        QWidget* page = XLS->widget(0);
        XLS->removeTab(0);
        delete page;
    }
    for (const TSheet& sheet : book_.Sheets) {
        auto* view = new QTableView(XLS);
        // Tabs are named Sheet1, Sheet2 and so on by position, taken from the count before this
        // tab is added.
        view->setObjectName("Sheet" + QString::number(XLS->count() + 1));
        view->setModel(new TSheetModel(sheet, view));
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Only one rectangular block can be selected at a time.
        view->setSelectionMode(QAbstractItemView::ContiguousSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectItems);
        view->horizontalHeader()->setDefaultSectionSize(80);
        view->horizontalHeader()->setHighlightSections(true);
        view->verticalHeader()->setDefaultSectionSize(20);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        int spans = 0;
        for (const TCellRange& m : sheet.Merges) {
            // At most 1000 merges per sheet become spans.
            if (++spans > 1000)
                break;
            // Spans are clipped to the model: a merge over rows 48 to 60 in a 50-row model spans
            // min(60, 49) - 48 + 1 = 2 rows.
            if (m.Top < view->model()->rowCount() && m.Left < view->model()->columnCount())
                view->setSpan(m.Top, m.Left, std::min(m.Bottom, view->model()->rowCount() - 1) - m.Top + 1,
                              std::min(m.Right, view->model()->columnCount() - 1) - m.Left + 1);
        }
        // Like a spreadsheet, a cell is always selected.
        view->setCurrentIndex(view->model()->index(0, 0));
        XLS->addTab(view, sheet.Name);
    }
    // The first sheet is shown after each load.
    XLS->setCurrentIndex(0);
    XLS->setVisible(true);
}

int TXLSImportForm::ActiveSheet() const
{
    return XLS->currentIndex();
}

QTableView* TXLSImportForm::SheetView(int sheet) const
{
    // This is null when there is no tab at that index, including the -1 that currentIndex gives
    // with no tabs.
    return qobject_cast<QTableView*>(XLS->widget(sheet));
}

TCellRange TXLSImportForm::SelectedBlock() const
{
    // The default TCellRange is returned when there is no view or nothing is selected.
    TCellRange block;
    QTableView* view = SheetView(ActiveSheet());
    if (!view)
        return block;
    const QItemSelection selection = view->selectionModel()->selection();
    bool any = false;
    for (const QItemSelectionRange& r : selection) {
        if (!r.isValid())
            continue;
        if (!any) {
            block = {r.left(), r.top(), r.right(), r.bottom()};
            any = true;
        } else {
            // Several ranges merge into their bounding box: A1:B2 and D3:D4 give Left 0, Top 0,
            // Right 3, Bottom 3.
            block = {std::min(block.Left, r.left()), std::min(block.Top, r.top()), std::max(block.Right, r.right()),
                     std::max(block.Bottom, r.bottom())};
        }
    }
    return block;
}

void TXLSImportForm::SelectBlock(int sheet, const TCellRange& block)
{
    XLS->setCurrentIndex(sheet);
    QTableView* view = SheetView(sheet);
    if (!view)
        return;
    QAbstractItemModel* m = view->model();
    const QItemSelection selection(m->index(block.Top, block.Left), m->index(block.Bottom, block.Right));
    view->setCurrentIndex(m->index(block.Top, block.Left));
    // ClearAndSelect replaces any earlier selection.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QStringList TXLSImportForm::TargetFields() const
{
    QStringList fields;
    if (!grid_)
        return fields;
    // The visible columns are listed in grid order; the label asks for a block with as many
    // columns as this list has.
    for (const TColumn& c : grid_->Columns())
        if (c.Visible)
            fields << c.FieldName;
    return fields;
}

void TXLSImportForm::OpenBtnClick()
{
    OpenWorkbook();
}

void TXLSImportForm::ImportBtnClick()
{
    // Nothing happens without a grid, a dataset or a loaded workbook.
    if (!grid_ || !grid_->DataSet() || book_.Sheets.empty())
        return;
    // Keeping what is there is the safe answer.
    const bool clear =
        ShowMessageBox(TMsgKind::Confirmation, mbYesNo, QStringLiteral("Clear existing entries?"), mbNo) == mbYes;
    const int sheet = ActiveSheet();
    // currentIndex is -1 when there are no tabs.
    if (sheet < 0 || sheet >= int(book_.Sheets.size()))
        return;
    TImportResult result;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    result = ImportCells(*grid_->DataSet(), TargetFields(), book_.Sheets[size_t(sheet)], SelectedBlock(), clear);
    QApplication::restoreOverrideCursor();
    // The rows of an attempt that stopped stay: a second attempt adds to them.
    if (lastImport_ && !lastImport_->NothingImported) {
        result.RowsPosted += lastImport_->RowsPosted;
        result.RowsDeleted += lastImport_->RowsDeleted;
    }
    lastImport_ = result;
    if (!result.Ok()) {
        // The rows before stay; the window stays open.
        ShowError(result.Error);
        return;
    }
    accept();
}

void TXLSImportForm::CancelBtnClick()
{
    reject();
}

void TXLSImportForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show requested by the program restores the saved position; a show sent by the window
    // system does not.
    if (!event->spontaneous() && RestorePosition)
        RestorePosition(this);
}

void TXLSImportForm::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

void TXLSImportForm::done(int result)
{
    // The position is saved before QDialog::done hides the window, while the geometry is still
    // that of the shown window.
    if (SavePosition && isVisible())
        SavePosition(this);
    QDialog::done(result);
}

} // namespace pm
