/*
 * Main shell window. The constructor builds the menus, the organization page and four list pages
 * (quarterly reports, ePay, eSign, History); their grids are made later by ConnectData, once the
 * shell's data module exists. The organization page follows the shared OrgQuery through an
 * observer, and each tab change re-runs that page's Show routine. The three voucher grids share
 * VouQuery, so each voucher page reopens it with its own SQL. Most buttons forward to optional On…
 * callbacks inside Guarded, so a database error is shown as a message. Window position and the
 * last organization's file number go to the ini file in FormCreate and FormClose.
 */
#include "app/mainform.h"

#include <QBoxLayout>

#include "app/appinfo.h"
#include "app/backupforms.h"
#include "app/configform.h"
#include "base/dialogs.h"
#include "app/listgrid.h"
#include "app/orgforms.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "session/sessionform.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/splash.h"
#include "base/inifile.h"
#include "base/msgbox.h"
#include "base/passwordvault.h"
#include "base/utils.h"
#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "report/reportstatus.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pm {

namespace {

// Shown in place of a list page's grid, label and buttons whenever HasOrganization is false.
const QString kNoOrganization = QStringLiteral("You must first add an organization.");
// Display format for money columns; the section after the semicolon is used for negative amounts,
// which are shown in parentheses.
const QString kMoneyFormat = QStringLiteral(",.00;(,.00)");
// Count of actions BuildMenus puts in the Help menu: program help, home page, separator, connect,
// disconnect, separator, About. Index 5 is therefore the second separator, which HelpMenuItemClick
// relies on.
constexpr int kFixedHelpItems = 7;

// Runs a handler; a database error that escapes it is shown, and the action
// is abandoned (the application's default error handling).
template <typename Fn>
void Guarded(Fn&& fn)
{
    // Only EDatabaseError is caught; any other exception still leaves the handler.
    try {
        fn();
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
    }
}

// A read-only value display styled like an edit box. The text can be selected with the mouse but
// not edited. The minimum height is the font height plus 6, which leaves room for the 1px border
// and the padding.
QLabel* ValueBox(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font("Liberation Sans", 10);
    label->setFont(font);
    label->setStyleSheet("QLabel { color: blue; background: white; border: 1px solid #a0a0a0; padding: 1px 4px; }");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumHeight(QFontMetrics(font).height() + 6);
    return label;
}

} // namespace

// Steps back three months before taking the quarter end, so a day in the current quarter proposes
// the end of the quarter before it.
TDateTime ProposedEndingDate(TDateTime today)
{
    return EndOfQuarter(IncMonth(today, -3));
}

TMainForm::TMainForm(TShell& shell, QWidget* parent) : QMainWindow(parent), shell_(shell)
{
    setObjectName("MainForm");
    setWindowTitle(kMainCaption);
    QFont font("Liberation Sans", 8);
    setFont(font);

    // Menus come first; BuildMenus only needs the menu bar, while the pages below need PageControl
    // to exist as their parent.
    BuildMenus();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    BuildOrgSheet();
    QPushButton* qrButtons[3];
    // BuildListSheet returns the page and fills the label, notice, buttons and the empty grid
    // holder by reference.
    QRSheet = BuildListSheet(QRLabel, QRNotice, qrButtons, "Quarterly reports found on this computer:",
                             {"View/Edit", "Add New", "Erase"}, qrGridPlace_);
    ViewBtn = qrButtons[0];
    NewBtn = qrButtons[1];
    DeleteBtn = qrButtons[2];
    // Under the three: the copy kept of a filed report.
    FiledCopyBtn = new QPushButton("Open Filed Copy", QRSheet);
    FiledCopyBtn->setObjectName("FiledCopyBtn");
    FiledCopyBtn->setMinimumWidth(80);
    // Looks through the page's top layout for the box layout holding DeleteBtn, so the two extra
    // buttons stack directly under Erase in the same column.
    for (int i = 0; QRSheet->layout() && i < QRSheet->layout()->count(); ++i)
        if (auto* column = qobject_cast<QBoxLayout*>(QRSheet->layout()->itemAt(i)->layout());
            column && column->indexOf(DeleteBtn) >= 0) {
            column->insertWidget(column->indexOf(DeleteBtn) + 1, FiledCopyBtn);
            FilingHistoryBtn = new QPushButton("Filing History...", QRSheet);
            FilingHistoryBtn->setObjectName("FilingHistoryBtn");
            FilingHistoryBtn->setMinimumWidth(80);
            column->insertWidget(column->indexOf(FiledCopyBtn) + 1, FilingHistoryBtn);
            break;
        }
    QPushButton* payButtons[3];
    ePaySheet = BuildListSheet(PayLabel, PayNotice, payButtons, "Vouchers awaiting payment at DOR",
                               {"Check", "View", "Pay"}, payGridPlace_);
    PayCheckBtn = payButtons[0];
    PayViewBtn = payButtons[1];
    PayBtn = payButtons[2];
    QPushButton* signButtons[3];
    eSignSheet = BuildListSheet(SignLabel, SignNotice, signButtons, "Vouchers awaiting approval at DOR",
                                {"Check", "View", "Approve"}, signGridPlace_);
    SignCheckBtn = signButtons[0];
    SignViewBtn = signButtons[1];
    ApproveBtn = signButtons[2];
    // The vouchers paid (or otherwise done with) leave the ePay list for this one.
    QPushButton* historyButtons[3];
    // Only two captions: BuildListSheet leaves historyButtons[2] null, and it is not used.
    HistorySheet = BuildListSheet(HistoryLabel, HistoryNotice, historyButtons, "Vouchers issued in past 6 months",
                                  {"Check", "View"}, historyGridPlace_);
    HistoryCheckBtn = historyButtons[0];
    HistoryViewBtn = historyButtons[1];
    HistorySheet->setObjectName("HistorySheet");

    QRSheet->setObjectName("QRSheet");
    ePaySheet->setObjectName("ePaySheet");
    eSignSheet->setObjectName("eSignSheet");
    // TabShown dispatches by page widget, not by index, so this order only sets what the user
    // sees.
    PageControl->addTab(OrgSheet, "Organization");
    PageControl->addTab(QRSheet, "Quarterly Reports");
    PageControl->addTab(ePaySheet, "ePay");
    PageControl->addTab(eSignSheet, "eSign");
    PageControl->addTab(HistorySheet, "History");
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(6, 6, 6, 2);
    centralLayout->addWidget(PageControl);
    // Stays hidden until ShowReportStatuses finds an organization to report on.
    NextDueLabel = new QLabel(central);
    NextDueLabel->setObjectName("NextDueLabel");
    NextDueLabel->setVisible(false);
    centralLayout->addWidget(NextDueLabel);
    setCentralWidget(central);

    MsgLabel = new QLabel(" ", this);
    MsgLabel->setObjectName("MsgLabel");
    // Stretch 1 lets the message take the whole status bar; SetStatusText and StatusText read and
    // write this label.
    statusBar()->addWidget(MsgLabel, 1);
    statusBar()->setSizeGripEnabled(true);

    connect(ViewBtn, &QPushButton::clicked, this, &TMainForm::ViewBtnClick);
    connect(NewBtn, &QPushButton::clicked, this, &TMainForm::NewBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TMainForm::DeleteBtnClick);
    connect(FiledCopyBtn, &QPushButton::clicked, this, &TMainForm::FiledCopyBtnClick);
    connect(FilingHistoryBtn, &QPushButton::clicked, this, &TMainForm::FilingHistoryBtnClick);
    // One CheckBtnClick serves the Check button of the ePay, eSign and History pages alike.
    connect(PayCheckBtn, &QPushButton::clicked, this, &TMainForm::CheckBtnClick);
    connect(SignCheckBtn, &QPushButton::clicked, this, &TMainForm::CheckBtnClick);
    connect(PayViewBtn, &QPushButton::clicked, this, &TMainForm::ViewVoucherBtnClick);
    connect(HistoryCheckBtn, &QPushButton::clicked, this, &TMainForm::CheckBtnClick);
    connect(HistoryViewBtn, &QPushButton::clicked, this, &TMainForm::ViewVoucherBtnClick);
    connect(SignViewBtn, &QPushButton::clicked, this, &TMainForm::ViewVoucherBtnClick);
    connect(PayBtn, &QPushButton::clicked, this, &TMainForm::PayBtnClick);
    connect(ApproveBtn, &QPushButton::clicked, this, &TMainForm::ApproveBtnClick);
    connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::TabShown);

    // The window's designed size; the layouts may make it larger.
    resize(720, 340);
    // Runs last because it restores the tagged controls of OrgSheet, including LastOrg, which must
    // already exist.
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The observer exists only after ConnectData; removing it keeps OrgQuery from calling back
    // into a destroyed form.
    if (orgObserver_ && shell_.Data)
        shell_.Data->OrgQuery.RemoveObserver(orgObserver_);
}

void TMainForm::BuildMenus()
{
    FileMenu = menuBar()->addMenu("&File");
    FileMenu->setObjectName("FileMenu");
    // Each entry is a TMenuItem whose OnClick holds the handler. The order of the Help items below
    // must match kFixedHelpItems and the index 5 used by HelpMenuItemClick.
    auto item = [this](QMenu* menu, const QString& caption, std::function<void()> handler) {
        auto* a = new TMenuItem(caption, menu);
        a->OnClick = std::move(handler);
        menu->addAction(a);
        return a;
    };
    PreferencesItem = item(FileMenu, "&Preferences..", [this] { PreferencesItemClick(); });
    ChangeOrganization1 = item(FileMenu, "&Change Organization", [this] { ChangeOrganization1Click(); });
    ChangeQUELMPassword1 = item(FileMenu, "Change QUELM Password...", [this] { ChangeQUELMPassword1Click(); });
    FileMenu->addSeparator();
    Addneworganization1 = item(FileMenu, "&Add New Organization", [this] { Addneworganization1Click(); });
    DeleteOrganization1 = item(FileMenu, "&Delete Organization", [this] { DeleteOrganization1Click(); });
    FileMenu->addSeparator();
    BackUpNowItem = item(FileMenu, "Back Up Now...", [this] { BackUpNow(shell_); });
    RestoreFromBackupItem = item(FileMenu, "Restore From Backup...", [this] { RestoreFromBackup(shell_); });
    FileMenu->addSeparator();
    ExitItem = item(FileMenu, "E&xit", [this] { ExitItemClick(); });

    HelpMenu = menuBar()->addMenu("&Help");
    HelpMenu->setObjectName("HelpMenu");
    ProgramHelpItem = item(HelpMenu, "QUELM Bingo Help", [this] { ProgramHelpItemClick(); });
    QUARNHelpItem = item(HelpMenu, "QUARN Home Page", [this] { QUARNHelpItemClick(); });
    HelpMenu->addSeparator();
    // The support items do nothing while the shell has not set the matching callback.
    ConnecttoQUARNSupport1 = item(HelpMenu, "Connect to QUARN Support...", [this] { if (OnConnectSupport) OnConnectSupport(); });
    DisconnectRemoteSupport1 = item(HelpMenu, "Disconnect Remote Support", [this] { if (OnDisconnectSupport) OnDisconnectSupport(); });
    HelpMenu->addSeparator();
    AboutItem = item(HelpMenu, "&About..", [this] { AboutItemClick(); });
    // The custom help items are rebuilt each time the menu is about to open, so changes in the
    // configuration show at the next opening.
    connect(HelpMenu, &QMenu::aboutToShow, this, &TMainForm::HelpMenuItemClick);
}

void TMainForm::BuildOrgSheet()
{
    OrgSheet = new QWidget(PageControl);
    OrgSheet->setObjectName("OrgSheet");
    auto* v = new QVBoxLayout(OrgSheet);
    v->setContentsMargins(12, 10, 12, 8);
    // A six-column grid: single wide values span columns 1 to 5, and City, State and Zip share row
    // 3.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    FullName = ValueBox(OrgSheet, "FullName");
    FileNumber = ValueBox(OrgSheet, "FileNumber");
    MailingAddr = ValueBox(OrgSheet, "MailingAddr");
    MailingCity = ValueBox(OrgSheet, "MailingCity");
    MailingState = ValueBox(OrgSheet, "MailingState");
    MailingZip = ValueBox(OrgSheet, "MailingZip");
    Email = ValueBox(OrgSheet, "Email");
    auto caption = [this](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), OrgSheet);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(caption("Name of Organization"), 0, 0);
    grid->addWidget(FullName, 0, 1, 1, 5);
    grid->addWidget(caption("File Number"), 1, 0);
    grid->addWidget(FileNumber, 1, 1);
    grid->addWidget(caption("Address"), 2, 0);
    grid->addWidget(MailingAddr, 2, 1, 1, 5);
    grid->addWidget(caption("City"), 3, 0);
    grid->addWidget(MailingCity, 3, 1);
    grid->addWidget(caption("State"), 3, 2);
    grid->addWidget(MailingState, 3, 3);
    grid->addWidget(caption("Zip"), 3, 4);
    grid->addWidget(MailingZip, 3, 5);
    grid->addWidget(caption("E-mail"), 4, 0);
    grid->addWidget(Email, 4, 1, 1, 5);
    // Spare width goes three parts to the city column and one part to the zip column; the state
    // column does not grow.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 0);
    grid->setColumnStretch(5, 1);
    MailingState->setMinimumWidth(40);
    MailingZip->setMinimumWidth(80);
    v->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    auto* days = new QGridLayout;
    days->setHorizontalSpacing(2);
    days->setVerticalSpacing(1);
    auto* daysCaption = new QLabel("Days game is played:", OrgSheet);
    days->addWidget(daysCaption, 1, 0);
    const char* letters[7] = {"S", "M", "T", "W", "T", "F", "S"};
    // These names serve as both the object names of the day cells and the field names
    // ShowOrganization reads, and they must stay in step with the list there.
    const char* names[7] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i) {
        auto* letter = new QLabel(QString::fromLatin1(letters[i]), OrgSheet);
        letter->setAlignment(Qt::AlignCenter);
        days->addWidget(letter, 0, i + 1);
        QLabel* cell = ValueBox(OrgSheet, names[i]);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFixedWidth(22);
        Days[size_t(i)] = cell;
        days->addWidget(cell, 1, i + 1);
    }
    days->setColumnMinimumWidth(0, 0);
    bottom->addLayout(days);
    bottom->addStretch(1);

    // Hidden until SetNavigatorVisible shows it; OrgSheetShow asks for it only when more than one
    // organization exists.
    DBNav = new QWidget(OrgSheet);
    DBNav->setObjectName("DBNav");
    auto* nav = new QHBoxLayout(DBNav);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    NavPrior = new QToolButton(DBNav);
    NavPrior->setArrowType(Qt::LeftArrow);
    NavPrior->setToolTip("Prior organization");
    NavNext = new QToolButton(DBNav);
    NavNext->setArrowType(Qt::RightArrow);
    NavNext->setToolTip("Next organization");
    nav->addWidget(NavPrior);
    nav->addWidget(NavNext);
    DBNav->setVisible(false);
    // Moving the record fires the OrgQuery observer, which refreshes the displayed organization.
    connect(NavPrior, &QToolButton::clicked, this, [this] { Guarded([this] { shell_.Data->OrgQuery.Prior(); }); });
    connect(NavNext, &QToolButton::clicked, this, [this] { Guarded([this] { shell_.Data->OrgQuery.Next(); }); });
    bottom->addWidget(DBNav, 0, Qt::AlignBottom);
    PreNoteBtn = new QPushButton("PreNote", OrgSheet);
    PreNoteBtn->setObjectName("PreNoteBtn");
    PreNoteBtn->setEnabled(false);
    bottom->addSpacing(8);
    bottom->addWidget(PreNoteBtn, 0, Qt::AlignBottom);
    v->addSpacing(6);
    v->addLayout(bottom);
    v->addStretch(1);

    // Hidden edit with tag 1, so the tagged-control routines save and restore it under
    // "Organization". It holds the file number of the last organization between runs.
    LastOrg = new TkvEdit(OrgSheet);
    LastOrg->setObjectName("LastOrg");
    SetTag(LastOrg, 1);
    LastOrg->setVisible(false);
}

// Left side: caption, an empty holder that ConnectData later fills with a grid, and the red
// notice. Right side: up to three buttons, with slots beyond the captions given set to null.
QWidget* TMainForm::BuildListSheet(QLabel*& label, QLabel*& notice, QPushButton* (&buttons)[3], const char* caption,
                                   const QStringList& buttonCaptions, QWidget*& gridPlace)
{
    auto* sheet = new QWidget(PageControl);
    auto* h = new QHBoxLayout(sheet);
    h->setContentsMargins(8, 8, 8, 8);
    auto* left = new QVBoxLayout;
    label = new QLabel(QString::fromLatin1(caption), sheet);
    left->addWidget(label);
    gridPlace = new QWidget(sheet);
    auto* placeLayout = new QVBoxLayout(gridPlace);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    left->addWidget(gridPlace, 1);
    // The notice and the grid holder share the same stretch; the Show routines make exactly one of
    // them visible.
    notice = new QLabel(kNoOrganization, sheet);
    notice->setObjectName("Notice");
    notice->setAlignment(Qt::AlignCenter);
    QFont bold = notice->font();
    bold.setPointSize(10);
    bold.setBold(true);
    notice->setFont(bold);
    notice->setStyleSheet("color: red;");
    left->addWidget(notice, 1);
    h->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    // The spacing matches the caption's height so the first button lines up with the top of the
    // grid.
    right->addSpacing(label->sizeHint().height() + 6);
    for (int i = 0; i < 3; ++i) {
        buttons[i] = nullptr;
        if (i >= buttonCaptions.size())
            continue;
        buttons[i] = new QPushButton(buttonCaptions.value(i), sheet);
        buttons[i]->setMinimumWidth(80);
        right->addWidget(buttons[i]);
    }
    right->addStretch(1);
    h->addLayout(right);
    return sheet;
}

void TMainForm::ConnectData()
{
    // Runs once: later calls return as soon as QRGrid exists, and nothing is built while the data
    // module is missing.
    if (QRGrid || !shell_.Data)
        return;
    TData& data = *shell_.Data;
    // Period takes the spare width. e-Filed shows the text True or False. Due Date is computed
    // from Period through ReportDueDate and is blank when Period is null. State looks up
    // reportStates_ by QRID, the map ShowReportStatuses fills.
    QRGrid = MakeListGrid(data.QRQuery,
                          {ListColumn("Period", "Period", 0),
                           ListColumn("GrossSales", "Gross Sales", 90, kMoneyFormat),
                           ListColumn("NetProceeds", "Net Proceeds", 90, kMoneyFormat),
                           ListColumn("eFiled", "e-Filed", 50, {}, Qt::AlignCenter,
                               [](const TField& f) { return f.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False"); }),
                           ListColumn("Period", "Due Date", 72, {}, {},
                               [](const TField& f) {
                                   return f.IsNull() ? QString() : FormatDateTime("mm/dd/yyyy", ReportDueDate(f.AsDateTime()));
                               }),
                           ListColumn("QRID", "State", 130, {}, Qt::AlignLeft,
                               [this](const TField& f) { return reportStates_.value(f.AsInteger()); })},
                          qrGridPlace_);
    QRGrid->setObjectName("QRGrid");
    qrGridPlace_->layout()->addWidget(QRGrid);
    // PayGrid, SignGrid and HistoryGrid all bind VouQuery, so what each shows depends on the SQL
    // its page's Show routine last opened.
    PayGrid = MakeListGrid(data.VouQuery,
                           {ListColumn("VoucherNumber", "Voucher No.", 0), ListColumn("DueDate", "Due Date", 90),
                            ListColumn("VoucherTotal", "Voucher Total", 100, kMoneyFormat),
                            ListColumn("TaxAmount", "Tax Amount", 90, kMoneyFormat)},
                           payGridPlace_);
    PayGrid->setObjectName("PayGrid");
    payGridPlace_->layout()->addWidget(PayGrid);
    SignGrid = MakeListGrid(data.VouQuery,
                            {ListColumn("IssueDate", "Date", 0), ListColumn("VoucherTotal", "Voucher Total", 100, kMoneyFormat),
                             ListColumn("TaxAmount", "Tax Amount", 90, kMoneyFormat), ListColumn("TotalSheets", "Total Sheets", 90)},
                            signGridPlace_);
    SignGrid->setObjectName("SignGrid");
    signGridPlace_->layout()->addWidget(SignGrid);
    HistoryGrid = MakeListGrid(data.VouQuery,
                               {ListColumn("VoucherNumber", "Voucher No.", 0), ListColumn("VoucherStatus", "Status", 90),
                                ListColumn("DueDate", "Due Date", 90), ListColumn("TaxAmount", "Tax Amount", 90, kMoneyFormat)},
                               historyGridPlace_);
    HistoryGrid->setObjectName("HistoryGrid");
    historyGridPlace_->layout()->addWidget(HistoryGrid);
    // A double-click on a report acts like View/Edit.
    connect(QRGrid, &QAbstractItemView::doubleClicked, this, &TMainForm::ViewBtnClick);

    data.SetNavigatorVisible = [this](bool visible) { SetNavigatorVisible(visible); };
    // Any OrgQuery event refreshes the organization page; the handle is kept so the destructor can
    // remove the observer.
    orgObserver_ = data.OrgQuery.AddObserver([this](TDataSet&, TDataEvent, TField*) { ShowOrganization(); });
    ShowOrganization();
}

void TMainForm::SetSessionRunning(bool running)
{
    // While a session runs, the organization commands and the navigator are switched off, so the
    // current organization cannot change under it.
    sessionRunning_ = running;
    UpdateOrganizationCommands();
    DBNav->setEnabled(!running);
}

void TMainForm::UpdateOrganizationCommands()
{
    // Off while a session runs; without an organization there is also no
    // password to change and nothing to delete (editing the empty dataset
    // would append a blank organization).
    const bool has = HasOrganization();
    ChangeOrganization1->setEnabled(!sessionRunning_);
    Addneworganization1->setEnabled(!sessionRunning_);
    ChangeQUELMPassword1->setEnabled(!sessionRunning_ && has);
    DeleteOrganization1->setEnabled(!sessionRunning_ && has);
}

void TMainForm::SetNavigatorVisible(bool visible)
{
    DBNav->setVisible(visible);
}

bool TMainForm::HasOrganization() const
{
    // True only when OrgQuery is open and holds at least one record.
    return shell_.Data && shell_.Data->OrgQuery.Active() && shell_.Data->OrgQuery.RecordCount() > 0;
}

void TMainForm::ShowOrganization()
{
    if (!shell_.Data)
        return;
    TDataSet& org = shell_.Data->OrgQuery;
    auto show = [&org](QLabel* label, const char* field) {
        // A label is left empty when the dataset is closed or empty, or when it has no field of
        // that name.
        TField* f = org.Active() && !org.IsEmpty() ? org.FindField(QString::fromLatin1(field)) : nullptr;
        label->setText(f ? f->DisplayText() : QString());
    };
    show(FullName, "FullName");
    show(FileNumber, "FileNumber");
    show(MailingAddr, "MailingAddr");
    show(MailingCity, "MailingCity");
    show(MailingState, "MailingState");
    show(MailingZip, "MailingZip");
    show(Email, "Email");
    const char* names[7] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i)
        show(Days[size_t(i)], names[i]);
    UpdateOrganizationCommands();
    // Another organization: its reports' line.
    if (FileNumber->text() != statusOrg_)
        ShowReportStatuses();
}

void TMainForm::SetStatusText(const QString& text)
{
    MsgLabel->setText(text);
}

QString TMainForm::StatusText() const
{
    return MsgLabel->text();
}

// ---------------------------------------------------------------- life

void TMainForm::FormCreate()
{
    // Restores the window position and LastOrg from the ini file, and always starts on the
    // Organization tab.
    const TIniFile ini(IniFileName());
    RestoreWindowPosition(ini, this);
    ReadTaggedControls(ini, "Organization", OrgSheet);
    PageControl->setCurrentWidget(OrgSheet);
    SetImmediateRestore(true);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // shown_ limits FormShow to the first time the window appears.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    // The update check runs only when the configuration has automatic updates on and the shell has
    // set OnCheckForUpdate.
    if (shell_.ConfigurationForm && shell_.ConfigurationForm->AutomaticUpdateOn() && OnCheckForUpdate)
        OnCheckForUpdate();
    if (!shell_.Data)
        return;
    Guarded([this] {
        TDataSet& org = shell_.Data->OrgQuery;
        if (!org.Active())
            org.Open();
        // LastOrg holds the file number as we wrote it; text that is not a
        // whole number looks for file number 0, which matches nothing.
        const QString last = LastOrg->text().trimmed();
        bool whole = false;
        // Empty text also fails this test, so a first run with no saved value looks for file
        // number 0.
        last.toLongLong(&whole);
        org.Locate("FileNumber", TValue(whole ? last : QStringLiteral("0")));
    });
    // Refreshes the page that FormCreate made current, now that the organization is located.
    RefreshActiveTab();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // closed_ ensures the settings are written once, even if several close events arrive.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose()
{
    TIniFile ini(IniFileName());
    SaveWindowPosition(ini, this);
    // LastOrg must be updated before WriteTaggedControls saves it. Without an organization,
    // LastOrg keeps the value read at start.
    if (HasOrganization())
        LastOrg->setText(shell_.Data->OrgQuery.FieldByName("FileNumber").AsString());
    WriteTaggedControls(ini, "Organization", OrgSheet);
}

// ---------------------------------------------------------------- tabs

void TMainForm::TabShown(int index)
{
    // An index of -1 gives a null widget, which matches no page, so nothing runs.
    QWidget* page = PageControl->widget(index);
    if (page == OrgSheet)
        OrgSheetShow();
    else if (page == QRSheet)
        QRSheetShow();
    else if (page == ePaySheet)
        ePaySheetShow();
    else if (page == eSignSheet)
        eSignSheetShow();
    else if (page == HistorySheet)
        HistorySheetShow();
}

void TMainForm::RefreshActiveTab()
{
    // Re-runs the current page's Show routine after actions that may have changed its data.
    TabShown(PageControl->currentIndex());
}

void TMainForm::OrgSheetShow()
{
    SetStatusText(" ");
    // The navigator appears only when there is more than one organization to move between.
    SetNavigatorVisible(shell_.Data && shell_.Data->OrgQuery.Active() && shell_.Data->OrgQuery.RecordCount() > 1);
    ShowOrganization();
    ShowReportStatuses();
}

void TMainForm::ShowReportStatuses()
{
    // The map is cleared first, so after a failure inside Guarded the State column shows blanks
    // rather than another organization's states.
    reportStates_.clear();
    // Remembers which organization the statuses belong to; ShowOrganization compares against it.
    statusOrg_ = HasOrganization() ? FileNumber->text() : QString();
    if (!HasOrganization()) {
        NextDueLabel->setVisible(false);
        return;
    }
    Guarded([this] {
        const TDateTime today = Today();
        const std::vector<TReportStatus> statuses =
            ReportStatuses(*shell_.Data, shell_.Data->OrgQuery.FieldByName("FileNumber").AsString(), today);
        for (const TReportStatus& s : statuses)
            reportStates_.insert(s.qrid, s.StateText());
        const TReportStatus next = NextReportDue(statuses, today);
        NextDueLabel->setText(NextReportDueText(next));
        // A late report is told in red.
        const bool late = next.late || next.state == TReportState::Overdue;
        NextDueLabel->setStyleSheet(late ? QStringLiteral("QLabel { color: #b00000; }") : QString());
        NextDueLabel->setVisible(true);
    });
    // The State column reads reportStates_ at paint time, so a repaint is enough to show the new
    // states.
    if (QRGrid)
        QRGrid->viewport()->update();
}

void TMainForm::QRSheetShow()
{
    const bool has = HasOrganization();
    if (has)
        SetStatusText(QStringLiteral(" ") + QString::number(shell_.Data->QRQuery.Active() ? shell_.Data->QRQuery.RecordCount() : 0)
                      + " quarterly report(s).");
    for (QWidget* w : std::initializer_list<QWidget*>{ViewBtn, NewBtn, DeleteBtn, FiledCopyBtn, FilingHistoryBtn,
                                                      qrGridPlace_, QRLabel})
        w->setVisible(has);
    QRNotice->setVisible(!has);
    ShowReportStatuses();
}

void TMainForm::ReopenVouchers(const QString& sql)
{
    // DisableControls keeps the bound grids from redrawing between Close and Open. On an
    // exception, controls are re-enabled before rethrowing, and the caller's Guarded shows the
    // error.
    TDataSet& vou = shell_.Data->VouQuery;
    vou.DisableControls();
    try {
        vou.Close();
        vou.SetSQL(sql);
        vou.Open();
    } catch (...) {
        vou.EnableControls();
        throw;
    }
    vou.EnableControls();
}

void TMainForm::ePaySheetShow()
{
    const bool has = HasOrganization();
    for (QWidget* w : std::initializer_list<QWidget*>{PayCheckBtn, PayViewBtn, PayBtn, payGridPlace_, PayLabel})
        w->setVisible(has);
    PayNotice->setVisible(!has);
    if (!has)
        return;
    Guarded([this] {
        // Only the vouchers still awaiting payment: a paid one goes to History.
        ReopenVouchers(TData::VouSQLAwaitingPayment);
        TDataSet& vou = shell_.Data->VouQuery;
        const bool any = vou.RecordCount() > 0;
        // Pay needs both the organization's AllowEFW flag and at least one listed voucher.
        PayBtn->setEnabled(shell_.Data->OrgQuery.FieldByName("AllowEFW").AsBoolean() && any);
        PayViewBtn->setEnabled(any);
        SetStatusText(QStringLiteral(" ") + QString::number(vou.RecordCount()) + " voucher(s) listed.");
    });
}

void TMainForm::eSignSheetShow()
{
    const bool has = HasOrganization();
    if (has) {
        Guarded([this] {
            // Approve is enabled only when no non-new voucher exists and at least one new one
            // does. For example, 0 non-new and 2 new enables it; 1 non-new disables it. The query
            // is left holding the new vouchers for the grid.
            ReopenVouchers(TData::VouSQLNotNew);
            bool approve = shell_.Data->VouQuery.RecordCount() == 0;
            ReopenVouchers(TData::VouSQLNew);
            approve = approve && shell_.Data->VouQuery.RecordCount() > 0;
            ApproveBtn->setEnabled(approve);
            SetStatusText(QStringLiteral(" ") + QString::number(shell_.Data->VouQuery.RecordCount()) + " voucher(s) listed.");
        });
    }
    for (QWidget* w : std::initializer_list<QWidget*>{SignCheckBtn, SignViewBtn, ApproveBtn, signGridPlace_, SignLabel})
        w->setVisible(has);
    SignNotice->setVisible(!has);
    // has is tested first, so the data module is not touched when there is no organization.
    SignViewBtn->setEnabled(has && shell_.Data->VouQuery.Active() && shell_.Data->VouQuery.RecordCount() > 0);
}

void TMainForm::HistorySheetShow()
{
    const bool has = HasOrganization();
    for (QWidget* w : std::initializer_list<QWidget*>{HistoryCheckBtn, HistoryViewBtn, historyGridPlace_, HistoryLabel})
        w->setVisible(has);
    HistoryNotice->setVisible(!has);
    if (!has)
        return;
    Guarded([this] {
        // The History page lists whatever VouSQLHistory selects; the count drives the View button
        // and the status line.
        ReopenVouchers(TData::VouSQLHistory);
        const int count = shell_.Data->VouQuery.RecordCount();
        HistoryViewBtn->setEnabled(count > 0);
        SetStatusText(QStringLiteral(" ") + QString::number(count) + " voucher(s) listed.");
    });
}

// ---------------------------------------------------------------- buttons

void TMainForm::NewBtnClick()
{
    // The proposed date is editable; cancelling the prompt adds nothing.
    QString text = FormatDateTime("mm/dd/yyyy", ProposedEndingDate(Today()));
    if (!InputQuery("New Quarterly Report", "Ending Date: ", text, this))
        return;
    TDateTime date = 0;
    if (!ParseDate(text, date)) {
        ShowWarning(QStringLiteral("\"") + text + "\" is not a valid date.");
        return;
    }
    // Any date inside a quarter is turned into that quarter's end, so the report is always keyed
    // by the quarter.
    const TDateTime period = EndOfQuarter(date);
    // A second report of a quarter only when the user says so.
    bool stop = false;
    // The report goes ahead when the quarter has no report or the user answers Yes; No is the
    // default answer. Otherwise the list is moved to the first existing report.
    Guarded([&] {
        if (!HasOrganization())
            return;
        TData& data = *shell_.Data;
        const std::vector<TExistingReport> existing =
            ReportsOfQuarter(data, data.OrgQuery.FieldByName("FileNumber").AsString(), period);
        if (existing.empty()
            || ShowMessageBox(TMsgKind::Confirmation, mbYesNo, DuplicateQuarterQuestion(existing, period), mbNo) == mbYes)
            return;
        stop = true;
        // The list stands on the report there is.
        if (data.QRQuery.Active())
            data.QRQuery.Locate("QRID", TValue(int64_t(existing.front().qrid)));
    });
    // When stopped, the page is refreshed and the status bar explains why nothing was added.
    if (stop) {
        RefreshActiveTab();
        SetStatusText(" No report was added: the quarter ending " + FormatDateTime("mm/dd/yyyy", period)
                      + " keeps the report it has.");
        return;
    }
    if (OnNewReport)
        Guarded([&] { OnNewReport(period); });
    RefreshActiveTab();
}

void TMainForm::ViewBtnClick()
{
    // Acts only on a current report in an open, non-empty QRQuery; the refresh afterwards shows
    // any change made in the editor.
    if (shell_.Data && shell_.Data->QRQuery.Active() && shell_.Data->QRQuery.RecordCount() > 0 && OnEditReport)
        Guarded([this] { OnEditReport(); });
    RefreshActiveTab();
}

void TMainForm::FiledCopyBtnClick()
{
    // Unlike View/Edit, this does no record check and no error guarding; both are left to the
    // callback.
    if (OnOpenFiledCopy)
        OnOpenFiledCopy();
}

void TMainForm::FilingHistoryBtnClick()
{
    if (shell_.Data && shell_.Data->QRQuery.Active() && shell_.Data->QRQuery.RecordCount() > 0 && OnFilingHistory)
        Guarded([this] { OnFilingHistory(); });
}

void TMainForm::DeleteBtnClick()
{
    // The refresh runs even when nothing was deleted, so the count and states are always current.
    if (shell_.Data && shell_.Data->QRQuery.Active() && shell_.Data->QRQuery.RecordCount() > 0 && OnDeleteReport)
        Guarded([this] { OnDeleteReport(); });
    RefreshActiveTab();
}

void TMainForm::CheckBtnClick()
{
    // Asks the server session to check the vouchers, whichever of the three pages the click came
    // from.
    Guarded([this] { shell_.ServerSession->CheckVouchers(); });
}

void TMainForm::ViewVoucherBtnClick()
{
    if (OnViewVoucher)
        Guarded([this] { OnViewVoucher(); });
}

void TMainForm::PayBtnClick()
{
    if (OnPayVoucher)
        Guarded([this] { OnPayVoucher(); });
}

void TMainForm::ApproveBtnClick()
{
    if (OnApproveVoucher)
        Guarded([this] { OnApproveVoucher(); });
}

// ---------------------------------------------------------------- menus

void TMainForm::PreferencesItemClick()
{
    ExecDialog(*shell_.ConfigurationForm);
}

void TMainForm::ChangeOrganization1Click()
{
    // The picker is not offered while a session runs.
    if (sessionRunning_)
        return;
    shell_.SelectOrgForm->ConnectData();
    TDataSet& org = shell_.Data->OrgQuery;
    // Remembers the current file number, because the picker moves the same OrgQuery while the user
    // browses.
    const QString before = org.Active() && !org.IsEmpty() ? org.FieldByName("FileNumber").AsString() : QString();
    if (ExecDialog(*shell_.SelectOrgForm) || before.isEmpty())
        return;
    // Escape or the close box: the organization of before is current again.
    Guarded([&] {
        if (org.Active() && !org.IsEmpty() && org.FieldByName("FileNumber").AsString() != before)
            org.Locate("FileNumber", TValue(before));
    });
}

void TMainForm::ChangeQUELMPassword1Click()
{
    // Needs an idle session and a current organization, whose name appears in the prompt.
    if (sessionRunning_ || !HasOrganization())
        return;
    Guarded([this] {
        TDataSet& org = shell_.Data->OrgQuery;
        const QString password = shell_.ConfirmDlg->ConfirmPassword(
            QStringLiteral("Please enter your assigned QUELM password for: \n\n") + org.FieldByName("FullName").AsString());
        // An empty answer is treated as cancelling.
        if (password.isEmpty())
            return;
        QString problem;
        // A warning is shown only when the password ended up in the database and the keyring
        // reported a problem.
        if (StorePassword(org, password, TPasswordChange::NewPassword, DeskPasswordVault(), &problem)
                == TPasswordPlace::Database
            && !problem.isEmpty())
            ShowWarning(QStringLiteral("The password was stored in the database, scrambled: the keyring refused it "
                                       "(%1).").arg(problem));
    });
}

void TMainForm::Addneworganization1Click()
{
    if (sessionRunning_)
        return;
    ExecDialog(*shell_.NewOrgForm);
    // A new organization may change what every page shows, so the current page is refreshed.
    RefreshActiveTab();
}

void TMainForm::DeleteOrganization1Click()
{
    // Needs an idle session, a current organization and the user's confirmation.
    if (sessionRunning_ || !HasOrganization() || !ConfirmDelete())
        return;
    TData& data = *shell_.Data;
    // Name and file number are read before Delete, because the record is gone afterwards and the
    // closing message still names them.
    const QString name = data.OrgQuery.FieldByName("FullName").AsString();
    const QString fileNumber = data.OrgQuery.FieldByName("FileNumber").AsString();
    TBackups backups(data.ADOConnection);
    // The automatic backup is taken before the delete is attempted; its result and any backup
    // error go into the closing message.
    const QString copy = backups.AutoBackUp(TBackupReason::BeforeDeletingOrganization);
    bool deleted = false;
    Guarded([&] {
        data.OrgQuery.Delete();
        deleted = true;
    });
    // The stored password is forgotten only after a delete that did not throw.
    if (deleted)
        ForgetStoredPassword(fileNumber, DeskPasswordVault());
    // Switches to the Organization page and refreshes it, since the current record is now a
    // different one or none.
    PageControl->setCurrentWidget(OrgSheet);
    OrgSheetShow();
    if (deleted)
        ShowMessage(OrganizationDeletedText(name, fileNumber, CountReports(data.ADOConnection, fileNumber), copy,
                                            backups.LastError()));
}

void TMainForm::ExitItemClick()
{
    close();
}

void TMainForm::HelpMenuItemClick()
{
    // Take away the custom items of the previous opening with their leading
    // separator; a separator stays in that place.
    while (HelpMenu->actions().size() > kFixedHelpItems) {
        // Index 5 is the leading separator of the custom block, then each custom item in turn. For
        // example, 3 custom items make 11 actions, and four removals bring the count back to 7,
        // leaving the fixed separator before About at index 5.
        QAction* a = HelpMenu->actions().at(5);
        HelpMenu->removeAction(a);
        delete a;
    }
    if (!shell_.ConfigurationForm || !shell_.ConfigurationForm->UseCustomHelpOn())
        return;
    // Result from the second separator on: separator, the custom items,
    // separator, "&About..".
    QAction* separator = HelpMenu->actions().at(5);
    for (int i = 1; i <= 5; ++i) {
        const QString caption = shell_.ConfigurationForm->HelpCaption(i);
        if (caption.isEmpty())
            continue;
        auto* item = new TMenuItem(caption, HelpMenu);
        item->Tag = i;
        item->OnClick = [this, i] { CustomHelpClick(i); };
        HelpMenu->insertAction(separator, item);
    }
    auto* leading = new QAction(HelpMenu);
    leading->setSeparator(true);
    // The new separator goes in at index 5, ahead of the first custom item.
    HelpMenu->insertAction(HelpMenu->actions().at(5), leading);
}

void TMainForm::CustomHelpClick(int number)
{
    // The number is the same 1 to 5 used to read the caption, so the item opens the command
    // configured beside it.
    OpenDocument(shell_.ConfigurationForm->HelpCommand(number));
}

void TMainForm::ProgramHelpItemClick()
{
    // Opens the contents file inside the application's help folder.
    OpenDocument(AppFile(kHelpFolder) + "/" + kHelpContents);
}

void TMainForm::QUARNHelpItemClick()
{
    OpenDocument(kQuarnHomePage);
}

void TMainForm::AboutItemClick()
{
    ExecDialog(*shell_.AboutBox);
}

} // namespace pm
