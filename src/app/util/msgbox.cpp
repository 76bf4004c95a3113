/*
 * Routes every message box through ShowMessageBox, which goes one of three ways. If an answerer
 * was installed with SetMessageBoxAnswerer, it gets the request. If the process has no
 * QApplication, the text goes to standard error and a cautious answer comes back. Otherwise a
 * modal QMessageBox is shown. The program's button sets are mapped to Qt standard buttons, and the
 * clicked Qt button is mapped back to an mb code. The small helpers further down only choose a
 * kind and a button set and compare that code.
 */
#include "app/util/msgbox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace pm {

namespace {

TMessageBoxAnswerer& Answerer()
{
    // A function-local static built on first use; while it holds an empty std::function, real
    // boxes are shown.
    static TMessageBoxAnswerer answerer;
    return answerer;
}

} // namespace

void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer)
{
    // Passing an empty answerer brings back the real boxes.
    Answerer() = std::move(answerer);
}

QString MessageBoxCaption(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Confirmation: return QStringLiteral("Confirm");
    case TMsgKind::Warning: return QStringLiteral("Warning");
    case TMsgKind::Error: return QStringLiteral("Error");
    case TMsgKind::Information: return QStringLiteral("Information");
    case TMsgKind::Plain: break;
    }
    // Plain messages take the application's display name, then its application name, then a fixed
    // name when both are empty.
    QString title = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Pellmark") : title;
}

int ShowMessageBox(TMsgKind kind, TMsgButtons buttons, const QString& text, int defaultButton)
{
    const QString caption = MessageBoxCaption(kind);
    // The answerer receives the same caption the box would have shown.
    if (Answerer())
        return Answerer()({kind, buttons, text, caption, defaultButton});
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No windows in this process (a command-line tool): say it on the
        // error stream and take the cautious answer.
        fprintf(stderr, "%s\n", qPrintable(text));
        // Without windows: mbOKOnly gives mbOK, mbYesNo gives mbNo, mbOKAbort gives mbAbort, and
        // every other set (OK/Cancel, Yes/No/Cancel) gives mbCancel.
        return buttons == mbOKOnly ? mbOK : (buttons == mbYesNo ? mbNo : (buttons == mbOKAbort ? mbAbort : mbCancel));
    }

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case TMsgKind::Confirmation: icon = QMessageBox::Question; break;
    case TMsgKind::Warning: icon = QMessageBox::Warning; break;
    case TMsgKind::Error: icon = QMessageBox::Critical; break;
    case TMsgKind::Information: icon = QMessageBox::Information; break;
    case TMsgKind::Plain: break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (buttons) {
    case mbOKCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case mbYesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case mbYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case mbOKOnly: break;
    case mbOKAbort: set = QMessageBox::Ok | QMessageBox::Abort; break;
    }
    // Parented to the active window, or to none when no window is active.
    QMessageBox box(icon, caption, text, set, QApplication::activeWindow());
    // Codes other than these five leave the default button to Qt.
    switch (defaultButton) {
    case mbOK: box.setDefaultButton(QMessageBox::Ok); break;
    case mbCancel: box.setDefaultButton(QMessageBox::Cancel); break;
    case mbAbort: box.setDefaultButton(QMessageBox::Abort); break;
    case mbYes: box.setDefaultButton(QMessageBox::Yes); break;
    case mbNo: box.setDefaultButton(QMessageBox::No); break;
    default: break;
    }
    // Any result other than Ok, Yes, No or Abort reads as mbCancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return mbOK;
    case QMessageBox::Yes: return mbYes;
    case QMessageBox::No: return mbNo;
    case QMessageBox::Abort: return mbAbort;
    default: return mbCancel;
    }
}

bool ConfirmOkCancel(const QString& text)
{
    return ShowMessageBox(TMsgKind::Confirmation, mbOKCancel, text) == mbOK;
}

bool ConfirmYesNo(const QString& text)
{
    return ShowMessageBox(TMsgKind::Confirmation, mbYesNo, text) == mbYes;
}

int AskSaveChanges(const QString& name)
{
    // Returns the raw code (mbYes, mbNo or mbCancel), so the caller can tell No from Cancel.
    return ShowMessageBox(TMsgKind::Confirmation, mbYesNoCancel, "Save changes to " + name + "? ");
}

bool ConfirmDelete()
{
    return ConfirmOkCancel("OK to delete?");
}

void ShowWarning(const QString& text)
{
    ShowMessageBox(TMsgKind::Warning, mbOKOnly, text);
}

void ShowError(const QString& text)
{
    ShowMessageBox(TMsgKind::Error, mbOKOnly, text);
}

void ShowMessage(const QString& text)
{
    ShowMessageBox(TMsgKind::Plain, mbOKOnly, text);
}

} // namespace pm
