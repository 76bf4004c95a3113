/*
 * Picks the installer out of an arrived update and starts it. A zip update means a program
 * unpacked into the update folder, and any other update is the installer itself. A file counts as
 * a program when it carries an execute permission or begins with "#!"; such a file is started
 * detached, and any other file goes to the test opener if one is set, or else to ShellOpen.
 */
#include "update/updatefile.h"

#include "base/utils.h"
#include "update/manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace pm {

namespace {

std::function<void(const QString&)>& Opener()
{
    // It stays empty until SetDocumentOpenerForTesting fills it, so outside tests StartUpdateFile
    // always hands documents to ShellOpen.
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace

void SetDocumentOpenerForTesting(std::function<void(const QString&)> opener)
{
    Opener() = std::move(opener);
}

bool IsZipArchive(const QString& fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

QString InstallerPath(const QString& updateFile, const QString& command, const QString& updateFolder)
{
    if (IsZipArchive(updateFile))
        return updateFolder + '/' + NamePart(command);
    return updateFile;
}

bool RunsAsProgram(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return true;
    QFile f(fileName);
    // A file that cannot be opened, or that has fewer than two bytes, does not count as a program.
    return f.open(QIODevice::ReadOnly) && f.read(2) == "#!";
}

bool StartUpdateFile(const QString& fileName, QString& error)
{
    const QFileInfo info(fileName);
    if (!info.isFile()) {
        error = QStringLiteral("The installation program %1 is not in the update.").arg(info.fileName());
        return false;
    }
    if (RunsAsProgram(fileName)) {
        // The execute bits are added before the start, so that a script recognised only by "#!"
        // can be run directly.
        QFile::setPermissions(fileName, QFile::permissions(fileName) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        // The program starts in its own folder and is not waited for.
        if (!QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath())) {
            error = "Unable to run " + info.absoluteFilePath();
            return false;
        }
        return true;
    }
    if (Opener())
        Opener()(info.absoluteFilePath());
    else
        ShellOpen(info.absoluteFilePath());
    return true;
}

} // namespace pm
