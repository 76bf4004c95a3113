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
    Viewer() { server_.listen(QHostAddress::LocalHost, 0); }
    QString Host() const { return QString("127.0.0.1:%1").arg(server_.serverPort()); }
    // The greeting of the first server that called, or empty.
    QByteArray Greeting(int ms = 10000)
    {
        WaitFor([this] {
            if (!socket_)
                socket_ = server_.nextPendingConnection();
            return socket_ && socket_->bytesAvailable() >= 12;
        }, ms);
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
    static inline QProcess* xvfb = nullptr;
    static inline QString display;

    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        xvfb = new QProcess;
        xvfb->start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        xvfb->waitForStarted(5000);
        WaitFor([] { return xvfb->canReadLine(); }, 10000);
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
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        SetExePathForTesting(dir.filePath("Pellmark"));
        support.SettingsFile = dir.filePath("RemoteSupport.ini");
        support.PasswordFile = dir.filePath("RemoteSupport.passwd");
        support.ProgramFolder = dir.path();
        SetMessageBoxAnswerer([this](const TMessageBoxCall& c) {
            boxes.push_back(c);
            return int(mbOK);
        });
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
        WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 5000);
        delete form;
        SetMessageBoxAnswerer({});
        SetUpdateModalRunner({});
        SetExePathForTesting(QString());
        qunsetenv("XDG_SESSION_TYPE");
    }
    void SetSupport(const QString& host, const QString& download = QString())
    {
        TIniFile ini(IniFileName());
        ini.WriteString("RemoteSupport", "SupportHost", host);
        if (!download.isEmpty())
            ini.WriteString("RemoteSupport", "DownloadURL", download);
    }
    bool Connect()
    {
        bool issued = false;
        auto c = QObject::connect(&support, &TRemoteSupport::ConnectIssued, [&] { issued = true; });
        ConnectRemoteSupport(form, support);
        const bool ok = WaitFor([&] { return issued; }, 15000);
        QObject::disconnect(c);
        return ok;
    }
};

TEST_F(RemoteSupportTest, FirstUseConfiguresStartsAndConnectsOutThenStops)
{
    Viewer viewer;
    SetSupport(viewer.Host());
    EXPECT_FALSE(support.RemoteSupportConfigured());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "QUARN Technical Support");

    // The seventeen values, written once.
    const TIniFile ini(support.SettingsFile);
    EXPECT_EQ(ini.ReadSection(kRemoteSupportSection).size(), 17);
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "PortNumber", ""), "5900");
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "QueryTimeout", ""), "10");
    EXPECT_EQ(ini.ReadString(kRemoteSupportSection, "Password", ""), "9f8e4f7d24022379");
    EXPECT_EQ(ReadAll(support.PasswordFile).toHex(), "9f8e4f7d24022379");
    EXPECT_EQ(QFile::permissions(support.PasswordFile) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(support.RemoteSupportRunning());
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
    ini.WriteInteger(kRemoteSupportSection, "SocketConnect", 1);
    ini.WriteInteger(kRemoteSupportSection, "AutoPortSelect", 0);
    ini.WriteInteger(kRemoteSupportSection, "PortNumber", port);
    struct Case {
        const char* password;
        bool listens;
    };
    // Any program of the user can write the settings file: with the built-in
    // password, the same on every installation, nobody may call in.
    for (const Case& c : {Case{"9f8e4f7d24022379", false}, Case{"0123456789abcdef", true}}) {
        SCOPED_TRACE(c.password);
        ini.WriteString(kRemoteSupportSection, "Password", c.password);
        const QByteArray before = ReadAll(support.SettingsFile);
        Viewer viewer;
        SetSupport(viewer.Host());
        ASSERT_TRUE(Connect());
        // The connection out is made either way.
        EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
        EXPECT_EQ(ReadAll(support.SettingsFile), before);
        const QStringList args = support.ServerArguments();
        EXPECT_TRUE(args.contains("-once"));
        EXPECT_FALSE(args.contains("-forever"));
        EXPECT_EQ(args.join(' ').contains(QString("-rfbport %1").arg(port)), c.listens);
        EXPECT_EQ(args.join(' ').contains("-rfbport 0"), !c.listens);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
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
    connectPressed = false;
    ConnectRemoteSupport(form, support);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(QFile::exists(support.SettingsFile));
    EXPECT_EQ(viewer.Greeting(300), "");
    DisconnectRemoteSupport(support);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ProcessesWith(support.PasswordFile).empty());
}

TEST_F(RemoteSupportTest, MissingProgramOrWaylandIsExplainedInTheWindow)
{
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
    const QString wrapper = "#!/bin/sh\necho \"$@\" >> '" + started + "'\nexec " +
                            QStandardPaths::findExecutable("x11vnc") + " \"$@\"\n";
    const QString zip = dir.filePath("made.zip");
    ASSERT_TRUE(MakeZip(zip, {{"x11vnc", wrapper.toUtf8(), S_IFREG | 0755}}));
    TestHttpServer http;
    http.routes["/remotesupport.zip"] = {ReadAll(zip), TestHttpServer::Normal, {}};
    Viewer viewer;
    SetSupport(viewer.Host(), http.Base() + "/remotesupport.zip");
    support.SearchPath = dir.filePath("nothing-here");
    ASSERT_FALSE(support.RemoteSupportInstalled());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(viewer.Greeting(), "RFB 003.008\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("rs.zip")));
    EXPECT_TRUE(support.RemoteSupportConfigured());
    EXPECT_TRUE(ReadAll(started).contains("-rfbauth"));
    EXPECT_TRUE(ReadAll(started).contains("-R connect:" + viewer.Host().toUtf8()));
    DisconnectRemoteSupport(support);
    EXPECT_TRUE(WaitFor([this] { return ProcessesWith(support.PasswordFile).empty(); }, 10000));
}

} // namespace
} // namespace pm::test
