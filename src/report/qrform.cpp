/*
 * The quarterly report window: a modal dialog around a TQuarterlyReport and its forms engine, with
 * a menu, a toolbar and a vertical splitter holding the instructions memo, the page area and the
 * findings panel. The page area is a stack of sheets (the form display, or one of three schedule
 * grids with footers), chosen by a tab bar whose captions come from the report. The constructor
 * builds the widgets, FormCreate hooks the report's and data module's callbacks to them, and the
 * destructor unhooks them; each requested show runs FormShow, which selects the definition and the
 * first page. While the window is open, a database mark, renewed by a timer and released on close,
 * records that the report is open here.
 */
#include "report/qrform.h"
#include "report/toolbutton.h"

#include "base/dialogs.h"
#include "base/kvcontrols.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "grids/kvdbgrid.h"
#include "grids/kvdrawgrid.h"
#include "data/datamodule.h"
#include "data/reportlocks.h"
#include "forms/dfactivedisplay.h"
#include "forms/dferror.h"
#include "report/schedules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QHeaderView>
#include <QVBoxLayout>

namespace pm {

namespace {

QToolButton* ToolButton(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon)
{
    QToolButton* b = AddToolButton(bar, name, caption, icon);
    // Every toolbar button gets the same fixed size, so the bar's buttons line up.
    b->setFixedSize(64, 44);
    return b;
}

// The info-tip yellow of the platform.
QColor InfoTipColor()
{
    // Taken from the application palette's tooltip base colour; both the instructions memo and the
    // schedule footers use it.
    return QApplication::palette().color(QPalette::ToolTipBase);
}

} // namespace

// Runs a command and shows any database, form or standard exception as an error message instead of
// letting it leave the event handler. Other exception types are not caught. A caller that needs to
// know whether the command finished sets a flag inside, as NewReport does.
template <typename Fn>
void TQRForm::Guarded(Fn&& fn)
{
    try {
        fn();
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
    } catch (const EDFError& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

TQRForm::TQRForm(TData& data, QWidget* parent) : QDialog(parent), Data(data), Report(data), Engine(Report.Engine)
{
    setObjectName("QRForm");
    setWindowTitle("Quarterly Report");
    // A modal window with minimise, maximise and close buttons, 900×680 to start. In FormShow,
    // RestorePosition (when set) may replace this size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);
    resize(900, 680);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenu();
    // The menu bar goes into the layout's menu bar slot, above the toolbar.
    layout->setMenuBar(AMainMenu);
    BuildToolBar();
    layout->addWidget(AToolBar);

    Panel = new QWidget(this);
    Panel->setObjectName("Panel");
    auto* panelLayout = new QVBoxLayout(Panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Vertical, Panel);
    Splitter->setObjectName("Splitter");
    Splitter->setChildrenCollapsible(false);
    panelLayout->addWidget(Splitter);

    Instructions = new QWidget(Splitter);
    Instructions->setObjectName("Instructions");
    auto* instructionsLayout = new QVBoxLayout(Instructions);
    instructionsLayout->setContentsMargins(0, 0, 0, 0);
    Memo = new QTextEdit(Instructions);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont("Liberation Sans");
    memoFont.setPixelSize(13);
    Memo->setFont(memoFont);
    QPalette tip = Memo->palette();
    tip.setColor(QPalette::Base, InfoTipColor());
    Memo->setPalette(tip);
    Memo->setPlainText("Instructions go here");
    instructionsLayout->addWidget(Memo);
    // The instructions stay hidden until the Instructions button is checked.
    Instructions->setVisible(false);

    // BuildPages and BuildCheckPanel create TabControl and CheckPanel, so they must run before
    // those are added to the splitter.
    BuildPages();
    Splitter->addWidget(Instructions);
    Splitter->addWidget(TabControl);
    BuildCheckPanel();
    Splitter->addWidget(CheckPanel);
    // Starting heights, top to bottom. Only the page area stretches, so a resized window keeps the
    // instructions and findings panels at their height.
    Splitter->setSizes({113, 500, 130});
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setStretchFactor(2, 0);
    layout->addWidget(Panel, 1);

    AStatusBar = new QStatusBar(this);
    AStatusBar->setObjectName("AStatusBar");
    AStatusBar->setSizeGripEnabled(false);
    // A line of its own, so that passing tips do not wipe it.
    CarryLabel = new QLabel(AStatusBar);
    CarryLabel->setObjectName("CarryLabel");
    AStatusBar->addWidget(CarryLabel, 1);
    layout->addWidget(AStatusBar);

    // FormCreate needs every widget above, since its callbacks reach the display, the grids and
    // the memo. The menu enablement is set once here and again each time the File menu opens.
    FormCreate();
    DisableMenuItemsClick();
}

TQRForm::~TQRForm()
{
    // Drops the open mark first. It then clears every callback the data module and the report hold
    // into this window, so neither calls into a destroyed window through them afterwards.
    ReleaseOpenMark();
    Data.ReportWindowShowing = nullptr;
    Data.RefreshCashFooter = Data.RefreshInventoryFooter = Data.RefreshPrizeFooter = nullptr;
    Report.CommitEditor = nullptr;
    Report.DisplayModified = nullptr;
    Report.SetDisplayModified = nullptr;
    Report.DefinitionLoaded = nullptr;
    Report.DefinitionSelected = nullptr;
    Report.UpdateButtons = nullptr;
    Report.StateChangedHook = nullptr;
    Report.Undo.Changed = nullptr;
    // The grids let go of the datasets before the report does.
    for (TkvDBGrid* g : {Grid, GridC, GridD})
        g->SetDataSet(nullptr);
}

void TQRForm::BuildToolBar()
{
    AToolBar = new QToolBar(this);
    AToolBar->setObjectName("AToolBar");
    AToolBar->setIconSize(QSize(20, 20));
    using SP = QStyle::StandardPixmap;
    SaveBtn = ToolButton(AToolBar, "SaveBtn", "Apply", SP::SP_DialogApplyButton);
    CancelBtn = ToolButton(AToolBar, "CancelBtn", "Cancel", SP::SP_DialogCancelButton);
    AToolBar->addSeparator();
    InstructionBtn = ToolButton(AToolBar, "InstructionBtn", "Instructions", SP::SP_FileDialogInfoView);
    InstructionBtn->setCheckable(true);
    AToolBar->addSeparator();
    NormalBtn = ToolButton(AToolBar, "NormalBtn", "100%", SP::SP_FileDialogDetailedView);
    FullBtn = ToolButton(AToolBar, "FullBtn", "Full Height", SP::SP_TitleBarNormalButton);
    WidthBtn = ToolButton(AToolBar, "WidthBtn", "Full Width", SP::SP_TitleBarMaxButton);
    ZoomInBtn = ToolButton(AToolBar, "ZoomInBtn", "Zoom In", SP::SP_ArrowUp);
    ZoomOutBtn = ToolButton(AToolBar, "ZoomOutBtn", "Zoom Out", SP::SP_ArrowDown);
    AToolBar->addSeparator();
    PrintBtn = ToolButton(AToolBar, "PrintBtn", "Print", SP::SP_FileDialogContentsView);
    CloseBtn = ToolButton(AToolBar, "CloseBtn", "Close", SP::SP_DialogCloseButton);
    AToolBar->addSeparator();
    CheckBtn = ToolButton(AToolBar, "CheckBtn", "Check", SP::SP_DialogYesButton);
    CheckBtn->setToolTip("Check the report for common errors (F8)");
    eFileBtn = ToolButton(AToolBar, "eFileBtn", "eFile", SP::SP_DriveNetIcon);
    ImportBtn = ToolButton(AToolBar, "ImportBtn", "Import XLS", SP::SP_DialogOpenButton);
    // The eFile and Import buttons stay hidden until FormCreate has loaded the definition.
    eFileBtn->setVisible(false);
    ImportBtn->setVisible(false);

    SaveBtn->setToolTip("Apply the changes (Ctrl+S)");
    PrintBtn->setToolTip("Print the report (Ctrl+P)");
    CloseBtn->setToolTip("Close the report (Esc)");
    ZoomInBtn->setToolTip("Zoom in (Ctrl++)");
    ZoomOutBtn->setToolTip("Zoom out (Ctrl+-)");
    NormalBtn->setToolTip("Actual size (Ctrl+0)");
    connect(SaveBtn, &QToolButton::clicked, this, [this] { SaveBtnClick(); });
    connect(CancelBtn, &QToolButton::clicked, this, [this] { CancelBtnClick(); });
    connect(InstructionBtn, &QToolButton::clicked, this, [this] { InstructionBtnClick(); });
    connect(NormalBtn, &QToolButton::clicked, this, [this] { NormalBtnClick(); });
    connect(FullBtn, &QToolButton::clicked, this, [this] { FullBtnClick(); });
    connect(WidthBtn, &QToolButton::clicked, this, [this] { WidthBtnClick(); });
    connect(ZoomInBtn, &QToolButton::clicked, this, [this] { ZoomInBtnClick(); });
    connect(ZoomOutBtn, &QToolButton::clicked, this, [this] { ZoomOutBtnClick(); });
    connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(CloseBtn, &QToolButton::clicked, this, [this] { CloseBtnClick(); });
    connect(CheckBtn, &QToolButton::clicked, this, [this] { CheckBtnClick(); });
    connect(eFileBtn, &QToolButton::clicked, this, [this] { eFileBtnClick(); });
    connect(ImportBtn, &QToolButton::clicked, this, [this] { ImportBtnClick(); });
}

void TQRForm::BuildMenu()
{
    AMainMenu = new QMenuBar(this);
    AMainMenu->setObjectName("AMainMenu");
    FileMenu = AMainMenu->addMenu("&File");
    // Makes a menu item that runs `click` when chosen and carries the given shortcuts.
    auto item = [](QMenu* menu, const QString& caption, std::function<void()> click,
                   QList<QKeySequence> keys = {}) {
        auto* a = new TMenuItem(caption, menu);
        a->OnClick = std::move(click);
        a->setShortcuts(keys);
        menu->addAction(a);
        return a;
    };
    // New.. gets no click handler here.
    NewItem = new TMenuItem("New..", FileMenu);
    FileMenu->addAction(NewItem);
    FileMenu->addSeparator();
    ApplyItem = item(FileMenu, "&Apply", [this] { SaveBtnClick(); }, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    CancelItem = item(FileMenu, "Ca&ncel Changes", [this] { CancelBtnClick(); });
    FileMenu->addSeparator();
    RecalcItem = item(FileMenu, "Recalculate", [this] { RecalcBtnClick(); }, {QKeySequence(Qt::Key_F10)});
    // Print answers both Ctrl+P and F11.
    PrintItem = item(FileMenu, "&Print", [this] { PrintBtnClick(); },
                     {QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_F11)});
    // Does nothing until OnSaveAsPdf is set; once set, the handler runs under Guarded like the
    // other commands.
    SaveAsPdfItem = item(FileMenu, "Save as PDF...", [this] {
        if (OnSaveAsPdf)
            Guarded([this] { OnSaveAsPdf(); });
    });
    CheckItem = item(FileMenu, "Check Report", [this] { CheckBtnClick(); }, {QKeySequence(Qt::Key_F8)});
    eFileItem = item(FileMenu, "&eFile...", [this] { eFileBtnClick(); });
    ImportItem = item(FileMenu, "&Import XLS...", [this] { ImportBtnClick(); });
    FileMenu->addSeparator();
    DeleteEmptyItem = item(FileMenu, "Delete Empty Sessions", [this] { DeleteEmptySessionsClick(); });
    FileMenu->addSeparator();
    DiscardCloseItem = item(FileMenu, "&Discard Changes and Close", [this] { DiscardCloseClick(); });
    CloseItem = item(FileMenu, "&Close", [this] { CloseBtnClick(); });

    EditMenu = AMainMenu->addMenu("&Edit");
    UndoItem = item(EditMenu, "&Undo", [this] { UndoClick(); }, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    // Undo starts disabled; UpdateUndoItem enables it once the report's undo list has a step.
    UndoItem->setEnabled(false);

    ViewMenu = AMainMenu->addMenu("&View");
    // Flips the toolbar button first and then applies its state, so the menu item and the button
    // always agree on whether the instructions show.
    InstructionsItem = item(ViewMenu, "&Instructions", [this] {
        InstructionBtn->setChecked(!InstructionBtn->isChecked());
        InstructionBtnClick();
    });
    ViewMenu->addSeparator();
    NormalItem = item(ViewMenu, "&100%", [this] { NormalBtnClick(); }, {QKeySequence(Qt::CTRL | Qt::Key_0)});
    FullItem = item(ViewMenu, "Full &Height", [this] { FullBtnClick(); });
    WidthItem = item(ViewMenu, "Full &Width", [this] { WidthBtnClick(); });
    // Ctrl+= works too, alongside Ctrl++.
    ZoomInItem = item(ViewMenu, "Zoom &In", [this] { ZoomInBtnClick(); },
                      {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOutItem = item(ViewMenu, "Zoom &Out", [this] { ZoomOutBtnClick(); }, {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    ViewMenu->addSeparator();
    NextPageItem = item(ViewMenu, "&Next Page", [this] { MovePage(1); }, {QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    PriorPageItem = item(ViewMenu, "&Previous Page", [this] { MovePage(-1); }, {QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    FindItem = item(ViewMenu, "&Find...", [this] { FindClick(); }, {QKeySequence(Qt::CTRL | Qt::Key_F)});

    HelpMenu = AMainMenu->addMenu("&Help");
    GuideItem = item(HelpMenu, "&Guide to This Page", [this] { HelpClick(); }, {QKeySequence(Qt::Key_F1)});

    // The short cuts work while the menus are closed.
    for (QMenu* menu : {FileMenu, EditMenu, ViewMenu, HelpMenu})
        for (QAction* a : menu->actions())
            if (!a->shortcuts().isEmpty()) {
                // Only actions that carry shortcuts are added to the window. The menu items stay
                // in their menus as well.
                a->setShortcutContext(Qt::WindowShortcut);
                addAction(a);
            }
    // The File menu's enablement is worked out afresh each time it opens, since it depends on
    // hooks and dataset state that change while the window is up.
    connect(FileMenu, &QMenu::aboutToShow, this, [this] { DisableMenuItemsClick(); });
}

void TQRForm::BuildPages()
{
    TabControl = new QWidget(Splitter);
    TabControl->setObjectName("TabControl");
    auto* v = new QVBoxLayout(TabControl);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    PageLabel = new QLabel(TabControl);
    PageLabel->setObjectName("PageLabel");
    QFont labelFont("Liberation Sans");
    labelFont.setPixelSize(16);
    PageLabel->setFont(labelFont);
    PageLabel->setAutoFillBackground(true);
    QPalette pal = PageLabel->palette();
    pal.setColor(QPalette::Window, QColor(172, 210, 182));
    pal.setColor(QPalette::WindowText, Qt::black);
    PageLabel->setPalette(pal);
    PageLabel->setContentsMargins(0, 3, 0, 3);
    v->addWidget(PageLabel);

    PageControl = new QStackedWidget(TabControl);
    PageControl->setObjectName("PageControl");
    v->addWidget(PageControl, 1);

    Tabs = new QTabBar(TabControl);
    Tabs->setObjectName("Tabs");
    Tabs->setShape(QTabBar::RoundedSouth);
    Tabs->setExpanding(false);
    Tabs->setDrawBase(true);
    v->addWidget(Tabs);
    // building_ stops the tab bar's own index changes from running the page leave and show, both
    // while tabs are rebuilt and while the first one is selected. Otherwise the report leaves the
    // old page before the new one is shown.
    connect(Tabs, &QTabBar::currentChanged, this, [this](int) {
        if (building_)
            return;
        Guarded([this] {
            TabControlChanging();
            TabControlChange();
        });
    });
    // Resizes of the page area reach eventFilter, which refits the form display.
    TabControl->installEventFilter(this);

    FormSheet = new QWidget(PageControl);
    FormSheet->setObjectName("FormSheet");
    auto* fv = new QVBoxLayout(FormSheet);
    fv->setContentsMargins(0, 0, 0, 0);
    FormBox = new QScrollArea(FormSheet);
    FormBox->setObjectName("FormBox");
    FormBox->setBackgroundRole(QPalette::Dark);
    QPalette grey = FormBox->palette();
    grey.setColor(QPalette::Dark, QColor(128, 128, 128));
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    FormBox->setPalette(grey);
    // The form display keeps the size its zoom gives, and the scroll area scrolls over it.
    FormBox->setWidgetResizable(false);
    FormBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Edit = new TDFActiveDisplay(FormBox);
    Edit->setObjectName("Edit");
    FormBox->setWidget(Edit);
    fv->addWidget(FormBox);
    PageControl->addWidget(FormSheet);

    ScheduleASheet = new QWidget(PageControl);
    ScheduleASheet->setObjectName("ScheduleASheet");
    ScheduleCSheet = new QWidget(PageControl);
    ScheduleCSheet->setObjectName("ScheduleCSheet");
    ScheduleDSheet = new QWidget(PageControl);
    ScheduleDSheet->setObjectName("ScheduleDSheet");
    // Grid, GridC and GridD are passed by reference and set inside, so SetUpGrid tells which
    // schedule it builds by comparing with them. On the first call grid is Grid itself; on the
    // second, grid is GridC while Grid is already set.
    SetUpGrid(Grid, Footer, ScheduleASheet, Data.CashQuery, "");
    SetUpGrid(GridC, FooterC, ScheduleCSheet, Data.InvQuery, "C");
    SetUpGrid(GridD, FooterD, ScheduleDSheet, Data.PrizeQuery, "D");
    PageControl->addWidget(ScheduleASheet);
    PageControl->addWidget(ScheduleCSheet);
    PageControl->addWidget(ScheduleDSheet);

    // The department's sheet is never shown; its controls' effect (the form
    // fields "DLN" and "eFiled" follow the header) is the report's.
    DORSheet = new QWidget(PageControl);
    DORSheet->setObjectName("DORSheet");
    // Added to the stack so that TabControlChange can switch to it by page number.
    PageControl->addWidget(DORSheet);
}

void TQRForm::SetUpGrid(TkvDBGrid*& grid, TkvGridFooter*& footer, QWidget* sheet, TDataSet& dataSet,
                        const char* suffix)
{
    auto* v = new QVBoxLayout(sheet);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    grid = new TkvDBGrid(sheet);
    // The names get the suffix, giving "Grid", "GridC" and "GridD", and likewise for the footers.
    grid->setObjectName(QString("Grid") + suffix);
    v->addWidget(grid, 1);
    footer = new TkvGridFooter(sheet);
    footer->setObjectName(QString("Footer") + suffix);
    v->addWidget(footer);
    QFont titles("Liberation Sans");
    titles.setPixelSize(11);
    grid->horizontalHeader()->setFont(titles);

    std::vector<TScheduleColumn> described;
    // Schedule A's grid is set up from the old layout's list. ShowScheduleAColumns then sets each
    // column's visibility and the column 3 title for the report's layout once a definition is
    // selected.
    if (grid == Grid)
        described = ScheduleAColumns(false);
    else
        described = grid == GridC ? ScheduleCColumns() : ScheduleDColumns();
    std::vector<TColumn> columns;
    for (const TScheduleColumn& c : described) {
        TColumn col;
        col.FieldName = c.field;
        col.Title.Caption = c.title;
        col.Title.Alignment = c.titleAlign == TTitleAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
        col.Width = c.width > 0 ? c.width : -1;
        // A column starts visible when either layout shows it; Schedule A's layout-specific hiding
        // follows later.
        col.Visible = c.inOldLayout || c.inNewLayout;
        col.ReadOnly = c.readOnly;
        // A head count held in a currency column: shown as the whole number
        // it is, not as dollars that the narrow column would cut off.
        if (c.field == "PlayerCount")
            col.DisplayFormat = ",#";
        columns.push_back(col);
    }
    grid->SetDataSet(&dataSet);
    grid->SetColumns(columns);

    // The schedule footers: info-tip yellow throughout, window-text letters.
    const QColor tip = InfoTipColor();
    footer->Color = tip;
    footer->EvenRowColor = tip;
    footer->FontColor = palette().color(QPalette::WindowText);
    footer->HiddenColor = QColor(192, 192, 192);
    footer->HiddenFontColor = QColor(128, 128, 128);
    footer->AnnotatedColor = Qt::blue;
    footer->AnnotatedFontColor = Qt::white;
    footer->Margin = 2;
    footer->UseAutoCompletion = false;
    footer->SetDefaultRowHeight(17);
    footer->setFixedHeight(21);
    footer->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRowSelect);
    // Schedule A's footer has its own column count, and C and D share another. FooterGetEditText
    // and its two siblings map footer column c to grid column c − 1.
    footer->SetColCount(grid == Grid ? kScheduleAFooterColumns : kScheduleCDFooterColumns);
    if (grid == Grid)
        footer->OnGetEditText = [this](TkvDrawGrid* s, int c, int r, QString& v) { FooterGetEditText(s, c, r, v); };
    else if (grid == GridC)
        footer->OnGetEditText = [this](TkvDrawGrid* s, int c, int r, QString& v) { FooterCGetEditText(s, c, r, v); };
    else
        footer->OnGetEditText = [this](TkvDrawGrid* s, int c, int r, QString& v) { FooterDGetEditText(s, c, r, v); };
    footer->OnGetCellAttributes = [this](TkvDrawGrid* s, int c, int r, TCellAttributes& a) {
        FooterGetCellAttributes(s, c, r, a);
    };
    // The footer is attached only after the grid has its dataset and columns.
    grid->SetFooter(footer);
    // Several rows go with one question (Ctrl+click, Shift+click).
    grid->SetOptions(grid->Options() | dgMultiSelect);
    grid->OnCellChanging = [this](QObject* s, TField* f, int i, const QString& o, const QString& n) {
        GridCellChanging(s, f, i, o, n);
    };
    if (grid == Grid)
        grid->CellChangedEvent = grid->OnCellChanging;
}

// ---------------------------------------------------------------- creation and showing

void TQRForm::FormCreate()
{
    Edit->SetFormEngine(&Engine);
    // Page 0 at 100% before any definition exists; DefinitionLoaded puts the page back if this
    // left the display on none.
    Edit->SetPageIndex(0);
    Edit->SetScale(100);
    Edit->OnDestroyControl = [this](TDFActiveDisplay*, TDFField*, QWidget*) { UpdateButtons(); };
    // A field reached with Tab is brought into view with a little of the
    // lines around it.
    Edit->OnCreateControl = [this](TDFActiveDisplay*, TDFField*, QWidget* editor) {
        const QRect r = editor->geometry();
        // Margins of half the editor's size plus 40 keep 40 pixels around each edge of the editor
        // in view.
        FormBox->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 40, r.height() / 2 + 40);
    };
    Engine.OnShowMessage = [](const QString& message) { ShowMessage(message); };

    // Takes focus from whatever widget has it and closes the form display's field editor, so no
    // value is left in an editor when the report acts.
    Report.CommitEditor = [this] {
        if (QWidget* focus = focusWidget())
            focus->clearFocus();
        Edit->EditField(nullptr);
    };
    Report.DisplayModified = [this] { return Edit->Modified(); };
    Report.SetDisplayModified = [this](bool on) { Edit->SetModified(on); };
    Report.DefinitionLoaded = [this] {
        Memo->clear();
        Memo->setPlainText(Engine.Form()->Instructions());
        // The display was given page 0 before the first definition had any
        // page, which left it on none: without a page the zoom does nothing
        // and the display keeps no size, so the first window showed grey
        // pages until a zoom button was pressed.
        if (!Edit->CurrentPage())
            Edit->SetPageIndex(0);
        Edit->SetZoom(FormBox, Engine.PreviewZoom);
        Edit->SetModified(false);
        // Lets pending events run before the load goes on.
        QCoreApplication::processEvents();
    };
    Report.DefinitionSelected = [this] { ShowScheduleAColumns(); };
    Report.Undo.SetEnabled(true);
    Report.Undo.Changed = [this] { UpdateUndoItem(); };
    // Each changed form field becomes one undo step holding its value before and after.
    Edit->OnFieldValueChanged = [this](TDFActiveDisplay*, TDFField* field, const QString& before) {
        Report.Undo.FieldChanged(field->FieldName(), field->Title(), before, field->Data());
    };
    Report.UpdateButtons = [this] { UpdateButtons(); };
    Report.StateChangedHook = [this] { StateChanged(); };
    Report.Beep = [] { QApplication::beep(); };

    // Through these hooks, the data module asks whether the window is up and has the schedule
    // footers repainted after it recomputes totals; the destructor clears them.
    Data.ReportWindowShowing = [this] { return isVisible(); };
    Data.RefreshCashFooter = [this] { Grid->RefreshFooter(); };
    Data.RefreshInventoryFooter = [this] { GridC->RefreshFooter(); };
    Data.RefreshPrizeFooter = [this] { GridD->RefreshFooter(); };

    // Every hook is set before the definition is loaded, so whichever of them the load calls is
    // already in place.
    Report.LoadDefinition(AppFile("QR.dfb"));
    eFileBtn->setVisible(true);
    ImportBtn->setVisible(true);
    // Enter in a schedule grid moves on as Tab does.
    for (TkvDBGrid* g : {Grid, GridC, GridD})
        g->EnterAsTab = true;
    // Nothing is pending right after creation, so Apply and Cancel start disabled.
    SaveBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
}

void TQRForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows the program asks for run FormShow. A spontaneous show from the window system,
    // such as a restored minimised window, leaves the page and the zoom as they were.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TQRForm::FormShow()
{
    if (RestorePosition)
        RestorePosition(this);
    // Activating the layout first gives FormBox its real size, which the zoom below fits the page
    // to.
    if (layout())
        layout()->activate();
    Report.SelectDefinition();
    BuildTabs();
    Edit->SetZoom(FormBox, Engine.PreviewZoom);
    building_ = true;
    // Selects the first tab with building_ set, so the page of the report shown before is not
    // left. TabControlChange then shows the first page directly.
    Tabs->setCurrentIndex(0);
    building_ = false;
    TabControlChange();
    Report.OpenSchedules();
    // The findings of another report's check do not stay.
    ShowFindings({});
    CheckPanel->setVisible(false);
    // Empty unless this report was just made with balances carried forward.
    CarryLabel->setText(Report.CarriedForwardText());
    // Clears any passing message; CarryLabel is a widget of its own and keeps its text.
    AStatusBar->clearMessage();
    UpdateButtons();
}

void TQRForm::BuildTabs()
{
    building_ = true;
    // All tabs are removed and the layout's captions added with building_ set, so none of the
    // index changes on the way runs a page change.
    while (Tabs->count() > 0)
        Tabs->removeTab(0);
    for (const QString& caption : TQuarterlyReport::OfferedTabs(Report.NewLayout))
        Tabs->addTab(caption);
    building_ = false;
}

void TQRForm::ShowScheduleAColumns()
{
    const std::vector<TScheduleColumn> columns = ScheduleAColumns(Report.NewLayout);
    for (size_t i = 0; i < columns.size(); ++i)
        Grid->SetColumnVisible(int(i), columns[i].VisibleIn(Report.NewLayout));
    Grid->SetColumnTitle(3, columns[3].title);
    Grid->SyncFooter();
}

// ---------------------------------------------------------------- the main window's operations

void TQRForm::NewReport(TDateTime period)
{
    bool created = false;
    Guarded([&] {
        Report.NewReport(period);
        created = true;
    });
    // created stays false when Report.NewReport threw; Guarded has then already shown the error,
    // and the window is not opened.
    if (created)
        EditReport();
}

void TQRForm::EditReport()
{
    bool readOnly = false;
    // MarkOpen returns false only when the open-elsewhere question is cancelled; the window is
    // then not shown.
    if (!MarkOpen(readOnly))
        return;
    SetReadOnlyMode(readOnly);
    ExecDialog(*this);
}

bool TQRForm::MarkOpen(bool& readOnly)
{
    ReleaseOpenMark();
    // Without a current report row there is nothing to mark, and the window opens normally.
    if (!Data.QRQuery.Active() || Data.QRQuery.IsEmpty())
        return true;
    const int64_t qrid = Data.QRQuery.FieldByName("QRID").AsInteger();
    try {
        const std::vector<TDeskHold> others = ReportOpenElsewhere(Data.ADOConnection, qrid);
        if (!others.empty()) {
            // Yes is relabelled "Open read-only" and No "Open anyway". Any other answer, Cancel
            // included, stops the open.
            const int answer = ShowMessageBox(TMsgKind::Confirmation, mbYesNoCancel, OpenElsewhereText(others),
                                              {"Open read-only", "Open anyway", "Cancel"}, mbYes);
            if (answer != mbYes && answer != mbNo)
                return false;
            readOnly = answer == mbYes;
        }
        // A database error in this block leaves openMark_ at 0, as ReleaseOpenMark set it above,
        // and the window opens unmarked.
        openMark_ = MarkReportOpen(Data.ADOConnection, qrid);
    } catch (const EDatabaseError&) {
        // Marks that cannot be read or written never keep a report closed.
    }
    if (!markTimer_) {
        markTimer_ = new QTimer(this);
        // kOpenMarkRenewal counts days, so it is multiplied out to milliseconds: 1/1440 of a day
        // would give 60000 ms, one renewal a minute.
        markTimer_->setInterval(int(kOpenMarkRenewal * 24 * 60 * 60 * 1000));
        // The timer is made once and reused by later opens. Each tick renews whatever openMark_
        // holds at that moment, and a failed renewal is ignored.
        connect(markTimer_, &QTimer::timeout, this, [this] {
            try {
                RenewReportMark(Data.ADOConnection, openMark_);
            } catch (const EDatabaseError&) {
            }
        });
    }
    // The timer runs only while a mark exists; 0 means none was made.
    if (openMark_ != 0)
        markTimer_->start();
    return true;
}

void TQRForm::ReleaseOpenMark()
{
    if (markTimer_)
        markTimer_->stop();
    try {
        // openMark_ is reset to 0 before the call, so a second release (from FormClose and then
        // the destructor) passes 0 rather than the old mark.
        UnmarkReportOpen(Data.ADOConnection, std::exchange(openMark_, 0));
    } catch (const EDatabaseError&) {
        // Left behind, it is recognised as such by the next desk.
    }
}

void TQRForm::SetReadOnlyMode(bool on)
{
    readOnly_ = on;
    for (TkvDBGrid* g : {Grid, GridC, GridD})
        g->SetReadOnly(on);
    // Read-only mode disables the whole form display. Apply, Cancel and Undo follow through
    // UpdateButtons and UpdateUndoItem, which check readOnly_.
    Edit->setEnabled(!on);
    for (QToolButton* b : {ImportBtn, eFileBtn})
        b->setEnabled(!on);
    setWindowTitle(on ? QStringLiteral("Quarterly Report (read-only)") : QStringLiteral("Quarterly Report"));
    UpdateButtons();
}

void TQRForm::DeleteReport()
{
    Guarded([this] { Report.DeleteReport(); });
}

// ---------------------------------------------------------------- closing

bool TQRForm::FormCloseQuery()
{
    bool close = false;
    Guarded([&] { close = Report.ConfirmClose(); });
    return close;
}

void TQRForm::FormClose()
{
    ReleaseOpenMark();
    if (SavePosition)
        SavePosition(this);
}

void TQRForm::reject()
{
    // A window that is not showing closes without asking.
    if (!isVisible()) {
        QDialog::reject();
        return;
    }
    // ConfirmClose decides whether the window may close. A false answer, or an error caught by
    // Guarded, keeps the window open.
    if (!FormCloseQuery())
        return;
    FormClose();
    QDialog::reject();
}

void TQRForm::closeEvent(QCloseEvent* event)
{
    // The title-bar close goes through reject too, so it asks the same question. The event is
    // refused when reject left the window visible.
    reject();
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void TQRForm::keyPressEvent(QKeyEvent* event)
{
    // Enter moves on (as Tab in a grid); Escape closes, asking first when
    // something changed.
    if (HandleEnterKey(this, event))
        return;
    // Escape goes through close(), so it asks before closing just as the Close button does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        CloseBtnClick();
        return;
    }
    // Return and Enter that HandleEnterKey did not take are swallowed, so QDialog does not treat
    // them as a press of its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TQRForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only TabControl's resizes are acted on, and every event is still passed on.
    if (watched == TabControl && event->type() == QEvent::Resize)
        TabControlResize();
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- pages

void TQRForm::TabControlChanging()
{
    // Tells the report which page is being left, before TabControlChange moves currentPage_ to the
    // new one.
    Report.PageLeaving(currentPage_);
}

void TQRForm::TabControlChange()
{
    const int index = Tabs->currentIndex();
    // The tab's caption, not its index, names the page, since the tabs offered depend on the
    // layout. With no tab selected, the page for an empty caption is used.
    const int page = TQuarterlyReport::PageOfTab(index >= 0 ? Tabs->tabText(index) : QString());
    currentPage_ = page;
    if (TQuarterlyReport::ShowsForm(page)) {
        Edit->SetPageIndex(TQuarterlyReport::DisplayPageIndex(page));
        PageControl->setCurrentWidget(FormSheet);
    } else {
        // Indexed by page number. Only pages 3, 5, 6 and 7 have a sheet here; the other entries
        // are null.
        QWidget* sheets[] = {nullptr, nullptr, nullptr, ScheduleASheet, nullptr, ScheduleCSheet, ScheduleDSheet, DORSheet};
        PageControl->setCurrentWidget(sheets[page]);
    }
    PageLabel->setText(TQuarterlyReport::PageText(page));
    Report.PageShown(page);
    // Import is offered only where the report allows it for the page, and never in read-only mode.
    ImportBtn->setEnabled(!readOnly_ && TQuarterlyReport::ImportAllowed(page));
}

void TQRForm::TabControlResize()
{
    // Re-applies the current scale after a resize. Without a page the display has nothing to fit.
    if (Edit->CurrentPage())
        Edit->SetZoomPercent(FormBox, int(Edit->Scale()));
}

// ---------------------------------------------------------------- state

void TQRForm::UpdateButtons()
{
    // In read-only mode, Apply and Cancel stay off whatever the report holds.
    const bool pending = !readOnly_ && Report.ChangesPending();
    SaveBtn->setEnabled(pending);
    CancelBtn->setEnabled(pending);
    // Ctrl+S works exactly when the button does.
    ApplyItem->setEnabled(pending);
    CancelItem->setEnabled(pending);
    UpdateUndoItem();
}

void TQRForm::UpdateUndoItem()
{
    const bool can = !readOnly_ && Report.Undo.CanUndo();
    UndoItem->setEnabled(can);
    // Ampersands in the step's description are doubled so the menu shows them rather than taking
    // them as mnemonics: "Cash & Checks" becomes "&Undo Cash && Checks".
    UndoItem->setText(can ? "&Undo " + QString(Report.Undo.Description()).replace('&', "&&") : QStringLiteral("&Undo"));
}

void TQRForm::ShowUndone()
{
    // The page of what was undone, its row and cell or its line in view.
    const TReportUndo& undo = Report.Undo;
    // A schedule step switches to its page and moves to the undone row. Otherwise the code below
    // handles a form field step.
    if (TDataSet* ds = undo.UndoneSchedule()) {
        const std::pair<TDataSet*, TkvDBGrid*> grids[] = {
            {&Data.CashQuery, Grid}, {&Data.InvQuery, GridC}, {&Data.PrizeQuery, GridD}};
        const int pages[] = {rpScheduleA, rpScheduleC, rpScheduleD};
        for (size_t i = 0; i < std::size(grids); ++i) {
            if (grids[i].first != ds)
                continue;
            ShowPage(pages[i]);
            TkvDBGrid* grid = grids[i].second;
            // Starts from the selected column; the last visible column whose field matches the
            // undone column wins.
            int column = grid->SelectedIndex();
            for (int c = 0; c < grid->ColumnCount(); ++c)
                if (!undo.UndoneColumn().isEmpty() && !grid->isColumnHidden(c)
                    && grid->Column(c).FieldName.compare(undo.UndoneColumn(), Qt::CaseInsensitive) == 0)
                    column = c;
            // Uses the dataset's current row, where the undo left it. An empty or closed dataset
            // only gets the focus.
            if (ds->Active() && !ds->IsEmpty())
                grid->MoveToCell(ds->DisplayIndex(), column);
            grid->setFocus();
        }
        return;
    }
    // A form field step: find which of the form pages holds the field, then scroll its centre into
    // view.
    TDFField* field = undo.UndoneField().isEmpty() ? nullptr : Engine.FindField(undo.UndoneField());
    TDFPage* page = field ? field->Page() : nullptr;
    if (!page)
        return;
    for (int p : {rpPage1, rpPage2, rpPage3, rpScheduleB})
        if (TQuarterlyReport::DisplayPageIndex(p) < Engine.PageCount()
            && Engine.Pages(TQuarterlyReport::DisplayPageIndex(p)) == page) {
            ShowPage(p);
            // Field coordinates are at 100%, so they are scaled. At 150%, a field at left 100 and
            // 40 wide is centred 1.5 × 120 = 180 pixels right of the page's left edge.
            const double s = Edit->Scale() / 100;
            const QRect r = Edit->PageRect();
            FormBox->ensureVisible(r.left() + int(s * (field->Left() + field->Width() / 2)),
                                   r.top() + int(s * (field->Top() + field->Height() / 2)), 60, 80);
        }
}

void TQRForm::UndoClick()
{
    if (readOnly_)
        return;
    Guarded([this] {
        const QString said = Report.UndoLast();
        StateChanged();
        ShowUndone();
        // The status bar shows what the report says it undid.
        AStatusBar->showMessage(said);
    });
    // Called outside Guarded, so the buttons and the Undo item are refreshed even when the undo
    // failed.
    UpdateButtons();
}

void TQRForm::StateChanged()
{
    const std::pair<TDataSet*, TkvDBGrid*> schedules[] = {
        {&Data.CashQuery, Grid}, {&Data.InvQuery, GridC}, {&Data.PrizeQuery, GridD}};
    // Only datasets in browse state get their footer totals repainted; a schedule in the middle of
    // an edit is left alone.
    for (const auto& [ds, grid] : schedules)
        if (ds->State() == TDataSetState::Browse)
            grid->RefreshFooter();
}

// ---------------------------------------------------------------- commands

void TQRForm::SaveBtnClick()
{
    if (readOnly_)
        return;
    // A read-only window ignores Apply.
    Guarded([this] { Report.ApplyReport(); });
}

void TQRForm::CancelBtnClick()
{
    Guarded([this] { Report.CancelReport(); });
}

void TQRForm::CloseBtnClick()
{
    // close() goes through closeEvent and reject, so pending changes are asked about.
    close();
}

void TQRForm::InstructionBtnClick()
{
    Instructions->setVisible(InstructionBtn->isChecked());
}

void TQRForm::NormalBtnClick()
{
    Edit->SetZoom(FormBox, "100");
}

void TQRForm::FullBtnClick()
{
    Edit->SetZoom(FormBox, "PH");
}

void TQRForm::WidthBtnClick()
{
    Edit->SetZoom(FormBox, "PW");
}

void TQRForm::ZoomInBtnClick()
{
    // Zooms in steps of 15 points from the current scale: from 100%, in gives 115% and out gives
    // 85%.
    Edit->SetZoomPercent(FormBox, int(Edit->Scale()) + 15);
}

void TQRForm::ZoomOutBtnClick()
{
    Edit->SetZoomPercent(FormBox, int(Edit->Scale()) - 15);
}

void TQRForm::PrintBtnClick()
{
    Guarded([this] {
        // When a print handler is attached, printing is left to it. Without one, Print only closes
        // the editor and applies the report.
        if (OnPrint) {
            OnPrint();
            return;
        }
        Edit->EditField(nullptr);
        Report.ApplyReport();
    });
}

void TQRForm::RecalcBtnClick()
{
    if (readOnly_)
        return;
    Guarded([this] { Engine.Recalculate(); });
}

void TQRForm::DisableMenuItemsClick()
{
    // EnableMenuItems sets the File menu's general state first; the lines after override the items
    // that depend on hooks or on this window.
    EnableMenuItems(FileMenu);
    // Saving a PDF is offered once the printing is attached.
    SaveAsPdfItem->setEnabled(bool(OnSaveAsPdf));
    eFileItem->setEnabled(bool(OnFileReport));
    ImportItem->setEnabled(bool(OnImport) && ImportBtn->isEnabled());
    ApplyItem->setEnabled(SaveBtn->isEnabled());
    CancelItem->setEnabled(CancelBtn->isEnabled());
    // Deleting empty sessions is offered only while Schedule A has rows.
    DeleteEmptyItem->setEnabled(Data.CashQuery.Active() && !Data.CashQuery.IsEmpty());
}

void TQRForm::DiscardCloseClick()
{
    // Nothing is pending after the discard, so the window closes without a question.
    CancelBtnClick();
    // When the cancel fails, Guarded shows the error and the changes stay pending, so the window
    // stays open.
    if (!Report.ChangesPending())
        close();
}

void TQRForm::MovePage(int step)
{
    const int index = Tabs->currentIndex() + step;
    // Stepping past the first or last tab does nothing.
    if (index >= 0 && index < Tabs->count())
        Tabs->setCurrentIndex(index);   // runs the page change
}

void TQRForm::FindClick()
{
    // Only the schedule pages have a grid to search.
    TkvDBGrid* grid = currentPage_ == rpScheduleA   ? Grid
                      : currentPage_ == rpScheduleC ? GridC
                      : currentPage_ == rpScheduleD ? GridD
                                                    : nullptr;
    if (!grid) {
        AStatusBar->showMessage(QStringLiteral("Find looks in Schedules A, C and D; this page has no rows to search."));
        return;
    }
    grid->setFocus();
    grid->ShowFind();
}

void TQRForm::HelpClick()
{
    if (OnHelp)
        OnHelp(TQuarterlyReport::HelpTopic(currentPage_));
}

void TQRForm::DeleteEmptySessionsClick()
{
    Guarded([this] {
        Edit->EditField(nullptr);
        // The question comes after the field editor is closed; cancelling leaves the rows
        // untouched.
        if (!ConfirmOkCancel("Delete every Schedule A session that has no figures?"))
            return;
        const int deleted = Report.DeleteEmptySessions();
        Grid->RefreshFooter();
        // 1 gives "1 empty session deleted from Schedule A.", and 3 gives "3 empty sessions
        // deleted from Schedule A.".
        AStatusBar->showMessage(deleted == 0 ? QStringLiteral("Schedule A has no empty sessions; nothing was deleted.")
                                             : QStringLiteral("%1 empty session%2 deleted from Schedule A.")
                                                   .arg(deleted)
                                                   .arg(deleted == 1 ? "" : "s"));
    });
}

void TQRForm::eFileBtnClick()
{
    // Filing is refused in read-only mode and when no filing handler is attached.
    if (OnFileReport && !readOnly_)
        Guarded([this] { OnFileReport(); });
}

void TQRForm::BuildCheckPanel()
{
    CheckPanel = new QWidget(Splitter);
    CheckPanel->setObjectName("CheckPanel");
    auto* v = new QVBoxLayout(CheckPanel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    CheckLabel = new QLabel(CheckPanel);
    CheckLabel->setObjectName("CheckLabel");
    CheckLabel->setContentsMargins(4, 2, 4, 2);
    v->addWidget(CheckLabel);
    FindingsList = new QTreeWidget(CheckPanel);
    FindingsList->setObjectName("FindingsList");
    FindingsList->setRootIsDecorated(false);
    FindingsList->setUniformRowHeights(true);
    FindingsList->setAlternatingRowColors(true);
    FindingsList->setHeaderLabels({"", "Where", "Finding"});
    FindingsList->header()->setStretchLastSection(true);
    FindingsList->setColumnWidth(0, 80);
    FindingsList->setColumnWidth(1, 150);
    v->addWidget(FindingsList, 1);
    connect(FindingsList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const int index = FindingsList->indexOfTopLevelItem(item);
        // Rows were added in the order of findings_, so a row's index is its finding's index;
        // anything out of range is ignored.
        if (index >= 0 && index < int(findings_.size()))
            Guarded([&] { GoToFinding(findings_[size_t(index)]); });
    });
    CheckPanel->setVisible(false);
}

void TQRForm::CheckBtnClick()
{
    Guarded([this] {
        Edit->EditField(nullptr);
        // The editor is closed first, so the check sees the value last typed on the form.
        ShowFindings(CheckQuarterlyReport(Report));
    });
}

void TQRForm::ShowFindings(const std::vector<TCheckFinding>& findings)
{
    // A copy is kept so a double-click can still reach its finding.
    findings_ = findings;
    FindingsList->clear();
    int errors = 0;
    for (const TCheckFinding& f : findings) {
        const bool error = f.Severity == TCheckSeverity::Error;
        errors += error;
        auto* item = new QTreeWidgetItem(FindingsList, {SeverityText(f.Severity), f.Where.Text, f.Message});
        item->setIcon(0, style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
        item->setToolTip(2, f.Message);
    }
    // Everything that is not an error counts as a warning. 2 errors and 1 warning give "Check: 2
    // errors, 1 warning. Double-click a line to go to it."
    const int warnings = int(findings.size()) - errors;
    auto count = [](int n, const char* what) {
        return QString::number(n) + " " + what + (n == 1 ? "" : "s");
    };
    CheckLabel->setText(findings.empty()
                            ? QString("Check: no errors or warnings found.")
                            : "Check: " + count(errors, "error") + ", " + count(warnings, "warning")
                                + ". Double-click a line to go to it.");
    // The panel shows after every check, whether or not anything was found.
    CheckPanel->setVisible(true);
}

void TQRForm::ShowPage(int page)
{
    const QString caption = TQuarterlyReport::PageCaption(page);
    // Pages are found by tab caption, so a page the current layout offers no tab for is not shown,
    // and the call does nothing.
    for (int i = 0; i < Tabs->count(); ++i)
        if (Tabs->tabText(i) == caption) {
            // The index is set only when it differs; setting it runs TabControlChanging and
            // TabControlChange.
            if (Tabs->currentIndex() != i)
                Tabs->setCurrentIndex(i);   // runs the page change
            return;
        }
}

void TQRForm::GoToFinding(const TCheckFinding& finding)
{
    const TCheckLocation& where = finding.Where;
    // A negative page means the finding has no place to go.
    if (where.Page < 0)
        return;
    ShowPage(where.Page);
    if (TQuarterlyReport::ShowsForm(where.Page)) {
        TDFField* field = Engine.FindField(where.Field);
        if (!field)
            return;
        const double s = Edit->Scale() / 100;
        const QRect page = Edit->PageRect();
        // Scrolls the field's top-left corner, scaled from 100%, into view with margins of 40 and
        // 60 pixels.
        FormBox->ensureVisible(page.left() + int(s * field->Left()), page.top() + int(s * field->Top()), 40, 60);
        // Typed lines open for editing; computed ones are only brought into view.
        if (field->Active()) {
            Edit->EditField(field);
            if (QWidget* editor = Edit->ActiveEditor())
                editor->setFocus();
        }
        return;
    }
    // Pages other than Schedules A and C use Schedule D's grid.
    TkvDBGrid* grid = where.Page == rpScheduleA ? Grid : where.Page == rpScheduleC ? GridC : GridD;
    TDataSet* ds = grid->DataSet();
    if (!ds || where.Row < 0)
        return;
    int row = where.Row;
    const char* idField = where.Page == rpScheduleA ? "DetailID" : where.Page == rpScheduleC ? "InventoryID" : "PrizeID";
    // When the finding names a row id and the dataset is browsing, the row is located by its key,
    // so it is found even after rows moved. Otherwise the recorded row number is used.
    if (where.RowId > 0 && ds->State() == TDataSetState::Browse && ds->Locate(idField, TValue(where.RowId)))
        row = ds->DisplayIndex();
    int column = -1;
    // The last visible column holding the finding's field is taken; when none matches, the first
    // visible column is used.
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i).FieldName.compare(where.Column, Qt::CaseInsensitive) == 0 && !grid->isColumnHidden(i))
            column = i;
    for (int i = 0; column < 0 && i < grid->ColumnCount(); ++i)
        if (!grid->isColumnHidden(i))
            column = i;
    grid->MoveToCell(row, column);
    grid->setFocus();
}

void TQRForm::ImportBtnClick()
{
    if (!OnImport || readOnly_)
        return;
    Guarded([this] {
        // Totals are not recomputed as each imported row posts; they are worked out once below for
        // the imported page's schedule.
        Data.CashTotalsOnPost = Data.InventoryTotalsOnPost = Data.PrizeTotalsOnPost = false;
        const int page = currentPage_;
        // What the import changes is no step to undo; a step whose row it
        // took away or changed is dropped when it comes to be undone.
        std::optional<TImportResult> imported;
        {
            // Undo recording is suspended for as long as `quiet` lives, which covers only the
            // import call.
            TReportUndo::TSuspend quiet(Report.Undo);
            imported = OnImport(page);
        }
        // When the import returns nothing, no summary is shown, but the totals and the page are
        // still refreshed.
        if (imported)
            AStatusBar->showMessage(ImportSummaryText(page, *imported));
        switch (page) {
        case rpScheduleA:
            Data.CalcCashTotals();
            Grid->RefreshFooter();
            break;
        case rpScheduleC:
            Data.CalcInventoryTotals();
            GridC->RefreshFooter();
            break;
        case rpScheduleD:
            Data.CalcPrizeTotals();
            GridD->RefreshFooter();
            break;
        default:
            break;
        }
        // Shows the page again, so the display and the Import button reflect the import.
        TabControlChange();
    });
}

// ---------------------------------------------------------------- footers and grids

void TQRForm::FooterGetEditText(TkvDrawGrid*, int col, int, QString& value)
{
    value.clear();
    // Footer column 0 stands before the grid's columns, so footer column c shows the total for
    // grid column c − 1; footer column 1, for example, totals grid column 0's field.
    if (col > 0 && col <= Grid->ColumnCount())
        value = ScheduleAFooterText(Data, Grid->Column(col - 1).FieldName);
}

void TQRForm::FooterCGetEditText(TkvDrawGrid*, int col, int, QString& value)
{
    value.clear();
    if (col > 0 && col <= GridC->ColumnCount())
        value = ScheduleCFooterText(Data, GridC->Column(col - 1).FieldName);
}

void TQRForm::FooterDGetEditText(TkvDrawGrid*, int col, int, QString& value)
{
    value.clear();
    if (col > 0 && col <= GridD->ColumnCount())
        value = ScheduleDFooterText(Data, GridD->Column(col - 1).FieldName);
}

void TQRForm::FooterGetCellAttributes(TkvDrawGrid*, int col, int, TCellAttributes& attr)
{
    // Footer column 1, the first of the grid's columns, is left-aligned; the rest keep their
    // default.
    if (col == 1)
        attr.Alignment = TCellAttributes::AlignLeft;
}

void TQRForm::GridCellChanging(QObject*, TField*, int index, const QString& oldValue, const QString& newValue)
{
    // The totals follow each committed cell through the data module, which
    // recomputes the whole row (its derived amounts included) for every
    // column of every schedule; this notification adds nothing to that.
    Q_UNUSED(index);
    Q_UNUSED(oldValue);
    Q_UNUSED(newValue);
}

} // namespace pm
