#pragma once
// The preferences window. Its controls are the live settings: every other
// window reads a preference from the control here, never from the file.

#include "base/kvcontrols.h"

#include <QDialog>
#include <QRadioButton>

#include <array>
#include <functional>

class QTabWidget;
class QToolBar;
class QStatusBar;
class QPushButton;
class QLabel;

namespace pm {

class TIniFile;

class TConfigurationForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigurationForm(QWidget* parent = nullptr);

    // Load: the stored values, then "RunOnce.ini", then the program's date
    // and version. Save: section "Configuration" rewritten from the controls.
    void Load();
    void Save();
    // Called by the update just before it starts an installer.
    void StampLastUpdate();

    // The live settings.
    QString ServerHost() const;
    int ServerPort() const;
    bool ShowPollProgressOn() const;
    bool AutomaticUpdateOn() const;
    // A real update source: an FTP site, or a web address that is neither
    // empty nor the shipped placeholder kDefaultUpdateURL.
    bool UpdateAddressSet() const;
    bool UseCustomHelpOn() const;
    QString DatabasePath() const;
    // The database file dialog; true when a file was chosen into AccessFilename.
    bool ChooseDatabaseFile();
    // Asks for the address of a shared database (or a file's path) in
    // place of the one set; false when the user cancels.
    bool ChooseDatabaseAddress();
    // Shows which database is in use (TConnection::Description), under the
    // location, which may name another one from the next start on.
    void ShowDatabaseInUse(const QString& description);

    // Placed afresh over its owner each time it is shown: it keeps no
    // position, so a frame the window manager adds never accumulates.
    void setVisible(bool visible) override;
    // Cancel: the controls return to the stored values.
    void reject() override;
    QString HelpCaption(int number) const;   // 1 to 5
    QString HelpCommand(int number) const;

    // The update check of the update window (forced: even when the versions agree).
    std::function<void(bool forced)> OnCheckForUpdate;

    // Controls.
    QToolBar* ToolBar1;
    QAction* ToolButton1;   // "Save"
    QAction* ToolButton2;   // "Cancel"
    QTabWidget* PageControl;
    QWidget* OptionsSheet;
    QWidget* UpdateSheet;
    QWidget* HelpSheet;
    QStatusBar* StatusBar;

    TkvEdit* DORServer;
    TkvEdit* Port;
    TkvCheckBox* ShowPollProgress;
    TkvEdit* AccessFilename;
    QPushButton* AccessBrowseBtn;
    TkvComboBox* DefaultPrinter;
    QLabel* PasswordsKept;   // where the organizations' passwords are kept
    QLabel* DatabaseInUse;   // the database the program works on now

    TkvCheckBox* AutomaticUpdate;
    TkvCheckBox* ShowUpdate;
    QRadioButton* UseURL;
    TkvEdit* UpdateURL;
    QRadioButton* UseFTP;
    TkvEdit* FtpSite;
    QLabel* FtpUserLabel;
    TkvEdit* FtpUser;
    QLabel* FtpPasswordLabel;
    TkvEdit* FtpPassword;
    QPushButton* BitBtn9;   // "Check Now"
    QPushButton* BitBtn3;   // "Re-Install "
    QPushButton* BitBtn6;   // "View Readme"
    QLabel* ExeDate;
    QLabel* VersionNumber;
    TStaticText* LastUpdate;

    TkvCheckBox* UseCustomHelp;
    std::array<TkvEdit*, 5> HelpCaption_{};
    std::array<TkvEdit*, 5> HelpCommand_{};

    void ToolButton1Click();
    void ToolButton2Click();
    void AccessBrowseBtnClick();
    void UpdateSourceChange();
    // A build whose updates come from the package manager offers no update
    // buttons; the Update tab says where updates come from instead.
    void SetSelfUpdate(bool enabled);
    QLabel* PackageUpdateLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildOptions();
    void BuildUpdate();
    void BuildHelp();
    void ApplyRunOnce();
    bool printersListed_ = false;
};

} // namespace pm
