/*
 * Builds the program's version strings from the four PM_VERSION parts: the dotted file version,
 * the two-line "--version" text, and the shorter splash string.
 */
#include "app/appinfo.h"

namespace pm {

QString FileVersionString()
{
    return QStringLiteral("%1.%2.%3.%4").arg(PM_VERSION_MAJOR).arg(PM_VERSION_MINOR).arg(PM_VERSION_RELEASE).arg(PM_VERSION_BUILD);
}

QString VersionText(const QString& program)
{
    return program + ' ' + FileVersionString() + '\n' + kCopyrightNotice + '\n';
}

QString SplashVersionText()
{
    return QStringLiteral("v %1.%2.%3").arg(PM_VERSION_MAJOR).arg(PM_VERSION_MINOR).arg(PM_VERSION_BUILD);
}

} // namespace pm
