// The commands that keep and give back copies of the database: backup,
// backups (the list) and restore.
#include "cli.h"

#include "data/backup.h"
#include "data/datamodule.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace pm::cli {

namespace {

// Uses the C locale and a fixed yyyy-MM-dd HH:mm:ss pattern, so the list and the restore questions
// print times the same way whatever the user's locale settings are.
QString When(const QDateTime& taken)
{
    return QLocale::c().toString(taken, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Shown in the restore questions so the user sees how many organizations and reports the copy
// holds before confirming.
QString Describe(const TBackupCopy& copy)
{
    return QStringLiteral("%1 organization(s), %2 report(s)").arg(copy.Organizations).arg(copy.Reports);
}

// The copy a FILE argument names, with its counts.
TBackupCopy CopyArgument(const QString& file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    const TFileCheck check = CheckDatabaseFile(path);
    // Any state other than Good stops the command before the database is touched, which is why the
    // message can say the database was not changed.
    if (check.State != TFileState::Good)
        throw TFailure{"cannot restore from " + file + ": " + check.Problem + " The database was not changed."};
    const TBackupCopy copy = ReadBackupCopy(path);
    // A file can pass the file check and still have records that cannot be read; this second check
    // stops such a copy too.
    if (!copy.Readable())
        throw TFailure{"cannot restore from " + file + ": its records cannot be read. The database was not changed."};
    return copy;
}

// Restoring replaces the records: asked on a terminal, --yes in a script.
void Confirm(TContext& context, const QString& question)
{
    // With --yes no question is asked, so a script never waits for input.
    if (context.Options.yes)
        return;
    // Without a terminal nobody can answer, so this fails as a usage error instead of assuming yes
    // or waiting.
    if (!TContext::InputIsTerminal())
        throw TUsageError{QStringLiteral("restore replaces the records of the database: confirm it with --yes "
                                         "(standard input is not a terminal)")};
    Err(question);
    // Any answer other than yes (the default is N) ends the command before anything is replaced.
    if (!TContext::AskYesNo(QStringLiteral("[y/N] ")))
        throw TFailure{QStringLiteral("not restored: the database was not changed")};
}

} // namespace

int CmdBackup(TContext& context, const QStringList& args)
{
    TBackups backups(context.Data().ADOConnection);
    // Backups here need the database connection; when they are not available, the command fails
    // with the text TBackups gives for that case.
    if (!backups.Available())
        throw TFailure{TBackups::ServerKeepsBackupsText()};
    try {
        // With no FILE argument, BackUp picks the place and its returned path is printed; with
        // one, the copy goes to that absolute path.
        if (args.isEmpty()) {
            Out(QDir::toNativeSeparators(backups.BackUp(TBackupReason::OnRequest)));
        } else {
            const QString target = QFileInfo(args[0]).absoluteFilePath();
            backups.CopyTo(target);
            Out(QDir::toNativeSeparators(target));
        }
    } catch (const EDatabaseError& e) {
        throw TFailure{e.Message()};
    }
    return kExitOk;
}

// Each line has five tab-separated fields (time, size, organizations, reports, path); an
// unreadable copy puts "unreadable" and an empty field where the two counts go.
int CmdBackups(TContext& context, const QStringList&)
{
    // Without opening the database: it may be the damaged one.
    for (const TBackupCopy& c : ListBackups(context.Settings.databasePath))
        Out(When(c.Taken) + '\t' + QString::number(c.Size) + '\t' +
            (c.Readable() ? QString::number(c.Organizations) + '\t' + QString::number(c.Reports)
                          : QStringLiteral("unreadable\t")) +
            '\t' + QDir::toNativeSeparators(c.Path));
    return kExitOk;
}

int CmdRestore(TContext& context, const QStringList& args)
{
    // The copy is checked first, so a bad FILE ends the command before the current database is
    // looked at.
    const TBackupCopy copy = CopyArgument(args[0]);
    const QString database = context.Settings.databasePath;
    // A damaged database is not opened: the copy takes its place and the
    // damaged file is kept beside it.
    if (const TFileCheck check = CheckDatabaseFile(database); check.State == TFileState::Damaged) {
        Confirm(context, check.Problem + "\nPut the backup of " + When(copy.Taken) + " (" + Describe(copy) +
                             ") in its place? The damaged file is kept beside it.");
        try {
            const QString kept = ReplaceDamagedDatabase(database, copy.Path, QDateTime::currentDateTime());
            Out("restored " + QDir::toNativeSeparators(database) + " from " + QDir::toNativeSeparators(copy.Path) +
                "; the damaged file is kept as " + QDir::toNativeSeparators(kept));
        } catch (const EDatabaseError& e) {
            throw TFailure{e.Message()};
        }
        // Returning here keeps context.Data() below from opening the damaged database.
        return kExitOk;
    }
    TBackups backups(context.Data().ADOConnection);
    if (!backups.Available())
        throw TFailure{TBackups::ServerKeepsBackupsText()};
    Confirm(context, "Restore the database " + QDir::toNativeSeparators(database) + " from the backup of " +
                         When(copy.Taken) + " (" + Describe(copy) +
                         ")? Everything entered since then is replaced; the database as it is now is kept as a "
                         "backup first.");
    try {
        // Restore returns where the database as it was is kept, and that path is printed so the
        // user can go back to it.
        const QString kept = backups.Restore(copy.Path);
        Out("restored " + QDir::toNativeSeparators(database) + " from " + QDir::toNativeSeparators(copy.Path) +
            "; the database as it was is kept as " + QDir::toNativeSeparators(kept));
    } catch (const EDatabaseError& e) {
        throw TFailure{e.Message()};
    }
    return kExitOk;
}

} // namespace pm::cli
