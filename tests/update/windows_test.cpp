// The update, archive, download and file windows, end to end against a web
// site on a loopback port; the started installer is a harmless script.
#include "base/msgbox.h"
#include "base/utils.h"
#include "signing.h"
#include "testservers.h"
#include "update/compform.h"
#include "update/downloadform.h"
#include "update/modal.h"
#include "update/updatefile.h"
#include "update/updateform.h"
#include "update/zipform.h"

#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pm::test {
namespace {

// Grabs the widget as it is currently drawn into a PNG named after the picture, creating the
// folder first. The result of saving is not checked.
void SavePicture(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(PM_UPDATE_PICTURES);
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + name + ".png");
}

// Fixture that routes message boxes and modal dialogs to test hooks, and points the program's
// folder into a temporary directory.
class UpdateWindows : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TestHttpServer http;
    std::vector<TMessageBoxCall> boxes;
    // Each box is answered OK unless a test swaps in another answer, even in the middle of a test.
    std::function<int(const TMessageBoxCall&)> answer = [](const TMessageBoxCall&) { return int(mbOK); };
    std::vector<QString> dialogs;
    // By default every modal dialog is rejected; the password case relies on this.
    std::function<bool(QDialog&)> dialogAnswer = [](QDialog&) { return false; };
    std::unique_ptr<TUpdateForm> form;
    // These count calls to the form's two callbacks.
    int stamped = 0, closedMain = 0;

    void SetUp() override
    {
        // With the program's path inside dir, the Update folder of AppFile is dir/Update, the same
        // folder that Updated builds paths in.
        SetExePathForTesting(dir.filePath("Pellmark"));
        // Records each box first, then returns whatever the current answer gives.
        SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
            boxes.push_back(call);
            return answer(call);
        });
        // Shows the dialog so that its widgets are live while dialogAnswer inspects or fills it.
        // Hides it afterwards and reports acceptance as the boolean.
        SetUpdateModalRunner([this](QDialog& d) {
            dialogs.push_back(d.windowTitle());
            d.show();
            const bool ok = dialogAnswer(d);
            d.hide();
            return ok;
        });
        form = std::make_unique<TUpdateForm>();
        form->Check.RunningVersion = "1.0.0.1";
        form->Check.TimeoutMs = 3000;
        // Reads the server's base at each check, so the manifest and update file are looked up at
        // the site root.
        form->Check.Source = [this] {
            TUpdateSource s;
            s.updateUrl = http.Base();
            return s;
        };
        form->OnStampLastUpdate = [this] { ++stamped; };
        form->OnCloseMain = [this] { ++closedMain; };
    }
    // Destroys the form while the hooks still point at this fixture, then clears them so that no
    // later test sees this fixture's hooks.
    void TearDown() override
    {
        form.reset();
        SetMessageBoxAnswerer({});
        SetUpdateModalRunner({});
        SetExePathForTesting(QString());
    }
    QString Marker() const { return dir.filePath("installed.txt"); }
    QString Updated(const QString& name) const { return dir.filePath("Update/" + name); }
    // Writes its own path to a .part file and then renames it. The marker therefore appears only
    // with complete content, and waiting for it to exist is enough.
    QByteArray Script() const { return "#!/bin/sh\necho \"$0\" > '" + Marker().toUtf8() + ".part' && mv '" + Marker().toUtf8() + ".part' '" + Marker().toUtf8() + "'\n"; }
    void Offer(const QByteArray& updateFile, const QByteArray& body, const QByteArray& extra = QByteArray())
    {
        http.routes["/pellmark.upd"] = {SignedManifest("[Update]\nVersion=1.0.0.2\nUpdateFile=" + updateFile + "\n" + extra, body),
                                        TestHttpServer::Normal, {}};
        http.routes["/" + updateFile] = {body, TestHttpServer::Normal, {}};
    }
    // Every call writes to the same made.zip, so only the returned bytes stay valid.
    QByteArray ZipOf(const std::vector<ZipEntry>& entries, const QString& password = QString())
    {
        const QString path = dir.filePath("made.zip");
        EXPECT_TRUE(MakeZip(path, entries, password));
        return ReadAll(path);
    }
    // Waits up to eight seconds for a finished state and at least one message box, since every
    // check in these tests ends with a box.
    bool RunCheck(bool forced = false)
    {
        boxes.clear();
        form->CheckForUpdate(forced);
        return WaitFor([this] { return form->State() <= TUpdateCheck::usAborted && !boxes.empty(); }, 8000);
    }
    QStringList LogLines() const { return form->Memo->toPlainText().split('\n', Qt::SkipEmptyParts); }
};

const QString kCompleted = "Download has completed.  \r\nThe installation program \r\nwill now be started.";

// The archive holds an executable script and a file in a subfolder; Command names the entry to
// start after unpacking.
TEST_F(UpdateWindows, ZipIsUnpackedAndItsCommandStartedAfterOk)
{
    Offer("SETUP.ZIP", ZipOf({{"install.sh", Script(), S_IFREG | 0755}, {"data/readme.txt", "x"}}), "Command=install.sh\n");
    ASSERT_TRUE(RunCheck());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kCompleted);
    EXPECT_EQ(boxes[0].buttons, mbOKAbort);
    ASSERT_TRUE(WaitFor([this] { return QFile::exists(Marker()); }));
    // The script was started from the unpacked copy in Update, so its own path is written to the
    // marker.
    EXPECT_EQ(ReadAll(Marker()).trimmed(), Updated("install.sh").toUtf8());
    EXPECT_TRUE(QFile::exists(AppFile("Update") + "/data/readme.txt"));
    EXPECT_EQ(stamped, 1);
    EXPECT_EQ(closedMain, 1);
    EXPECT_EQ(LogLines(), QStringList({"Update Done!"}));
    // After starting the installer the form hides, and the main window is asked to close once.
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(form->ZipForm);
    EXPECT_EQ(form->ZipForm->ZipLabel->text(), "SETUP.ZIP");
    EXPECT_EQ(form->ZipForm->windowTitle(), "Unzipping");
}

TEST_F(UpdateWindows, DownloadedScriptIsStartedItself)
{
    // Not an archive, so the downloaded file is started directly.
    Offer("Setup.exe", Script());
    ASSERT_TRUE(RunCheck());
    ASSERT_TRUE(WaitFor([this] { return QFile::exists(Marker()); }));
    EXPECT_EQ(ReadAll(Marker()).trimmed(), Updated("Setup.exe").toUtf8());
    EXPECT_EQ(closedMain, 1);
}

TEST_F(UpdateWindows, OtherFilesGoToTheDesktopHandler)
{
    QStringList opened;
    // Files that are neither archives nor scripts go to the document opener, which is replaced
    // here and restored at the end.
    SetDocumentOpenerForTesting([&](const QString& f) { opened << f; });
    Offer("pellmark_1.0.0.2_amd64.deb", "!<arch>\n");
    ASSERT_TRUE(RunCheck());
    EXPECT_EQ(opened, QStringList({Updated("pellmark_1.0.0.2_amd64.deb")}));
    SetDocumentOpenerForTesting({});
}

TEST_F(UpdateWindows, AbortInTheCompletionMessageStartsNothing)
{
    // Abort in the completion box keeps the downloaded file but starts nothing.
    answer = [](const TMessageBoxCall&) { return int(mbAbort); };
    Offer("Setup.exe", Script());
    ASSERT_TRUE(RunCheck(true));
    // Allows 300 ms in which a started script would have written the marker.
    WaitFor([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(Marker()));
    EXPECT_TRUE(QFile::exists(Updated("Setup.exe")));
    EXPECT_EQ(stamped, 0);
    EXPECT_EQ(closedMain, 0);
}

TEST_F(UpdateWindows, UnsafeOrLockedArchivesAreNotInstalled)
{
    struct Case { const char* what; QByteArray zip; const char* message; bool asksPassword; };
    // An entry that climbs out of the folder, an entry with an absolute name, and an encrypted
    // archive. Each yields exactly one error box with the exact text shown.
    const std::vector<Case> cases = {
        {"escape", ZipOf({{"Setup.exe", Script()}, {"../evil", "x"}}),
         "SETUP.ZIP was not unpacked: its entry \"../evil\" leads out of the folder.", false},
        {"absolute", ZipOf({{"/tmp/evil", "x"}}), "SETUP.ZIP was not unpacked: its entry \"/tmp/evil\" has an absolute name.", false},
        {"password", ZipOf({{"Setup.exe", Script(), S_IFREG | 0755}}, "pw"), "Invalid password for SETUP.ZIP.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        Offer("SETUP.ZIP", c.zip);
        ASSERT_TRUE(RunCheck());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
        EXPECT_EQ(boxes[0].text, c.message);
        // Only the encrypted archive asks for a password. The default dialogAnswer rejects it,
        // which leads to the invalid-password error.
        EXPECT_EQ(dialogs.size(), c.asksPassword ? 1u : 0u);
        if (c.asksPassword) {
            EXPECT_EQ(dialogs[0], "Enter Password");
        }
        // dir is the parent of Update, where "../evil" would land if it were unpacked.
        EXPECT_FALSE(QFile::exists(dir.filePath("evil")));
        EXPECT_FALSE(QFile::exists(Marker()));
        EXPECT_EQ(closedMain, 0);
    }
}

TEST_F(UpdateWindows, ClosingWhileDownloadingAsksFirst)
{
    // The Stall route sends ten of the 100000 bytes and keeps the connection open, so the download
    // stays in progress.
    Offer("Setup.exe", QByteArray(100000, 'x'));
    http.routes["/Setup.exe"].mode = TestHttpServer::Stall;
    form->Check.TimeoutMs = 60000;
    form->CheckForUpdate(false);
    ASSERT_TRUE(WaitFor([this] { return form->State() == TUpdateCheck::usDownloading && form->isVisible(); }));
    EXPECT_EQ(form->StatusLabel->text(), "Downloading Version 1.0.0.2...");
    SavePicture(form.get(), "update_downloading");

    // Cancel in the confirmation box keeps the window and the download going.
    answer = [](const TMessageBoxCall&) { return int(mbCancel); };
    EXPECT_FALSE(form->close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Closing this window will abort update.  Close?");
    EXPECT_EQ(form->State(), TUpdateCheck::usDownloading);
    EXPECT_TRUE(form->isVisible());

    // OK closes the window, aborts the download and removes the partial file.
    answer = [](const TMessageBoxCall&) { return int(mbOK); };
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->State(), TUpdateCheck::usAborted);
    EXPECT_EQ(LogLines(), QStringList({"Update Aborted!"}));
    EXPECT_FALSE(QFile::exists(Updated("Setup.exe")));
}

TEST_F(UpdateWindows, DoubleClickShowsTheLogAndKeepsTheWindowOpen)
{
    // The window starts collapsed at width 274, and each double click toggles the log's height.
    EXPECT_EQ(form->WindowHeight(), TUpdateForm::kCollapsedHeight);
    EXPECT_EQ(form->width(), 274);
    EXPECT_EQ(form->windowTitle(), "KORVBingo Update");
    EXPECT_EQ(form->StatusLabel->text(), "Downloading...");
    form->FormDblClick();
    EXPECT_EQ(form->WindowHeight(), TUpdateForm::kExpandedHeight);
    EXPECT_TRUE(form->Expanded());
    // Same version as RunningVersion and no UpdateFile, so the check ends with "Update Done!" and
    // downloads nothing.
    http.routes["/pellmark.upd"] = {SignedManifest("[Update]\nVersion=1.0.0.1\n"), TestHttpServer::Normal, {}};
    form->CheckForUpdate(false);
    ASSERT_TRUE(WaitFor([this] { return LogLines().contains("Update Done!"); }));
    // With the log expanded, the window stays visible after the check ends.
    EXPECT_TRUE(form->isVisible());
    SavePicture(form.get(), "update_expanded");
    form->FormDblClick();
    EXPECT_EQ(form->WindowHeight(), TUpdateForm::kCollapsedHeight);
    EXPECT_FALSE(form->Expanded());
}

TEST_F(UpdateWindows, ZipFormShowsTheArchive)
{
    TZipForm zip;
    const QString archive = dir.filePath("rs.zip");
    ASSERT_TRUE(MakeZip(archive, {{"x11vnc", "#!/bin/sh\n", S_IFREG | 0755}, {"ReadMe.txt", QByteArray(200000, 'r')}}));
    QString error;
    // Keeps the form's own OnItem and calls it first so that the labels and meter still update.
    // The picture is taken at item index 1.
    zip.Zip.OnItem = [&, previous = zip.Zip.OnItem](const QString& name, int i, int n) {
        previous(name, i, n);
        if (i == 1)
            SavePicture(&zip, "zip_form");
    };
    ASSERT_TRUE(zip.Extract(archive, dir.filePath("out"), error)) << error.toStdString();
    // After extraction the label shows the last entry, the meter is full, and the form is hidden.
    EXPECT_EQ(zip.FileLabel->text(), "ReadMe.txt");
    EXPECT_EQ(zip.ZipMeter->value(), 100);
    EXPECT_FALSE(zip.isVisible());
}

TEST_F(UpdateWindows, DownloadFileUnpacksArchivesAndKeepsNothingOfAFailure)
{
    const QByteArray zip = ZipOf({{"x11vnc", "#!/bin/sh\n", S_IFREG | 0755}});
    http.routes["/remotesupport.zip"] = {zip, TestHttpServer::Normal, {}};
    const QString local = dir.filePath("rs.zip");
    QString error;
    // DownloadFile unpacks a zip next to the local path and deletes the archive, keeping the
    // executable mode of the entry.
    ASSERT_TRUE(DownloadFile(http.Base() + "/remotesupport.zip", local, "Downloading Remote Support Software...", &error))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_TRUE(QFileInfo(dir.filePath("x11vnc")).isExecutable());
    // These header values differ from the update check's.
    const QByteArray head = http.requests.back();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; QUARN)\r\n"));
    EXPECT_TRUE(head.contains("\r\nAccept: text/html, */*\r\n"));

    http.routes["/remotesupport.zip"].mode = TestHttpServer::Broken;
    // On a broken transfer the error carries the transfer's message and no local file is kept.
    EXPECT_FALSE(DownloadFile(http.Base() + "/remotesupport.zip", local, QString(), &error));
    EXPECT_TRUE(error.startsWith("transfer closed with")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(local));

    // Abort from the window.
    http.routes["/remotesupport.zip"].mode = TestHttpServer::Stall;
    TDownloadForm download;
    // A zero-delay timer runs inside Execute's event loop. It waits for the window to appear,
    // checks it, and then presses Abort.
    QTimer::singleShot(0, &download, [&] {
        WaitFor([&] { return download.isVisible(); }, 3000);
        EXPECT_EQ(download.StatusLabel->text(), "Downloading " + http.Base() + "/remotesupport.zip...");
        EXPECT_EQ(download.windowTitle(), "File Download");
        SavePicture(&download, "download_form");
        download.AbortBtn->click();
    });
    // Execute returns false, Error() reports "Aborted", and the partial file is removed.
    EXPECT_FALSE(download.Execute(http.Base() + "/remotesupport.zip", local, QString()));
    EXPECT_EQ(download.Error(), "Aborted");
    EXPECT_FALSE(QFile::exists(local));
}

TEST_F(UpdateWindows, OpenRoutineRemembersTheFolder)
{
    TCompForm comp;
    EXPECT_EQ(TCompForm::Instance(), &comp);
    QDir().mkpath(dir.filePath("db"));
    ASSERT_TRUE(WriteAll(dir.filePath("db/Other.db"), "x"));
    QString folderShown;
    // The only dialog shown here is the file dialog, so the cast holds. Selecting a file and
    // returning true accepts it.
    dialogAnswer = [&](QDialog& d) {
        auto& f = static_cast<QFileDialog&>(d);
        folderShown = f.directory().absolutePath();
        EXPECT_EQ(f.windowTitle(), "Local Access File");
        EXPECT_EQ(f.nameFilters(), QStringList({"Database Files (*.db)"}));
        f.selectFile(dir.filePath("db/Other.db"));
        return true;
    };
    QString name = "Pellmark.db";
    // The filter text "Description|pattern" becomes the dialog's name filter, and the given folder
    // is where the dialog opens.
    ASSERT_TRUE(comp.OpenFile("Local Access File", "db", name, "Database Files (*.db)|*.db", dir.path()));
    EXPECT_EQ(folderShown, dir.path());
    EXPECT_EQ(name, dir.filePath("db/Other.db"));
    // The remembered folder is the folder of the chosen file, not the folder that was passed in.
    EXPECT_EQ(comp.RememberedFolder(), dir.filePath("db"));

    // No folder given: the remembered one; Cancel changes nothing.
    dialogAnswer = [&](QDialog& d) {
        folderShown = static_cast<QFileDialog&>(d).directory().absolutePath();
        return false;
    };
    QString kept = "kept";
    // With no folder given, the remembered one is shown. Cancel returns false and leaves the name
    // as it was.
    EXPECT_FALSE(comp.OpenFile("Open", "db", kept, "Database Files (*.db)|*.db", QString()));
    EXPECT_EQ(folderShown, dir.filePath("db"));
    EXPECT_EQ(kept, "kept");
}

} // namespace
} // namespace pm::test
