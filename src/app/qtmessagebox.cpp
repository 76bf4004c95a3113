/*
 * Turns a TMessageBoxCall into a modal QMessageBox and turns its result back into an mb code. The
 * kind picks the icon, the button code picks a standard button set, optional captions relabel
 * those buttons and the default code preselects one. The box is parented to the application's
 * active window.
 */
#include "app/qtmessagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace pm {

int ShowQtMessageBox(const TMessageBoxCall& call)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (call.kind) {
    case TMsgKind::Confirmation: icon = QMessageBox::Question; break;
    case TMsgKind::Warning: icon = QMessageBox::Warning; break;
    case TMsgKind::Error: icon = QMessageBox::Critical; break;
    case TMsgKind::Information: icon = QMessageBox::Information; break;
    case TMsgKind::Plain: break;
    }
    // mbOKOnly, or any code not listed, leaves just OK.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    switch (call.buttons) {
    case mbOKCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case mbYesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case mbYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case mbOKOnly: break;
    case mbOKAbort: set = QMessageBox::Ok | QMessageBox::Abort; break;
    }
    QMessageBox box(icon, call.caption, call.text, set, QApplication::activeWindow());
    // The set's buttons in their order, with captions of their own when given.
    static const QMessageBox::StandardButton order[] = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No,
                                                        QMessageBox::Abort, QMessageBox::Cancel};
    // Captions go to the set's buttons in the fixed order OK, Yes, No, Abort, Cancel. For
    // mbYesNoCancel with two captions, Yes and No get them and Cancel keeps its standard text;
    // captions beyond the set's size are ignored.
    int caption = 0;
    for (QMessageBox::StandardButton b : order) {
        if (!(set & b) || caption >= call.buttonCaptions.size())
            continue;
        box.button(b)->setText(call.buttonCaptions[caption++]);
    }
    switch (call.defaultButton) {
    case mbOK: box.setDefaultButton(QMessageBox::Ok); break;
    case mbCancel: box.setDefaultButton(QMessageBox::Cancel); break;
    case mbAbort: box.setDefaultButton(QMessageBox::Abort); break;
    case mbYes: box.setDefaultButton(QMessageBox::Yes); break;
    case mbNo: box.setDefaultButton(QMessageBox::No); break;
    default: break;
    }
    // Any result other than OK, Yes, No or Abort is reported as mbCancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return mbOK;
    case QMessageBox::Yes: return mbYes;
    case QMessageBox::No: return mbNo;
    case QMessageBox::Abort: return mbAbort;
    default: return mbCancel;
    }
}

} // namespace pm
