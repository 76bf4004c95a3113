// Paths, programs, busy cursor, colours, message boxes.
#include "base/msgbox.h"
#include "base/utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pm;

namespace {

// Records every message box and answers with a fixed button.
struct BoxRecorder {
    QList<TMessageBoxCall> calls;
    // Every message box goes to the lambda instead of the screen. The lambda records the call in
    // order and returns the fixed answer.
    explicit BoxRecorder(int answer)
    {
        SetMessageBoxAnswerer([this, answer](const TMessageBoxCall& c) { calls << c; return answer; });
    }
    // Removing the answerer on destruction lets the next recorder or test install its own.
    ~BoxRecorder() { SetMessageBoxAnswerer({}); }
};

void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(AppUtilPaths, DerivedFromTheExecutable)
{
    SetExePathForTesting("/opt/pellmark/Pellmark");
    EXPECT_EQ(ExeFolder(), "/opt/pellmark/");
    EXPECT_EQ(AppFile("Pellmark.db"), "/opt/pellmark/Pellmark.db");
    // A path from anywhere else is moved next to the executable.
    EXPECT_EQ(AppFile("/home/user/other/QR.dfb"), "/opt/pellmark/QR.dfb");
    EXPECT_EQ(AppFile("C:\\Program Files\\Old\\RunOnce.ini"), "/opt/pellmark/RunOnce.ini");
    EXPECT_EQ(IniFileName(), "/opt/pellmark/Pellmark.ini");
    // UpdateFileName is a bare name, not joined to the program folder.
    EXPECT_EQ(UpdateFileName(), "pellmark.upd");
    // A .exe suffix on the program is dropped when the settings name is derived.
    SetExePathForTesting("/opt/pellmark/Pellmark.exe");
    EXPECT_EQ(IniFileName(), "/opt/pellmark/Pellmark.ini");
    // An empty override restores the real executable, which is this test binary.
    SetExePathForTesting(QString());
    EXPECT_TRUE(ExePath().endsWith("base_tests"));
    EXPECT_FALSE(WindowsUserName().isEmpty());
    EXPECT_LE(WindowsUserName().size(), 50);
}

TEST(AppUtilFiles, ListAndDeleteByMask)
{
    QTemporaryDir dir;
    const QString p = dir.path();
    Touch(p + "/TEMP1.ADT");
    Touch(p + "/TEMP2.ADT");
    Touch(p + "/Orginfo.ADT");
    Touch(p + "/notes.txt");
    QDir(p).mkdir("Update");

    // The list starts with a stale entry, which ListFiles discards before filling it.
    QStringList list{"stale"};
    ListFiles(p + "/*.ADT", faArchive, list);
    EXPECT_EQ(list, QStringList({p + "/Orginfo.ADT", p + "/TEMP1.ADT", p + "/TEMP2.ADT"}));
    // With faDirectory and a bare folder path, only subfolders are listed, so the four files are
    // left out.
    ListFiles(p, faDirectory, list);
    EXPECT_EQ(list, QStringList({p + "/Update"}));
    ListFiles(p + "/missing/*.*", faAnyFile, list);
    EXPECT_TRUE(list.isEmpty());

    // DeleteFiles returns the number removed and spares the file named as the exception. Of the
    // three .ADT files, two go.
    EXPECT_EQ(DeleteFiles(p + "/*.ADT", "Orginfo.ADT"), 2);
    ListFiles(p + "/*.*", faArchive, list);
    // notes.txt before Orginfo.ADT shows that names are ordered without regard to case; a byte
    // order would put the capital O first.
    EXPECT_EQ(list, QStringList({p + "/notes.txt", p + "/Orginfo.ADT"}));
    EXPECT_TRUE(QDir(p + "/Update").exists());
}

TEST(AppUtilPrograms, RunWaitsForTheExitCodeOrSaysItCannot)
{
    BoxRecorder boxes(mbOK);
    // With waiting on, the program's exit code comes back (3 from the shell). Without waiting the
    // result is 0.
    EXPECT_EQ(RunProgram("sh -c \"exit 3\"", true), 3);
    EXPECT_EQ(RunProgram("true", false), 0);
    EXPECT_TRUE(boxes.calls.isEmpty());
    // A program that cannot start gives 0 and shows one box, whether or not the caller waits. The
    // box text quotes the whole command line.
    EXPECT_EQ(RunProgram("/nonexistent/program --flag", true), 0);
    EXPECT_EQ(RunProgram("/nonexistent/program", false), 0);
    ASSERT_EQ(boxes.calls.size(), 2);
    EXPECT_EQ(boxes.calls[0].text, "Unable to run /nonexistent/program --flag");
    ShellOpen(QString());   // nothing to open, nothing happens
}

TEST(AppUtilBusy, CountsAndImmediateRestore)
{
    // Extra ends are clamped, so the count never drops below zero.
    EndBusy();   // more ends than begins stay at 0
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_FALSE(BusyCursorShown());
    BeginBusy();
    BeginDbBusy();
    EXPECT_EQ(BusyCount(), 2);
    // The database busy level adds to the same count as the plain one. The cursor stays until the
    // last end.
    EXPECT_TRUE(BusyCursorShown());
    EndBusy();
    EXPECT_TRUE(BusyCursorShown());
    EndBusy();
    EXPECT_FALSE(BusyCursorShown());
    EndBusy();
    EXPECT_EQ(BusyCount(), 0);

    // With immediate restore, each EndBusy puts the cursor back at once, while the count still
    // tracks open levels.
    SetImmediateRestore(true);
    BeginBusy();
    BeginBusy();
    EndBusy();
    EXPECT_FALSE(BusyCursorShown());   // restored although one level is still open
    EXPECT_EQ(BusyCount(), 1);
    // Brings the count back to 0 and turns the mode off; busy state is process-wide and would leak
    // into later tests.
    EndBusy();
    SetImmediateRestore(false);
}

TEST(AppUtilBusy, ScreenLockFreezesOnceAndReleasesAtZero)
{
    QWidget window;
    SetScreenLockWindow(&window);
    BeginScreenLock();
    BeginScreenLock();
    // Nested locks disable updates once. Only the end that brings the count back to zero enables
    // them again; the extra third end leaves the count at 0.
    EXPECT_FALSE(window.updatesEnabled());
    EndScreenLock();
    EXPECT_FALSE(window.updatesEnabled());
    EndScreenLock();
    EXPECT_TRUE(window.updatesEnabled());
    EndScreenLock();
    EXPECT_EQ(ScreenLockCount(), 0);
    SetScreenLockWindow(nullptr);
}

TEST(AppUtilColours, ShadingAndGradient)
{
    EXPECT_EQ(LightenColor(Qt::white), QColor(Qt::white));
    // Lightening adds 16 to each channel, capped at 255: 238, 239, 0 become 254, 255, 16. White
    // stays white.
    EXPECT_EQ(LightenColor(QColor(238, 239, 0)), QColor(254, 255, 16));
    // Darkening subtracts 16, floored at 0: 10, 16, 17 become 0, 0, 1, and 200, 100, 50 become
    // 184, 84, 34.
    EXPECT_EQ(DarkenColor(QColor(10, 16, 17)), QColor(0, 0, 1));
    EXPECT_EQ(DarkenColor(QColor(200, 100, 50)), QColor(184, 84, 34));

    QImage image(100, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // The last argument picks a horizontal gradient: white at the left edge, blue at the
        // right.
        GradientFillRect(painter, QRect(0, 0, 100, 10), Qt::white, Qt::blue, true);
    }
    // The left column is nearly white (red above 240) and the right column nearly blue (red below
    // 15).
    EXPECT_GT(QColor(image.pixel(0, 5)).red(), 240);
    EXPECT_LT(QColor(image.pixel(99, 5)).red(), 15);
    EXPECT_EQ(image.pixel(50, 0), image.pixel(50, 9));   // horizontal: constant down a column
}

TEST(AppUtilMessageBoxes, TextsButtonsAndResults)
{
    BoxRecorder yes(mbYes);
    EXPECT_TRUE(ConfirmYesNo("Proceed?"));
    EXPECT_EQ(AskSaveChanges("Report"), mbYes);
    // ConfirmOkCancel is true only for an OK answer, so the recorder's Yes counts as cancel.
    EXPECT_FALSE(ConfirmOkCancel("x"));   // Yes is not OK
    ShowWarning("careful");
    ShowError("broken");
    ASSERT_EQ(yes.calls.size(), 5);
    // The save question ends with a space after the question mark, and it offers Yes, No and
    // Cancel.
    EXPECT_EQ(yes.calls[1].text, "Save changes to Report? ");
    EXPECT_EQ(yes.calls[1].buttons, mbYesNoCancel);
    EXPECT_EQ(yes.calls[3].kind, TMsgKind::Warning);
    EXPECT_EQ(yes.calls[4].kind, TMsgKind::Error);
    EXPECT_EQ(yes.calls[4].buttons, mbOKOnly);

    // The second recorder replaces the first one's answerer, so its calls start again at index 0.
    BoxRecorder ok(mbOK);
    EXPECT_TRUE(ConfirmDelete());
    EXPECT_EQ(ok.calls[0].text, "OK to delete?");
    EXPECT_EQ(ok.calls[0].buttons, mbOKCancel);
}

} // namespace
