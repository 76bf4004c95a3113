/*
 * Builds the update window and joins it to TUpdateCheck: status, progress and log signals feed the
 * label, the bar and the memo, and the end signals decide whether the window closes and what the
 * user is told. CheckForUpdate resets the per-check state (tell_, userAborted_, lastLogLine_)
 * before each start. Done hands a downloaded file to Install, which unpacks an archive, asks the
 * user, starts the installer and then calls the host's callbacks. closeEvent and
 * CloseUnlessExpanded share closingByProgram_, so only a close made by the user asks for
 * confirmation.
 */
#include "update/updateform.h"

#include "base/msgbox.h"
#include "base/utils.h"
#include "update/updatefile.h"
#include "update/zipform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace pm {

// When the build macro is 0 or undefined, this returns false and CheckForUpdate returns without
// doing anything.
bool SelfUpdateEnabled()
{
#if PM_SELF_UPDATE
    return true;
#else
    return false;
#endif
}

TUpdateForm::TUpdateForm(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), mainWindow_(mainWindow)
{
    setObjectName("UpdateForm");
    setWindowTitle("KORVBingo Update");
    // The check at start-up must not take the keyboard from the user.
    setAttribute(Qt::WA_ShowWithoutActivating);
    StatusLabel = new QLabel("Downloading...", this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(12, 10, 250, 18);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(12, 32, 250, 16);
    AbortBtn = new QPushButton("Abort", this);
    AbortBtn->setObjectName("AbortBtn");
    AbortBtn->setGeometry(99, 58, 76, 25);
    connect(AbortBtn, &QPushButton::clicked, this, &TUpdateForm::AbortBtnClick);
    // A cancel button: Esc presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, AbortBtn, &QPushButton::click);
    // Below the visible part of the collapsed window.
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setGeometry(6, 96, 262, 188);
    // Heights include the title bar: 120 gives a client height of 93, so the memo at y 96 sits out
    // of view until the window is expanded to 317, which gives 290.
    SetWindowHeight(kCollapsedHeight);

    Check.UpdateFolder = AppFile("Update");
    Check.ManifestName = UpdateFileName();
    connect(&Check, &TUpdateCheck::StatusChanged, StatusLabel, &QLabel::setText);
    connect(&Check, &TUpdateCheck::ShowRequested, this, &TUpdateForm::ShowWindow);
    connect(&Check, &TUpdateCheck::ProgressChanged, ProgressBar, &QProgressBar::setValue);
    connect(&Check, &TUpdateCheck::Logged, Memo, &QPlainTextEdit::appendPlainText);
    // The two closing markers are skipped, so that an abort warning can quote the line that
    // explains it.
    connect(&Check, &TUpdateCheck::Logged, this, [this](const QString& line) {
        if (line != QLatin1String("Update Aborted!") && line != QLatin1String("Update Done!"))
            lastLogLine_ = line;
    });
    connect(&Check, &TUpdateCheck::AbortedCheck, this, &TUpdateForm::CloseUnlessExpanded);
    // tell_ is cleared here so that a check started with tell gives at most one closing message.
    connect(&Check, &TUpdateCheck::AbortedCheck, this, [this] {
        if (!tell_)
            return;
        tell_ = false;
        // A check the user asked for never ends without a word.
        if (userAborted_)
            ShowMessage("The update check was cancelled; nothing was installed.");
        else
            ShowWarning("Could not check for updates: "
                        + (lastLogLine_.isEmpty() ? QStringLiteral("the update site did not answer") : lastLogLine_)
                        + ". Nothing was installed.");
    });
    connect(&Check, &TUpdateCheck::Failed, this, [](const QString& message) { ShowError(message); });
    // An empty file name means no newer version was found.
    connect(&Check, &TUpdateCheck::Done, this, [this](const QString& file) {
        CloseUnlessExpanded();
        // tell_ is read and cleared together, so the message belongs to this check only.
        const bool tell = tell_;
        tell_ = false;
        if (file.isEmpty()) {
            if (tell)
                ShowMessageBox(TMsgKind::Information, mbOKOnly,
                               "The program is up to date: version " + Check.RunningVersion + " is the newest.");
            return;
        }
        // The window goes before the installation is offered.
        QCoreApplication::processEvents();
        Install(file);
    });
}

void TUpdateForm::SetWindowHeight(int height)
{
    // The width is fixed at 274, and the title bar is subtracted because the Qt size excludes the
    // frame.
    setFixedSize(274, height - kTitleBarHeight);
}

void TUpdateForm::CheckForUpdate(bool forced, bool tell)
{
    if (!SelfUpdateEnabled())
        return;
    // States above usAborted mean a check is still running, so a second one is refused.
    if (State() > TUpdateCheck::usAborted) {
        if (tell)
            ShowMessage("An update check is already running: its window shows how far it is.");
        return;
    }
    Memo->clear();
    tell_ = tell;
    userAborted_ = false;
    lastLogLine_.clear();
    // The update folder is made afresh next to the program for every check.
    Check.UpdateFolder = AppFile("Update");
    Check.ManifestName = UpdateFileName();
    // A check that could not even start clears tell_ and reports the reason itself.
    if (!Check.CheckForUpdate(forced)) {
        tell_ = false;
        ShowError("Could not check for updates: " + Check.Error());
    }
}

void TUpdateForm::ShowWindow()
{
    if (!isVisible()) {
        // The window is centred on the visible main window, or else on the primary screen's free
        // area; with neither, it keeps its position.
        const QRect around = mainWindow_ && mainWindow_->isVisible()
                                 ? mainWindow_->frameGeometry()
                                 : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
        if (around.isValid())
            move(around.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    // The offscreen platform, used in tests, skips raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();   // stays on top of the main window
}

void TUpdateForm::showEvent(QShowEvent* event)
{
    // Every time the window is shown, the bar starts again from 0.
    ProgressBar->setValue(0);
    QWidget::showEvent(event);
}

void TUpdateForm::CloseUnlessExpanded()
{
    // An expanded window stays open so that the log can still be read.
    if (Expanded())
        return;
    // The flag tells closeEvent that this close needs no confirmation.
    closingByProgram_ = true;
    close();
    closingByProgram_ = false;
}

void TUpdateForm::AbortBtnClick()
{
    // The flag makes the abort end in a cancellation note instead of a failure warning.
    userAborted_ = true;
    Check.Abort();
}

void TUpdateForm::closeEvent(QCloseEvent* event)
{
    // Only a close by the user while a check runs asks first, and agreeing aborts the check.
    if (!closingByProgram_ && State() > TUpdateCheck::usAborted) {
        if (!ConfirmOkCancel("Closing this window will abort update.  Close?")) {
            event->ignore();
            return;
        }
        closingByProgram_ = true;   // the abort closes nothing twice
        userAborted_ = true;
        Check.Abort();
        closingByProgram_ = false;
    }
    QWidget::closeEvent(event);
}

void TUpdateForm::FormDblClick()
{
    // Expanded means a total height of at least 300, so each double click switches between 120 and
    // 317.
    SetWindowHeight(Expanded() ? kCollapsedHeight : kExpandedHeight);
}

void TUpdateForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    FormDblClick();
    QWidget::mouseDoubleClickEvent(event);
}

void TUpdateForm::Install(const QString& file)
{
    // The manifest and the folder are taken before unpacking, so the installer path uses this
    // check's values.
    const TUpdateManifest manifest = Check.Manifest();
    const QString folder = Check.UpdateFolder;
    if (IsZipArchive(file)) {
        // The window is made once; being a QPointer, it is made again if it has been deleted.
        if (!ZipForm)
            ZipForm = new TZipForm(this);
        if (OnAskPassword)
            ZipForm->AskPassword = OnAskPassword;
        QString error;
        // An unpack failure goes both to the log and to an error box, and nothing is started.
        if (!ZipForm->Extract(file, folder + '/', error)) {
            // Nothing is offered from an archive that did not unpack.
            Memo->appendPlainText(error);
            ShowError(error);
            return;
        }
    }
    const QString installer = InstallerPath(file, manifest.Command, folder);
    const int answer = ShowMessageBox(TMsgKind::Information, mbOKAbort,
                                      "Download has completed.  \r\nThe installation program \r\nwill now be started.");
    // Any answer other than OK leaves the update unstarted, with no further message.
    if (answer != mbOK)
        return;
    // The host may refuse to close the main window; then the installer is not started either.
    if (OnCanCloseMain && !OnCanCloseMain())
        return;
    QString error;
    if (!StartUpdateFile(installer, error)) {
        ShowError(error);
        return;
    }
    // The update is stamped only after the installer has actually started, and the main window is
    // closed last.
    if (OnStampLastUpdate)
        OnStampLastUpdate();
    if (OnCloseMain)
        OnCloseMain();
}

} // namespace pm
