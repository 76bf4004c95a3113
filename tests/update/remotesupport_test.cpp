// Remote support with the real x11vnc on an Xvfb display of the test's own:
// the reverse connection is proved by a loopback listener that receives the
// RFB greeting, and "-R stop" ends the server.
#include "base/inifile.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "testservers.h"
#include "update/downloadform.h"
#include "update/modal.h"
#include "update/remotesupport.h"
#include "update/vncform.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace pm::test {
namespace {

// A viewer waiting for the server's call, as at the support desk.
class Viewer {
public:
    // Port 0 lets the system pick a free loopback port; Host reports it in the host:port form that
    // the support settings take.
    Viewer() { server_.listen(QHostAddress::LocalHost, 0); }
    QString Host() const { return QString("127.0.0.1:%1").arg(server_.serverPort()); }
    // The greeting of the first server that called, or empty.
    QByteArray Greeting(int ms = 10000)
    {
        // The first pending connection is taken and kept, so later calls read the same socket. 12
        // bytes is the length of the RFB version greeting.
        WaitFor([this] {
            if (!socket_)
                socket_ = server_.nextPendingConnection();
            return socket_ && socket_->bytesAvailable() >= 12;
        }, ms);
        // On timeout this returns up to 12 bytes that did arrive, or an empty array when no server
        // called.
        return socket_ ? socket_->read(12) : QByteArray();
    }

private:
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
};

// The processes whose command line holds `marker` (our password file).
std::vector<pid_t> ProcessesWith(const QString& marker)
{
    std::vector<pid_t> pids;
    // Each numeric entry under /proc is a process. Its NUL-separated command line is joined with
    // spaces so the marker matches inside any argument, and processes whose stat shows state Z are
    // left out because they are already dead.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QByteArray cmdline = ReadAll("/proc/" + entry + "/cmdline");
        cmdline.replace('\0', ' ');
        if (cmdline.contains(marker.toUtf8()) && !ReadAll("/proc/" + entry + "/stat").contains(") Z "))
            pids.push_back(pid);
    }
    return pids;
}

class RemoteSupportTest : public ::testing::Test {
protected:
    // A single Xvfb serves the whole suite through DISPLAY. When Xvfb is absent it stays null, and
    // SetUp turns that into a skip.
    static inline QProcess* xvfb = nullptr;
    static inline QString display;

    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        xvfb = new QProcess;
        // With -displayfd 1, Xvfb picks a free display number and prints it on stdout, so parallel
        // runs do not collide; -nolisten tcp keeps it to local sockets.
        xvfb->start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        xvfb->waitForStarted(5000);
        WaitFor([] { return xvfb->canReadLine(); }, 10000);
        // If no line arrives in time, display is just ":" and every test skips.
        display = ":" + QString::fromLatin1(xvfb->readLine().trimmed());
        qputenv("DISPLAY", display.toLatin1());
    }
    static void TearDownTestSuite()
    {
        if (xvfb) {
            xvfb->terminate();
            xvfb->waitForFinished(3000);
            delete xvfb;
            xvfb = nullptr;
        }
    }

    QTemporaryDir dir;
    TRemoteSupport support;
    QPointer<TVNCForm> form;
    std::vector<TMessageBoxCall> boxes;
    bool connectPressed = true;
    int shown = 0;

    void SetUp() override
    {
        if (!xvfb || display == ":" || QStandardPaths::findExecutable("x11vnc").isEmpty())
            GTEST_SKIP() << "x11vnc and Xvfb are needed (scripts/deps.sh installs them)";
        // The session is made to read as X11. The Wayland test below sets the opposite to get its
        // notice.
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        // The program path and every support file point into the temporary directory, so tests do
        // not see one another's settings or servers.
        SetExePathForTesting(dir.filePath("Pellmark"));
        support.SettingsFile = dir.filePath("RemoteSupport.ini");
        support.PasswordFile = dir.filePath("RemoteSupport.passwd");
        support.ProgramFolder = dir.path();
        support.LogFile = dir.filePath("RemoteSupport.log");
        // Boxes are recorded rather than shown and answered OK, so tests can count them and check
        // their text and kind.
        SetMessageBoxAnswerer([this](const TMessageBoxCall& c) {
            boxes.push_back(c);
            return int(mbOK);
        });
        // This stands in for running the dialog: it counts showings, saves a picture of the first
        // one, and returns connectPressed as the pressed button.
        SetUpdateModalRunner([this](QDialog& d) {
            ++shown;
            d.show();
            if (shown == 1)
                d.grab().save(QStringLiteral(PM_UPDATE_PICTURES) + "/vnc_form.png");
            d.hide();
            return connectPressed;
        });
        QDir().mkpath(QStringLiteral(PM_UPDATE_PICTURES));
    }
    void TearDown() override
    {
        // Whatever the test left running goes (x11vnc may hang on SIGTERM
        // once its display is gone, and it holds the test's output open).
        for (pid_t pid : ProcessesWith(support.PasswordFile))
            kill(pid, SIGKILL);
        // SIGKILL does not wait, so /proc is polled until the marked processes are gone (zombies
        // excluded) or five seconds pass.
        WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 5000);
        // form is a QPointer and reads null once the form is destroyed elsewhere, so only a live
        // form is deleted. The hooks and the environment are then reset for the next test.
        delete form;
        SetMessageBoxAnswerer({});
        SetUpdateModalRunner({});
        SetExePathForTesting(QString());
        qunsetenv("XDG_SESSION_TYPE");
    }
    void SetSupport(const QString& host, const QString& download = QString())
    {
        // The desk's address, and a download address when one is given, go to the file IniFileName
        // names under RemoteSupport, apart from support.SettingsFile.
        TIniFile ini(IniFileName());
        ini.WriteString("RemoteSupport", "SupportHost", host);
        if (!download.isEmpty())
            ini.WriteString("RemoteSupport", "DownloadURL", download);
    }
    bool Connect()
    {
        bool issued = false;
        // The connection is made before the call, so a ConnectIssued emitted during
        // ConnectRemoteSupport is not missed. It is dropped afterwards because the lambda captures
        // a local by reference.
        auto c = QObject::connect(&support, &TRemoteSupport::ConnectIssued, [&] { issued = true; });
        ConnectRemoteSupport(form, support);
        // This waits only for the connect command to be issued; ConnectAndWait waits for the
        // outcome through Finished.
        const bool ok = WaitFor([&] { return issued; }, 15000);
        QObject::disconnect(c);
        return ok;
    }

    // Presses Connect and waits for the word on how it went.
    struct Said {
        bool finished = false, connected = false;
        QString text;
        // Milliseconds from just before the call to Finished, used by the fifteen-second checks.
        qint64 ms = 0;
    };
    Said ConnectAndWait()
    {
        Said said;
        QElapsedTimer clock;
        clock.start();
        // The same ordering applies as in Connect: hooked before the call, unhooked before said
        // goes out of scope.
        auto c = QObject::connect(&support, &TRemoteSupport::Finished, [&](bool connected, const QString& text) {
            said = {true, connected, text, clock.elapsed()};
        });
        ConnectRemoteSupport(form, support);
        WaitFor([&] { return said.finished; }, 20000);
        QObject::disconnect(c);
        return said;
    }
};

// What x11vnc logs after "-R connect:HOST", as read back: its last line
// about the reverse connection decides, the lines before it give the cause.
TEST(RemoteSupportLog, TheServersLinesTellHowTheConnectionWent)
{
    using O = TRemoteSupport::TOutcome;
    struct Case {
        const char* log;
        O outcome;
        const char* reason;
    };
    // Each failure log ends in a "reverse_connect: ... failed" line, and the cause comes from the
    // line before it. A log with no reverse_connect line, even an empty one, is still Pending.
    const Case cases[] = {
        {"13/12/2026 14:36:14 Making connection to client on host 127.0.0.1 port 5577\n"
         "13/12/2026 14:36:14 reverse_connect: 127.0.0.1:5577/127.0.0.1 OK\n",
         O::Connected, ""},
        {"13/12/2026 14:36:17 connect_tcp[ipv6]: connect: Connection refused\n"
         "13/12/2026 14:36:17 reverse_connect: 127.0.0.1:5599 failed\n",
         O::Refused, "connect_tcp[ipv6]: connect: Connection refused"},
        {"13/12/2026 14:36:20 rfbConnectToTcpAddr: error in getaddrinfo: Name or service not known\n"
         "13/12/2026 14:36:20 connect_tcp[ipv6]: getaddrinfo[-2]: Name or service not known\n"
         "13/12/2026 14:36:20 reverse_connect: nowhere.invalid failed\n",
         O::NotFound, "connect_tcp[ipv6]: getaddrinfo[-2]: Name or service not known"},
        {"13/12/2026 14:36:20 connect_tcp: connection failed: No route to host\n"
         "13/12/2026 14:36:20 reverse_connect: 10.9.9.9 failed\n",
         O::Unreachable, "connect_tcp: connection failed: No route to host"},
        {"13/12/2026 14:36:14 Making connection to client on host 127.0.0.1 port 5577\n", O::Pending, ""},
        {"", O::Pending, ""},
    };
    for (const Case& c : cases) {
        QString reason;
        EXPECT_EQ(TRemoteSupport::ReadConnectLog(c.log, &reason), c.outcome) << c.log;
        // Connected and Pending carry no cause, so the reason is checked only for the failure
        // outcomes.
        if (c.outcome != O::Connected && c.outcome != O::Pending) {
            EXPECT_EQ(reason, c.reason) << c.log;
        }
    }
    // The words: outcome first, the cause in brackets after.
    EXPECT_EQ(TRemoteSupport::OutcomeText(O::Refused, "support.example"),
              "Remote support did not connect: the support desk at support.example refused the connection, so nobody "
              "there is waiting for it (connection refused). Ask the technician to start listening, then press "
              "Connect again.");
    // When the server's own message is passed, the bracket carries it prefixed with "x11vnc: ".
    EXPECT_EQ(TRemoteSupport::OutcomeText(O::ServerEnded, "h", "XOpenDisplay(\":9\") failed."),
              "Remote support did not connect: the remote-support program x11vnc stopped (x11vnc: XOpenDisplay(\":9\") "
              "failed.).");
}

// Within 15 seconds of Connect the user is told in a box (and the status
// line) that the server connected out, or why not: the desk refused, the
// name did not resolve, x11vnc stopped or is not there.
TEST_F(RemoteSupportTest, ConnectSaysWithinFifteenSecondsHowItWent)
{
    // The probe's port is freed when the probe goes out of scope, leaving a loopback port that
    // refuses connections.
    quint16 closedPort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    Viewer viewer;
    struct Case {
        const char* name;
        QString host;
        bool connected;
        const char* starts;
        const char* names;   // what the sentence names
    };
    // Three outcomes: a listening viewer, a closed port that refuses, and a .invalid name that
    // never resolves.
    const Case cases[] = {
        {"listening", viewer.Host(), true, "Remote support is connected: ", "127.0.0.1"},
        {"refused", QString("127.0.0.1:%1").arg(closedPort), false, "Remote support did not connect: ", "refused the connection"},
        {"no such name", "nowhere.invalid", false, "Remote support did not connect: ", "could not be found (the name did not resolve)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        SetSupport(c.host);
        const Said said = ConnectAndWait();
        ASSERT_TRUE(said.finished);
        EXPECT_LT(said.ms, 15000);
        EXPECT_EQ(said.connected, c.connected);
        EXPECT_TRUE(said.text.startsWith(c.starts)) << said.text.toStdString();
        EXPECT_TRUE(said.text.contains(c.names)) << said.text.toStdString();
        // Exactly one box per attempt, carrying the same text as Finished; failures are warnings,
        // success is plain.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, said.text);
        EXPECT_EQ(boxes[0].kind, c.connected ? TMsgKind::Plain : TMsgKind::Warning);
        if (c.connected) {
            EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
        }
        // The next case starts its own server.
        DisconnectRemoteSupport(support);
        for (pid_t pid : ProcessesWith(support.PasswordFile)) kill(pid, SIGKILL);
        WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 5000);
    }

    // A server that cannot open the display ends at once, and says why.
    boxes.clear();
    SetSupport(viewer.Host());
    const QByteArray display = qgetenv("DISPLAY");
    // A display with no X server behind it makes x11vnc fail at start. DISPLAY is restored right
    // after, so later steps use Xvfb again.
    qputenv("DISPLAY", ":9876");
    const Said ended = ConnectAndWait();
    qputenv("DISPLAY", display);
    ASSERT_TRUE(ended.finished);
    EXPECT_LT(ended.ms, 15000);
    EXPECT_TRUE(ended.text.startsWith("Remote support did not connect: the remote-support program x11vnc stopped (x11vnc: "))
        << ended.text.toStdString();
    // The text carries x11vnc's own message, and that message names the display.
    EXPECT_TRUE(ended.text.contains("9876")) << ended.text.toStdString();

    // Without x11vnc there is nothing to start: said at once.
    support.SearchPath = dir.filePath("nothing-here");
    Said missing;
    QObject::connect(&support, &TRemoteSupport::Finished,
                     [&](bool connected, const QString& text) { missing = {true, connected, text, 0}; });
    // This is called on support directly, without the form. The check right after shows that
    // Finished is emitted before Connect returns when the program is missing.
    support.Connect("support.example");
    EXPECT_TRUE(missing.finished);
    EXPECT_TRUE(missing.text.startsWith("Remote support did not start: the program x11vnc is not installed"));
}

TEST_F(RemoteSupportTest, FirstUseConfiguresStartsAndConnectsOutThenStops)
{
    Viewer viewer;
    SetSupport(viewer.Host());
    // No settings exist before first use; Connect writes them.
    EXPECT_FALSE(support.RemoteSupportConfigured());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
    for (const TMessageBoxCall& b : boxes) EXPECT_NE(b.kind, TMsgKind::Warning) << b.text.toStdString();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "QUARN Technical Support");

    // The seventeen values, written once.
    const TIniFile ini(support.SettingsFile);
    // The default port, query timeout and built-in password are among them. The password file
    // holds the bytes the stored hex value gives, and group and others cannot read it.
    EXPECT_EQ(ini.ReadSection(kRemoteSupportSection).size(), 17);
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "PortNumber", ""), "5900");
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "QueryTimeout", ""), "10");
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "Password", ""), "9fc74b9e0c61851c");
    EXPECT_EQ(ReadAll(support.PasswordFile).toHex(), "9fc74b9e0c61851c");
    EXPECT_EQ(QFile::permissions(support.PasswordFile) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(support.RemoteSupportRunning());
    // One server, found by the password file on its command line.
    EXPECT_EQ(ProcessesWith(support.PasswordFile).size(), 1u);

    DisconnectRemoteSupport(support);
    EXPECT_TRUE(WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 10000));
    EXPECT_FALSE(support.RemoteSupportRunning());
}

TEST_F(RemoteSupportTest, ARunningServerIsOnlyToldToConnect)
{
    Viewer first;
    SetSupport(first.Host());
    ASSERT_TRUE(Connect());
    ASSERT_EQ(first.Greeting(), "RFB 003.008\n");
    // Settings changed since stay as they are.
    TIniFile(support.SettingsFile).WriteString(kRemoteSupportSection, "PortNumber", "6001");
    Viewer second;
    SetSupport(second.Host());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(second.Greeting(), "RFB 003.008\n");
    EXPECT_EQ(ProcessesWith(support.PasswordFile).size(), 1u);
    EXPECT_EQ(TIniFile(support.SettingsFile).ReadString(kRemoteSupportSection, "PortNumber", ""), "6001");
    DisconnectRemoteSupport(support);
    EXPECT_TRUE(WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 10000));
}

TEST_F(RemoteSupportTest, ExistingSettingsAreKeptAndListeningNeedsAPasswordOfTheUsersOwn)
{
    // A free port for the server to listen on.
    quint16 port;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    TIniFile ini(support.SettingsFile);
    // Settings a user could have left: socket connections on and a fixed port instead of automatic
    // choice.
    ini.WriteInteger(kRemoteSupportSection, "SocketConnect", 1);
    ini.WriteInteger(kRemoteSupportSection, "AutoPortSelect", 0);
    ini.WriteInteger(kRemoteSupportSection, "PortNumber", port);
    struct Case {
        const char* password;
        bool listens;
    };
    // Any program of the user can write the settings file: with the built-in
    // password, the same on every installation, nobody may call in.
    for (const Case& c : {Case{"9fc74b9e0c61851c", false}, Case{"0123456789abcdef", true}}) {
        // With the built-in password the server must not listen on the port (-rfbport 0); with a
        // password of the user's own it listens there. The reverse connection is made in both
        // cases.
        SCOPED_TRACE(c.password);
        ini.WriteString(kRemoteSupportSection, "Password", c.password);
        const QByteArray before = ReadAll(support.SettingsFile);
        Viewer viewer;
        SetSupport(viewer.Host());
        ASSERT_TRUE(Connect());
        // The connection out is made either way.
        EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
        // Existing settings are read, never rewritten.
        EXPECT_EQ(ReadAll(support.SettingsFile), before);
        const QStringList args = support.ServerArguments();
        EXPECT_TRUE(args.contains("-once"));
        EXPECT_FALSE(args.contains("-forever"));
        EXPECT_EQ(args.join(' ').contains(QString("-rfbport %1").arg(port)), c.listens);
        EXPECT_EQ(args.join(' ').contains("-rfbport 0"), !c.listens);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        // A listening server sends its 12-byte greeting at once, so the shorter wait is enough to
        // show that nobody answered.
        const bool answered = WaitFor([&] { return client.bytesAvailable() >= 12; }, c.listens ? 5000 : 1500);
        EXPECT_EQ(answered, c.listens);
        client.abort();
        DisconnectRemoteSupport(support);
        EXPECT_TRUE(WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 10000));
    }
}

TEST_F(RemoteSupportTest, CancelAndDisconnectWithoutServerDoNothing)
{
    Viewer viewer;
    SetSupport(viewer.Host());
    // The dialog returns as if Cancel were pressed.
    connectPressed = false;
    ConnectRemoteSupport(form, support);
    EXPECT_EQ(shown, 1);
    // Cancel writes no settings and starts nothing; the Disconnect after it, with no server
    // running, shows no box.
    EXPECT_FALSE(QFile::exists(support.SettingsFile));
    EXPECT_EQ(viewer.Greeting(300), "");
    DisconnectRemoteSupport(support);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ProcessesWith(support.PasswordFile).empty());
}

TEST_F(RemoteSupportTest, MissingProgramOrWaylandIsExplainedInTheWindow)
{
    // A search path that names an empty location hides the installed x11vnc.
    support.SearchPath = dir.filePath("nothing-here");
    connectPressed = true;
    ConnectRemoteSupport(form, support);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->NoticeLabel->text().contains("Install the package \"x11vnc\"")) << form->NoticeLabel->text().toStdString();
    EXPECT_FALSE(form->ConnectBtn->isEnabled());
    EXPECT_FALSE(QFile::exists(support.SettingsFile));
    form->show();
    form->grab().save(QStringLiteral(PM_UPDATE_PICTURES) + "/vnc_form_missing.png");
    form->hide();

    qputenv("XDG_SESSION_TYPE", "wayland");
    // Restoring PATH makes x11vnc findable again, so the Wayland notice alone is what disables
    // Connect.
    support.SearchPath = qEnvironmentVariable("PATH");
    ConnectRemoteSupport(form, support);
    EXPECT_TRUE(form->NoticeLabel->text().contains("Wayland"));
    EXPECT_FALSE(form->ConnectBtn->isEnabled());
    EXPECT_FALSE(QFile::exists(support.SettingsFile));
}

TEST_F(RemoteSupportTest, WithADownloadAddressTheProgramIsFetchedFirst)
{
    // The archive holds a wrapper that notes its start and runs the real x11vnc.
    const QString started = dir.filePath("started.txt");
    // The wrapper appends its arguments to started.txt and then execs the real x11vnc. This proves
    // the downloaded copy is the one run and shows what it was given.
    const QString wrapper = "#!/bin/sh\necho \"$@\" >> '" + started + "'\nexec " +
                            QStandardPaths::findExecutable("x11vnc") + " \"$@\"\n";
    const QString zip = dir.filePath("made.zip");
    // The mode keeps the wrapper a regular executable file after unpacking.
    ASSERT_TRUE(MakeZip(zip, {{"x11vnc", wrapper.toUtf8(), S_IFREG | 0755}}));
    TestHttpServer http;
    http.routes["/remotesupport.zip"] = {ReadAll(zip), TestHttpServer::Normal, {}};
    Viewer viewer;
    SetSupport(viewer.Host(), http.Base() + "/remotesupport.zip");
    support.SearchPath = dir.filePath("nothing-here");
    ASSERT_FALSE(support.RemoteSupportInstalled());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
    // No rs.zip is left in the program folder after unpacking.
    EXPECT_FALSE(QFile::exists(dir.filePath("rs.zip")));
    EXPECT_TRUE(support.RemoteSupportConfigured());
    // The server ran through the wrapper with the password file and the reverse connection to this
    // viewer.
    EXPECT_TRUE(ReadAll(started).contains("-rfbauth"));
    EXPECT_TRUE(ReadAll(started).contains("-R connect:" + viewer.Host().toUtf8()));
    DisconnectRemoteSupport(support);
    EXPECT_TRUE(WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 10000));
}

} // namespace
} // namespace pm::test
