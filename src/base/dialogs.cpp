/*
 * Runs modal dialogs either through exec() or, when an answerer is installed, by showing the
 * dialog without a local event loop. The answerer then inspects or fills the dialog and decides,
 * and ExecDialog accepts or rejects it so the dialog ends the same way as after a real run.
 * InputQuery builds a small prompt dialog and takes its answer from ExecDialog.
 */
#include "base/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pm {

namespace {

TDialogAnswerer& Answerer()
{
    static TDialogAnswerer answerer;
    return answerer;
}

} // namespace

void SetDialogAnswerer(TDialogAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

bool ExecDialog(QDialog& dialog)
{
    if (Answerer()) {
        // What the dialog's show handler does must still happen.
        dialog.show();
        // The answerer works on the live widgets, so whatever it types into them is what the
        // caller reads back.
        const bool accepted = Answerer()(dialog);
        if (accepted)
            dialog.accept();
        else
            dialog.reject();
        return accepted;
    }
    return dialog.exec() == QDialog::Accepted;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName("InputQuery");
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(value, &dialog);
    // The object names give an answerer a fixed way to find this dialog and its edit with
    // findChild.
    edit->setObjectName("Edit");
    edit->selectAll();
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(300);
    // On cancel, value is left exactly as it was passed in.
    if (!ExecDialog(dialog))
        return false;
    value = edit->text();
    return true;
}

} // namespace pm
