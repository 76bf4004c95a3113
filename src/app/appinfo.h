#pragma once
// What the program knows about itself: its title, its four-part version and
// the fixed addresses of a fresh installation.

#include <QString>

namespace pm {

inline const QString kApplicationTitle = QStringLiteral("Pellmark Module");
inline const QString kMainCaption = QStringLiteral("QUELM Pellmark Client");
// The HTML user guide: a folder of pages with "index.html" its contents.
// The desktop entry's name and the icon's, without ".desktop".
inline const QString kDesktopId = QStringLiteral("example.quarn.Pellmark");
inline const QString kHelpFolder = QStringLiteral("help");
inline const QString kHelpContents = QStringLiteral("index.html");

// Defaults of a fresh installation. The server default is this machine, where
// the department test server runs for trials; an installer sets the real
// address through "RunOnce.ini".
inline const QString kDefaultDORServer = QStringLiteral("127.0.0.1");
inline const QString kDefaultUpdateURL = QStringLiteral("https://www.quarn.example/pellmark/update/");
inline const QString kDefaultHelpCommand1 = QStringLiteral("https://www.quelm.example/bingo/");
inline const QString kQuarnHomePage = QStringLiteral("https://www.quarn.example/");

// The maker's notice: the second line of "--version", and the notice of the
// package's copyright file (package/copyright).
inline const QString kCopyrightNotice = QStringLiteral("Copyright (C) 2026 QUARN. All rights reserved.");

// The "Files:" part of the help of the program and of the command line
// (and so of their manual pages).
inline const QString kFilesHelp = QStringLiteral(
    "Files:\n"
    "  ~/.local/share/pellmark/Pellmark.db  the database (the first start copies\n"
    "                                       the empty one there)\n"
    "  ~/.local/share/pellmark/Backups/     dated copies of the database, pruned\n"
    "                                       by age\n"
    "  ~/.config/pellmark/Pellmark.ini      the preferences\n"
    "  ~/.config/pellmark/RunOnce.ini       preferences an administrator leaves for\n"
    "                                       the next start\n"
    "  /usr/share/pellmark                  the form definitions, the user guide\n"
    "                                       and the empty database\n"
    "\n"
    "That is where the program installed from the package keeps them. A copy of\n"
    "the program in a writable folder that holds its database or its preferences\n"
    "keeps them all in that folder.\n");

// "1.0.0.22"
QString FileVersionString();
// What "--version" prints: the command's name and the file version on the
// first line, the notice on the second.
QString VersionText(const QString& program);
// "v 1.0.22": major, minor and build.
QString SplashVersionText();

} // namespace pm
