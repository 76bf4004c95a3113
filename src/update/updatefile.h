#pragma once
// What happens to an update file once it has arrived: which file is the
// installer, and how it is started on this platform.

#include <QString>

#include <functional>

namespace pm {

// ".ZIP" in any letter case.
bool IsZipArchive(const QString& fileName);

// The installer: for an archive, the file-name part of "Command" in the
// update folder (the archive has been unpacked there); else the update file.
QString InstallerPath(const QString& updateFile, const QString& command, const QString& updateFolder);

// Whether the file runs as a program: it carries an execute permission, or
// it is a script ("#!" in front).
bool RunsAsProgram(const QString& fileName);

// Starts the installer: a program runs (made executable first when it is a
// script) in its own folder, without waiting; any other file is opened with
// the desktop's program for its type (a .deb opens in the software
// installer). False with the reason when nothing could be started.
bool StartUpdateFile(const QString& fileName, QString& error);

// Tests see the documents handed to the desktop instead of opening them.
void SetDocumentOpenerForTesting(std::function<void(const QString&)> opener);

} // namespace pm
