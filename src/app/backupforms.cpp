/*
 * Builds the backup windows and the File menu actions that use them. Small formatting helpers turn
 * a TBackupCopy into the dates, sizes and counts the windows show. TBackupsForm lists the copies
 * in the order it is given and hands back the selected one. TDamagedDatabaseForm only records a
 * TDamagedChoice, and MeetDamagedDatabase loops on it until a restore succeeds or the user leaves.
 * BackUpNow and RestoreFromBackup work through TBackups on the shell's connection, and a restore
 * reconnects the data and moves the organization query back to the file number that was on screen.
 */
#include "app/backupforms.h"

#include "app/mainform.h"
#include "app/shell.h"
#include "base/dialogs.h"
#include "base/msgbox.h"
#include "data/datamodule.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pm {

namespace {

// The C locale and a fixed month/day/year pattern with AM or PM keep the text the same whatever
// the system's locale is.
QString When(const QDateTime& taken)
{
    return QLocale::c().toString(taken, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

// The singular is used only for exactly one: 1 gives "1 report", while 0 and 2 give "0 reports"
// and "2 reports".
QString Count(int n, const char* one, const char* many)
{
    return QString::number(n) + ' ' + QString::fromLatin1(n == 1 ? one : many);
}

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Sizes below 1024 are shown as exact bytes. Below 1 MiB the KB value is rounded up, so 1025 bytes
// gives (1025+1023)/1024 = 2 KB. Larger sizes are shown in MB with one decimal, so 1572864 bytes
// gives "1.5 MB".
QString FileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 MB").arg(QLocale::c().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

// An unreadable copy gets only its date. Any other copy gets its date, organizations and reports
// joined by ", ". MeetDamagedDatabase relies on that separator when it cuts the date off with
// section(", ", 1).
QString DescribeCopy(const TBackupCopy& copy)
{
    if (!copy.Readable())
        return When(copy.Taken) + QStringLiteral(", which cannot be read");
    return When(copy.Taken) + ", " + Count(copy.Organizations, "organization", "organizations") + ", " +
           Count(copy.Reports, "report", "reports");
}

// ---------------------------------------------------------------- TBackupsForm

TBackupsForm::TBackupsForm(const QList<TBackupCopy>& copies, const QString& folder, QWidget* parent)
    : QDialog(parent), copies_(copies)
{
    // Row order, tooltips and the Restore button's state all follow the copies list as given.
    // copies_ keeps that same order.
    setObjectName("BackupsForm");
    setWindowTitle("Restore From Backup");
    auto* v = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Backups of the database in \"%1\", newest first:").arg(Native(folder)), this);
    caption->setWordWrap(true);
    v->addWidget(caption);
    // There is one row per copy, so a row index is also an index into copies_ in Selected and
    // Select.
    List = new QTableWidget(int(copies.size()), 4, this);
    List->setObjectName("List");
    List->setHorizontalHeaderLabels({"Date", "Size", "Organizations", "Reports"});
    List->verticalHeader()->setVisible(false);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < copies.size(); ++row) {
        const TBackupCopy& c = copies[row];
        // Every cell of a row carries the copy's full path as its tooltip, so hovering any column
        // shows which file the row stands for.
        auto cell = [&](int column, const QString& text, Qt::Alignment align) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(align | Qt::AlignVCenter);
            item->setToolTip(Native(c.Path));
            List->setItem(row, column, item);
        };
        cell(0, When(c.Taken), Qt::AlignLeft);
        cell(1, FileSizeText(c.Size), Qt::AlignRight);
        // An unreadable copy puts its text in the Organizations column and leaves Reports blank,
        // since it has no counts to show.
        cell(2, c.Readable() ? QString::number(c.Organizations) : QStringLiteral("cannot be read"), Qt::AlignRight);
        cell(3, c.Readable() ? QString::number(c.Reports) : QString(), Qt::AlignRight);
    }
    List->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        List->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    v->addWidget(List, 1);
    Notice = new QLabel(this);
    Notice->setObjectName("Notice");
    Notice->setWordWrap(true);
    Notice->setText(copies.isEmpty()
                        ? QStringLiteral("There are no backups yet. \"Back Up Now...\" in the File menu makes one.")
                        : QStringLiteral("Restoring replaces everything in the database with the backup's records. "
                                         "The database as it is now is kept as a backup first."));
    v->addWidget(Notice);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    RestoreBtn = new QPushButton("Restore", this);
    RestoreBtn->setObjectName("RestoreBtn");
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(RestoreBtn);
    buttons->addWidget(CancelBtn);
    v->addLayout(buttons);
    connect(RestoreBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Restore follows the readability of the selected copy. The double click checks the same
    // thing, so an unreadable row cannot be taken either way.
    connect(List, &QTableWidget::itemSelectionChanged, this,
            [this] { RestoreBtn->setEnabled(Selected().Readable()); });
    connect(List, &QTableWidget::cellDoubleClicked, this, [this] {
        if (Selected().Readable())
            accept();
    });
    // Restore is disabled before Select(0) runs, so an empty list leaves it off. Selecting the
    // first row fires itemSelectionChanged, which then turns Restore on if that copy is readable.
    RestoreBtn->setEnabled(false);
    if (!copies.isEmpty())
        Select(0);
    // With no copies, Cancel is the default button, so Enter closes the window instead of aiming
    // at a disabled Restore.
    CancelBtn->setDefault(copies.isEmpty());
    RestoreBtn->setDefault(!copies.isEmpty());
    resize(520, 320);
}

TBackupCopy TBackupsForm::Selected() const
{
    // This needs both a current row and a live selection, because the current row can stay set
    // after the selection is cleared. Any failing case gives a default-constructed copy.
    const int row = List->currentRow();
    if (row < 0 || row >= copies_.size() || List->selectedItems().isEmpty())
        return {};
    return copies_[row];
}

bool TBackupsForm::Select(int row)
{
    // A row outside copies_ is refused without touching the table. Otherwise the row is selected
    // and its first cell made current, which is what Selected checks.
    if (row < 0 || row >= copies_.size())
        return false;
    List->selectRow(row);
    List->setCurrentCell(row, 0);
    return true;
}

// ---------------------------------------------------------------- TDamagedDatabaseForm

TDamagedDatabaseForm::TDamagedDatabaseForm(const QString& databasePath, const TFileCheck& check,
                                           const TBackupCopy& newest, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DamagedDatabaseForm");
    setWindowTitle("Damaged Database");
    auto* v = new QVBoxLayout(this);
    // check.Problem leads the text. What follows depends on whether newest has a path, the same
    // test that enables Restore and picks the default button below.
    QString text = QStringLiteral("The database cannot be used.\n\n") + check.Problem + "\n\n";
    if (!newest.Path.isEmpty())
        text += QStringLiteral("The newest good backup is of %1 (%2).\n\n"
                               "Restoring it keeps the damaged file beside it as \"%3.damaged-<date>\"; "
                               "it is never overwritten. What was entered after the backup is not in it.")
                    .arg(When(newest.Taken), DescribeCopy(newest).section(", ", 1),
                         QFileInfo(databasePath).fileName());
    else
        text += QStringLiteral("There is no good backup in \"%1\". Choose another database file, or quit and "
                               "keep the damaged file for a specialist to look at.")
                    .arg(Native(BackupFolder(databasePath)));
    Message = new QLabel(text, this);
    Message->setObjectName("Message");
    Message->setWordWrap(true);
    Message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Message->setMinimumWidth(460);
    v->addWidget(Message, 1);
    auto* buttons = new QHBoxLayout;
    RestoreBtn = new QPushButton("Restore Newest Backup", this);
    RestoreBtn->setObjectName("RestoreBtn");
    RestoreBtn->setEnabled(!newest.Path.isEmpty());
    ChooseBtn = new QPushButton("Choose Another File...", this);
    ChooseBtn->setObjectName("ChooseBtn");
    QuitBtn = new QPushButton("Quit", this);
    QuitBtn->setObjectName("QuitBtn");
    buttons->addStretch(1);
    for (QPushButton* b : {RestoreBtn, ChooseBtn, QuitBtn})
        buttons->addWidget(b);
    v->addLayout(buttons);
    // The choice is stored before the window closes. Quit closes through reject and the other two
    // through accept. Escape or the close box also rejects, leaving Choice at Quit.
    auto choose = [this](TDamagedChoice choice) {
        Choice = choice;
        if (choice == TDamagedChoice::Quit)
            reject();
        else
            accept();
    };
    connect(RestoreBtn, &QPushButton::clicked, this, [choose] { choose(TDamagedChoice::RestoreBackup); });
    connect(ChooseBtn, &QPushButton::clicked, this, [choose] { choose(TDamagedChoice::ChooseFile); });
    connect(QuitBtn, &QPushButton::clicked, this, [choose] { choose(TDamagedChoice::Quit); });
    (newest.Path.isEmpty() ? ChooseBtn : RestoreBtn)->setDefault(true);
}

TDamagedChoice MeetDamagedDatabase(const QString& databasePath, const TFileCheck& check, QWidget* parent)
{
    for (;;) {
        // The backup is looked up anew on each pass, so after a failed restore the window offers
        // whatever good backup is newest then.
        const TBackupCopy newest = NewestGoodBackup(databasePath);
        TDamagedDatabaseForm form(databasePath, check, newest, parent);
        // Quit stays the answer when the window is closed without pressing one of its buttons.
        form.Choice = TDamagedChoice::Quit;
        if (!ExecDialog(form))
            return TDamagedChoice::Quit;
        // ChooseFile is handed straight back to the caller. Only RestoreBackup goes on to the
        // replacement below.
        if (form.Choice != TDamagedChoice::RestoreBackup)
            return form.Choice;
        // Restore is disabled when there is no backup, so this only guards. It shows the window
        // again instead of replacing with an empty path.
        if (newest.Path.isEmpty())
            continue;
        try {
            // The returned path is where the damaged file was kept, and the message names it. The
            // current time is passed in for that kept file.
            const QString kept = ReplaceDamagedDatabase(databasePath, newest.Path, QDateTime::currentDateTime());
            ShowMessage(QStringLiteral("The backup of %1 now takes the place of the database \"%2\".\n\n"
                                       "The damaged file is kept as \"%3\".")
                            .arg(DescribeCopy(newest), Native(databasePath), Native(kept)));
            // RestoreBackup is returned only after the copy is in place, so the caller can open
            // the database again.
            return TDamagedChoice::RestoreBackup;
        } catch (const EDatabaseError& e) {
            // A failed replacement is shown and the loop goes round, offering the window again
            // rather than returning.
            ShowError(e.Message());
        }
    }
}

// ---------------------------------------------------------------- the File menu

void BackUpNow(TShell& shell)
{
    // Without Available() nothing is copied; the user is only shown ServerKeepsBackupsText.
    TBackups backups(shell.Data->ADOConnection);
    if (!backups.Available()) {
        ShowMessage(TBackups::ServerKeepsBackupsText());
        return;
    }
    try {
        // The returned path is both named in the message and measured for its size.
        const QString copy = backups.BackUp(TBackupReason::OnRequest);
        shell.MainForm->SetStatusText(QStringLiteral(" The database was backed up."));
        ShowMessage(QStringLiteral("The database was backed up to \"%1\" (%2).")
                        .arg(Native(copy), FileSizeText(QFileInfo(copy).size())));
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
    }
}

void RestoreFromBackup(TShell& shell)
{
    TData& data = *shell.Data;
    TBackups backups(data.ADOConnection);
    if (!backups.Available()) {
        ShowMessage(TBackups::ServerKeepsBackupsText());
        return;
    }
    // No restore starts while a session with the server is running. The user is asked to wait
    // until it ends.
    if (shell.MainForm->SessionRunning()) {
        ShowWarning("A session with the department's server is running. Restore a backup once it has ended.");
        return;
    }
    TBackupsForm form(backups.Copies(), backups.Folder(), shell.MainForm);
    if (!ExecDialog(form))
        return;
    // The window can close with no readable row selected. Nothing is restored in that case.
    const TBackupCopy copy = form.Selected();
    if (!copy.Readable())
        return;
    if (!ConfirmOkCancel(QStringLiteral("Restore the database from the backup of %1?\n\nEverything entered since "
                                        "then is replaced. The database as it is now is kept as a backup first.")
                             .arg(DescribeCopy(copy))))
        return;
    TDataSet& org = data.OrgQuery;
    // The file number of the organization on screen is taken before the restore, so the same
    // organization can be found again. It is empty when the query is closed or has no rows, and
    // then no Locate is tried.
    const QString current = org.Active() && !org.IsEmpty() ? org.FieldByName("FileNumber").AsString() : QString();
    QString kept;
    try {
        // Restore returns the path of the backup kept of the database as it was before. If Restore
        // throws, the function leaves before any reconnect.
        kept = backups.Restore(copy.Path);
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
        return;
    }
    // Every dataset is read anew from the restored records.
    try {
        Reconnect(data);
        org.Open();
        if (!current.isEmpty())
            org.Locate("FileNumber", TValue(current));
    } catch (const EDatabaseError& e) {
        // A failure to read the data again is reported, but the function does not return. The tab
        // refresh and the success message below still run, since the restore itself was done.
        ShowError(QStringLiteral("The database was restored, but it could not be read again: %1\n\nStart the "
                                 "program again.").arg(e.Message()));
    }
    shell.MainForm->RefreshActiveTab();
    shell.MainForm->SetStatusText(QStringLiteral(" The database was restored from the backup of ") + When(copy.Taken) + '.');
    ShowMessage(QStringLiteral("The database was restored from the backup of %1.\n\nThe database as it was before "
                               "is kept as the backup \"%2\".")
                    .arg(DescribeCopy(copy), Native(kept)));
}

QString OrganizationDeletedText(const QString& name, const QString& fileNumber, int reports, const QString& copy,
                                const QString& copyError)
{
    // A blank or whitespace-only name falls back to naming the organization by its file number
    // alone.
    const QString who = name.trimmed().isEmpty() ? QStringLiteral("The organization with the file number %1").arg(fileNumber)
                                                 : QStringLiteral("The organization \"%1\" (file number %2)").arg(name, fileNumber);
    QString text = who + " was deleted.";
    // More than zero reports says they stay, with "Its quarterly report" for exactly one. Zero
    // says there were none. A negative count adds neither sentence.
    if (reports > 0)
        text += QStringLiteral(" %1 in the database, out of sight until the file number %2 is added again.")
                    .arg(reports == 1 ? QStringLiteral("Its quarterly report stays")
                                      : QStringLiteral("Its %1 quarterly reports stay").arg(reports),
                         fileNumber);
    else if (reports == 0)
        text += QStringLiteral(" It had no quarterly reports in the database.");
    text += "\n\n";
    // The second paragraph names the copy if one was made, else the error that stopped it, else
    // the server text.
    if (!copy.isEmpty())
        text += QStringLiteral("A backup was made just before: \"%1\".").arg(Native(copy));
    else if (!copyError.isEmpty())
        text += QStringLiteral("No backup could be made before the deletion: %1").arg(copyError);
    else
        text += TBackups::ServerKeepsBackupsText();
    // trimmed removes the surrounding whitespace, including the "\n\n" if the last paragraph came
    // out empty.
    return text.trimmed();
}

} // namespace pm
