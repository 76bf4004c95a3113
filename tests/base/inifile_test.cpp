// The settings file.
#include "base/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pm;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AppUtilIniFile, ReadsWithDefaultsAndWritesInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Pellmark.ini";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written with CRLF endings, a comment line, spaces around a value and the single byte
        // 0xE9 in Name. Reading must therefore trim values, keep the comment and decode bytes that
        // are not UTF-8.
        f.write("; kept\r\n[Settings]\r\nDORServer = bingo.example \r\nDORPort=588\r\nName=Caf\xe9\r\n\r\n"
                "[MainForm]\r\nLeft=10\r\n");
    }
    TIniFile ini(path);
    // Section and key names are matched without regard to case: "settings"/"dorserver" find
    // "[Settings]"/"DORServer".
    EXPECT_EQ(ini.ReadString("settings", "dorserver", "x"), "bingo.example");
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "DORPort", 0), 588);
    // The lone 0xE9 byte reads back as the same character, here compared through its UTF-8
    // spelling.
    EXPECT_EQ(ini.ReadString("Settings", "Name", ""), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(ini.ReadString("Settings", "Missing", "fallback"), "fallback");
    // DORServer holds text, so ReadInteger falls back to its default of 7.
    EXPECT_EQ(ini.ReadInteger("Settings", "DORServer", 7), 7);   // not a number
    EXPECT_EQ(ini.ReadString("Nowhere", "Key", "d"), "d");
    EXPECT_TRUE(ini.ReadBool("Missing", "Flag", true));

    // A key spelled in another case updates the existing entry instead of adding a second one. The
    // byte check below accepts either spelling of the key name in the file.
    ASSERT_TRUE(ini.WriteString("SETTINGS", "dorport", "589"));   // same key, other case
    ASSERT_TRUE(ini.WriteBool("Settings", "ShowPollProgress", true));
    // The newline inside the value is stored as a space, so the entry stays on one line of the
    // file.
    ASSERT_TRUE(ini.WriteString("New", "Key", "two\nlines"));
    // Keys keep their file order and new ones are appended to their section. A new section, here
    // "New", goes at the end of the file.
    EXPECT_EQ(ini.ReadSection("Settings"), QStringList({"DORServer", "DORPort", "Name", "ShowPollProgress"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Settings", "MainForm", "New"}));
    EXPECT_EQ(ini.ReadInteger("Settings", "DORPort", 0), 589);
    EXPECT_TRUE(ini.ReadBool("Settings", "ShowPollProgress", false));
    EXPECT_EQ(ini.ReadString("New", "Key", ""), "two lines");

    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("; kept\r\n[Settings]\r\nDORServer=bingo.example\r\ndorport=589\r\n") ||
                bytes.startsWith("; kept\r\n[Settings]\r\nDORServer=bingo.example\r\nDORPort=589\r\n"))
        << bytes.constData();
    // The line that was not changed keeps its original single-byte encoding when the file is
    // rewritten.
    EXPECT_TRUE(bytes.contains("Name=Caf\xe9\r\n"));
    // The rewrite leaves no pair of bare line feeds, so no blank line is inserted by the value
    // that held a newline.
    EXPECT_FALSE(bytes.contains("\n\n"));

    // Erasing also matches the section name without regard to case.
    ASSERT_TRUE(ini.EraseSection("mainform"));
    EXPECT_FALSE(ini.SectionExists("MainForm"));
    ASSERT_TRUE(ini.DeleteKey("Settings", "NAME"));
    EXPECT_FALSE(ini.ValueExists("Settings", "Name"));
    EXPECT_TRUE(ini.ValueExists("Settings", "DORServer"));
}

TEST(AppUtilIniFile, MissingFileReadsEmptyAndUnwritableFails)
{
    QTemporaryDir dir;
    TIniFile missing(dir.path() + "/none.ini");
    EXPECT_EQ(missing.ReadString("A", "B", "c"), "c");
    EXPECT_TRUE(missing.ReadSections().isEmpty());
    // Writing creates a missing file when its folder exists, and the value can be read back at
    // once.
    EXPECT_TRUE(missing.WriteInteger("A", "B", 5));
    EXPECT_EQ(missing.ReadInteger("A", "B", 0), 5);

    TIniFile nowhere(dir.path() + "/no/such/folder/x.ini");
    // A folder that does not exist is not created; the write reports failure.
    EXPECT_FALSE(nowhere.WriteString("A", "B", "c"));
}

TEST(AppUtilIniFile, OnlyTheOwnerMayReadIt)
{
    // The settings hold the FTP password: a new file and a rewritten one
    // that others could read both end owner-only.
    QTemporaryDir dir;
    const QString path = dir.path() + "/Pellmark.ini";
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString("Configuration", "FtpPassword", "secret"));
    // The new file ends with no group or other bits at all.
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOwner);
    // Group and other read are granted by hand. The next write must take them away again while
    // keeping the stored password.
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(ini.WriteString("Configuration", "Port", "588"));
    EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions());
    EXPECT_EQ(ini.ReadString("Configuration", "FtpPassword", ""), "secret");
}

} // namespace
