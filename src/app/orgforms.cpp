/*
 * Runs the three organization dialogs against the shell's data module. TNewOrgForm takes a file
 * number and a password and cleans the number when the edit is left. It appends an organization
 * row to OrgQuery and stores the password only after that row posts. It then closes before
 * starting the server session's NewOrganization download. TSelectOrgForm builds its grid over the
 * same OrgQuery once ConnectData is called, and closes with accept on a double click or on Enter.
 * TPasswordDlg is a bare password prompt whose edit is emptied on each show.
 */
#include "app/orgforms.h"

#include "app/listgrid.h"
#include "app/mainform.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "app/shell.h"
#include "base/msgbox.h"
#include "base/passwordvault.h"
#include "data/datamodule.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pm {

// Every other character, including letters and other punctuation, is kept in order: "12-345 678"
// gives "12345678", and an empty text gives an empty one.
QString CleanFileNumber(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('-'))
            result += c;
    return result;
}

// ---------------------------------------------------------------- TNewOrgForm

TNewOrgForm::TNewOrgForm(TShell& shell, QWidget* parent) : QDialog(parent), shell_(shell)
{
    setObjectName("NewOrgForm");
    setWindowTitle("New Organization");
    setModal(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 12);
    Label1 = new QLabel("Enter the file number and DOR assigned password below, and click download.  An  Internet "
                        "connection is required.",
                        this);
    Label1->setWordWrap(true);
    Label1->setStyleSheet("color: navy;");
    v->addWidget(Label1);
    v->addSpacing(8);
    auto* grid = new QGridLayout;
    eFileNum = new TkvEdit(this);
    eFileNum->setObjectName("eFileNum");
    ePassword = new TkvEdit(this);
    ePassword->setObjectName("ePassword");
    ePassword->setEchoMode(QLineEdit::Password);
    auto* fileLabel = new QLabel("File Number", this);
    fileLabel->setBuddy(eFileNum);
    auto* passwordLabel = new QLabel("Password", this);
    passwordLabel->setBuddy(ePassword);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(eFileNum, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(ePassword, 1, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), "Download Info", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    // OkBtn is the default, so Enter in the password edit presses it; CancelBtn is kept from
    // becoming the default when it has focus.
    CancelBtn->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    // Both edits drive eEditChange, so the download button is enabled only while neither edit is
    // empty.
    connect(eFileNum, &QLineEdit::textChanged, this, &TNewOrgForm::eEditChange);
    connect(ePassword, &QLineEdit::textChanged, this, &TNewOrgForm::eEditChange);
    connect(eFileNum, &QLineEdit::editingFinished, this, &TNewOrgForm::eFileNumExit);
    connect(OkBtn, &QPushButton::clicked, this, &TNewOrgForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The filter sends Enter in the file number on to the password edit instead of to the default
    // button.
    eFileNum->installEventFilter(this);
    setFixedSize(360, 190);
    // Sets the button's state for the edits as they stand when the dialog is built.
    eEditChange();
}

void TNewOrgForm::showEvent(QShowEvent* event)
{
    // Clearing on each show means a reused dialog never offers the previous number and password;
    // where text was present, the clears also run eEditChange through textChanged and disable the
    // button.
    eFileNum->clear();
    ePassword->clear();
    eFileNum->setFocus();
    QDialog::showEvent(event);
}

bool TNewOrgForm::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the file number by mouse or Tab also cleans it, as editingFinished does.
    if (watched == eFileNum && event->type() == QEvent::FocusOut)
        eFileNumExit();
    // Enter moves on to the password, as in every entry window; Enter in the
    // password presses the default button.
    if (watched == eFileNum && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ePassword->setFocus(Qt::TabFocusReason);
            eFileNumExit();
            // Consuming the key keeps it from reaching the dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TNewOrgForm::eEditChange()
{
    OkBtn->setEnabled(!eFileNum->text().isEmpty() && !ePassword->text().isEmpty());
}

void TNewOrgForm::eFileNumExit()
{
    // The text is written back only when something was removed, so an already clean number does
    // not fire textChanged again.
    const QString cleaned = CleanFileNumber(eFileNum->text());
    if (cleaned != eFileNum->text())
        eFileNum->setText(cleaned);
}

void TNewOrgForm::OkBtnClick()
{
    // The number is cleaned again here, so the length check and the stored number see cleaned text
    // however the click was reached.
    eFileNumExit();
    TDataSet& org = shell_.Data->OrgQuery;
    // A number the column cannot hold is no duplicate: say so, and keep the
    // window and its text for the correction.
    const TField* column = org.FindField("FileNumber");
    // The field's declared size wins. A missing field or a size of 0 falls back to
    // kFileNumberWidth, 10; with that width, "12345678901" (11 characters) is refused here.
    const int width = column && column->Size() > 0 ? column->Size() : kFileNumberWidth;
    if (eFileNum->text().size() > width) {
        ShowWarning(QString("The file number \"%1\" is too long: a file number has at most %2 characters.")
                        .arg(eFileNum->text())
                        .arg(width));
        eFileNum->setFocus();
        return;
    }
    bool posted = false;
    // Any EDatabaseError from opening, appending, setting the field or posting leaves posted
    // false, and the failure is reported as a duplicate number.
    try {
        if (!org.Active())
            org.Open();
        org.Append();
        org.FieldByName("FileNumber").SetAsString(eFileNum->text());
        org.Post();
        posted = true;
    } catch (const EDatabaseError&) {
    }
    // The password only once the row is there: a file number that exists
    // already must not lose its keyring entry to the one typed here.
    if (posted) {
        try {
            // Stores the typed password for the row just posted, as a new password, in the desktop
            // vault. If this fails, the error is shown, but the organization stays added and the
            // session below still starts.
            StorePassword(org, ePassword->text(), TPasswordChange::NewPassword, DeskPasswordVault());
        } catch (const EDatabaseError& e) {
            // The session asks for the password again.
            ShowError(QStringLiteral("The password could not be stored: %1").arg(e.Message()));
        }
    }
    if (!posted) {
        // Drops the unposted append so OrgQuery goes back to browsing instead of staying in insert
        // state.
        if (org.Active() && org.State() != TDataSetState::Browse)
            org.Cancel();
        ShowError("That file number already exists.");
        // The dialog closes on a duplicate too, but no session is started.
        accept();
        return;
    }
    // The window goes before the session starts, so that its progress
    // window and prompts are not hidden behind this one.
    accept();
    shell_.ServerSession->NewOrganization();
}

// ---------------------------------------------------------------- TSelectOrgForm

TSelectOrgForm::TSelectOrgForm(TShell& shell, QWidget* parent) : QDialog(parent), shell_(shell)
{
    setObjectName("SelectOrgForm");
    setWindowTitle("Select Organization");
    setModal(true);
    // An empty layout owned by the dialog; ConnectData later adds the grid to it through layout().
    new QVBoxLayout(this);
    resize(420, 300);
}

void TSelectOrgForm::ConnectData()
{
    // Returns at once when the grid exists or there is no data module yet. Calling it again
    // therefore adds nothing, and a call made after the data module appears still builds the grid.
    if (DBGrid1 || !shell_.Data)
        return;
    DBGrid1 = MakeListGrid(shell_.Data->OrgQuery,
                           {ListColumn("FullName", "Full Name", 0), ListColumn("FileNumber", "File Number", 110)}, this);
    DBGrid1->setObjectName("DBGrid1");
    layout()->addWidget(DBGrid1);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { accept(); });   // DBGrid1DblClick
}

bool TSelectOrgForm::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on the grid accepts the dialog, as a double click does, and is consumed so it does not
    // also reach a default button.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {   // DBGrid1KeyPress
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- TPasswordDlg

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("PasswordDlg");
    setWindowTitle("Enter Password");
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    Label1 = new QLabel("Password:", this);
    Password = new TkvEdit(this);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    h->addWidget(Label1);
    h->addWidget(Password, 1);
    v->addLayout(h);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    setFixedSize(300, 100);
}

void TPasswordDlg::showEvent(QShowEvent* event)
{
    // Emptied on each show so a reused prompt never prefills an earlier password.
    Password->clear();
    Password->setFocus();
    QDialog::showEvent(event);
}

} // namespace pm
