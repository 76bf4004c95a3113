#include "update/remotesupport.h"

#include "base/inifile.h"
#include "base/filelocations.h"
#include "base/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace pm {

namespace {

struct Setting {
    const char* name;
    int value;
};

// The seventeenth value, "Password", is the 8-byte password.
const Setting kSettings[] = {
    {"AutoPortSelect", 1}, {"SocketConnect", 0}, {"HTTPConnect", 1}, {"InputsEnabled", 1},
    {"LocalInputsDisabled", 0}, {"IdleTimeout", 0}, {"QuerySetting", 2}, {"QueryTimeout", 10},
    {"LockSetting", 0}, {"RemoveWallpaper", 1}, {"PortNumber", 5900}, {"PollUnderCursor", 0},
    {"PollForeground", 1}, {"PollFullScreen", 0}, {"OnlyPollConsole", 0}, {"OnlyPollOnEvent", 0},
};

QString Quoted(const QString& argument)
{
    if (!argument.contains(' ') && !argument.contains('"') && !argument.isEmpty())
        return argument;
    return '"' + QString(argument).replace('"', "\"\"\"") + '"';
}

} // namespace

TRemoteSupport::TRemoteSupport(QObject* parent) : QObject(parent)
{
    SettingsFile = AppFile("RemoteSupport.ini");
    PasswordFile = AppFile("RemoteSupport.passwd");
    // A downloaded program goes where the user may write.
    ProgramFolder = FileLocations().DataFolder;
    SearchPath = qEnvironmentVariable("PATH");
    wait_.setInterval(100);
    connect(&wait_, &QTimer::timeout, this, [this] {
        const bool up = RemoteSupportRunning();
        if (!up && QDateTime::currentMSecsSinceEpoch() - waitStarted_ < StartWaitMs)
            return;
        // A server that did not answer in time does not stop the connect step.
        wait_.stop();
        ConnectTo(pendingHost_);
        Q_EMIT ConnectIssued();
    });
}

QString TRemoteSupport::SupportHost()
{
    return TIniFile(IniFileName()).ReadString("RemoteSupport", "SupportHost", kSupportHost);
}

QString TRemoteSupport::DownloadAddress()
{
    return TIniFile(IniFileName()).ReadString("RemoteSupport", "DownloadURL", QString());
}

QString TRemoteSupport::ProgramPath() const
{
    const QString own = QDir(ProgramFolder).filePath(kRemoteSupportPackage);
    if (QFileInfo(own).isExecutable())
        return own;
    const QStringList folders = SearchPath.split(':', Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(kRemoteSupportPackage, folders);
}

bool TRemoteSupport::RemoteSupportInstalled() const
{
    return !ProgramPath().isEmpty();
}

bool TRemoteSupport::RemoteSupportConfigured() const
{
    return QFile::exists(SettingsFile) && TIniFile(SettingsFile).SectionExists(kRemoteSupportSection);
}

void TRemoteSupport::ConfigureRemoteSupport()
{
    TIniFile ini(SettingsFile);
    for (const Setting& s : kSettings)
        ini.WriteInteger(kRemoteSupportSection, s.name, s.value);
    const QByteArray password(reinterpret_cast<const char*>(kRemoteSupportPassword), sizeof kRemoteSupportPassword);
    ini.WriteString(kRemoteSupportSection, "Password", QString::fromLatin1(password.toHex()));
}

bool TRemoteSupport::WritePasswordFile() const
{
    const TIniFile ini(SettingsFile);
    QByteArray password = QByteArray::fromHex(ini.ReadString(kRemoteSupportSection, "Password", QString()).toLatin1());
    if (password.size() != 8)
        password = QByteArray(reinterpret_cast<const char*>(kRemoteSupportPassword), sizeof kRemoteSupportPassword);
    QFile f(PasswordFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(password) == password.size();
}

QString TRemoteSupport::SessionProblem()
{
    // x11vnc shows an X display; a Wayland desktop does not let it see the
    // other programs' windows.
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0
        || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariable("XDG_SESSION_TYPE") != "x11"))
        return QStringLiteral("Remote support cannot show this desktop: it runs a Wayland session, and the "
                              "remote-support program x11vnc works only on an X11 (Xorg) session.\r\n"
                              "Choose an Xorg session at the login screen and try again.");
    return QString();
}

bool TRemoteSupport::UserPasswordSet() const
{
    const QByteArray password =
        QByteArray::fromHex(TIniFile(SettingsFile).ReadString(kRemoteSupportSection, "Password", QString()).toLatin1());
    const QByteArray builtIn(reinterpret_cast<const char*>(kRemoteSupportPassword), sizeof kRemoteSupportPassword);
    return password.size() == 8 && password != builtIn && password != QByteArray(8, '\0');
}

QStringList TRemoteSupport::ServerArguments() const
{
    const TIniFile ini(SettingsFile);
    auto value = [&](const char* name, int fallback) { return ini.ReadInteger(kRemoteSupportSection, name, fallback); };
    // One connection, the one asked for, and then the server ends.
    QStringList args{"-rfbauth", PasswordFile, "-once", "-q"};
    // The built-in password is the same on every installation: the server
    // listens for anyone only with a password the user set.
    if (value("SocketConnect", 0) == 0 || !UserPasswordSet())
        args << "-rfbport" << "0";   // no listening: only the connection out
    else if (value("AutoPortSelect", 1) != 0)
        args << "-autoport" << QString::number(value("PortNumber", 5900));
    else
        args << "-rfbport" << QString::number(value("PortNumber", 5900));
    if (value("InputsEnabled", 1) == 0)
        args << "-viewonly";
    if (value("RemoveWallpaper", 1) != 0)
        args << "-solid";
    return args;
}

bool TRemoteSupport::RunX11vnc(const QStringList& arguments) const
{
    QString program = ProgramPath();
    if (program.isEmpty())
        program = QDir(ProgramFolder).filePath(kRemoteSupportPackage);
    QStringList parts{Quoted(program)};
    for (const QString& a : arguments)
        parts << Quoted(a);
    RunProgram(parts.join(' '), false);
    return true;
}

void TRemoteSupport::StartServer()
{
    WritePasswordFile();
    RunX11vnc(ServerArguments());
}

void TRemoteSupport::ConnectTo(const QString& host)
{
    RunX11vnc({"-R", "connect:" + host});
}

void TRemoteSupport::StopServer()
{
    RunX11vnc({"-R", "stop"});
}

bool TRemoteSupport::ServerProcessExists() const
{
    // Ours: an x11vnc whose command line names our password file.
    const QByteArray marker = QFile::encodeName(PasswordFile);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isEmpty() || !entry[0].isDigit())
            continue;
        QFile f("/proc/" + entry + "/cmdline");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (args.isEmpty() || !args.front().endsWith(kRemoteSupportPackage.toLatin1()))
            continue;
        if (args.contains(marker))
            return true;
    }
    return false;
}

bool TRemoteSupport::RemoteSupportRunning() const
{
    const QString program = ProgramPath();
    // Asking a display where no server listens takes seconds: look first.
    if (program.isEmpty() || !ServerProcessExists())
        return false;
    QProcess ping;
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start(program, {"-Q", "ping"});
    if (!ping.waitForStarted(2000))
        return false;
    if (!ping.waitForFinished(1500)) {
        ping.kill();
        ping.waitForFinished(1000);
        return false;
    }
    // Any answer counts: the reply to a command sent just before the
    // question may come back first ("ack=1").
    const QByteArray out = ping.readAll();
    return ping.exitCode() == 0 && (out.contains("ans=ping:") || out.contains("ack="));
}

void TRemoteSupport::Connect(const QString& host)
{
    pendingHost_ = host;
    if (RemoteSupportRunning()) {
        ConnectTo(host);
        Q_EMIT ConnectIssued();
        return;
    }
    if (!RemoteSupportConfigured())
        ConfigureRemoteSupport();
    StartServer();
    waitStarted_ = QDateTime::currentMSecsSinceEpoch();
    wait_.start();
}

void TRemoteSupport::Disconnect()
{
    if (RemoteSupportRunning())
        StopServer();
}

} // namespace pm
