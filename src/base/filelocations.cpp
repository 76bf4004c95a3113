/*
 * Decides where the database, settings and shipped files live, and prepares the user's folders on
 * an installed first start. ChooseFileLocations does the disk checks for one executable path.
 * FileLocations caches that result keyed on the current ExePath() and applies the portable
 * override stored by SetPortableForTesting. PrepareUserFiles relies on FileLocations, creating the
 * folders and copying the shipped empty database through a temporary file.
 */
#include "base/filelocations.h"

#include "base/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <unistd.h>

#ifndef PM_SHARE_FROM_PROGRAM
// Resolved against the executable's folder: a program at /usr/lib/pm/prog gets
// /usr/share/pellmark/ after cleanPath.
#define PM_SHARE_FROM_PROGRAM "../../share/pellmark"
#endif

namespace pm {

namespace {

const QString kDatabaseName = QStringLiteral("Pellmark.db");
const QString kUserFolderName = QStringLiteral("pellmark");

QString WithSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString SettingsName(const QString& exePath)
{
    // Named after the executable without any of its suffixes: /opt/app/pm.bin gives pm.ini.
    return QFileInfo(exePath).completeBaseName() + ".ini";
}

// The last choice made, the executable path it was made for, and the testing override.
struct Cache {
    std::optional<TFileLocations> locations;
    QString exePath;
    bool forcedPortable = false;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

TFileLocations ChooseFileLocations(const QString& exePath)
{
    TFileLocations l;
    const QFileInfo exe(exePath);
    const QString folder = WithSlash(exe.absolutePath());
    l.ProgramFolder = folder;
    // POSIX access() on the folder itself, with the path in the local 8-bit encoding.
    const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    const bool holdsOwnFiles = QFileInfo::exists(folder + SettingsName(exePath)) || QFileInfo::exists(folder + kDatabaseName);
    // Both are required: a writable folder holding neither file is treated as installed, and a
    // read-only folder is never portable.
    l.Portable = writable && holdsOwnFiles;
    if (l.Portable) {
        l.DataFolder = l.ConfigFolder = l.ShareFolder = folder;
        return l;
    }
    // Generic locations: they need no application object, so the command
    // line and the tests see the same folders as the program.
    l.DataFolder = WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/' + kUserFolderName);
    l.ConfigFolder = WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + kUserFolderName);
    l.ShareFolder = WithSlash(QDir::cleanPath(folder + QStringLiteral(PM_SHARE_FROM_PROGRAM)));
    return l;
}

const TFileLocations& FileLocations()
{
    Cache& c = TheCache();
    const QString exePath = ExePath();
    // Also recomputed whenever ExePath() changes, so pointing the program at another path gives
    // fresh locations without ForgetFileLocations.
    if (!c.locations || c.exePath != exePath) {
        c.exePath = exePath;
        c.locations = ChooseFileLocations(exePath);
        // The override can only switch portable on, and then puts every folder at ProgramFolder.
        if (c.forcedPortable && !c.locations->Portable) {
            TFileLocations& l = *c.locations;
            l.Portable = true;
            l.DataFolder = l.ConfigFolder = l.ShareFolder = l.ProgramFolder;
        }
    }
    return *c.locations;
}

void ForgetFileLocations()
{
    // Only the choice is dropped; the forced flag and the remembered path stay.
    TheCache().locations.reset();
}

void SetPortableForTesting(bool forced)
{
    TheCache().forcedPortable = forced;
    ForgetFileLocations();
}

TFileKind KindOfFile(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // Matched on the bare file name, ignoring case: any .dfb file, ReadMe.txt and help count as
    // shipped.
    if (name.endsWith(".dfb", Qt::CaseInsensitive) || name.compare("ReadMe.txt", Qt::CaseInsensitive) == 0 ||
        name.compare("help", Qt::CaseInsensitive) == 0)
        return TFileKind::Shipped;
    // RunOnce.ini is compared without case, but the settings file name is compared exactly.
    if (name.compare("RunOnce.ini", Qt::CaseInsensitive) == 0 || name == SettingsName(ExePath()))
        return TFileKind::Settings;
    return TFileKind::Writable;
}

QString ShippedFile(const QString& fileName)
{
    // Any folder part of fileName is discarded; only the name is looked up in the share folder.
    return FileLocations().ShareFolder + QFileInfo(fileName).fileName();
}

bool PrepareUserFiles(QString* error)
{
    const TFileLocations& l = FileLocations();
    if (l.Portable)
        return true;
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // mkpath also succeeds when the folder already exists.
    for (const QString& folder : {l.DataFolder, l.ConfigFolder})
        if (!QDir().mkpath(folder))
            return fail("Unable to create the folder " + folder);
    const QString settings = l.ConfigFolder + SettingsName(ExePath());
    const QString database = l.DataFolder + kDatabaseName;
    // Only a first start gets the empty database: a database that went
    // missing later must be noticed, not silently replaced.
    if (QFileInfo::exists(settings) || QFileInfo::exists(database))
        return true;
    const QString shipped = l.ShareFolder + kDatabaseName;
    if (!QFileInfo::exists(shipped))
        return fail("The empty database " + shipped + " is missing.");
    // Copying to a .part name and renaming means the database name only appears once the copy is
    // complete. A stale .part file is removed first because QFile::copy does not overwrite.
    const QString partial = database + ".part";
    QFile::remove(partial);
    if (!QFile::copy(shipped, partial))
        return fail("Unable to copy " + shipped + " to " + database);
    // It will hold the organizations' passwords: the user's eyes only.
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // On failure the partial copy is removed, so the next start tries again from scratch.
    if (!QFile::rename(partial, database)) {
        QFile::remove(partial);
        return fail("Unable to copy " + shipped + " to " + database);
    }
    return true;
}

} // namespace pm
