/*
 * Builds and runs the preferences window. Its three tabs hold options, update and help settings,
 * and the tagged controls among them are read from and written to the "Configuration" section of
 * the preferences ini file. Load reads that section and then folds in a pending RunOnce.ini, which
 * is saved and removed. Save happens from the Save button once the port passes its range check.
 * Every way of cancelling reloads, so unsaved edits never outlive the window. The rest of the
 * program reads the settings through the accessor methods, and picks or reports the database
 * through ChooseDatabaseFile, ChooseDatabaseAddress and ShowDatabaseInUse.
 */
#include "app/configform.h"

#include "app/appinfo.h"
#include "base/dialogs.h"
#include "app/settings.h"
#include "base/inifile.h"
#include "base/msgbox.h"
#include "base/passwordvault.h"
#include "base/utils.h"
#include "components/formatting.h"
#include "print/reportprint.h"
#include "session/storedpassword.h"
#include "update/compform.h"
#include "update/updateform.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLayout>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace pm {

namespace {

// This is the one ini section every tagged control is read from and written to. Save erases it
// before writing.
const QString kSection = QStringLiteral("Configuration");

// A control made through this gets both an object name and tag 1, the same pair the help edits get
// by hand. Labels and buttons built without it get neither.
template <class T>
T* Tagged(T* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    SetTag(control, 1);
    return control;
}

} // namespace

TConfigurationForm::TConfigurationForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ConfigurationForm");
    setWindowTitle("Preferences");
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setMovable(false);
    ToolButton1 = ToolBar1->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save");
    ToolButton2 = ToolBar1->addAction(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel");
    ToolButton1->setShortcut(QKeySequence::Save);
    ToolButton1->setToolTip("Save (Ctrl+S)");
    ToolButton2->setToolTip("Cancel (Esc)");
    connect(ToolButton1, &QAction::triggered, this, &TConfigurationForm::ToolButton1Click);
    connect(ToolButton2, &QAction::triggered, this, &TConfigurationForm::ToolButton2Click);
    layout->addWidget(ToolBar1);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    OptionsSheet = new QWidget(PageControl);
    UpdateSheet = new QWidget(PageControl);
    HelpSheet = new QWidget(PageControl);
    PageControl->addTab(OptionsSheet, "Options");
    PageControl->addTab(UpdateSheet, "Update");
    PageControl->addTab(HelpSheet, "Help");
    auto* pageBox = new QVBoxLayout;
    pageBox->setContentsMargins(8, 8, 8, 8);
    pageBox->addWidget(PageControl);
    layout->addLayout(pageBox, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    BuildOptions();
    BuildUpdate();
    BuildHelp();

    // Every entry control gets the key filter below, so F10, the arrow keys and Enter act the same
    // on all three tabs.
    for (QWidget* w : findChildren<QWidget*>())
        if (IsEntryControl(w))
            w->installEventFilter(this);

    // FormCreate
    AccessFilename->setText(AppFile("Pellmark.db"));
    // Load runs after the Build calls and the default database path, so each tagged control exists
    // and the ini's values are read over the defaults set while building.
    Load();
    resize(520, 400);
}

void TConfigurationForm::BuildOptions()
{
    auto* v = new QVBoxLayout(OptionsSheet);
    auto* server = new QGroupBox("Bingo Internet Server", OptionsSheet);
    auto* form = new QFormLayout(server);
    DORServer = Tagged(new TkvEdit(server), "DORServer");
    DORServer->setText(kDefaultDORServer);
    Port = Tagged(new TkvEdit(server), "Port");
    Port->setText("588");
    // The validator limits typing to 1 through 65535, but text set in code is not checked by it.
    // That is why ToolButton1Click checks the range again before saving.
    Port->setValidator(new QIntValidator(1, 65535, Port));
    Port->setMaximumWidth(80);
    form->addRow("Server IP", DORServer);
    form->addRow("Port", Port);
    ShowPollProgress = Tagged(new TkvCheckBox("Show progress dialog when connecting to Internet Server", server), "ShowPollProgress");
    form->addRow(ShowPollProgress);
    v->addWidget(server);

    auto* local = new QGroupBox("Local Settings", OptionsSheet);
    auto* grid = new QGridLayout(local);
    AccessFilename = Tagged(new TkvEdit(local), "AccessFilename");
    AccessBrowseBtn = new QPushButton("...", local);
    AccessBrowseBtn->setObjectName("AccessBrowseBtn");
    AccessBrowseBtn->setFixedWidth(32);
    connect(AccessBrowseBtn, &QPushButton::clicked, this, &TConfigurationForm::AccessBrowseBtnClick);
    grid->addWidget(new QLabel("Database Location", local), 0, 0);
    grid->addWidget(AccessFilename, 0, 1);
    grid->addWidget(AccessBrowseBtn, 0, 2);
    DefaultPrinter = Tagged(new TkvComboBox(local), "DefaultPrinter");
    DefaultPrinter->setEditable(true);
    // The list starts with only the default choice. The printers are added on the first show.
    DefaultPrinter->addItem(kDefaultPrinterChoice);
    DefaultPrinter->setCurrentIndex(0);
    grid->addWidget(new QLabel("Printer", local), 1, 0);
    grid->addWidget(DefaultPrinter, 1, 1, 1, 2);
    // Where the organizations' passwords are, told afresh at every showing
    // (the keyring can come and go with the desktop session).
    PasswordsKept = new QLabel(local);
    PasswordsKept->setObjectName("PasswordsKept");
    PasswordsKept->setWordWrap(true);
    grid->addWidget(new QLabel("Passwords", local), 2, 0, Qt::AlignTop);
    grid->addWidget(PasswordsKept, 2, 1, 1, 2);
    // A database file, or a PostgreSQL database an office shares
    // ("postgresql://host:port/dbname?user=..."; its password is never kept here).
    AccessFilename->setToolTip("A database file, or the address of a shared PostgreSQL database: "
                               "postgresql://host:port/dbname?user=name");
    // Filled only by ShowDatabaseInUse. Nothing in this window sets it itself.
    DatabaseInUse = new QLabel(local);
    DatabaseInUse->setObjectName("DatabaseInUse");
    DatabaseInUse->setWordWrap(true);
    DatabaseInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel("In use", local), 3, 0, Qt::AlignTop);
    grid->addWidget(DatabaseInUse, 3, 1, 1, 2);
    v->addWidget(local);
    v->addStretch(1);
}

void TConfigurationForm::BuildUpdate()
{
    auto* v = new QVBoxLayout(UpdateSheet);
    // The update controls start enabled with these defaults. SetSelfUpdate at the end may then
    // turn them off.
    AutomaticUpdate = Tagged(new TkvCheckBox("Automatically check for updates at program start-up", UpdateSheet), "AutomaticUpdate");
    AutomaticUpdate->setChecked(true);
    ShowUpdate = Tagged(new TkvCheckBox("Show progress dialog when checking", UpdateSheet), "ShowUpdate");
    v->addWidget(AutomaticUpdate);
    v->addWidget(ShowUpdate);

    auto* source = new QGroupBox("Update Source", UpdateSheet);
    auto* grid = new QGridLayout(source);
    UseURL = Tagged(new QRadioButton("Use Website", source), "UseURL");
    UseURL->setChecked(true);
    UpdateURL = Tagged(new TkvEdit(source), "UpdateURL");
    UpdateURL->setText(kDefaultUpdateURL);
    UseFTP = Tagged(new QRadioButton("Use FTP Site", source), "UseFTP");
    FtpSite = Tagged(new TkvEdit(source), "FtpSite");
    FtpUserLabel = new QLabel("User ID", source);
    FtpUser = Tagged(new TkvEdit(source), "FtpUser");
    FtpPasswordLabel = new QLabel("Password", source);
    FtpPassword = Tagged(new TkvEdit(source), "FtpPassword");
    FtpPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(UseURL, 0, 0, 1, 4);
    grid->addWidget(UpdateURL, 1, 0, 1, 4);
    grid->addWidget(UseFTP, 2, 0, 1, 4);
    grid->addWidget(FtpSite, 3, 0, 1, 4);
    grid->addWidget(FtpUserLabel, 4, 0);
    grid->addWidget(FtpUser, 4, 1);
    grid->addWidget(FtpPasswordLabel, 4, 2);
    grid->addWidget(FtpPassword, 4, 3);
    connect(UseURL, &QRadioButton::clicked, this, &TConfigurationForm::UpdateSourceChange);
    connect(UseFTP, &QRadioButton::clicked, this, &TConfigurationForm::UpdateSourceChange);
    v->addWidget(source);

    auto* info = new QGroupBox("Program Information ", UpdateSheet);
    auto* h = new QHBoxLayout(info);
    auto* form = new QFormLayout;
    ExeDate = new QLabel(info);
    ExeDate->setObjectName("ExeDate");
    VersionNumber = new QLabel(info);
    VersionNumber->setObjectName("VersionNumber");
    LastUpdate = Tagged(new TStaticText("Never", info), "LastUpdate");
    form->addRow("EXE Date", ExeDate);
    form->addRow("Version Number", VersionNumber);
    form->addRow("Last Update:", LastUpdate);
    h->addLayout(form, 1);
    auto* buttons = new QVBoxLayout;
    BitBtn9 = new QPushButton("Check Now", info);
    BitBtn3 = new QPushButton("Re-Install ", info);
    BitBtn6 = new QPushButton("View Readme", info);
    for (QPushButton* b : {BitBtn9, BitBtn3, BitBtn6}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Both buttons go through OnCheckForUpdate, with false for a check and true for a reinstall.
    // Nothing happens while OnCheckForUpdate is unset.
    connect(BitBtn9, &QPushButton::clicked, this, [this] { if (OnCheckForUpdate) OnCheckForUpdate(false); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { if (OnCheckForUpdate) OnCheckForUpdate(true); });
    connect(BitBtn6, &QPushButton::clicked, this, [] { OpenDocument(AppFile("ReadMe.txt")); });
    h->addLayout(buttons);
    v->addWidget(info);
    PackageUpdateLabel = new QLabel(
        "This installation is updated by the system's package manager: new versions of Pellmark "
        "come with the other software updates of this computer.",
        UpdateSheet);
    PackageUpdateLabel->setObjectName("PackageUpdateLabel");
    PackageUpdateLabel->setWordWrap(true);
    v->addWidget(PackageUpdateLabel);
    v->addStretch(1);
    // Buttons in a dialog are auto-default. Turning that off keeps Enter from pressing the browse
    // or update buttons, so HandleEnterKey gets it instead.
    AccessBrowseBtn->setAutoDefault(false);
    SetSelfUpdate(SelfUpdateEnabled());
}

void TConfigurationForm::SetSelfUpdate(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{AutomaticUpdate, ShowUpdate, BitBtn9, BitBtn3})
        w->setEnabled(enabled);
    // Disabling the update-source group box disables every control inside it. The package-manager
    // notice is shown only when self-update is off.
    UseURL->parentWidget()->setEnabled(enabled);
    PackageUpdateLabel->setVisible(!enabled);
}

void TConfigurationForm::BuildHelp()
{
    auto* v = new QVBoxLayout(HelpSheet);
    UseCustomHelp = Tagged(new TkvCheckBox("Use custom Help Menu items", HelpSheet), "UseCustomHelp");
    UseCustomHelp->setChecked(true);
    v->addWidget(UseCustomHelp);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Menu Caption", HelpSheet), 0, 1);
    grid->addWidget(new QLabel("URL, Help File, or Command", HelpSheet), 0, 2);
    // There are five caption/command pairs, HelpCaption1 to 5 and HelpCommand1 to 5. HelpCaption
    // and HelpCommand count from 1 to match those names.
    for (int i = 0; i < 5; ++i) {
        HelpCaption_[size_t(i)] = new TkvEdit(HelpSheet);
        HelpCaption_[size_t(i)]->setObjectName(QString("HelpCaption%1").arg(i + 1));
        SetTag(HelpCaption_[size_t(i)], 1);
        HelpCommand_[size_t(i)] = new TkvEdit(HelpSheet);
        HelpCommand_[size_t(i)]->setObjectName(QString("HelpCommand%1").arg(i + 1));
        SetTag(HelpCommand_[size_t(i)], 1);
        grid->addWidget(new QLabel(QString("%1.").arg(i + 1), HelpSheet), i + 1, 0);
        grid->addWidget(HelpCaption_[size_t(i)], i + 1, 1);
        grid->addWidget(HelpCommand_[size_t(i)], i + 1, 2);
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    // Only the first pair gets a default. The other four start blank.
    HelpCaption_[0]->setText("QUELM Home Page");
    HelpCommand_[0]->setText(kDefaultHelpCommand1);
    v->addLayout(grid);
    v->addStretch(1);
}

void TConfigurationForm::Load()
{
    const TIniFile ini(IniFileName());
    ReadTaggedControls(ini, kSection, PageControl);
    // The RunOnce values are read over the just-loaded ones and saved at once.
    ApplyRunOnce();
    if (DefaultPrinter->currentText() == kLegacyDefaultPrinterChoice)
        ApplyControlValue(DefaultPrinter, kDefaultPrinterChoice);
    // This call is needed because reading sets the radio buttons without emitting clicked. Without
    // it, the URL and FTP fields would keep the enabled state from before.
    UpdateSourceChange();
    const QFileInfo exe(ExePath());
    // The date is left empty when nothing exists at the executable's path.
    ExeDate->setText(exe.exists() ? FormatDateTime("mm/dd/yyyy  hh:nna/p", FromQDateTime(exe.lastModified())) : QString());
    VersionNumber->setText(FileVersionString());
}

void TConfigurationForm::ApplyRunOnce()
{
    const QString runOnce = AppFile("RunOnce.ini");
    if (!QFile::exists(runOnce))
        return;
    ReadTaggedControls(TIniFile(runOnce), kSection, PageControl);
    // Saving before removing the file puts its values into the preferences file. A later cancel
    // reloads from that file, so the values still hold.
    Save();
    // One that cannot be deleted is applied again at the next start.
    QFile::remove(runOnce);
}

void TConfigurationForm::Save()
{
    TIniFile ini(IniFileName());
    // Erasing first drops any key in the section that no tagged control writes again.
    ini.EraseSection(kSection);
    WriteTaggedControls(ini, kSection, PageControl);
}

void TConfigurationForm::StampLastUpdate()
{
    // Saved at once, so the stamp is kept even if the window is never opened and saved.
    LastUpdate->setText(FormatDateTime("dd/mm/yyyy hh:nna/p", Now()));
    Save();
}

QString TConfigurationForm::ServerHost() const { return DORServer->text().trimmed(); }
// The 0 passed here is the value used when the port text does not convert to an integer.
int TConfigurationForm::ServerPort() const { return StrToIntDef(Port->text().trimmed(), 0); }
bool TConfigurationForm::ShowPollProgressOn() const { return ShowPollProgress->isChecked(); }
bool TConfigurationForm::AutomaticUpdateOn() const { return AutomaticUpdate->isChecked(); }

bool TConfigurationForm::UpdateAddressSet() const
{
    // With FTP, any non-blank site counts. With the website, the built-in default address does not
    // count, so only a changed URL does.
    if (UseFTP->isChecked())
        return !FtpSite->text().trimmed().isEmpty();
    const QString url = UpdateURL->text().trimmed();
    return !url.isEmpty() && url != kDefaultUpdateURL;
}
bool TConfigurationForm::UseCustomHelpOn() const { return UseCustomHelp->isChecked(); }
QString TConfigurationForm::DatabasePath() const { return AccessFilename->text(); }

QString TConfigurationForm::HelpCaption(int number) const
{
    // A number outside 1 to 5 gives an empty string instead of indexing past the five pairs.
    return number >= 1 && number <= 5 ? HelpCaption_[size_t(number - 1)]->text() : QString();
}

QString TConfigurationForm::HelpCommand(int number) const
{
    return number >= 1 && number <= 5 ? HelpCommand_[size_t(number - 1)]->text() : QString();
}

void TConfigurationForm::ToolButton1Click()
{
    // toInt gives 0 for blank or non-numeric text, so those fail the range check too. The window
    // then stays open on the Options tab with Port focused.
    const int port = Port->text().trimmed().toInt();
    if (port < 1 || port > 65535) {
        ShowWarning("The port must be a number from 1 to 65535. The preferences were not saved.");
        PageControl->setCurrentWidget(OptionsSheet);
        Port->setFocus();
        return;
    }
    Save();
    accept();
}

void TConfigurationForm::ToolButton2Click()
{
    reject();
}

void TConfigurationForm::reject()
{
    // Cancel, Escape and the close box alike: edits are not kept, so the
    // next session never uses a Port nobody saved.
    Load();
    // Load has already put the saved values back into the controls, so the base reject only closes
    // the window.
    QDialog::reject();
}

void TConfigurationForm::AccessBrowseBtnClick()
{
    ChooseDatabaseFile();
}

bool TConfigurationForm::ChooseDatabaseFile()
{
    // Through the program's one open routine, which remembers the folder.
    TCompForm* comp = TCompForm::Instance();
    // A TCompForm is made only when no instance exists. It is owned here and deleted on return,
    // and gets this window as its parent only while this window is shown.
    std::unique_ptr<TCompForm> own;
    if (!comp) {
        own = std::make_unique<TCompForm>(isVisible() ? this : nullptr);
        comp = own.get();
    }
    // OpenFile starts from the current text and writes the chosen path back into name. A cancel
    // returns false and leaves the field as it was.
    QString name = AccessFilename->text();
    // Installed, the settings file's folder holds no database: the dialog
    // starts where the program keeps its database (the same folder when portable).
    if (!comp->OpenFile("Local Access File", "db", name, "Database Files (*.db)|*.db", QFileInfo(AppFile("Pellmark.db")).absolutePath()))
        return false;
    AccessFilename->setText(name);
    return true;
}

bool TConfigurationForm::ChooseDatabaseAddress()
{
    QString where = AccessFilename->text();
    if (!InputQuery("Database",
                    "The address of the shared database (postgresql://host:port/dbname?user=name), "
                    "or the path of a database file:",
                    where, isVisible() ? this : nullptr))
        return false;
    where = where.trimmed();
    // Input that is empty after trimming counts as a cancel, and the field keeps its old text.
    if (where.isEmpty())
        return false;
    AccessFilename->setText(where);
    return true;
}

void TConfigurationForm::ShowDatabaseInUse(const QString& description)
{
    DatabaseInUse->setText(description);
}

void TConfigurationForm::UpdateSourceChange()
{
    // The URL field follows the website button. The FTP site, user, password and their labels
    // follow the FTP button.
    UpdateURL->setEnabled(UseURL->isChecked());
    const bool ftp = UseFTP->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FtpSite, FtpUser, FtpPassword, FtpUserLabel, FtpPasswordLabel})
        w->setEnabled(ftp);
}

void TConfigurationForm::setVisible(bool visible)
{
    // This runs only on the change from hidden to shown. It refreshes the passwords text and
    // settles the layout so size() is final before placing the window.
    if (visible && !isVisible()) {
        PasswordsKept->setText(PasswordsKeptText(DeskPasswordVault()));
        // The size the layout gives it, which the first showing would settle.
        ensurePolished();
        if (layout())
            layout()->activate();
        // The window is centred over its owner's window when that is visible, else over the
        // primary screen's available area, then pulled fully onto the screen.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        QRect over;
        if (owner && owner->isVisible())
            over = owner->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            over = screen->availableGeometry();
        // If neither an owner nor a screen gives a rectangle, the position is left to the window
        // system.
        if (!over.isEmpty()) {
            QRect placed(QPoint(), size());
            placed.moveCenter(over.center());
            move(KeepOnScreen(placed).topLeft());
        }
    }
    QDialog::setVisible(visible);
}

void TConfigurationForm::showEvent(QShowEvent* event)
{
    if (!printersListed_) {
        // The printers are asked for only when the window is first shown:
        // asking the print system costs time the start-up does not have.
        printersListed_ = true;
        // The current text is applied again after the printers are added, so a saved printer name
        // stays selected. findText skips names already in the list.
        const QString current = DefaultPrinter->currentText();
        for (const QString& name : QPrinterInfo::availablePrinterNames())
            if (DefaultPrinter->findText(name) < 0)
                DefaultPrinter->addItem(name);
        ApplyControlValue(DefaultPrinter, current);
    }
    QDialog::showEvent(event);
}

bool TConfigurationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        // F10 is consumed in every filtered control and does nothing there.
        if (key->key() == Qt::Key_F10)
            return true;
        // Arrow keys move focus only from line edits and check boxes: Down to the next control, Up
        // to the previous one.
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)
            && (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w))) {
            FocusNextControl(this, key->key() == Qt::Key_Down);
            return true;
        }
        // Enter goes to HandleEnterKey. Any key it does not take goes on to QDialog's own filter.
        if (HandleEnterKey(this, key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pm
