#include "app/shell.h"

#include <QFileInfo>
#include <QUrl>

#include "app/backupforms.h"
#include "app/configform.h"
#include "app/mainform.h"
#include "app/orgforms.h"
#include "base/dialogs.h"
#include "app/settings.h"
#include "app/splash.h"
#include "base/kvcontrols.h"
#include "app/appinfo.h"
#include "app/filedcopy.h"
#include "app/filinghistoryform.h"
#include "components/formatting.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "data/driver.h"
#include "forms/dfobjects.h"
#include "print/printoutput.h"
#include "report/reportprinting.h"
#include "report/qrform.h"
#include "report/xlsimportform.h"
#include "session/serversession.h"
#include "session/sessionform.h"
#include "voucher/prtvoucher.h"
#include "voucher/voucherform.h"
#include "update/compform.h"
#include "update/modal.h"
#include "update/remotesupport.h"
#include "update/updateform.h"
#include "update/vncform.h"
#include "update/zipform.h"

#include <QDialog>
#include <QFileDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace pm {

namespace {
TShell* gShell = nullptr;
}

TShell::TShell()
{
    if (!gShell)
        gShell = this;
}

TShell::~TShell()
{
    // The windows that hang on the main window go first, then the main
    // window, then the data module: the grids still speak to the datasets.
    // The session window first of all: it may hang on the report window.
    ServerSessionForm = nullptr;
    serverSessionForm_.reset();
    VoucherForm = nullptr;
    voucherForm_.reset();
    QRForm = nullptr;
    qrForm_.reset();
    delete VNCForm;
    RemoteSupport.reset();
    UpdateForm = nullptr;
    ZipForm = nullptr;
    CompForm = nullptr;
    updateForm_.reset();
    compForm_.reset();
    NewOrgForm = nullptr;
    ConfirmDlg = nullptr;
    SelectOrgForm = nullptr;
    ServerSessionForm = nullptr;
    ServerSession = nullptr;
    LoginForm = nullptr;
    AboutBox = nullptr;
    ConfigurationForm = nullptr;
    newOrgForm_.reset();
    confirmDlg_.reset();
    selectOrgForm_.reset();
    serverSessionForm_.reset();
    passwordDlg_.reset();
    // The session's own datasets go before the data module.
    serverSession_.reset();
    loginForm_.reset();
    aboutBox_.reset();
    configurationForm_.reset();
    TBackups::SetOnFailure({});
    MainForm = nullptr;
    mainForm_.reset();
    Data.reset();
    if (gShell == this)
        gShell = nullptr;
}

std::unique_ptr<TData> OpenDataModule(TConfigurationForm& preferences)
{
    // A shared database's password, when libpq's own ways (.pgpass,
    // PGPASSWORD) do not give it: asked for this start only, never saved.
    SetDatabasePasswordPrompt([&preferences](const QString& where, const QString& user) {
        QDialog dialog(preferences.parentWidget());
        dialog.setWindowTitle("Database Password");
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(QString("The database %1 asks for the password of %2.").arg(where, user), &dialog);
        label->setWordWrap(true);
        auto* edit = new QLineEdit(&dialog);
        edit->setEchoMode(QLineEdit::Password);
        edit->setObjectName("DatabasePassword");
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        return ExecDialog(dialog) ? edit->text() : QString();
    });
    bool chosen = false;
    for (;;) {
        try {
            auto data = std::make_unique<TData>([&preferences] { return preferences.DatabasePath(); });
            // A file the user chose is the database from now on.
            if (chosen)
                preferences.Save();
            return data;
        } catch (const EDatabaseError& e) {
            // A damaged or foreign file is met with its ways out, and is
            // never written to.
            QString path = preferences.DatabasePath();
            if (path.isEmpty())
                path = TData::DefaultDatabasePath();
            if (const TFileCheck check = CheckDatabaseFile(path); check.State == TFileState::Damaged) {
                const TDamagedChoice choice = MeetDamagedDatabase(path, check, preferences.parentWidget());
                if (choice == TDamagedChoice::Quit || (choice == TDamagedChoice::ChooseFile && !preferences.ChooseDatabaseFile()))
                    return nullptr;
                chosen = chosen || choice == TDamagedChoice::ChooseFile;
                continue;
            }
            // A shared database that cannot be reached (the server down, the
            // network gone, a mistyped address): try again, or name another.
            if (IsPostgresAddress(path)) {
                const QString text = e.Message() + "\n\nThe shared database is named by the setting "
                                     "\"AccessFilename\" in the section [Configuration] of the settings file \"" +
                                     IniFileName() + "\".\n\nTry again, name another database, or quit?";
                const int answer = ShowMessageBox(TMsgKind::Error, mbYesNoCancel, text,
                                                  {"Try Again", "Other Database...", "Quit"}, mbYes);
                if (answer == mbYes)
                    continue;
                if (answer != mbNo || !preferences.ChooseDatabaseAddress())
                    return nullptr;
                chosen = true;
                continue;
            }
            // A mistyped location must not lock the user out: the message
            // says where the name comes from and offers another file.
            const QString text = e.Message() + "\n\nThe database (a file, or the address of a shared PostgreSQL "
                                 "database) is named by the setting \"AccessFilename\" in "
                                 "the section [Configuration] of the settings file \"" + IniFileName() +
                                 "\".\n\nDo you want to choose another database file? (No ends the program.)";
            if (ShowMessageBox(TMsgKind::Error, mbYesNo, text) != mbYes || !preferences.ChooseDatabaseFile())
                return nullptr;
            chosen = true;
        }
    }
}

TShell* TShell::Instance()
{
    return gShell;
}

bool TShell::Create()
{
    // The update windows' dialogs (and the file dialog that may be needed
    // before the data module opens) go through the shell's dialog runner.
    SetUpdateModalRunner([](QDialog& dialog) { return ExecDialog(dialog); });
    mainForm_ = std::make_unique<TMainForm>(*this);
    MainForm = mainForm_.get();
    aboutBox_ = std::make_unique<TAboutBox>(MainForm);
    AboutBox = aboutBox_.get();
    configurationForm_ = std::make_unique<TConfigurationForm>(MainForm);
    ConfigurationForm = configurationForm_.get();
    // The login window of the Windows program was never shown.
    loginForm_ = std::make_unique<QDialog>(MainForm);
    loginForm_->setObjectName("LoginForm");
    LoginForm = loginForm_.get();
    Data = OpenDataModule(*ConfigurationForm);
    if (!Data)
        return false;
    ConfigurationForm->ShowDatabaseInUse(DatabaseDescription(Data->ADOConnection));
    // A database file on a network drive works until two desks write at once.
    if (const QString warning = Data->NetworkFileSystemWarning(); !warning.isEmpty())
        ShowWarning(warning);
    // A copy that cannot be made never stops the work; the status line says so once.
    // (After the window's own status text of the moment.)
    TBackups::SetOnFailure([this](const QString& message) {
        QTimer::singleShot(0, MainForm, [this, message] { MainForm->SetStatusText(QStringLiteral(" ") + message); });
    });
    TBackups(Data->ADOConnection).DailyBackUp();
    // The archive window belongs to the update window (made below), which
    // makes it again when it is missing.
    auto* zipForm = new TZipForm(MainForm);
    ZipForm = zipForm;
    CreateServerSession();
    // Filings confirmed while the database could not take them are recorded now.
    ServerSession->ApplyJournalledFilings();
    // Once the window is up: a filed copy lost to a full disk or a killed
    // program is made again.
    QTimer::singleShot(0, MainForm, [this, database = Data->ADOConnection.Path()] {
        for (const QString& line : RemakeMissingFiledCopies(database, Now()))
            MainForm->SetStatusText(QStringLiteral(" ") + line);
    });
    selectOrgForm_ = std::make_unique<TSelectOrgForm>(*this, MainForm);
    SelectOrgForm = selectOrgForm_.get();
    confirmDlg_ = std::make_unique<TConfirmDlg>(MainForm);
    ConfirmDlg = confirmDlg_.get();
    newOrgForm_ = std::make_unique<TNewOrgForm>(*this, MainForm);
    NewOrgForm = newOrgForm_.get();
    voucherForm_ = std::make_unique<TVoucherForm>(*Data, MainForm);
    VoucherForm = voucherForm_.get();
    VoucherForm->RestorePosition = [](QWidget* w) { RestoreWindowPosition(w); };
    VoucherForm->SavePosition = [](QWidget* w) { SaveWindowPosition(w); };
    // The printed voucher goes to the printer chosen in the preferences, like
    // every other printout; the status line says where it went.
    VoucherForm->OnPreview = [this](TPrtVoucherForm& printout) {
        TPrintOutput output;
        output.PrinterChoice = ConfigurationForm->DefaultPrinter->currentText();
        MainForm->SetStatusText(QStringLiteral(" ") + PrintResultText(printout.Print(output, VoucherForm)));
    };
    MainForm->OnViewVoucher = [this] {
        if (Data->VouQuery.Active() && !Data->VouQuery.IsEmpty())
            ExecDialog(*VoucherForm);
    };
    CreateReportWindow();
    compForm_ = std::make_unique<TCompForm>();
    CompForm = compForm_.get();
    updateForm_ = std::make_unique<TUpdateForm>(MainForm);
    UpdateForm = updateForm_.get();
    zipForm->setParent(UpdateForm, zipForm->windowFlags());
    UpdateForm->ZipForm = zipForm;
    RemoteSupport = std::make_unique<TRemoteSupport>();
    QObject::connect(RemoteSupport.get(), &TRemoteSupport::Finished, MainForm,
                     [this](bool, const QString& text) { MainForm->SetStatusText(QStringLiteral(" ") + text); });
    ConnectUpdate();
    MainForm->ConnectData();
    return true;
}

void TShell::CreateReportWindow()
{
    qrForm_ = std::make_unique<TQRForm>(*Data, MainForm);
    TQRForm* qr = qrForm_.get();
    QRForm = qr;
    qr->RestorePosition = [](QWidget* window) { RestoreWindowPosition(window); };
    qr->SavePosition = [](QWidget* window) { SaveWindowPosition(window); };
    // Filing sends the report as stored (changes not applied are not part of it).
    // The check runs first: errors ask "File anyway?", warnings go into the
    // confirmation; the findings stay in the window's panel.
    qr->OnFileReport = [this, qr] {
        TDataSet& reports = Data->QRQuery;
        if (!reports.Active() || reports.IsEmpty())
            return;
        const int64_t qrid = reports.FieldByName("QRID").AsInteger();
        const TFilingCheck check = CheckBeforeFiling(*Data, qrid, qr->Report.ChangesPending());
        if (!check.Findings.empty())
            qr->ShowFindings(check.Findings);
        if (check.Proceed)
            ServerSession->FileReport(qrid, check.ConfirmationNote);
    };
    auto output = [this] {
        TPrintOutput o;
        o.PrinterChoice = ConfigurationForm->DefaultPrinter->currentText();
        return o;
    };
    auto paintPage = [](TDFPage& page, QPainter& painter, const QRect& target) {
        page.Paint(painter, target, pmPrint);
    };
    // F1: the guide at the section about the page shown.
    qr->OnHelp = [](const QString& topic) {
        const QString guide = AppFile(kHelpFolder) + "/" + kHelpContents;
        if (!QFileInfo::exists(guide)) {
            OpenDocument(guide);   // names the file that is missing
            return;
        }
        QUrl url = QUrl::fromLocalFile(guide);
        url.setFragment(topic);
        OpenDocument(url.toString());
    };
    qr->OnPrint = [this, qr, output, paintPage] {
        const QString said = PrintResultText(PrintQuarterlyReport(qr->Report, output(), paintPage, qr));
        qr->AStatusBar->showMessage(said);
        MainForm->SetStatusText(QStringLiteral(" ") + said);
    };
    qr->OnSaveAsPdf = [qr, paintPage] {
        QFileDialog dialog(qr, "Save as PDF", QString(), "PDF files (*.pdf)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("pdf");
        if (!ExecDialog(dialog) || dialog.selectedFiles().isEmpty())
            return;
        if (!SaveQuarterlyReportPdf(qr->Report, dialog.selectedFiles().first(), paintPage))
            ShowError("Unable to write " + dialog.selectedFiles().first());
    };
    // "Import XLS": the import window over the report window, into the grid of the schedule shown.
    auto* xls = new TXLSImportForm(qr);
    XLSImportForm = xls;
    xls->RestorePosition = [](QWidget* window) { RestoreWindowPosition(window); };
    xls->SavePosition = [](QWidget* window) { SaveWindowPosition(window); };
    qr->OnImport = [qr, xls](int page) {
        xls->ImportInto(page == rpScheduleC ? qr->GridC : page == rpScheduleD ? qr->GridD : qr->Grid);
        return xls->LastImport();
    };
    MainForm->OnNewReport = [qr](TDateTime period) { qr->NewReport(period); };
    MainForm->OnEditReport = [qr] { qr->EditReport(); };
    MainForm->OnDeleteReport = [qr] { qr->DeleteReport(); };
    MainForm->OnFilingHistory = [this] {
        TDataSet& reports = Data->QRQuery;
        if (!reports.Active() || reports.IsEmpty())
            return;
        TFilingHistoryForm form(MainForm);
        form.ShowAttempts("The report for the quarter ending " + FormatDateTime("mm/dd/yyyy", reports.FieldByName("Period").AsDateTime()),
                          FilingHistoryOf(Data->ADOConnection, reports.FieldByName("QRID").AsInteger()));
        ExecDialog(form);
    };
    MainForm->OnOpenFiledCopy = [this] {
        TDataSet& reports = Data->QRQuery;
        if (!reports.Active() || reports.IsEmpty())
            return;
        const QString copy = NewestFiledCopy(Data->ADOConnection.Path(), reports.FieldByName("OrgID").AsString(),
                                             reports.FieldByName("Period").AsDateTime());
        if (copy.isEmpty())
            ShowMessage("No filed copy of this report was found.");
        else
            OpenDocument(copy);
    };
}

void TShell::CreateServerSession()
{
    serverSession_ = std::make_unique<TServerSession>(*Data);
    TServerSession& session = *serverSession_;
    ServerSession = &session;
    TConfigurationForm* preferences = ConfigurationForm;
    session.ServerHost = [preferences] { return preferences->ServerHost(); };
    session.ServerPort = [preferences] { return preferences->ServerPort(); };
    session.DeadlineMs = ReadSessionDeadlineSeconds(IniFileName()) * 1000;
    session.ConfirmPassword = [this](const QString& message) {
        return ConfirmDlg ? ConfirmDlg->ConfirmPassword(message) : QString();
    };
    // A copy of every confirmed filing, as it was sent, beside the database.
    KeepFiledCopies(session, Data->ADOConnection.Path());
    passwordDlg_ = std::make_unique<TPasswordDlg>(MainForm);
    session.AskPassword = [this]() -> std::optional<QString> {
        if (!ExecDialog(*passwordDlg_))
            return std::nullopt;
        return passwordDlg_->Password->text();
    };
    serverSessionForm_ = std::make_unique<TServerSessionForm>(
        session, [preferences] { return preferences->ShowPollProgressOn(); }, MainForm);
    ServerSessionForm = serverSessionForm_.get();
    // Every log line is mirrored into the main window's status line.
    QObject::connect(&session, &TServerSession::logLine, MainForm,
                     [this](const QString& text) { MainForm->SetStatusText(QStringLiteral(" ") + text); });
    QObject::connect(&session, &TServerSession::disconnected, MainForm, [this] { MainForm->RefreshActiveTab(); });
    QObject::connect(&session, &TServerSession::activeChanged, MainForm,
                     [this](bool active) { MainForm->SetSessionRunning(active); });
    MainForm->OnApproveVoucher = [this] { ServerSession->ApproveVoucher(); };
    MainForm->OnPayVoucher = [this] { ServerSession->PayVoucher(); };
    QObject::connect(&session, &TServerSession::organizationsChanged, MainForm, [this](bool reread) {
        TDataSet& org = Data->OrgQuery;
        if (reread && org.Active()) {
            const TValue current = org.IsEmpty() ? TValue() : org.FieldByName("FileNumber").Value();
            org.Requery();
            if (!current.IsNull())
                org.Locate("FileNumber", current);
        }
        MainForm->RefreshActiveTab();
    });
}

void TShell::ConnectUpdate()
{
    TConfigurationForm* preferences = ConfigurationForm;
    TUpdateForm* update = UpdateForm;
    update->Check.RunningVersion = FileVersionString();
    update->Check.Source = [preferences] {
        TUpdateSource source;
        source.useFtp = preferences->UseFTP->isChecked();
        source.updateUrl = preferences->UpdateURL->text().trimmed();
        source.ftpSite = preferences->FtpSite->text().trimmed();
        source.ftpUser = preferences->FtpUser->text();
        source.ftpPassword = preferences->FtpPassword->text();
        return source;
    };
    update->OnStampLastUpdate = [preferences] { preferences->StampLastUpdate(); };
    TMainForm* main = MainForm;
    update->OnCloseMain = [main] { main->close(); };
    update->OnAskPassword = [main](QString& password) {
        TPasswordDlg dialog(main);
        if (!ExecDialog(dialog))
            return false;
        password = dialog.Password->text();
        return true;
    };
    // The shipped address is a placeholder: without a real one the check at
    // start does not run (it would look for a site that does not exist at
    // every start), and Check Now says what is missing.
    MainForm->OnCheckForUpdate = [update, preferences] {
        if (preferences->UpdateAddressSet())
            update->CheckForUpdate(false);
    };
    ConfigurationForm->OnCheckForUpdate = [update, preferences](bool forced) {
        if (!preferences->UpdateAddressSet()) {
            ShowWarning(preferences->UseFTP->isChecked()
                            ? QStringLiteral("No update FTP site is set: enter it on the Update tab of the preferences.")
                            : QStringLiteral("No update address is set: enter the update web site on the Update tab "
                                             "of the preferences. Nothing was checked."));
            return;
        }
        update->CheckForUpdate(forced, true);
    };
    MainForm->OnConnectSupport = [this] { ConnectRemoteSupport(VNCForm, *RemoteSupport, MainForm); };
    MainForm->OnDisconnectSupport = [this] { DisconnectRemoteSupport(*RemoteSupport); };
}

} // namespace pm
