#pragma once
// "Unzipping": the archive window that shows the extraction of an update
// archive item by item and asks for the password of an encrypted one.

#include "update/zipextract.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace pm {

class TZipForm : public QDialog {
    Q_OBJECT
public:
    explicit TZipForm(QWidget* parent = nullptr);

    // Unpacks every item of the archive into the folder; false with the
    // reason when it failed (also after a cancelled password).
    bool Extract(const QString& archive, const QString& folder, QString& error);

    // ZipNeedPassword: fills in the password typed; false when cancelled.
    // The shell routes it to its "Enter Password" dialog.
    std::function<bool(QString& password)> AskPassword;

    QLabel* ZipLabel;
    QLabel* FileLabel;
    QProgressBar* ZipMeter;
    QProgressBar* FileMeter;
    TZipExtractor Zip;   // keeps the password typed last

private:
    bool ZipNeedPassword(QString& password);
};

} // namespace pm
