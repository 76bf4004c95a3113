#pragma once
// Whether a database file lies on a file system that several computers
// reach over the network (NFS, SMB/CIFS, sshfs and other FUSE mounts).
// SQLite's file locking is not reliable there: two computers that write to
// the same file at once can corrupt it. The program then warns at start and
// points to the shared database (a PostgreSQL server) that an office needs.

#include <QString>

#include <functional>
#include <optional>

namespace pm {

// The name of a network file system by its statfs f_type ("NFS", "SMB/CIFS",
// "FUSE (such as sshfs)", ...), empty for a file system of this computer.
QString NetworkFileSystemName(unsigned long fileSystemType);

// The file system type of a folder (statfs f_type); nothing when it cannot
// be learnt. Tests put their own in place (an empty probe restores statfs).
using TFileSystemProbe = std::function<std::optional<unsigned long>(const QString& folder)>;
void SetFileSystemProbe(TFileSystemProbe probe);

// The network file system the folder of a database file lies on, or empty.
QString NetworkFileSystemOf(const QString& databaseFile);

// The warning told at start for a database file on such a file system.
QString NetworkFileSystemWarning(const QString& databaseFile, const QString& fileSystemName);

} // namespace pm
