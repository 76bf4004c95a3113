/*
 * Reads, authenticates and checks update manifests and the files they name. ManifestSignatureValid
 * splits the raw bytes into lines, sets the single Signature line apart and verifies the Ed25519
 * signature of the rest with OpenSSL. ReadUpdateManifest takes the fields of section Update with
 * their defaults. The helpers compare versions as text, take the last part of a name, read a size
 * from fixed columns of an FTP listing line, and compute or compare a file's SHA-256. The public
 * key is one process-wide value that tests may replace.
 */
#include "update/manifest.h"

#include "base/inifile.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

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
    bool ok = false;
    // Missing, non-numeric, zero or negative text all give 0; "-5" gives 0.
    const qint64 maxSize = ini.ReadString(section, "MaxSize", QString()).trimmed().toLongLong(&ok);
    m.MaxSize = ok && maxSize > 0 ? maxSize : 0;
    return m;
}

namespace {

// The release key; the private half never leaves the release desk
// (scripts/sign-update-manifest.sh signs with it).
QByteArray& PublicKeyInUse()
{
    // Built from the compiled-in hex on first use; SetReleasePublicKey replaces it for the rest of
    // the process.
    static QByteArray key = QByteArray::fromHex(PM_RELEASE_PUBLIC_KEY);
    return key;
}

bool IsSignatureLine(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    // Accepts any case and blanks around the name, as in " SIGNATURE = ..."; a line that starts
    // with "=" does not count.
    return eq > 0 && t.left(eq).trimmed().toLower() == "signature";
}

} // namespace

QByteArray ReleasePublicKey()
{
    return PublicKeyInUse();
}

void SetReleasePublicKey(const QByteArray& rawKey)
{
    PublicKeyInUse() = rawKey;
}

bool ManifestSignatureValid(const QByteArray& manifest, const QByteArray& publicKey, QString& error)
{
    QByteArray signedPart;
    QByteArray signature;
    int signatures = 0;
    qsizetype start = 0;
    while (start < manifest.size()) {
        qsizetype end = manifest.indexOf('\n', start);
        // Each line keeps its own newline, CR included, so the signed part is the exact bytes
        // minus the signature line; a last line with no newline runs to the end.
        end = end < 0 ? manifest.size() : end + 1;
        const QByteArray line = manifest.mid(start, end - start);
        if (IsSignatureLine(line)) {
            ++signatures;
            const QByteArray t = line.trimmed();
            // Text that is not valid base64 decodes to empty and then fails the size check below.
            signature = QByteArray::fromBase64(t.mid(t.indexOf('=') + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        } else {
            signedPart += line;
        }
        start = end;
    }
    if (signatures == 0) {
        error = QStringLiteral("the update site's manifest is not signed");
        return false;
    }
    // Ed25519 signatures are 64 bytes and keys 32; two Signature lines are refused even if one of
    // them is good.
    if (signatures > 1 || signature.size() != 64 || publicKey.size() != 32) {
        error = QStringLiteral("the update site's manifest carries no valid signature");
        return false;
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // If either allocation failed, verification is skipped and the result is false; both free
    // calls accept null.
    const bool valid = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char*>(signedPart.constData()),
                                        size_t(signedPart.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!valid)
        error = QStringLiteral("the update site's manifest is not signed by the program's maker");
    return valid;
}

bool UpdateWanted(const TUpdateManifest& manifest, const QString& runningVersion, bool forced)
{
    // Text comparison: "1.10" against "1.1" asks for an update, and so does "2.0 " against "2.0".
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
    // at counts from 0. A name found at index 40 takes its size from the eight characters starting
    // at index 18; text that is not a number gives -1.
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
    // Reads the whole file; a read error gives the empty result.
    if (!hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool Sha256Matches(const QString& fileName, const QString& expected)
{
    QString want = expected;
    want.remove(' ');
    const QString have = FileSha256(fileName);
    // An unreadable file never matches, and neither does an empty expected value, since a real
    // hash is never empty.
    return !have.isEmpty() && have.compare(want, Qt::CaseInsensitive) == 0;
}

} // namespace pm
