/*
 * Keeps department confirmations that the database could not record in a text file beside the
 * database, then writes them into QuarterlyReports later. JournalConfirmation appends and syncs
 * one tab-separated line. JournalledFilings parses whatever valid lines the file holds.
 * ApplyConfirmationJournal replays them all in one transaction and deletes the file only if
 * nothing was appended in the meantime. UnrecordedFilingText builds the message shown when even
 * recording failed.
 */
#include "session/confirmationjournal.h"

#include "data/dataset.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace pm {

QString ConfirmationJournalPath(const QString& databasePath)
{
    return databasePath + QStringLiteral(".confirmed");
}

bool JournalConfirmation(const QString& databasePath, int64_t qrid, TDateTime filedAt, QString& error)
{
    const QString path = ConfirmationJournalPath(databasePath);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = file.errorString();
        return false;
    }
    // Permissions are set on every append, so the file is owner-only even if it was created
    // earlier.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // For example, QRID 42 filed at day 45123.5 gives "42\t45123.5\n". Seventeen significant
    // digits let the day value round-trip exactly.
    const QByteArray line = QByteArray::number(qlonglong(qrid)) + '\t' + QByteArray::number(filedAt, 'g', 17) + '\n';
    // A line is whole on the disk before anyone is told it is kept.
    if (file.write(line) != line.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        error = file.errorString();
        return false;
    }
    return true;
}

std::vector<TJournalledFiling> JournalledFilings(const QString& databasePath)
{
    std::vector<TJournalledFiling> filings;
    QFile file(ConfirmationJournalPath(databasePath));
    if (!file.open(QIODevice::ReadOnly))
        return filings;
    // A journal is a few lines; anything longer is not ours.
    const QByteArray text = file.read(1 << 20);
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        if (parts.size() != 2)
            continue;
        bool okId = false, okDate = false;
        TJournalledFiling f;
        f.qrid = parts[0].toLongLong(&okId);
        f.filedAt = parts[1].toDouble(&okDate);
        if (okId && okDate && f.qrid > 0 && f.filedAt > 0)
            filings.push_back(f);
    }
    return filings;
}

int ApplyConfirmationJournal(TConnection& connection, QString& error)
{
    if (!connection.Connected())
        return 0;
    const QString path = ConfirmationJournalPath(connection.Path());
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    const qint64 size = info.size();
    const std::vector<TJournalledFiling> filings = JournalledFilings(connection.Path());
    try {
        connection.BeginTrans();
        try {
            // Lines are applied in file order, so for a repeated QRID the last DateFiled wins.
            // Both values go into the statement as formatted numbers.
            for (const TJournalledFiling& f : filings)
                connection.ExecRaw(QStringLiteral("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = %1 WHERE QRID = %2")
                                       .arg(QString::number(f.filedAt, 'g', 17))
                                       .arg(f.qrid));
            connection.CommitTrans();
        } catch (...) {
            // Any exception rolls the transaction back. Only EDatabaseError is turned into a
            // returned error; any other exception reaches the caller.
            connection.RollbackTrans();
            throw;
        }
    } catch (const EDatabaseError& e) {
        error = e.Message();
        return 0;
    }
    // A confirmation journalled meanwhile (by a second copy) waits for the next chance.
    if (QFileInfo(path).size() == size)
        QFile::remove(path);
    return int(filings.size());
}

QString UnrecordedFilingText(const QString& reason)
{
    QString why = reason.trimmed();
    // One trailing period is dropped so that "disk full." does not end up as "disk full.. It IS
    // filed".
    if (why.endsWith('.'))
        why.chop(1);
    return QStringLiteral("The department confirmed receipt, but the report could not be marked filed here: %1. "
                          "It IS filed: do not file it again.")
        .arg(why);
}

} // namespace pm
