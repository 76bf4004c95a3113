#pragma once
// Where the program's files live. Portable: everything beside the executable
// (the build folder, a copy on a USB stick). Installed (a package under /usr):
// writable files in the user's XDG data and configuration folders, the
// read-only files the package ships in its share folder.

#include <QString>

namespace pm {

struct TFileLocations {
    bool Portable = true;
    QString ProgramFolder;   // the executable's folder
    QString DataFolder;      // database, update folder, temporary recordsets, downloads
    QString ConfigFolder;    // settings file, "RunOnce.ini"
    QString ShareFolder;     // form definitions, help, "ReadMe.txt", the empty database
};                           // every folder ends with "/"

// The choice for an executable at exePath: portable when its folder is
// writable and holds its settings file or its database. Reads the disk and
// the environment (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME) every time.
TFileLocations ChooseFileLocations(const QString& exePath);

// The choice for the running program, made once; SetExePathForTesting, which
// names the program's folder outright, makes it portable.
const TFileLocations& FileLocations();
void ForgetFileLocations();
void SetPortableForTesting(bool forced);

// Which folder a file of the given name belongs in.
enum class TFileKind { Writable, Settings, Shipped };
TFileKind KindOfFile(const QString& fileName);

// The shipped copy of a read-only file (the empty database), whatever the mode.
QString ShippedFile(const QString& fileName);

// The user's folders in installed mode: made when missing, and on the first
// start (neither settings file nor database there yet) the shipped empty
// database is copied into the data folder. The program never makes a
// database from nothing. Nothing to do in portable mode. False with a reason
// when a folder or the copy cannot be made.
bool PrepareUserFiles(QString* error = nullptr);

} // namespace pm
