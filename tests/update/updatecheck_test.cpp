// The update check against real servers on loopback ports: a web site (with
// redirections, broken and stalled answers) and an FTP site with a log-in.
#include "signing.h"
#include "testservers.h"
#include "update/updatecheck.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pm::test {
namespace {

// Fixture that records every signal of one TUpdateCheck, so each test can compare the whole
// sequence of logs, statuses, states, progress and failures after a run. Each test gets a fresh
// temporary folder and a fresh HTTP server.
class UpdateCheckTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TestHttpServer http;
    TUpdateSource source;
    TUpdateCheck check;
    // Run never clears these lists. A test that runs more than once clears the ones it compares,
    // or expects the entries of every run.
    QStringList log, statuses;
    std::vector<int> states, progress;
    QStringList failures;
    bool done = false, aborted = false;
    QString doneFile;

    void SetUp() override
    {
        // The trailing slash, together with the server collapsing "//" into "/", lets joined
        // addresses match the routes whichever way the slash falls.
        source.updateUrl = http.Base() + "/pellmark/";
        // The lambda returns a copy of source at each check. A change to source between runs, as
        // in the server-failure test, therefore takes effect at the next Run.
        check.Source = [this] { return source; };
        check.RunningVersion = "1.0.0.1";
        // Downloads land in Update under the temporary folder, and UpdateFile builds paths there.
        check.UpdateFolder = dir.filePath("Update");
        check.ManifestName = "pellmark.upd";
        // The failure test lowers this timeout so the stalled answer times out quickly. The abort
        // test raises it so that no timeout races Abort.
        check.TimeoutMs = 3000;
        QObject::connect(&check, &TUpdateCheck::Logged, [this](const QString& l) { log << l; });
        QObject::connect(&check, &TUpdateCheck::StatusChanged, [this](const QString& s) { statuses << s; });
        QObject::connect(&check, &TUpdateCheck::StateChanged, [this](int s) { states.push_back(s); });
        QObject::connect(&check, &TUpdateCheck::ProgressChanged, [this](int p) { progress.push_back(p); });
        QObject::connect(&check, &TUpdateCheck::Failed, [this](const QString& m) { failures << m; });
        // doneFile keeps the argument of the last Done until the next one, because Run resets only
        // the two flags.
        QObject::connect(&check, &TUpdateCheck::Done, [this](const QString& f) { done = true; doneFile = f; });
        QObject::connect(&check, &TUpdateCheck::AbortedCheck, [this] { aborted = true; });
    }

    // Replaces any earlier route for the same path, so a test can switch a route's body or mode
    // between runs.
    void Serve(const QByteArray& path, const QByteArray& body, TestHttpServer::Mode mode = TestHttpServer::Normal)
    {
        http.routes[path] = {body, mode, {}};
    }
    // Resets both flags and requires CheckForUpdate to report that a check started. It then spins
    // the event loop until Done or AbortedCheck arrives; it returns false only when WaitFor gives
    // up.
    bool Run(bool forced = false)
    {
        done = aborted = false;
        EXPECT_TRUE(check.CheckForUpdate(forced));
        return WaitFor([this] { return done || aborted; });
    }
    QString UpdateFile(const QString& name) const { return dir.filePath("Update/" + name); }
};

// 70000 bytes. The Broken route sends the first 35000 and hangs up, which is where the expected
// "35000 bytes remaining" comes from.
const QByteArray kSetup(70000, 'S');

TEST_F(UpdateCheckTest, OlderVersionStillDownloadsOverHttpWithItsHeaders)
{
    // The manifest has CRLF line endings and names an UpdateFile in a subfolder. Its Version is
    // older than RunningVersion, yet the file is still fetched and saved under its bare name in
    // Update.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\r\nVersion=1.0.0.0\r\nUpdateFile=builds/Setup.exe\r\n", kSetup));
    Serve("/pellmark/builds/Setup.exe", kSetup);
    // What the last check left is gone at the next one.
    ASSERT_TRUE(WriteAll(UpdateFile("old.txt"), "old"));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(done);
    EXPECT_EQ(doneFile, UpdateFile("Setup.exe"));
    EXPECT_EQ(ReadAll(doneFile), kSetup);
    EXPECT_FALSE(QFile::exists(UpdateFile("old.txt")));
    EXPECT_EQ(statuses, QStringList({"Checking for Updates...", "Downloading Version 1.0.0.0..."}));
    EXPECT_EQ(states, (std::vector<int>{3, 4, 0}));
    EXPECT_EQ(log, QStringList({"Update Done!"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The update file is requested after the manifest and relative to the manifest's folder.
    EXPECT_EQ(http.Paths(), QStringList({"/pellmark/pellmark.upd", "/pellmark/builds/Setup.exe"}));
    const QByteArray head = http.requests.front();
    // The head is everything before the blank line. A request with no header lines would therefore
    // end with the protocol version itself.
    EXPECT_TRUE(head.endsWith("HTTP/1.0") || head.contains(" HTTP/1.0\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Mozilla/3.0 (compatible)\r\n"));
    EXPECT_TRUE(head.contains("\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
}

TEST_F(UpdateCheckTest, EqualVersionFetchesOnlyTheManifestUnlessReinstalling)
{
    // Same version as RunningVersion. The checksum covers the three bytes "zip", which is exactly
    // what the route serves.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=1.0.0.1\nUpdateFile=SETUP.ZIP\n", "zip"));
    Serve("/pellmark/SETUP.ZIP", "zip");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(doneFile.isEmpty());
    EXPECT_EQ(http.Paths(), QStringList({"/pellmark/pellmark.upd"}));

    // A forced check fetches the file despite the equal version, and Forced() reports it.
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(doneFile, UpdateFile("SETUP.ZIP"));
    EXPECT_TRUE(check.Forced());
    // Requests are kept across runs: one manifest from the first run, plus the manifest and
    // SETUP.ZIP from the forced run.
    EXPECT_EQ(http.Paths().size(), 3);
}

TEST_F(UpdateCheckTest, RedirectionsAreFollowedUpToFive)
{
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\n", kSetup));
    // Routes r1 to r6 each redirect to the next number; only r7 serves the file.
    for (int i = 1; i <= 6; ++i)
        http.routes["/r" + QByteArray::number(i)] = {{}, TestHttpServer::Redirect, "/r" + QByteArray::number(i + 1)};
    Serve("/r7", kSetup);
    // An absolute Location back to this server starts the chain at r3.
    http.routes["/pellmark/Setup.exe"] = {{}, TestHttpServer::Redirect, http.Base().toLatin1() + "/r3"};
    ASSERT_TRUE(Run());   // Setup.exe, r3 ... r7: five redirections
    EXPECT_EQ(ReadAll(doneFile), kSetup);

    // Starting at r1 makes the chain longer than five redirections, so the check aborts and no
    // file is left behind.
    http.routes["/pellmark/Setup.exe"].location = "/r1";   // six
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(QFile::exists(UpdateFile("Setup.exe")));
}

TEST_F(UpdateCheckTest, ServerFailuresAbortAndLeaveNoPartialFile)
{
    // Each case serves Setup.exe in one failing mode and names the text that the first log line
    // must contain.
    struct Case { const char* what; TestHttpServer::Mode mode; const char* logged; };
    const Case cases[] = {
        {"missing", TestHttpServer::Missing, "The requested URL returned error: 404"},
        {"broken", TestHttpServer::Broken, "transfer closed with 35000 bytes remaining to read"},
        {"stalled", TestHttpServer::Stall, "Timed out"},
    };
    // The stalled case sends ten bytes and then nothing, so a short timeout ends it in under a
    // second.
    check.TimeoutMs = 400;
    // The manifest is the same for every case; only the Setup.exe route changes.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\n", kSetup));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, because exactly two lines are expected: the cause, then "Update
        // Aborted!".
        log.clear();
        Serve("/pellmark/Setup.exe", kSetup, c.mode);
        ASSERT_TRUE(Run());
        EXPECT_TRUE(aborted);
        EXPECT_EQ(check.State(), TUpdateCheck::usAborted);
        ASSERT_EQ(log.size(), 2);
        EXPECT_TRUE(log[0].contains(c.logged)) << log[0].toStdString();
        EXPECT_EQ(log[1], "Update Aborted!");
        EXPECT_FALSE(QFile::exists(UpdateFile("Setup.exe")));
    }
    // With the server gone altogether.
    source.updateUrl = "http://127.0.0.1:1/";
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
}

TEST_F(UpdateCheckTest, WrongChecksumRemovesTheFile)
{
    // The checksum goes into the body by hand. SignedManifest is given no update file, so it adds
    // no second SHA256 line.
    const QByteArray sum = QCryptographicHash::hash(kSetup, QCryptographicHash::Sha256).toHex();
    Serve("/pellmark/Setup.exe", kSetup);
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\nSHA256=" + sum + "\n"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(doneFile, UpdateFile("Setup.exe"));

    // A well-formed 64-digit hex value that differs from the digest of kSetup.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\nSHA256=" + QByteArray(64, 'a') + "\n"));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(done);
    // failures is not cleared before this run. It holds a single entry only because the first run
    // succeeded.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("SHA-256")) << failures[0].toStdString();
    EXPECT_FALSE(QFile::exists(UpdateFile("Setup.exe")));
    EXPECT_EQ(log.back(), "Update Aborted!");
}

TEST_F(UpdateCheckTest, OnlyWhatTheReleaseKeySignedIsFetchedAndThenNoMoreThanItsMaxSize)
{
    Serve("/pellmark/Setup.exe", kSetup);
    const QByteArray sum = QCryptographicHash::hash(kSetup, QCryptographicHash::Sha256).toHex();
    const QByteArray body = "[Update]\nVersion=2\nUpdateFile=Setup.exe\nSHA256=" + sum + "\n";
    const QByteArray good = SignedManifest(body);
    QByteArray tampered = good;
    // The old Signature now covers different bytes than the ones served.
    tampered.replace("Version=2", "Version=3");
    struct Case {
        const char* what;
        QByteArray manifest;
        const char* says;
    };
    // The 'k' signature is 64 bytes, the size of SignatureLine's buffer, but was made by no key.
    // "signed twice" appends a second Signature line after the valid one. The last case is validly
    // signed but has no SHA256.
    const Case cases[] = {
        {"unsigned", body, "not signed"},
        {"changed after signing", tampered, "not signed by the program's maker"},
        {"another key", body + "Signature=" + QByteArray(64, 'k').toBase64() + "\n", "not signed by the program's maker"},
        {"signed twice", good + SignatureLine(body), "no valid signature"},
        {"no checksum", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\n"), "no SHA-256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        // Cleared so that Paths shows only this case's requests.
        http.requests.clear();
        Serve("/pellmark/pellmark.upd", c.manifest);
        ASSERT_TRUE(Run());
        EXPECT_TRUE(aborted);
        EXPECT_FALSE(done);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].startsWith("The update was refused and nothing was installed: ")) << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains(c.says)) << failures[0].toStdString();
        // Refused before anything else was fetched; nothing of it is kept.
        EXPECT_EQ(http.Paths(), QStringList({"/pellmark/pellmark.upd"}));
        // A missing folder and an empty folder both give an empty list here.
        EXPECT_TRUE(QDir(dir.filePath("Update")).entryList(QDir::Files).isEmpty());
    }

    // A signed manifest: fetched, checked against the signed checksum.
    Serve("/pellmark/pellmark.upd", good);
    // After the refusals, the same body properly signed passes and the file is checked against its
    // signed checksum.
    ASSERT_TRUE(Run());
    EXPECT_EQ(ReadAll(doneFile), kSetup);

    // Downloads stop at MaxSize, whatever the server sends.
    log.clear();
    // A MaxSize of 1000 bytes against the 70000 that are served: the download is cut off and
    // aborted, and the first log line names the limit.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\nMaxSize=1000\n", kSetup));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].contains("larger than the 1000 bytes")) << log.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(UpdateFile("Setup.exe")));
}

TEST_F(UpdateCheckTest, AManifestWithoutUpdateFileEndsTheCheck)
{
    // Signed and newer, but with no UpdateFile line.
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\n"));
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
    EXPECT_EQ(log, QStringList({"The update's manifest names no update file.", "Update Aborted!"}));
}

TEST_F(UpdateCheckTest, AbortStopsTheDownload)
{
    // With a 60-second timeout, only Abort can end the stalled download.
    check.TimeoutMs = 60000;
    Serve("/pellmark/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\n", kSetup));
    Serve("/pellmark/Setup.exe", kSetup, TestHttpServer::Stall);
    // Called directly rather than through Run, so the test can act while the download is still
    // running.
    ASSERT_TRUE(check.CheckForUpdate(false));
    // The file exists once the download has started. The Stall route then holds the connection
    // open after ten bytes.
    ASSERT_TRUE(WaitFor([this] { return QFile::exists(UpdateFile("Setup.exe")); }));
    // State, file and log are checked right after Abort without waiting, so Abort must finish all
    // three before it returns.
    check.Abort();
    EXPECT_EQ(check.State(), TUpdateCheck::usAborted);
    EXPECT_FALSE(QFile::exists(UpdateFile("Setup.exe")));
    EXPECT_EQ(log, QStringList({"Update Aborted!"}));
    // Nothing arrives late.
    WaitFor([] { return false; }, 200);
    EXPECT_FALSE(done);
}

// The same fixture over FTP. The served files live in the site folder of the temporary directory.
class FtpUpdateCheck : public UpdateCheckTest {
protected:
    // dir belongs to the base class and is constructed first, so it is ready for this initializer.
    QString site = dir.filePath("site");
    void SetUp() override
    {
        UpdateCheckTest::SetUp();
        source.useFtp = true;
        source.ftpUser = "bingo";
        source.ftpPassword = "hall";
    }
};

TEST_F(FtpUpdateCheck, LogsInThenFetchesManifestAndUpdateWithListingSize)
{
    // The files are written before the server starts, because it serves site as its root.
    ASSERT_TRUE(WriteAll(site + "/pellmark/pellmark.upd", SignedManifest("[Update]\r\nVersion=1.0.0.9\r\nUpdateFile=SETUP.ZIP\r\n", kSetup)));
    ASSERT_TRUE(WriteAll(site + "/pellmark/SETUP.ZIP", kSetup));
    TestFtpServer ftp(site, "bingo", "hall");
    ASSERT_NE(ftp.Port(), 0);
    // Host, port and path with no scheme, a form that FtpBase accepts.
    source.ftpSite = QString("127.0.0.1:%1/pellmark").arg(ftp.Port());
    ASSERT_TRUE(Run());
    ASSERT_TRUE(done) << log.join("\n").toStdString();
    EXPECT_EQ(ReadAll(doneFile), kSetup);
    EXPECT_EQ(statuses, QStringList({"Connecting to Update Server...", "Checking for Updates...", "Downloading Version 1.0.0.9..."}));
    // FTP adds a connecting state and a connecting status before the check starts.
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 0}));
    // The size came from the listing line.
    EXPECT_EQ(check.FtpFileSize(), kSetup.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The server's replies are in the log, the password is not.
    EXPECT_TRUE(log.filter(QRegularExpression("^230 ")).size() == 1) << log.join("\n").toStdString();
    EXPECT_TRUE(log.filter("hall").isEmpty());
    EXPECT_EQ(log.back(), "Update Done!");

    // The server prints commands as it receives them, so this waits up to two seconds for both
    // RETR lines. Commands keeps everything it has read so far.
    WaitFor([&] { return ftp.Commands().filter("RETR").size() >= 2; }, 2000);
    const QStringList commands = ftp.Commands();
    // The server writes the password masked.
    const qsizetype pass = commands.indexOf("PASS ***");
    const qsizetype type = commands.indexOf("TYPE I");
    const qsizetype manifest = commands.indexOf(QRegularExpression("^RETR .*pellmark.upd$"));
    EXPECT_EQ(commands.value(0), "USER bingo");
    EXPECT_GE(pass, 0);
    // The manifest is retrieved only after the log-in and after binary mode is set.
    EXPECT_GT(manifest, pass);
    EXPECT_GT(manifest, type);
    EXPECT_TRUE(commands.contains("LIST SETUP.ZIP")) << commands.join("\n").toStdString();
}

TEST_F(FtpUpdateCheck, WrongPasswordFetchesNothing)
{
    ASSERT_TRUE(WriteAll(site + "/pellmark.upd", SignedManifest("[Update]\nVersion=2\nUpdateFile=Setup.exe\n", kSetup)));
    // The server expects "other" while the client sends "hall", so the log-in fails.
    TestFtpServer ftp(site, "bingo", "other");
    ASSERT_NE(ftp.Port(), 0);
    source.ftpSite = QString("ftp://127.0.0.1:%1").arg(ftp.Port());
    ASSERT_TRUE(Run());
    EXPECT_TRUE(aborted);
    // The states stop after connecting; no checking or downloading state is reported.
    EXPECT_EQ(states, (std::vector<int>{2, 1}));
    EXPECT_EQ(log.back(), "Update Aborted!");
    EXPECT_TRUE(ftp.Commands().filter("RETR").isEmpty());
    EXPECT_FALSE(QFile::exists(UpdateFile("pellmark.upd")));
}

TEST(UpdateAddresses, FtpSitesAndJoinedNames)
{
    // FtpBase adds the ftp scheme when it is missing, port 21 when none is given, and a trailing
    // slash; a given path is kept.
    EXPECT_EQ(TUpdateCheck::FtpBase("ftp.quarn.example"), "ftp://ftp.quarn.example:21/");
    EXPECT_EQ(TUpdateCheck::FtpBase("127.0.0.1:2121/pub/x"), "ftp://127.0.0.1:2121/pub/x/");
    EXPECT_EQ(TUpdateCheck::FtpBase("ftp://h/"), "ftp://h:21/");
    // JoinAddress adds a slash when the base has none and percent-encodes the space in the name.
    EXPECT_EQ(TUpdateCheck::JoinAddress("http://h/u/", "a b/S.exe"), "http://h/u/a%20b/S.exe");
    EXPECT_EQ(TUpdateCheck::JoinAddress("http://h/u", "S.exe"), "http://h/u/S.exe");
}

} // namespace
} // namespace pm::test
