// The program laid out as the package installs it (program folder, share
// folder) starts with the user's folders in a temporary home: the first start
// copies the empty database there, the second finds the user's records.
#include "apptest.h"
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

TEST(AppInstalled, FirstStartCopiesTheEmptyDatabaseAndTheNextFindsIt)
{
    const QString bin = QStringLiteral(PM_APP_BIN_DIR);
    // Beside the build folder, so that the program can be hard-linked.
    QTemporaryDir root(bin + "/../installed-XXXXXX");
    ASSERT_TRUE(root.isValid());
    const QString programFolder = root.filePath("usr/lib/pellmark");
    const QString share = root.filePath("usr/share/pellmark");
    ASSERT_TRUE(QDir().mkpath(programFolder) && QDir().mkpath(share) && QDir().mkpath(root.filePath("home")) &&
                QDir().mkpath(root.filePath("runtime")));
    // Qt ignores a runtime folder others may read, and the single-copy lock
    // would then be looked for in the shared temporary folder.
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString exe = programFolder + "/Pellmark";
    // The program must run from its own path (a symbolic link would lead
    // back to the build folder): a hard link, or else a copy.
    if (::link(QFile::encodeName(bin + "/Pellmark").constData(), QFile::encodeName(exe).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(bin + "/Pellmark", exe));
    }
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
