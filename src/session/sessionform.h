#pragma once
// The session window ("Download"): shows the log of the server session and
// lets the user hide it or cancel the connection; and the confirmation
// dialog ("Confirm Action") the transactions ask the DOR password with.
// Both only show what TServerSession does.

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pm {

class TServerSession;
struct TSessionOutcome;
class TkvEdit;

// "Confirm Action": the transaction's message and the DOR password.
class TConfirmDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmDlg(QWidget* parent = nullptr);
    QPlainTextEdit* Memo;
    QLabel* Label2;
    TkvEdit* ePassword;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Shows the dialog modally with the message and an empty password
    // field; the typed password, or empty text when cancelled.
    QString ConfirmPassword(const QString& message);
};

class TServerSessionForm : public QDialog {
    Q_OBJECT
public:
    // Shows `session` and puts up its boxes; `showProgress` is the
    // preference ShowPollProgress.
    // The window opens above (and modal to) the window that started the
    // session: the modal window in front, else the active one, else `parent`.
    TServerSessionForm(TServerSession& session, std::function<bool()> showProgress, QWidget* parent = nullptr);
    ~TServerSessionForm() override;

    QLabel* Label1;
    QPlainTextEdit* Memo;
    QPushButton* HideBtn;
    QPushButton* CancelBtn;

    TServerSession& Session() const { return session_; }

    void HideBtnClick();
    void CancelBtnClick();

private:
    void Connecting();
    void Disconnected();
    void ActiveChanged(bool active);
    // The outcome as the log's last lines, and in a box when the log is not
    // on the screen or the session failed.
    void Concluded(const TSessionOutcome& outcome);
    // Parents the window to the one that started the session.
    void FollowStarter();

    TServerSession& session_;
    QWidget* home_;
    std::function<bool()> showProgress_;
    bool busy_ = false;
};

} // namespace pm
