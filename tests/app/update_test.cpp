// The update buttons of the preferences and the update window made by the
// shell, against python3's http.server on a loopback port.
#include "app/appinfo.h"
#include "base/inifile.h"
#include "apptest.h"
#include "update/signing.h"
#include "update/compform.h"
#include "update/updateform.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

namespace pm::test {
namespace {

// Serves a temporary site folder over HTTP with python3's http.server, so the update code fetches
// real files; base is the URL the tests type into the preferences, and each test puts its files
// into site with Put.
class AppUpdate : public AppFixture {
protected:
    QProcess server;
    QString site;
    QString base;

    void SetUp() override
    {
        AppFixture::SetUp();
        site = dir.filePath("site");
        QDir().mkpath(site);
        // Port 0 lets the system choose a free port; -u keeps the output unbuffered, so the
        // start-up banner naming the port reaches the pipe at once.
        server.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site});
        ASSERT_TRUE(server.waitForStarted(5000));
        QString banner;
        // Reads output until the first full line, which holds "port N"; without that line base
        // could not be built.
        ASSERT_TRUE(WaitFor([&] {
            banner += QString::fromLatin1(server.readAllStandardOutput());
            return banner.contains('\n');
        }, 15000));
        const auto m = QRegularExpression("port (\\d+)").match(banner);
        ASSERT_TRUE(m.hasMatch()) << banner.toStdString();
        // The trailing slash lets file names such as pellmark.upd follow directly.
        base = "http://127.0.0.1:" + m.captured(1) + "/";
    }
    void TearDown() override
    {
        // The server is stopped before the base fixture removes the temporary folder it serves.
        server.kill();
        server.waitForFinished(3000);
        AppFixture::TearDown();
    }
    void Put(const QString& name, const QByteArray& data)
    {
        // The file is closed when f leaves scope, before any request can read it.
        QFile f(site + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Blank lines are dropped, so contains() matches whole log lines.
    QStringList Log() const { return shell->UpdateForm->Memo->toPlainText().split('\n', Qt::SkipEmptyParts); }
};

TEST_F(AppUpdate, CheckNowAndReInstallFromTheWebSite)
{
    Start();
    TConfigurationForm& prefs = *shell->ConfigurationForm;
    prefs.UpdateURL->setText(base);
    const QString marker = dir.filePath("installed.txt");
    // The script writes to a .part file and renames it, so marker appears only once complete and
    // the wait below never sees half a file.
    const QByteArray setup = "#!/bin/sh\necho done > '" + marker.toUtf8() + ".part' && mv '" + marker.toUtf8() + ".part' '" +
                             marker.toUtf8() + "'\n";
    // The manifest names the running version, so Check Now finds nothing newer.
    Put("pellmark.upd",
        SignedManifest("[Update]\r\nVersion=" + FileVersionString().toLatin1() + "\r\nUpdateFile=setup.sh\r\n", setup));
    Put("setup.sh", setup);

    // The check at start-up went nowhere; the same version: nothing to fetch.
    ASSERT_TRUE(WaitFor([this] { return shell->UpdateForm->State() <= TUpdateCheck::usAborted; }));
    prefs.BitBtn9->click();
    ASSERT_TRUE(WaitFor([this] { return Log().contains("Update Done!"); }));
    // Same version: the installer is not fetched into the program folder.
    EXPECT_FALSE(QFile::exists(AppFile("setup.sh")));
    // Check Now always ends with a word.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The program is up to date: version " + FileVersionString() + " is the newest.");
    boxes.clear();

    // "Re-Install ": fetched, offered, started; the time recorded, the program closed.
    prefs.BitBtn3->click();
    // Download and install run asynchronously; on timeout the update log is printed.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(marker); }, 10000)) << Log().join("\n").toStdString();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Download has completed.  \r\nThe installation program \r\nwill now be started.");
    EXPECT_TRUE(QFile::exists(dir.filePath("Update/setup.sh")));
    const QString stamp = TIniFile(Ini()).ReadString("Configuration", "LastUpdate", "");
    // The stamp is two digits, slash, two digits, slash, four digits, then a time of hours and
    // minutes followed by a or p.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d[ap]$").match(stamp).hasMatch()) << stamp.toStdString();
    EXPECT_EQ(prefs.LastUpdate->text(), stamp);
    EXPECT_FALSE(Main().isVisible());
}

// The address is in the ini before Start, so the check runs by itself and ends idle after "Update
// Done!".
TEST_F(AppUpdate, StartUpCheckRunsWhenItsPreferenceIsOn)
{
    Put("pellmark.upd", SignedManifest("[Update]\r\nVersion=" + FileVersionString().toLatin1() + "\r\n"));
    TIniFile ini(Ini());
    ini.WriteString("Configuration", "UpdateURL", base);
    Start();
    ASSERT_TRUE(WaitFor([this] { return Log().contains("Update Done!"); }));
    EXPECT_EQ(shell->UpdateForm->State(), TUpdateCheck::usIdle);
}

TEST_F(AppUpdate, WithoutARealAddressNothingRunsAtStartAndCheckNowSaysWhy)
{
    // The shipped placeholder (and an empty address) is not looked for at start.
    for (const QString& address : {kDefaultUpdateURL, QString()}) {
        SCOPED_TRACE(address.toStdString());
        TIniFile(Ini()).WriteString("Configuration", "UpdateURL", address);
        boxes.clear();
        Start();
        EXPECT_EQ(shell->ConfigurationForm->UpdateURL->text(), address);
        // Lets any queued start-up work run, so an idle state here means no check began.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell->UpdateForm->State(), TUpdateCheck::usIdle);
        EXPECT_TRUE(Log().isEmpty()) << Log().join('|').toStdString();
        EXPECT_FALSE(shell->UpdateForm->isVisible());
        shell->ConfigurationForm->BitBtn9->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
        EXPECT_TRUE(boxes[0].text.startsWith("No update address is set")) << boxes[0].text.toStdString();
        EXPECT_TRUE(Log().isEmpty());
        shell.reset();
    }
}

TEST_F(AppUpdate, ASiteWithoutTheManifestIsToldAfterCheckNow)
{
    Start();
    TConfigurationForm& prefs = *shell->ConfigurationForm;
    // The site folder is empty, so the manifest request returns 404.
    prefs.UpdateURL->setText(base);   // nothing there: 404
    prefs.BitBtn9->click();
    ASSERT_TRUE(WaitFor([this] { return !boxes.empty(); }, 10000)) << Log().join('|').toStdString();
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_TRUE(boxes[0].text.startsWith("Could not check for updates: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("404")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith("Nothing was installed.")) << boxes[0].text.toStdString();
}

TEST_F(AppUpdate, PackagedBuildLeavesUpdatesToThePackageManager)
{
    Start(false);
    TConfigurationForm& prefs = *shell->ConfigurationForm;
    // Turning self-update off disables Check Now and Re-Install and shows the package label;
    // turning it back on reverses both.
    prefs.SetSelfUpdate(false);
    prefs.PageControl->setCurrentWidget(prefs.UpdateSheet);
    // The sheet is shown because isVisible() is false for any widget whose window is hidden.
    prefs.show();
    EXPECT_FALSE(prefs.BitBtn9->isEnabled());
    EXPECT_FALSE(prefs.BitBtn3->isEnabled());
    EXPECT_TRUE(prefs.BitBtn6->isEnabled());
    EXPECT_TRUE(prefs.PackageUpdateLabel->isVisible());
    SavePicture(&prefs, "preferences_update_packaged");
    prefs.SetSelfUpdate(true);
    EXPECT_FALSE(prefs.PackageUpdateLabel->isVisible());
    EXPECT_TRUE(prefs.BitBtn9->isEnabled());
    SavePicture(&prefs, "preferences_update");
    prefs.hide();
}

TEST_F(AppUpdate, BrowseForTheDatabaseRemembersTheFolder)
{
    Start(false);
    QDir().mkpath(dir.filePath("data"));
    QFile(dir.filePath("data/Other.db")).open(QIODevice::WriteOnly);
    QString started;
    dialogAnswers.push_back([&](QDialog& d) {
        // The cast is unchecked: the answer assumes the first dialog shown is the file dialog.
        auto& f = static_cast<QFileDialog&>(d);
        started = f.directory().absolutePath();
        f.selectFile(dir.filePath("data/Other.db"));
        return true;
    });
    shell->ConfigurationForm->AccessBrowseBtn->click();
    EXPECT_EQ(dialogsShown.back(), "Local Access File");
    // The dialog opens in the folder of the current database; after a file in data/ is chosen,
    // that folder is remembered.
    EXPECT_EQ(started, dir.path());
    EXPECT_EQ(shell->ConfigurationForm->AccessFilename->text(), dir.filePath("data/Other.db"));
    EXPECT_EQ(shell->CompForm->RememberedFolder(), dir.filePath("data"));
}

TEST_F(AppUpdate, HelpMenuRemoteSupportCancelledAndDisconnectedQuietly)
{
    Start();
    Main().ConnecttoQUARNSupport1->trigger();   // the test answers Cancel
    ASSERT_FALSE(dialogsShown.empty());
    EXPECT_EQ(dialogsShown.back(), "QUARN Technical Support");
    // Cancel writes no RemoteSupport.ini, and disconnecting afterwards shows no message.
    EXPECT_FALSE(QFile::exists(AppFile("RemoteSupport.ini")));
    Main().DisconnectRemoteSupport1->trigger();
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace pm::test
