#pragma once
// "KORVBingo Update": the window of the update check. It shows the status,
// the progress and (expanded by a double click) the log of TUpdateCheck,
// unpacks a downloaded archive with TZipForm and, once the user agrees,
// starts the installer and closes the program.

#include "update/updatecheck.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pm {

class TZipForm;

// Whether this build updates itself (distribution packages leave it to their
// package manager).
bool SelfUpdateEnabled();

class TUpdateForm : public QWidget {
    Q_OBJECT
public:
    // Heights of the collapsed and the expanded window, title bar included.
    static constexpr int kCollapsedHeight = 120;
    static constexpr int kExpandedHeight = 317;
    static constexpr int kExpandedFrom = 300;
    static constexpr int kTitleBarHeight = 27;

    explicit TUpdateForm(QWidget* mainWindow = nullptr);

    // Starts a check (forced: re-install even when the versions agree).
    // `tell`: the check ends with a message whatever happens (Check Now,
    // Re-Install); the check at start speaks only when there is an update.
    void CheckForUpdate(bool forced = false, bool tell = false);

    TUpdateCheck Check;
    QPointer<TZipForm> ZipForm;

    // What the program around the window provides: the update time recorded
    // and the preferences saved; whether the main window may close; closing it.
    std::function<void()> OnStampLastUpdate;
    std::function<bool()> OnCanCloseMain;
    std::function<void()> OnCloseMain;
    std::function<bool(QString& password)> OnAskPassword;

    QLabel* StatusLabel;
    QProgressBar* ProgressBar;
    QPushButton* AbortBtn;
    QPlainTextEdit* Memo;

    int State() const { return Check.State(); }
    int WindowHeight() const { return height() + kTitleBarHeight; }
    bool Expanded() const { return WindowHeight() >= kExpandedFrom; }
    void FormDblClick();   // toggles between collapsed and expanded
    void AbortBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowWindow();
    void CloseUnlessExpanded();
    void Install(const QString& file);
    void SetWindowHeight(int height);

    QPointer<QWidget> mainWindow_;
    bool closingByProgram_ = false;
    bool tell_ = false;
    bool userAborted_ = false;
    QString lastLogLine_;   // the last line before "Update Aborted!": why
};

} // namespace pm
