/*
 * Routes every message box through ShowMessageBox. It builds a TMessageBoxCall that carries the
 * kind's caption and passes it to the installed answerer first, then to the installed shower. When
 * neither is installed, it prints the text to the error stream and returns a cautious button. The
 * answerer and the shower live in function-local statics, so they can be set before or after the
 * first box is asked for. The wrappers only choose a kind and a button set, and some of them
 * compare the button returned.
 */
#include "base/msgbox.h"

#include <QGuiApplication>

#include <cstdio>

namespace pm {

namespace {

TMessageBoxAnswerer& Answerer()
{
    // An empty function here means no answerer is installed; the static is built on first use,
    // whatever the order of static initialization.
    static TMessageBoxAnswerer answerer;
    return answerer;
}

TMessageBoxAnswerer& Shower()
{
    static TMessageBoxAnswerer shower;
    return shower;
}

} // namespace

void SetMessageBoxShower(TMessageBoxAnswerer shower)
{
    Shower() = std::move(shower);
}

void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer)
{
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
    // Only a Plain box reaches this point. It falls back from the display name to the application
    // name and then to "Pellmark", so an application that sets neither name still gets a title.
    QString title = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Pellmark") : title;
}

int ShowMessageBox(TMsgKind kind, TMsgButtons buttons, const QString& text, int defaultButton)
{
    return ShowMessageBox(kind, buttons, text, QStringList(), defaultButton);
}

int ShowMessageBox(TMsgKind kind, TMsgButtons buttons, const QString& text, const QStringList& buttonCaptions,
                   int defaultButton)
{
    const TMessageBoxCall call{kind, buttons, text, MessageBoxCaption(kind), defaultButton, buttonCaptions};
    // The answerer is checked before the shower, so an installed answerer also stands in for the
    // real dialogs of a program with windows.
    if (Answerer())
        return Answerer()(call);
    if (!Shower()) {
        // No windows in this process (a command-line tool): say it on the
        // error stream and take the cautious answer.
        fprintf(stderr, "%s\n", qPrintable(text));
        // mbOKOnly gives mbOK, mbYesNo gives mbNo, mbOKAbort gives mbAbort, and mbOKCancel and
        // mbYesNoCancel give mbCancel. So ConfirmYesNo returns false and AskSaveChanges returns
        // mbCancel.
        return buttons == mbOKOnly ? mbOK : (buttons == mbYesNo ? mbNo : (buttons == mbOKAbort ? mbAbort : mbCancel));
    }

    return Shower()(call);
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
