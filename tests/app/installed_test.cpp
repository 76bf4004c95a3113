// The program laid out as the package installs it (program folder, share
// folder) starts with the user's folders in a temporary home: the first start
// copies the empty database there, the second finds the user's records;
// asked for its help or version, it answers without starting at all.
#include "apptest.h"
#include "app/appinfo.h"
#include "base/filelocations.h"
#include "data/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace pm {
namespace {

struct StartResult {
    bool shown = false;
    int exitCode = -1;
    QByteArray output;
};

StartResult StartProgram(const QString& exe, const QString& home, const QString& runtime)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PM_EXIT_WHEN_SHOWN", "1");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(exe, {});
    StartResult run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
    }
    run.output = program.readAll();
    run.shown = run.output.contains("shown");
    run.exitCode = program.exitCode();
    return run;
}

TEST(AppInstalled, TheBuildFolderIsPortable)
{
    const TFileLocations l = ChooseFileLocations(QStringLiteral(PM_APP_BIN_DIR "/Pellmark"));
    EXPECT_TRUE(l.Portable);
    EXPECT_EQ(l.DataFolder, QStringLiteral(PM_APP_BIN_DIR "/"));
    EXPECT_EQ(l.ShareFolder, QStringLiteral(PM_APP_BIN_DIR "/"));
}

// The program laid out as the package installs it, in a temporary root
// beside the build folder (so that it can be hard-linked) with a home and a
// runtime folder of its own.
class AppInstalledCopy : public ::testing::Test {
protected:
    const QString bin = QStringLiteral(PM_APP_BIN_DIR);
    QTemporaryDir root{bin + "/../installed-XXXXXX"};
    const QString programFolder = root.filePath("usr/lib/pellmark");
    const QString share = root.filePath("usr/share/pellmark");
    const QString exe = programFolder + "/Pellmark";

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(programFolder) && QDir().mkpath(share) && QDir().mkpath(root.filePath("home")) &&
                    QDir().mkpath(root.filePath("runtime")));
        // Qt ignores a runtime folder others may read, and the single-copy lock
        // would then be looked for in the shared temporary folder.
        QFile::setPermissions(root.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The program must run from its own path (a symbolic link would lead
        // back to the build folder): a hard link, or else a copy.
        if (::link(QFile::encodeName(bin + "/Pellmark").constData(), QFile::encodeName(exe).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(bin + "/Pellmark", exe));
        }
    }

    static QStringList Entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// What a packager's tools (help2man) and a user at a terminal without a
// desktop ask: answered on standard output, and the program ends before it
// takes its lock, touches the user's folders or looks for a display.
TEST_F(AppInstalledCopy, HelpAndVersionAnswerWithoutADisplayOrTheUsersFolders)
{
    const struct {
        QStringList args;
        QString starts;
    } cases[] = {
        {{"--help"}, "Usage: Pellmark [OPTION]...\n"},
        {{"/CONFIG", "--help"}, "Usage: Pellmark [OPTION]...\n"},
        {{"--version"}, "Pellmark " + FileVersionString() + "\n" + kCopyrightNotice + "\n"},
        {{"-platform", "xcb", "--version"}, "Pellmark " + FileVersionString() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess program;
        QProcessEnvironment env;   // no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", root.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        program.setProcessEnvironment(env);
        program.start(exe, c.args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.starts)) << out.toStdString();
        EXPECT_EQ(program.readAllStandardError(), QByteArray());
    }
    EXPECT_EQ(Entries(root.filePath("home")), QStringList());
    EXPECT_EQ(Entries(root.filePath("runtime")), QStringList());
    EXPECT_EQ(Entries(programFolder), QStringList{"Pellmark"});
}

TEST_F(AppInstalledCopy, FirstStartCopiesTheEmptyDatabaseAndTheNextFindsIt)
{
    for (const char* file : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
        ASSERT_TRUE(QFile::copy(bin + '/' + file, share + '/' + file)) << file;
    QString error;
    ASSERT_TRUE(CreateDatabaseFile(share + "/Pellmark.db", test::SchemaText(), error)) << error.toStdString();

    const QString data = root.filePath("home/.local/share/pellmark");
    StartResult first = StartProgram(exe, root.filePath("home"), root.filePath("runtime"));
    ASSERT_TRUE(first.shown) << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0);
    ASSERT_TRUE(QFile::exists(data + "/Pellmark.db"));
    EXPECT_TRUE(QFileInfo(root.filePath("home/.config/pellmark")).isDir());
    // Nothing is written beside the program or into the share folder.
    EXPECT_EQ(QDir(programFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Pellmark"});
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);

    {
        TConnection c;
        c.Open(data + "/Pellmark.db");
        c.ExecRaw("INSERT INTO Organizations (FileNumber, FullName) VALUES ('7001', 'Kept Bingo Club')");
    }
    StartResult second = StartProgram(exe, root.filePath("home"), root.filePath("runtime"));
    ASSERT_TRUE(second.shown) << second.output.toStdString();
    TConnection c;
    c.Open(data + "/Pellmark.db");
    TDataSet q(c, "q");
    q.SetSQL("SELECT FullName FROM Organizations");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldByName("FullName").AsString(), "Kept Bingo Club");
}

} // namespace
} // namespace pm
