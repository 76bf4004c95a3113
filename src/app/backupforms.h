#pragma once
// The backup windows of the shell: the list of copies to restore from, the
// window that meets a damaged database at start with its three ways out,
// and the File menu's "Back Up Now..." and "Restore From Backup...".

#include "data/backup.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace pm {

class TShell;

// "Restore From Backup": the copies with their date, size and how many
// organizations and reports each holds; "Restore" takes the selected one.
class TBackupsForm : public QDialog {
    Q_OBJECT
public:
    TBackupsForm(const QList<TBackupCopy>& copies, const QString& folder, QWidget* parent = nullptr);

    QTableWidget* List;
    QPushButton* RestoreBtn;
    QPushButton* CancelBtn;
    QLabel* Notice;

    // The copy of the selected row (an empty path when none is selected).
    TBackupCopy Selected() const;
    bool Select(int row);

private:
    QList<TBackupCopy> copies_;
};

// What the user chose for a damaged database.
enum class TDamagedChoice { RestoreBackup, ChooseFile, Quit };

// "Damaged Database": names the file and what is wrong, and offers the
// newest good backup, another file, or to quit.
class TDamagedDatabaseForm : public QDialog {
    Q_OBJECT
public:
    TDamagedDatabaseForm(const QString& databasePath, const TFileCheck& check, const TBackupCopy& newest,
                         QWidget* parent = nullptr);

    QLabel* Message;
    QPushButton* RestoreBtn;
    QPushButton* ChooseBtn;
    QPushButton* QuitBtn;
    TDamagedChoice Choice = TDamagedChoice::Quit;
};

// A copy's date and counts as the windows show them ("03/10/2026 09:00:00 AM,
// 2 organizations, 14 reports").
QString DescribeCopy(const TBackupCopy& copy);
QString FileSizeText(qint64 bytes);

// The start with a damaged database: the window, and on "Restore" the
// newest good copy put in place of the damaged file (kept beside). Returns
// RestoreBackup once the copy is in place (open the database again),
// ChooseFile or Quit.
TDamagedChoice MeetDamagedDatabase(const QString& databasePath, const TFileCheck& check, QWidget* parent = nullptr);

// File > "Back Up Now..." and "Restore From Backup...".
void BackUpNow(TShell& shell);
void RestoreFromBackup(TShell& shell);

// What deleting an organization left: its reports that stay, and the copy
// made just before (or why there is none).
QString OrganizationDeletedText(const QString& name, const QString& fileNumber, int reports, const QString& copy,
                                const QString& copyError);

} // namespace pm
