#pragma once
// The long-lived windows of the program and the data module, created once at
// start-up in a fixed order and reached by every window through the shell.
// Windows of later subsystems (report editor, voucher window, update and
// print windows) hook into the shell through the callbacks of the windows
// here.

#include <QPointer>
#include <QString>

#include <memory>

class QDialog;

namespace pm {

class TData;
class TMainForm;
class TAboutBox;
class TConfigurationForm;
class TServerSession;
class TServerSessionForm;
class TPasswordDlg;
class TVoucherForm;
class TSelectOrgForm;
class TConfirmDlg;
class TNewOrgForm;
class TQRForm;
class TXLSImportForm;
class TZipForm;
class TCompForm;
class TUpdateForm;
class TRemoteSupport;
class TVNCForm;

// The data module on the database the preferences name. When that cannot be
// opened, the error names the file and the setting and offers to choose
// another file (kept in the preferences once it opens); null when the user
// declines.
std::unique_ptr<TData> OpenDataModule(TConfigurationForm& preferences);

class TShell {
public:
    TShell();
    ~TShell();
    TShell(const TShell&) = delete;
    TShell& operator=(const TShell&) = delete;

    // The one shell of the process (null before it is made).
    static TShell* Instance();

    // Creates every window and the data module in their order: the main
    // window, the About window, the preferences (before the data module,
    // which takes the database path from them), the login window, the data
    // module, the session window, the organization picker, the confirmation
    // dialog, the new organization window and the report window. False when
    // the database could not be opened and no other was chosen (the error has
    // been shown).
    // dialog and the new organization window, then the file dialogs' holder
    // and the update window. False when the database could not be opened
    // and no other was chosen (the error has been shown).
    bool Create();

    TMainForm* MainForm = nullptr;
    TAboutBox* AboutBox = nullptr;
    TConfigurationForm* ConfigurationForm = nullptr;
    QDialog* LoginForm = nullptr;
    std::unique_ptr<TData> Data;
    // The server session and the window that shows it.
    TServerSession* ServerSession = nullptr;
    TServerSessionForm* ServerSessionForm = nullptr;
    TSelectOrgForm* SelectOrgForm = nullptr;
    TConfirmDlg* ConfirmDlg = nullptr;
    TNewOrgForm* NewOrgForm = nullptr;
    TVoucherForm* VoucherForm = nullptr;
    // The report editor, opened by the main window's report buttons.
    TQRForm* QRForm = nullptr;
    // The import window of the report window's "Import XLS" (owned by the report window).
    TXLSImportForm* XLSImportForm = nullptr;
    TZipForm* ZipForm = nullptr;
    TCompForm* CompForm = nullptr;
    TUpdateForm* UpdateForm = nullptr;
    std::unique_ptr<TRemoteSupport> RemoteSupport;
    QPointer<TVNCForm> VNCForm;   // made on first use

private:
    void CreateServerSession();
    void CreateReportWindow();
    void ConnectUpdate();

    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<TConfigurationForm> configurationForm_;
    std::unique_ptr<QDialog> loginForm_;
    std::unique_ptr<TServerSession> serverSession_;
    std::unique_ptr<TServerSessionForm> serverSessionForm_;
    std::unique_ptr<TPasswordDlg> passwordDlg_;
    std::unique_ptr<TSelectOrgForm> selectOrgForm_;
    std::unique_ptr<TConfirmDlg> confirmDlg_;
    std::unique_ptr<TNewOrgForm> newOrgForm_;
    std::unique_ptr<TVoucherForm> voucherForm_;
    std::unique_ptr<TQRForm> qrForm_;
    std::unique_ptr<TCompForm> compForm_;
    std::unique_ptr<TUpdateForm> updateForm_;
};

} // namespace pm
