/*
 * Holds the open, save, font and color dialogs, each created on first use as a child of the form,
 * and registers the first form built as the one Instance returns. OpenFile turns a filter string
 * into Qt name filters, runs the open dialog modally and remembers the chosen file's folder for
 * the next call.
 */
#include "update/compform.h"

#include "update/modal.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>

namespace pm {

namespace {
TCompForm* gCompForm = nullptr;
}

TCompForm::TCompForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("CompForm");
    // Only the first form becomes the instance, and the destructor clears it only when it is that
    // form.
    if (!gCompForm)
        gCompForm = this;
}

QFileDialog* TCompForm::OpenDialog1()
{
    // The dialog is built once and reused, so a later call sees any setting an earlier call made
    // and did not set again.
    if (!openDialog_) {
        openDialog_ = new QFileDialog(this);
        openDialog_->setObjectName("OpenDialog1");
        openDialog_->setFileMode(QFileDialog::ExistingFile);
        openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return openDialog_;
}

QFileDialog* TCompForm::SaveDialog1()
{
    if (!saveDialog_) {
        saveDialog_ = new QFileDialog(this, "Save As");
        saveDialog_->setObjectName("SaveDialog1");
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
        saveDialog_->setFileMode(QFileDialog::AnyFile);
    }
    return saveDialog_;
}

QFontDialog* TCompForm::FontDialog1()
{
    if (!fontDialog_)
        fontDialog_ = new QFontDialog(this);
    return fontDialog_;
}

QColorDialog* TCompForm::ColorDialog1()
{
    if (!colorDialog_)
        colorDialog_ = new QColorDialog(this);
    return colorDialog_;
}

TCompForm::~TCompForm()
{
    if (gCompForm == this)
        gCompForm = nullptr;
}

TCompForm* TCompForm::Instance()
{
    return gCompForm;
}

QStringList TCompForm::NameFilters(const QString& filter)
{
    // Text without '|' is taken as Qt filters separated by ";;". Pipe text pairs names with
    // patterns: "Text|*.txt;*.log|All (*.*)|*.*" gives "Text (*.txt *.log)" and "All (*.*)", and
    // an unpaired last part is dropped.
    if (!filter.contains('|'))
        return filter.isEmpty() ? QStringList() : filter.split(";;");
    const QStringList parts = filter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        if (!name.contains('('))
            name += " (" + patterns + ")";
        filters << name;
    }
    return filters;
}

bool TCompForm::OpenFile(const QString& title, const QString& defaultExt, QString& fileName, const QString& filter,
                         const QString& initialFolder)
{
    QFileDialog* dialog = OpenDialog1();
    dialog->setWindowTitle(title);
    dialog->setDefaultSuffix(defaultExt);
    dialog->setNameFilters(NameFilters(filter));
    // A given initial folder wins over the remembered one.
    const QString folder = !initialFolder.isEmpty() ? initialFolder : lastFolder_;
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    // Only the file name part is preselected; its folder is not used.
    if (!fileName.isEmpty())
        dialog->selectFile(QFileInfo(fileName).fileName());
    if (!RunModal(*dialog) || dialog->selectedFiles().isEmpty())
        return false;
    fileName = dialog->selectedFiles().constFirst();
    lastFolder_ = QFileInfo(fileName).absolutePath();
    return true;
}

} // namespace pm
