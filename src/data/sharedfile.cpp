/*
 * Finds the file system that a database file's folder lies on and names it if its type is one of
 * the network file systems listed; the start-up warning is built from that name. The type comes
 * from statfs, or from a probe that tests install. The probe is a function-local static, so
 * SetFileSystemProbe replaces it for every later call, and an empty probe sends calls back to
 * statfs.
 */
#include "data/sharedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

namespace pm {

namespace {

TFileSystemProbe& Probe()
{
    static TFileSystemProbe probe;
    return probe;
}

std::optional<unsigned long> StatFileSystem(const QString& folder)
{
    struct statfs info {};
    // A failing statfs gives nothing, and NetworkFileSystemOf then returns an empty name, just as
    // it does for a local disk.
    if (statfs(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt;
    // Going through unsigned int keeps only the low 32 bits. A type such as 0xFF534D42, which a
    // signed f_type holds as a negative number, therefore still matches its case below.
    return static_cast<unsigned long>(static_cast<unsigned int>(info.f_type));
}

} // namespace

QString NetworkFileSystemName(unsigned long fileSystemType)
{
    switch (fileSystemType) {
    case 0x6969: return QStringLiteral("NFS");
    case 0x517B: return QStringLiteral("SMB");
    case 0xFF534D42: return QStringLiteral("SMB/CIFS");
    case 0xFE534D42: return QStringLiteral("SMB2/SMB3");
    case 0x65735546: return QStringLiteral("FUSE (such as sshfs)");
    case 0x01021997: return QStringLiteral("9P");
    case 0x5346414F: return QStringLiteral("AFS");
    case 0x00C36400: return QStringLiteral("Ceph");
    default: return QString();
    }
}

void SetFileSystemProbe(TFileSystemProbe probe)
{
    Probe() = std::move(probe);
}

QString NetworkFileSystemOf(const QString& databaseFile)
{
    const QString folder = QFileInfo(databaseFile).absolutePath();
    const std::optional<unsigned long> type = Probe() ? Probe()(folder) : StatFileSystem(folder);
    return type ? NetworkFileSystemName(*type) : QString();
}

QString NetworkFileSystemWarning(const QString& databaseFile, const QString& fileSystemName)
{
    return QStringLiteral(
               "The database file \"%1\" is on a network drive (%2). The file locking the database relies on is not "
               "reliable there: when two computers write to the file at the same time, it can be corrupted and "
               "reports lost.\n\nKeep the database file on this computer's own disk, or, for an office where "
               "several people work at once, use a shared database: a PostgreSQL server, named in Preferences, "
               "Database Location, by its address (postgresql://server/database?user=name).")
        .arg(QDir::toNativeSeparators(databaseFile), fileSystemName);
}

} // namespace pm
