// Start-up on a database that cannot be opened: the user may choose another
// file, which the preferences keep, or end the program.
#include "apptest.h"

#include "base/inifile.h"
#include "data/sharedfile.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>

#include "update/compform.h"

namespace pm::test {
namespace {

using AppStartup = AppFixture;

TEST_F(AppStartup, AMistypedDatabaseCanBeReplacedByAChosenFile)
{
    const QString good = dir.filePath("Pellmark.db");
    const QString typo = dir.filePath("Pelmark.db");
    TIniFile(Ini()).WriteString("Configuration", "AccessFilename", typo);
    AddOrganization("1001", "Alpha Bingo Club");
    QString picked;
    dialogAnswers.push_back([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(files, nullptr);
        if (!files)
            return false;
        EXPECT_EQ(files->windowTitle(), "Local Access File");
        files->selectFile(good);
        picked = good;
        return true;
    });
    Start();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].buttons, mbYesNo);
    // The database's own message stays, with the file and where it is named.
    EXPECT_TRUE(boxes[0].text.startsWith(QString("The database file \"%1\" does not exist.").arg(typo)))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("\"AccessFilename\"")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(Ini())) << boxes[0].text.toStdString();
    EXPECT_EQ(picked, good);
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
    // Remembered: the next start opens it without a question.
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "AccessFilename", ""), good);
    shell.reset();
    boxes.clear();
    Start();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AppStartup, ASharedDatabaseThatCannotBeReachedIsTriedAgainOrReplaced)
{
    // Nothing listens on port 1 of this computer.
    const QString down = "postgresql://127.0.0.1:1/pellmark?user=pat&connect_timeout=2";
    const QString good = dir.filePath("Pellmark.db");
    TIniFile(Ini()).WriteString("Configuration", "AccessFilename", down);
    AddOrganization("1001", "Alpha Bingo Club");
    std::vector<int> answers{int(mbYes), int(mbNo)};   // Try Again, then Other Database...
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        boxes.push_back(call);
        const int answer = answers.empty() ? int(mbCancel) : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    });
    dialogAnswers.push_back([&](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>();
        EXPECT_NE(edit, nullptr);
        if (!edit)
            return false;
        EXPECT_EQ(edit->text(), down);   // the address set, to correct
        edit->setText(good);
        return true;
    });
    Start();
    ASSERT_EQ(boxes.size(), 2u);
    for (const TMessageBoxCall& box : boxes) {
        EXPECT_EQ(box.kind, TMsgKind::Error);
        EXPECT_EQ(box.buttonCaptions, (QStringList{"Try Again", "Other Database...", "Quit"}));
        EXPECT_TRUE(box.text.startsWith("The database at \"postgresql://127.0.0.1:1/pellmark")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("\"AccessFilename\"")) << box.text.toStdString();
    }
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "AccessFilename", ""), good);
    shell.reset();
    // Quit ends the program and keeps the address.
    TIniFile(Ini()).WriteString("Configuration", "AccessFilename", down);
    boxes.clear();
    EXPECT_THROW(Start(), std::runtime_error);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "AccessFilename", ""), down);
}

TEST_F(AppStartup, DecliningOrCancellingEndsWithoutTouchingTheSetting)
{
    const QString typo = dir.filePath("Pelmark.db");
    TIniFile(Ini()).WriteString("Configuration", "AccessFilename", typo);
    // "No": the program ends.
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
        boxes.push_back(call);
        return int(mbNo);
    });
    EXPECT_THROW(Start(), std::runtime_error);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(dialogsShown.empty());
    shell.reset();
    // "Yes" and then no file chosen: it ends too.
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
        boxes.push_back(call);
        return int(mbYes);
    });
    EXPECT_THROW(Start(), std::runtime_error);
    EXPECT_EQ(dialogsShown.size(), 1u);
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "AccessFilename", ""), typo);
}

TEST_F(AppStartup, ADatabaseOnANetworkDriveIsWarnedOfAtStartAndThenOpens)
{
    AddOrganization("1001", "Alpha Bingo Club");
    SetFileSystemProbe([](const QString&) { return std::optional<unsigned long>(0x6969); });   // NFS
    Start();
    SetFileSystemProbe({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_TRUE(boxes[0].text.contains("is on a network drive (NFS)")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("shared database")) << boxes[0].text.toStdString();
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
    // A local disk: no word.
    shell.reset();
    boxes.clear();
    Start();
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace pm::test

namespace pm::test {

// Start-up makes no dialog it does not show: a file, font or colour dialog
// reads the file system, the fonts or its pictures as it is made.
TEST_F(AppStartup, NoFileFontOrColourDialogIsMadeBeforeItIsNeeded)
{
    Start();
    int made = 0;
    for (QWidget* top : QApplication::allWidgets())
        if (qobject_cast<QFileDialog*>(top) || qobject_cast<QFontDialog*>(top) || qobject_cast<QColorDialog*>(top))
            ++made;
    EXPECT_EQ(made, 0);
    // Asked for, the program's file dialog is there.
    ASSERT_NE(shell->CompForm, nullptr);
    EXPECT_NE(shell->CompForm->OpenDialog1(), nullptr);
    EXPECT_EQ(shell->CompForm->OpenDialog1(), shell->CompForm->OpenDialog1());
}

} // namespace pm::test
