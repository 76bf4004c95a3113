/*
 * Carries out the write-then-rename scheme. PartialFileName picks an unused hidden name in the
 * target's folder and the caller writes that file. CommitPartialFile then checks it, flushes it to
 * the disk, sets its permissions and renames it over the target, then flushes the folder. Each
 * failure inside CommitPartialFile goes through one lambda that records the reason and removes the
 * partial file.
 */
#include "base/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

namespace pm {

namespace {

bool SyncPath(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile. The result is
    // false when either the open or the fsync fails.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString PartialFileName(const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    QString name;
    do {
        // "/data/book.db" gives a name such as "/data/.book.db.0a1b2c3d.part", with the random
        // number as 8 zero-padded hex digits. A new number is drawn while that name exists.
        name = folder.filePath(QStringLiteral(".%1.%2.part")
                                   .arg(info.fileName())
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(name));
    return name;
}

bool IsPartialFileName(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // This accepts any dot-prefixed name ending in ".part", not only the exact form
    // PartialFileName builds.
    return name.startsWith('.') && name.endsWith(QLatin1String(".part"));
}

bool CommitPartialFile(const QString& partial, const QString& path, QFileDevice::Permissions permissions,
                       const std::function<bool(const QString& file)>& whole, QString& error)
{
    auto fail = [&](const QString& why) {
        error = why;
        QFile::remove(partial);
        return false;
    };
    if (!QFileInfo(partial).isFile())
        return fail(QStringLiteral("%1 was not written").arg(path));
    if (whole && !whole(partial))
        return fail(QStringLiteral("%1 could not be written whole (is the disk full?)").arg(path));
    if (!SyncPath(partial, O_RDONLY))
        return fail(QStringLiteral("%1 could not be written to the disk").arg(path));
    // Empty permissions leave the mode the partial file was created with.
    if (permissions != QFileDevice::Permissions() && !QFile::setPermissions(partial, permissions))
        return fail(QStringLiteral("the permissions of %1 could not be set").arg(path));
    // Both names are in one folder when partial comes from PartialFileName. On a POSIX file system
    // rename replaces path in one step, so a reader sees either the old file or the new one.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    // The new name is on the disk too.
    SyncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}

bool MakePrivateFolder(const QString& folder, QFileDevice::Permissions permissions)
{
    // mkpath also succeeds when the folder already exists. The permissions are then set on the
    // last folder only, not on the parents it made.
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, permissions);
}

} // namespace pm
