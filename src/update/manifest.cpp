#include "update/manifest.h"

#include "base/inifile.h"

#include <QCryptographicHash>
#include <QFile>

namespace pm {

TUpdateManifest ReadUpdateManifest(const QString& fileName, const QString& runningVersion)
{
    const TIniFile ini(fileName);
    const QString section = QStringLiteral("Update");
    TUpdateManifest m;
    m.Version = ini.ReadString(section, "Version", runningVersion);
    m.UpdateFile = ini.ReadString(section, "UpdateFile", QString());
    m.Command = ini.ReadString(section, "Command", "Setup.exe");
    m.Sha256 = ini.ReadString(section, "SHA256", QString()).trimmed();
    return m;
}

bool UpdateWanted(const TUpdateManifest& manifest, const QString& runningVersion, bool forced)
{
    return forced || manifest.Version != runningVersion;
}

QString NamePart(const QString& name)
{
    qsizetype cut = -1;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':')
            cut = i;
    return name.mid(cut + 1);
}

qint64 FtpListingFileSize(const QString& line, const QString& hostFile)
{
    if (hostFile.isEmpty())
        return -1;
    const qsizetype at = line.indexOf(hostFile, 0, Qt::CaseInsensitive);
    if (at < 0 || at + 1 <= 22)
        return -1;
    bool ok = false;
    const qint64 size = line.mid(at - 22, 8).trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

QString FileSha256(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool Sha256Matches(const QString& fileName, const QString& expected)
{
    QString want = expected;
    want.remove(' ');
    const QString have = FileSha256(fileName);
    return !have.isEmpty() && have.compare(want, Qt::CaseInsensitive) == 0;
}

} // namespace pm
