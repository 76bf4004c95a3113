/*
 * Wraps the extractor held in Zip in a small fixed-size tool window with two percentage bars: the
 * upper one follows the items of the archive, the lower one the bytes of the current item. The
 * constructor wires the extractor's callbacks to these widgets, and each callback pumps the event
 * loop so the window repaints while the extraction blocks the GUI thread. Extract resets and
 * centres the window, shows it, runs the extraction synchronously, copies the error text and hides
 * the window again. A password request goes to AskPassword when one is set, otherwise to a local
 * modal dialog.
 */
#include "update/zipform.h"

#include "update/modal.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace pm {

TZipForm::TZipForm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("ZipForm");
    setWindowTitle("Unzipping");
    auto* v = new QVBoxLayout(this);
    ZipLabel = new QLabel(this);
    ZipLabel->setObjectName("ZipLabel");
    ZipMeter = new QProgressBar(this);
    ZipMeter->setObjectName("ZipMeter");
    FileLabel = new QLabel(this);
    FileLabel->setObjectName("FileLabel");
    FileMeter = new QProgressBar(this);
    FileMeter->setObjectName("FileMeter");
    // Both bars take a 0..100 percentage with no text, so every callback must scale its counts to
    // percent before setting a value.
    for (QProgressBar* bar : {ZipMeter, FileMeter}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFixedHeight(14);
    }
    v->addWidget(ZipLabel);
    v->addWidget(ZipMeter);
    v->addWidget(FileLabel);
    v->addWidget(FileMeter);
    setFixedSize(320, 120);

    Zip.OnItem = [this](const QString& name, int index, int count) {
        FileLabel->setText(name);
        // With count 4 and index 1 the bar shows 25; a zero count shows 0 instead of dividing by
        // zero.
        ZipMeter->setValue(count > 0 ? index * 100 / count : 0);
        FileMeter->setValue(0);
        // Extraction runs on the GUI thread, so without this the bars would not repaint until it
        // returned.
        QCoreApplication::processEvents();
    };
    Zip.OnItemProgress = [this](qint64 done, qint64 size) {
        // The product is computed in qint64 so large items cannot overflow before the division: 3
        // MB done of 12 MB gives 25, and an empty item shows a full bar.
        FileMeter->setValue(size > 0 ? int(done * 100 / size) : 100);
        QCoreApplication::processEvents();
    };
    Zip.OnNeedPassword = [this](QString& password) { return ZipNeedPassword(password); };
}

bool TZipForm::ZipNeedPassword(QString& password)
{
    // An installed AskPassword replaces the built-in dialog entirely.
    if (AskPassword)
        return AskPassword(password);
    QDialog dialog(this);
    dialog.setObjectName("PasswordDlg");
    dialog.setWindowTitle("Enter Password");
    auto* v = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("Password");
    edit->setEchoMode(QLineEdit::Password);
    v->addWidget(new QLabel("Password:", &dialog));
    v->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    v->addWidget(buttons);
    // On Cancel the password is left untouched and false is returned to the extractor.
    if (!RunModal(dialog))
        return false;
    password = edit->text();
    return true;
}

bool TZipForm::Extract(const QString& archive, const QString& folder, QString& error)
{
    setWindowTitle("Unzipping");
    ZipLabel->setText(QFileInfo(archive).fileName());
    FileLabel->clear();
    ZipMeter->setValue(0);
    FileMeter->setValue(0);
    // The window is centred on the primary screen's available area; with no primary screen it
    // stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    QCoreApplication::processEvents();
    // This blocks until extraction ends; the window changes only through the callbacks above.
    const bool ok = Zip.Extract(archive, folder);
    if (ok)
        ZipMeter->setValue(100);
    // The error text is copied whether or not the extraction succeeded.
    error = Zip.Error();
    hide();
    return ok;
}

} // namespace pm
