/*
 * The password confirmation dialog and the window that shows a TServerSession's log. TConfirmDlg
 * shows a read-only message and returns the password typed under it. TServerSessionForm only
 * follows the session's signals. On connecting it clears the log, enables Cancel, begins the busy
 * state and shows itself when showProgress_ says so. On disconnected it disables Cancel, and
 * closes when progress is not wanted. On concluded it may put up a box, and activeChanged(false)
 * ends the busy state. The session's LogVisible asks this window while it exists.
 */
#include "session/sessionform.h"

#include "base/dialogs.h"
#include "base/kvcontrols.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "session/serversession.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pm {

// ---------------------------------------------------------------- TConfirmDlg

TConfirmDlg::TConfirmDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("ConfirmDlg");
    setWindowTitle("Confirm Action");
    setModal(true);
    auto* v = new QVBoxLayout(this);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    // The memo takes no focus, so typing always goes to ePassword.
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font("Liberation Sans");
    font.setPixelSize(15);
    Memo->setFont(font);
    Memo->setStyleSheet("QPlainTextEdit { color: blue; background: rgb(255, 255, 183); }");
    v->addWidget(Memo, 1);
    auto* h = new QHBoxLayout;
    Label2 = new QLabel("Enter DOR Password", this);
    ePassword = new TkvEdit(this);
    ePassword->setObjectName("ePassword");
    ePassword->setEchoMode(QLineEdit::Password);
    h->addWidget(Label2);
    h->addWidget(ePassword, 1);
    v->addLayout(h);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    resize(475, 301);
}

QString TConfirmDlg::ConfirmPassword(const QString& message)
{
    Memo->setPlainText(message);
    // Cleared each time, so a password from an earlier confirmation is never offered again.
    ePassword->clear();
    ePassword->setFocus();
    // Cancel or closing the dialog gives empty text, which the session takes as cancelled; OK with
    // nothing typed gives the same empty text.
    if (!ExecDialog(*this))
        return QString();
    return ePassword->text();
}

// ---------------------------------------------------------------- TServerSessionForm

TServerSessionForm::TServerSessionForm(TServerSession& session, std::function<bool()> showProgress, QWidget* parent)
    : QDialog(parent), session_(session), home_(parent), showProgress_(std::move(showProgress))
{
    setObjectName("ServerSessionForm");
    setWindowTitle("Download");
    setModal(false);
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel("Messages", this);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    v->addWidget(Label1);
    v->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    HideBtn = new QPushButton("&Hide", this);
    HideBtn->setObjectName("HideBtn");
    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    // Cancel is enabled only between connecting and disconnected.
    CancelBtn->setEnabled(false);
    // Neither button is an auto-default, so Enter in the window presses neither Hide nor Cancel.
    HideBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(HideBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    resize(379, 305);
    connect(HideBtn, &QPushButton::clicked, this, &TServerSessionForm::HideBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TServerSessionForm::CancelBtnClick);

    connect(&session_, &TServerSession::logLine, this, [this](const QString& text) { Memo->appendPlainText(text); });
    connect(&session_, &TServerSession::connecting, this, &TServerSessionForm::Connecting);
    connect(&session_, &TServerSession::disconnected, this, &TServerSessionForm::Disconnected);
    connect(&session_, &TServerSession::activeChanged, this, &TServerSessionForm::ActiveChanged);
    connect(&session_, &TServerSession::concluded, this, &TServerSessionForm::Concluded);
    connect(&session_, &TServerSession::box, this, [](TSessionBox kind, const QString& text) {
        switch (kind) {
        case TSessionBox::Error: ShowError(text); break;
        case TSessionBox::Warning: ShowWarning(text); break;
        case TSessionBox::Information:
            QApplication::beep();
            ShowMessageBox(TMsgKind::Information, mbOKOnly, text);
            break;
        }
    });
    // The session asks this to decide whether the log was seen; the destructor resets it so the
    // session never calls into a destroyed window.
    session_.LogVisible = [this] { return isVisible(); };
}

TServerSessionForm::~TServerSessionForm()
{
    session_.LogVisible = nullptr;
}

void TServerSessionForm::FollowStarter()
{
    // A session started from a modal window (the report window's eFile)
    // must not open behind it, where nothing could reach Hide or Cancel.
    QWidget* starter = QApplication::activeModalWidget();
    // The starter is tried in order: the active modal widget, then the active window, then home_.
    // Any candidate that is this window, or contains it, is passed over.
    if (!starter || starter == this)
        starter = QApplication::activeWindow();
    if (!starter || starter == this || starter->isAncestorOf(this))
        starter = home_;
    if (starter)
        starter = starter->window();
    // Reparenting keeps the current window flags, so the form stays a separate window over its new
    // parent.
    if (starter && parentWidget() != starter)
        setParent(starter, windowFlags());
    // Window-modal blocks only the starter's window; with no starter the whole application is
    // blocked.
    setWindowModality(starter ? Qt::WindowModal : Qt::ApplicationModal);
}

void TServerSessionForm::Connecting()
{
    // busy_ pairs BeginBusy with exactly one EndBusy in ActiveChanged, even when connecting comes
    // twice.
    if (!busy_) {
        busy_ = true;
        BeginBusy();
    }
    Memo->clear();
    CancelBtn->setEnabled(true);
    if (showProgress_ && showProgress_()) {
        // FollowStarter runs only when the window is hidden, so a window already showing keeps its
        // parent.
        if (!isVisible())
            FollowStarter();
        show();
        raise();
        activateWindow();
    }
}

void TServerSessionForm::Disconnected()
{
    CancelBtn->setEnabled(false);
    // Without progress the window closes at the session's end; the outcome then comes in a box
    // from Concluded.
    if (!showProgress_ || !showProgress_())
        close();
}

void TServerSessionForm::Concluded(const TSessionOutcome& outcome)
{
    // The log already ends with the outcome's words; a failure is also told
    // in a box, and so is every outcome nobody watched in the log.
    const bool failed = !outcome.failure.isEmpty() || outcome.loginRefused;
    // A visible window means the outcome was read in the log, so only a failure or refused login
    // still needs a box.
    if (isVisible() && !failed)
        return;
    // The detail follows after a blank line: text "A" with detail "B" gives "A\n\nB"; empty detail
    // gives just "A".
    const QString text = outcome.text + (outcome.detail.isEmpty() ? QString() : QStringLiteral("\n\n") + outcome.detail);
    if (failed)
        ShowError(text);
    else if (outcome.done)
        ShowMessageBox(TMsgKind::Information, mbOKOnly, text);
    else
        ShowWarning(text);
}

void TServerSessionForm::ActiveChanged(bool active)
{
    if (!active && busy_) {
        busy_ = false;
        EndBusy();
    }
}

void TServerSessionForm::HideBtnClick()
{
    // Only the window goes; the session keeps running, and its outcome is told in a box because
    // the window is no longer visible.
    close();
}

void TServerSessionForm::CancelBtnClick()
{
    // The window goes first, so that the outcome of the cancelled session is
    // told in its box rather than in a log nobody sees any more.
    close();
    // Cancel closes the connection; disconnected and concluded follow through the signals above.
    session_.Cancel();
}

} // namespace pm
