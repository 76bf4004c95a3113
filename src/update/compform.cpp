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
    if (!gCompForm)
        gCompForm = this;
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    SaveDialog1 = new QFileDialog(this, "Save As");
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    FontDialog1 = new QFontDialog(this);
    ColorDialog1 = new QColorDialog(this);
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
    OpenDialog1->setWindowTitle(title);
    OpenDialog1->setDefaultSuffix(defaultExt);
    OpenDialog1->setNameFilters(NameFilters(filter));
    const QString folder = !initialFolder.isEmpty() ? initialFolder : lastFolder_;
    if (!folder.isEmpty())
        OpenDialog1->setDirectory(folder);
    if (!fileName.isEmpty())
        OpenDialog1->selectFile(QFileInfo(fileName).fileName());
    if (!RunModal(*OpenDialog1) || OpenDialog1->selectedFiles().isEmpty())
        return false;
    fileName = OpenDialog1->selectedFiles().constFirst();
    lastFolder_ = QFileInfo(fileName).absolutePath();
    return true;
}

} // namespace pm
