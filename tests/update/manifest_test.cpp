// The manifest, the version rule, the FTP listing size and the checksum.
#include "signing.h"
#include "testservers.h"
#include "update/manifest.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pm::test {
namespace {

TEST(UpdateManifest, KeysAndTheirDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pellmark.upd");
    // The keys come from the [Update] section, and the SHA256 value is kept exactly as written,
    // with its space and mixed case.
    ASSERT_TRUE(WriteAll(path, "[Update]\nVersion=1.0.0.7\nUpdateFile=builds/SETUP.ZIP\nCommand=install.sh\nSHA256=AB cd\n"));
    TUpdateManifest m = ReadUpdateManifest(path, "1.0.0.1");
    EXPECT_EQ(m.Version, "1.0.0.7");
    EXPECT_EQ(m.UpdateFile, "builds/SETUP.ZIP");
    EXPECT_EQ(m.Command, "install.sh");
    EXPECT_EQ(m.Sha256, "AB cd");

    // Without an [Update] section every key falls back: Version to the running version passed in,
    // Command to Setup.exe, and the file and checksum to empty.
    ASSERT_TRUE(WriteAll(path, "[Other]\nVersion=9\n"));
    m = ReadUpdateManifest(path, "1.0.0.1");
    EXPECT_EQ(m.Version, "1.0.0.1");
    EXPECT_EQ(m.UpdateFile, "");
    EXPECT_EQ(m.Command, "Setup.exe");
    EXPECT_EQ(m.Sha256, "");
}

TEST(UpdateManifest, TheReleaseScriptSignsWhatTheProgramChecks)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "no openssl command";
    QTemporaryDir dir;
    const QString manifest = dir.filePath("pellmark.upd");
    const QString update = dir.filePath("SETUP.ZIP");
    // 5000 bytes give a known archive size for the MaxSize bounds below.
    const QByteArray archive(5000, 'z');
    ASSERT_TRUE(WriteAll(update, archive));
    // CRLF line ends and a stale SHA256 value: the script must replace the checksum and sign the
    // manifest as it rewrote it.
    ASSERT_TRUE(WriteAll(manifest, "[Update]\r\nVersion=1.0.0.7\r\nUpdateFile=SETUP.ZIP\r\nSHA256=old\r\n"));
    QProcess sign;
    sign.start("sh", {QStringLiteral(PM_UPDATE_TEST_DIR "/../../scripts/sign-update-manifest.sh"),
                      QStringLiteral(PM_TEST_UPDATE_KEY), manifest, update});
    ASSERT_TRUE(sign.waitForFinished(30000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();

    const QByteArray text = ReadAll(manifest);
    QString error;
    EXPECT_TRUE(ManifestSignatureValid(text, kTestUpdatePublicKey, error)) << error.toStdString() << text.toStdString();
    const TUpdateManifest m = ReadUpdateManifest(manifest, "1.0.0.1");
    EXPECT_EQ(m.Version, "1.0.0.7");
    EXPECT_TRUE(Sha256Matches(update, m.Sha256));
    // The script records a size limit of at least the archive's 5000 bytes and under 10000.
    EXPECT_GE(m.MaxSize, archive.size());
    EXPECT_LT(m.MaxSize, 2 * archive.size());
    // Not with another key, and not once a byte has changed.
    EXPECT_FALSE(ManifestSignatureValid(text, QByteArray(32, '\x11'), error));
    QByteArray changed = text;
    // A one-character edit anywhere in the signed text must fail verification.
    changed.replace("1.0.0.7", "1.0.0.8");
    EXPECT_FALSE(ManifestSignatureValid(changed, kTestUpdatePublicKey, error));
}

TEST(UpdateManifest, AnyDifferenceInTheVersionTextIsAnUpdate)
{
    // forced asks for a re-install. wanted is what UpdateWanted must return against the installed
    // 1.0.0.1.
    struct Case { const char* offered; bool forced; bool wanted; };
    const Case cases[] = {
        {"1.0.0.2", false, true},    // newer
        {"1.0.0.0", false, true},    // older: downloaded all the same
        {"1.0.0.1", false, false},   // the same
        {"1.0.0.1", true, true},     // re-install
        {"1.0.0.01", false, true},   // the text differs, the number does not
        {"1.0.0.1 ", false, true},
    };
    for (const Case& c : cases) {
        TUpdateManifest m;
        m.Version = c.offered;
        EXPECT_EQ(UpdateWanted(m, "1.0.0.1", c.forced), c.wanted) << c.offered << " forced " << c.forced;
    }
}

TEST(UpdateManifest, SizeFromAnFtpListingLine)
{
    struct Case { const char* line; const char* file; qint64 size; };
    const Case cases[] = {
        // The listing of pyftpdlib and of most Unix servers.
        {"-rw-r--r--   1 owner    group        1234 Dec 12 14:00 pellmark.upd", "pellmark.upd", 1234},
        {"-rw-r--r--   1 owner    group    12345678 Dec 12 14:00 SETUP.ZIP", "setup.zip", 12345678},
        // The name starts at position 22 or earlier: no size.
        {"123456789012345678901SETUP.ZIP", "SETUP.ZIP", -1},
        {"   1234 Dec 12 14:00 SETUP.ZIP", "SETUP.ZIP", -1},
        // Position 23: the eight characters from position 1.
        {"     987..............SETUP.ZIP", "SETUP.ZIP", 987},
        {"-rw-r--r--   1 owner    group    xx12 Dec 12 14:00 SETUP.ZIP", "SETUP.ZIP", -1},
        {"-rw-r--r--   1 owner    group        1234 Dec 12 14:00 other.zip", "SETUP.ZIP", -1},
    };
    // Names match without regard to case (setup.zip finds SETUP.ZIP). The size is the eight
    // characters ending fifteen characters before the name, which must therefore start at 0-based
    // index 22 or later. For "   1234 Dec 12 14:00 SETUP.ZIP" the name starts at 21, so the result
    // is -1. Non-digits in that field, or a different name, also give -1.
    for (const Case& c : cases)
        EXPECT_EQ(FtpListingFileSize(c.line, c.file), c.size) << c.line;
}

TEST(UpdateManifest, Sha256OfAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    ASSERT_TRUE(WriteAll(path, "abc"));
    // The expected digest of the three-byte file, in lowercase hex as FileSha256 returns it.
    const QString abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(FileSha256(path), abc);
    // Sha256Matches ignores hex case; a digest that differs, or a file that cannot be read, gives
    // false.
    EXPECT_TRUE(Sha256Matches(path, abc.toUpper()));
    EXPECT_FALSE(Sha256Matches(path, QString(64, '0')));
    EXPECT_FALSE(Sha256Matches(dir.filePath("missing"), abc));
}

} // namespace
} // namespace pm::test
