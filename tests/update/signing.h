#pragma once
// Manifests signed as a release signs them, with the tests' own key pair
// (tests/update/keys): the program under test is told to trust its public
// half instead of the release key.

#include "update/manifest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace pm::test {

inline const QByteArray kTestUpdatePublicKey =
    QByteArray::fromHex("e3772b908a77c29bd19fc3d83fbbb56d2d0b7c4d85a93afd2995dba587f7687f");

inline void TrustTestUpdateKey()
{
    SetReleasePublicKey(kTestUpdatePublicKey);
}

// The Signature line for the bytes, with the tests' private key.
inline QByteArray SignatureLine(const QByteArray& bytes)
{
    QFile pem(QStringLiteral(PM_TEST_UPDATE_KEY));
    if (!pem.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = pem.readAll();
    BIO* bio = BIO_new_mem_buf(text.constData(), int(text.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    const bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   size_t(bytes.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok)
        return {};
    return "Signature=" + QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64() + "\n";
}

// The manifest with the SHA-256 of the update file's bytes (when given) and
// a signature, as the release signs it.
inline QByteArray SignedManifest(QByteArray manifest, const QByteArray& updateFile = QByteArray())
{
    if (!manifest.endsWith('\n'))
        manifest += '\n';
    if (!updateFile.isNull())
        manifest += "SHA256=" + QCryptographicHash::hash(updateFile, QCryptographicHash::Sha256).toHex() + "\n";
    return manifest + SignatureLine(manifest);
}

} // namespace pm::test
