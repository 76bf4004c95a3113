// Unpacking update archives: nothing lands outside the folder, permissions
// and folders come back, and encrypted archives ask for their password.
#include "testservers.h"
#include "update/zipextract.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace pm::test {
namespace {

// Gives each test a fresh temporary folder holding both the archive and the target folder
// "Update", so dir.filePath("evil") sits beside the target, where "../evil" would land.
class ZipExtraction : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Archive() const { return dir.filePath("SETUP.ZIP"); }
    QString Target() const { return dir.filePath("Update"); }
};

TEST_F(ZipExtraction, FilesFoldersAndExecutablesComeOutAsStored)
{
    ASSERT_TRUE(MakeZip(Archive(), {{"install.sh", "#!/bin/sh\necho hi\n", S_IFREG | 0755},
                                    {"docs/", {}, S_IFDIR | 0755, true},
                                    {"docs/ReadMe.txt", "read me"},
                                    {"lib\\win.dll", "MZ"}}));
    TZipExtractor zip;
    std::vector<QString> items;
    // OnItem gets the entry name, an index not checked here, and the total entry count, which must
    // be 4 on every call, the folder entry included.
    zip.OnItem = [&](const QString& name, int, int count) {
        items.push_back(name);
        EXPECT_EQ(count, 4);
    };
    ASSERT_TRUE(zip.Extract(Archive(), Target())) << zip.Error().toStdString();
    // Entries are reported in archive order, and the backslash in the last name comes back as a
    // forward slash.
    EXPECT_EQ(items, (std::vector<QString>{"install.sh", "docs/", "docs/ReadMe.txt", "lib/win.dll"}));
    EXPECT_EQ(ReadAll(Target() + "/docs/ReadMe.txt"), "read me");
    EXPECT_EQ(ReadAll(Target() + "/lib/win.dll"), "MZ");
    EXPECT_TRUE(QFileInfo(Target() + "/install.sh").isExecutable());
    EXPECT_FALSE(QFileInfo(Target() + "/docs/ReadMe.txt").isExecutable());
    // Four entries are reported and three of them are files, so Extracted() must hold three.
    EXPECT_EQ(zip.Extracted().size(), 3);
}

TEST_F(ZipExtraction, AnEntryOutsideTheFolderRefusesTheWholeArchive)
{
    // Each case pairs an entry name and mode with the reason the error message must give for it.
    struct Case { const char* name; mode_t mode; const char* reason; };
    const Case cases[] = {
        {"../evil", S_IFREG | 0644, "leads out of the folder"},
        {"sub/../../evil", S_IFREG | 0644, "leads out of the folder"},
        {"..\\evil", S_IFREG | 0644, "leads out of the folder"},
        {"/tmp/evil", S_IFREG | 0644, "has an absolute name"},
        {"C:/evil", S_IFREG | 0644, "names a drive"},
        {"link", S_IFLNK | 0777, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is wiped before each case, so a file left by an earlier case cannot fake or
        // hide a result.
        QDir(Target()).removeRecursively();
        // A harmless entry first: it must not be written either.
        ASSERT_TRUE(MakeZip(Archive(), {{"Setup.exe", "setup"}, {c.name, "/etc/passwd", c.mode}}));
        TZipExtractor zip;
        EXPECT_FALSE(zip.Extract(Archive(), Target()));
        // The message names the archive by its file name only and quotes the bad entry as stored,
        // backslash included.
        EXPECT_EQ(zip.Error(), QString("SETUP.ZIP was not unpacked: its entry \"%1\" %2.").arg(c.name, c.reason));
        // Setup.exe comes before the bad entry in the archive, so its absence shows that all
        // entries are checked before any is written.
        EXPECT_FALSE(QFile::exists(Target() + "/Setup.exe"));
        EXPECT_FALSE(QFile::exists(dir.filePath("evil")));
    }
}

TEST_F(ZipExtraction, EncryptedArchiveAsksForThePasswordAndRemembersIt)
{
    // The archive is encrypted with "s3cret"; the callback answers "wrong" first, then the right
    // password.
    ASSERT_TRUE(MakeZip(Archive(), {{"Setup.exe", "secret setup"}}, "s3cret"));
    TZipExtractor zip;
    std::vector<QString> answers = {"wrong", "s3cret"};
    int asked = 0;
    // Each call takes the next answer and returns true to keep trying.
    zip.OnNeedPassword = [&](QString& password) {
        password = answers[size_t(asked++)];
        return true;
    };
    ASSERT_TRUE(zip.Extract(Archive(), Target())) << zip.Error().toStdString();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadAll(Target() + "/Setup.exe"), "secret setup");
    // The accepted password stays in Password, and the second Extract below uses it first.
    EXPECT_EQ(zip.Password, "s3cret");
    // The password typed last opens the next archive without asking.
    ASSERT_TRUE(zip.Extract(Archive(), Target()));
    // The count is still 2, so the callback did not run for the second extraction.
    EXPECT_EQ(asked, 2);
}

// One wrong password in 256 passes the archive's check byte and fails only
// as damaged data; it must be asked again, not reported as a damaged update.
TEST_F(ZipExtraction, AWrongPasswordThatPassesTheCheckByteIsAskedAgain)
{
    bool found = false;
    // Archives are rebuilt until libzip itself opens entry 0 with "wrong", which means the wrong
    // password got past the header check; the bound of 5000 keeps the loop finite.
    for (int attempt = 0; attempt < 5000 && !found; ++attempt) {
        ASSERT_TRUE(MakeZip(Archive(), {{"Setup.exe", QByteArray(4096, 'x')}}, "s3cret"));
        int zerr = 0;
        zip_t* z = zip_open(QFile::encodeName(Archive()).constData(), ZIP_RDONLY, &zerr);
        ASSERT_NE(z, nullptr);
        if (zip_file_t* f = zip_fopen_index_encrypted(z, 0, 0, "wrong")) {
            found = true;
            zip_fclose(f);
        }
        zip_discard(z);
    }
    ASSERT_TRUE(found) << "no archive whose check byte lets the wrong password through";

    TZipExtractor zip;
    int asked = 0;
    // With "wrong" preset, the first attempt uses it without asking; the callback runs only after
    // reading with it fails.
    zip.Password = "wrong";
    zip.OnNeedPassword = [&](QString& password) {
        ++asked;
        password = "s3cret";
        return true;
    };
    ASSERT_TRUE(zip.Extract(Archive(), Target())) << zip.Error().toStdString();
    // One prompt: the preset "wrong" was tried first, then "s3cret" came from the callback.
    EXPECT_EQ(asked, 1);
    // The whole content must match, so nothing from the failed read with "wrong" is left in the
    // file.
    EXPECT_EQ(ReadAll(Target() + "/Setup.exe"), QByteArray(4096, 'x'));
    EXPECT_EQ(zip.Password, "s3cret");

    // Cancelled at that point, the extraction stops and leaves nothing.
    QDir(Target()).removeRecursively();
    TZipExtractor cancelled;
    cancelled.Password = "wrong";
    cancelled.OnNeedPassword = [](QString&) { return false; };
    EXPECT_FALSE(cancelled.Extract(Archive(), Target()));
    EXPECT_FALSE(QFile::exists(Target() + "/Setup.exe"));
}

TEST_F(ZipExtraction, CancelledPasswordStopsTheExtraction)
{
    ASSERT_TRUE(MakeZip(Archive(), {{"Setup.exe", "secret setup"}, {"b.txt", "b"}}, "s3cret"));
    TZipExtractor zip;
    // With no password set and the callback refusing at once, the error reports an invalid
    // password.
    zip.OnNeedPassword = [](QString&) { return false; };
    EXPECT_FALSE(zip.Extract(Archive(), Target()));
    EXPECT_EQ(zip.Error(), "Invalid password for SETUP.ZIP.");
    EXPECT_FALSE(QFile::exists(Target() + "/Setup.exe"));
    // Neither entry is written, so refusing the password stops the extraction before b.txt as
    // well.
    EXPECT_FALSE(QFile::exists(Target() + "/b.txt"));
}

TEST_F(ZipExtraction, DamagedOrForeignFilesFailWithAMessage)
{
    // Plain text under the archive's name must fail when opened, with a message that starts with
    // the archive's file name.
    ASSERT_TRUE(WriteAll(Archive(), "this is no zip archive"));
    TZipExtractor zip;
    EXPECT_FALSE(zip.Extract(Archive(), Target()));
    EXPECT_TRUE(zip.Error().startsWith("SETUP.ZIP cannot be opened as a zip archive")) << zip.Error().toStdString();
    // A path that does not exist must fail too; its message is not checked.
    EXPECT_FALSE(zip.Extract(dir.filePath("missing.zip"), Target()));
}

} // namespace
} // namespace pm::test
