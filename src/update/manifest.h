#pragma once
// The update manifest ("pellmark.upd" for the program "Pellmark"), the
// version rule, the size a listing line of an FTP site gives, and the
// checksum of a fetched update file.

#include <QByteArray>
#include <QString>

namespace pm {

struct TUpdateManifest {
    QString Version;      // the version on offer
    QString UpdateFile;   // the update file on the source, relative to its base
    QString Command;      // what to start after an archive has been unpacked
    QString Sha256;       // hex SHA-256 of the update file
    qint64 MaxSize = 0;   // the most bytes the update file may have (0: not given)
};

// The most a manifest may hold, and an update file whose manifest names no
// MaxSize.
inline constexpr qint64 kManifestMaxSize = 64 * 1024;
inline constexpr qint64 kDefaultUpdateMaxSize = 256 * 1024 * 1024;

// The release's Ed25519 public key (32 bytes), built into the program; the
// tests put their own in its place.
QByteArray ReleasePublicKey();
void SetReleasePublicKey(const QByteArray& rawKey);

// Whether the manifest's bytes carry a good "Signature" line: the base64
// Ed25519 signature, by the key, of the manifest's bytes without that line.
// False with the reason when the line is missing, doubled or wrong.
bool ManifestSignatureValid(const QByteArray& manifest, const QByteArray& publicKey, QString& error);

// Reads section "Update" of the manifest file. A missing "Version" is the
// running version (no update), a missing "Command" is "Setup.exe".
TUpdateManifest ReadUpdateManifest(const QString& fileName, const QString& runningVersion);

// An update is fetched when the versions differ in any way (older or newer:
// the text is compared, not the numbers), or when a re-install is asked for.
bool UpdateWanted(const TUpdateManifest& manifest, const QString& runningVersion, bool forced);

// The part of a name after its last "/", "\" or ":".
QString NamePart(const QString& name);

// The size of hostFile in a directory listing line, or -1: the file name is
// found ignoring case and, when it starts after position 22 (counted from 1),
// the eight characters that start 22 positions before it are the size.
qint64 FtpListingFileSize(const QString& line, const QString& hostFile);

// Lower-case hex SHA-256 of the file; empty when it cannot be read.
QString FileSha256(const QString& fileName);
// Whether the file's SHA-256 is the expected hex text (case and blanks ignored).
bool Sha256Matches(const QString& fileName, const QString& expected);

} // namespace pm
