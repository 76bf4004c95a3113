#pragma once
// The standard message boxes with their fixed button sets. All are modal.
// Tests (and the command-line front end) install an answerer so that no
// person is needed: it receives every box and returns the button pressed.

#include <QString>
#include <QStringList>
#include <functional>

namespace pm {

enum class TMsgKind { Confirmation, Warning, Error, Information, Plain };
enum TMsgButton { mbOK = 1, mbCancel = 2, mbAbort = 3, mbYes = 6, mbNo = 7 };
enum TMsgButtons { mbOKCancel, mbYesNo, mbYesNoCancel, mbOKOnly, mbOKAbort };

struct TMessageBoxCall {
    TMsgKind kind;
    TMsgButtons buttons;
    QString text;
    QString caption;   // the title the box carries
    int defaultButton = 0;   // the TMsgButton preselected; 0: the platform's choice
    // Captions of the buttons of the set in its order (Yes, No, Cancel...)
    // when they say more than the standard words; empty: the standard ones.
    QStringList buttonCaptions = {};
};

// The standard caption of a kind: "Confirm", "Warning", "Error",
// "Information"; a plain box carries the application's title.
QString MessageBoxCaption(TMsgKind kind);
using TMessageBoxAnswerer = std::function<int(const TMessageBoxCall&)>;

// Installs the answerer (an empty function restores the real dialogs).
void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);

// The real box of a program with windows, installed by the application at
// start. Without one (a command-line tool), the text goes to the error stream
// and the cautious answer is taken.
void SetMessageBoxShower(TMessageBoxAnswerer shower);

// The one place that shows a box; returns the TMsgButton pressed.
int ShowMessageBox(TMsgKind kind, TMsgButtons buttons, const QString& text, int defaultButton = 0);
// The same with buttons of their own captions (a question whose answers are
// more than yes and no: "Open read-only", "Open anyway", "Cancel").
int ShowMessageBox(TMsgKind kind, TMsgButtons buttons, const QString& text, const QStringList& buttonCaptions,
                   int defaultButton);

bool ConfirmOkCancel(const QString& text);
bool ConfirmYesNo(const QString& text);
int AskSaveChanges(const QString& name);   // mbYes, mbNo or mbCancel
bool ConfirmDelete();                      // "OK to delete?"
void ShowWarning(const QString& text);
void ShowError(const QString& text);
void ShowMessage(const QString& text);     // the platform's plain message box

} // namespace pm
