// Portable and installed mode: which folder each file goes to, and the first
// start of an installed program.
#include "base/filelocations.h"
#include "base/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace pm;

namespace {

// Creates the parent folders first, so a file deep in the temporary tree takes one call. The
// ASSERT only returns from this helper, not from the calling test.
void Write(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Gives an empty array when the file cannot be opened. A missing file therefore compares unequal
// to any expected content.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A package-like tree in a temporary folder: program/usr/lib/pellmark/Pellmark,
// program/usr/share/pellmark, and the user's home with its XDG folders.
class Installed : public ::testing::Test {
protected:
    // Holds the package-like tree; it is removed with everything in it after each test.
    QTemporaryDir root;
    QString exe, share, data, config;
    // The XDG values found before the test, put back in TearDown.
    QByteArray oldData, oldConfig;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        exe = root.filePath("usr/lib/pellmark/Pellmark");
        share = root.filePath("usr/share/pellmark/");
        Write(exe);
        // The share folder carries the empty database that a first start copies. Its content is
        // what FirstStartCopiesTheEmptyDatabaseOnce expects to find in the user's data folder.
        Write(share + "Pellmark.db", "empty database");
        Write(share + "QR.dfb");
        oldData = qgetenv("XDG_DATA_HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Both variables point into the temporary root, so the installed data and config folders
        // are created there and never in the real home.
        qputenv("XDG_DATA_HOME", root.filePath("home/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", root.filePath("home/config").toLocal8Bit());
        data = root.filePath("home/data/pellmark/");
        config = root.filePath("home/config/pellmark/");
    }
    void TearDown() override
    {
        // qputenv with an empty value leaves the variable defined but empty. A variable that was
        // absent before the test is therefore unset again.
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        if (oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        // An empty path drops the override, so later tests see the real executable again.
        SetExePathForTesting(QString());
    }
    // The program started from exe, deciding for itself.
    void Start()
    {
        // Start() forces installed mode on top of the fake executable path. The tests that call it
        // do not depend on what lies beside the program.
        SetExePathForTesting(exe);
        SetPortableForTesting(false);
    }
};

TEST_F(Installed, TheProgramFolderDecides)
{
    const QString folder = QFileInfo(exe).absolutePath() + '/';
    EXPECT_FALSE(ChooseFileLocations(exe).Portable) << "nothing of its own beside the program";
    struct Case { const char* file; bool portable; };
    // Pellmark.ini or Pellmark.db beside the program makes it portable; RunOnce.ini and QR.dfb do
    // not. Each file is removed after its case, so only one is present at a time.
    for (const Case& c : {Case{"Pellmark.ini", true}, Case{"Pellmark.db", true}, Case{"RunOnce.ini", false},
                          Case{"QR.dfb", false}}) {
        Write(folder + c.file);
        const TFileLocations l = ChooseFileLocations(exe);
        EXPECT_EQ(l.Portable, c.portable) << c.file;
        if (c.portable) {
            // In portable mode all three folders are the program's own folder, ending in a slash.
            EXPECT_EQ(l.DataFolder, folder);
            EXPECT_EQ(l.ConfigFolder, folder);
            EXPECT_EQ(l.ShareFolder, folder);
        } else {
            EXPECT_EQ(l.DataFolder, data);
            EXPECT_EQ(l.ConfigFolder, config);
            EXPECT_EQ(l.ShareFolder, share);
        }
        QFile::remove(folder + c.file);
    }
    // Without XDG variables the folders are under HOME.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    // HOME is saved and restored around the one call that reads it, so the rest of the process
    // keeps the real value.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", root.filePath("home").toLocal8Bit());
    const TFileLocations l = ChooseFileLocations(exe);
    qputenv("HOME", home);
    EXPECT_EQ(l.DataFolder, root.filePath("home/.local/share/pellmark/"));
    EXPECT_EQ(l.ConfigFolder, root.filePath("home/.config/pellmark/"));
    // A folder the user cannot write to is never portable (root writes anywhere).
    if (geteuid() != 0) {
        Write(folder + "Pellmark.db");
        // Read and execute only: the folder can be listed but not written. A database beside the
        // program then does not make it portable.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(ChooseFileLocations(exe).Portable);
        // Owner write access is given back so the temporary tree can be deleted.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(Installed, EachFileGoesToItsFolder)
{
    Start();
    EXPECT_EQ(ExeFolder(), QFileInfo(exe).absolutePath() + '/');
    EXPECT_EQ(IniFileName(), config + "Pellmark.ini");
    struct Case { const char* name; QString folder; };
    for (const Case& c : {Case{"Pellmark.db", data}, Case{"Update", data}, Case{"Orginfo.ADT", data},
                          Case{"RemoteSupport.ini", data}, Case{"RunOnce.ini", config},
                          Case{"C:\\Old\\QF-7v2.dfb", share}, Case{"ReadMe.txt", share}, Case{"help", share}}) {
        // section('\\', -1) keeps what follows the last backslash. "C:\\Old\\QF-7v2.dfb" is thus
        // expected as share plus "QF-7v2.dfb", and names without a backslash stay whole.
        const QString name = QString(c.name).section('\\', -1);
        EXPECT_EQ(AppFile(c.name), c.folder + name) << c.name;
    }
}

TEST_F(Installed, FirstStartCopiesTheEmptyDatabaseOnce)
{
    Start();
    QString error;
    ASSERT_TRUE(PrepareUserFiles(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(config).isDir());
    ASSERT_EQ(Read(data + "Pellmark.db"), "empty database");
    // Group and other read and write bits; none may be set on the copied database.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(data + "Pellmark.db") & QFileDevice::WriteOwner);
    EXPECT_FALSE(QFile::permissions(data + "Pellmark.db") & others);
    // The copy must not leave a .part file behind, whatever name the copy is made under.
    EXPECT_FALSE(QFile::exists(data + "Pellmark.db.part"));
    // The next start keeps the user's work.
    Write(data + "Pellmark.db", "the user's records");
    ASSERT_TRUE(PrepareUserFiles(&error));
    EXPECT_EQ(Read(data + "Pellmark.db"), "the user's records");
    // A database that went missing after the first start is not replaced
    // by an empty one: the program says it is missing.
    Write(config + "Pellmark.ini", "[Organization]\nLastOrg=1\n");
    QFile::remove(data + "Pellmark.db");
    ASSERT_TRUE(PrepareUserFiles(&error));
    EXPECT_FALSE(QFile::exists(data + "Pellmark.db"));
}

TEST_F(Installed, FailuresAreReported)
{
    Start();
    // A file where the data folder should be.
    Write(root.filePath("home/data/pellmark"));
    QString error;
    EXPECT_FALSE(PrepareUserFiles(&error));
    EXPECT_TRUE(error.contains(data)) << error.toStdString();
    QFile::remove(root.filePath("home/data/pellmark"));
    // Without the empty database in the share folder, the first start has nothing to copy. It
    // fails with "missing" and creates no database.
    QFile::remove(share + "Pellmark.db");
    error.clear();
    EXPECT_FALSE(PrepareUserFiles(&error));
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(data + "Pellmark.db"));
    // Portable mode has nothing to prepare.
    SetExePathForTesting(exe);
    EXPECT_TRUE(PrepareUserFiles(&error));
}

} // namespace
