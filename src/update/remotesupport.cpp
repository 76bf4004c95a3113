#include "update/remotesupport.h"

#include "base/inifile.h"
#include "base/filelocations.h"
#include "base/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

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
    LogFile = AppFile("RemoteSupport.log");
    wait_.setInterval(100);
    connect(&wait_, &QTimer::timeout, this, [this] {
        const bool up = RemoteSupportRunning();
        if (!up && QDateTime::currentMSecsSinceEpoch() - waitStarted_ < StartWaitMs)
            return;
        wait_.stop();
        // A server that ended (no display, a bad option) has said why in its log.
        if (!up && !ServerProcessExists()) {
            QString reason;
            ReadConnectLog(NewLogLines(), &reason);
            Finish(TOutcome::ServerEnded, reason);
            return;
        }
        // A server that did not answer in time does not stop the connect step.
        ConnectTo(pendingHost_);
        Q_EMIT ConnectIssued();
        WatchConnection();
    });
    watch_.setInterval(200);
    connect(&watch_, &QTimer::timeout, this, [this] {
        QString reason;
        const TOutcome outcome = ReadConnectLog(NewLogLines(), &reason);
        if (outcome != TOutcome::Pending) {
            Finish(outcome, reason);
            return;
        }
        if (!ServerProcessExists()) {
            // The log may have been written just before the server ended.
            const TOutcome last = ReadConnectLog(NewLogLines(), &reason);
            Finish(last == TOutcome::Pending ? TOutcome::ServerEnded : last, reason);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - watchStarted_ >= ConnectWaitMs)
            Finish(TOutcome::NoAnswer);
    });
}

QString TRemoteSupport::NewLogLines() const
{
    QFile f(LogFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A server started since then wrote a new log.
    if (f.size() >= logOffset_)
        f.seek(logOffset_);
    return QString::fromLocal8Bit(f.readAll());
}

void TRemoteSupport::WatchConnection()
{
    watchStarted_ = QDateTime::currentMSecsSinceEpoch();
    watch_.start();
}

void TRemoteSupport::Finish(TOutcome outcome, const QString& reason)
{
    wait_.stop();
    watch_.stop();
    Q_EMIT Finished(outcome == TOutcome::Connected, OutcomeText(outcome, pendingHost_, reason));
}

TRemoteSupport::TOutcome TRemoteSupport::ReadConnectLog(const QString& log, QString* reason)
{
    // x11vnc logs each attempt to connect out, then one line with its end:
    //   ... connect_tcp[ipv6]: connect: Connection refused
    //   ... reverse_connect: support.example:5500 failed
    //   ... reverse_connect: support.example:5500/203.0.113.7 OK
    // Lines start with the date and time.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    for (QString line : log.split('\n', Qt::SkipEmptyParts)) {
        line.remove(stamp);
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    }
    auto has = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(QLatin1String(text), Qt::CaseInsensitive); });
    };
    // The cause: the last line that names a failure, as x11vnc wrote it.
    auto cause = [&] {
        // A server that gives up says so: "*** x11vnc was unable to open the X DISPLAY: ...".
        for (const QString& l : lines)
            if (l.contains("unable to", Qt::CaseInsensitive) || l.contains("cannot continue", Qt::CaseInsensitive))
                return QString(l).remove(QRegularExpression("^\\*+\\s*"));
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->startsWith("reverse_connect:") && (it->contains("fail", Qt::CaseInsensitive) || it->contains("error", Qt::CaseInsensitive)
                || it->contains("refused", Qt::CaseInsensitive) || it->contains("not known", Qt::CaseInsensitive)))
                return *it;
        return lines.isEmpty() ? QString() : lines.last();
    };
    bool ended = false, connected = false;
    for (const QString& l : lines) {
        if (!l.startsWith("reverse_connect:")) continue;
        if (l.endsWith(" OK")) connected = true;
        else if (l.endsWith(" failed")) ended = true;
    }
    if (connected) return TOutcome::Connected;
    if (!ended) {
        if (reason) *reason = cause();
        return TOutcome::Pending;
    }
    if (reason) *reason = cause();
    if (has("Connection refused")) return TOutcome::Refused;
    if (has("getaddrinfo") || has("Name or service not known") || has("Temporary failure in name resolution"))
        return TOutcome::NotFound;
    if (has("No route to host") || has("Network is unreachable") || has("timed out")) return TOutcome::Unreachable;
    return TOutcome::Failed;
}

QString TRemoteSupport::OutcomeText(TOutcome outcome, const QString& host, const QString& reason)
{
    const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (x11vnc: %1)").arg(reason);
    switch (outcome) {
    case TOutcome::Connected:
        return QStringLiteral("Remote support is connected: the support desk at %1 can now see this screen.").arg(host);
    case TOutcome::Refused:
        return QStringLiteral("Remote support did not connect: the support desk at %1 refused the connection, so "
                              "nobody there is waiting for it (connection refused). Ask the technician to start "
                              "listening, then press Connect again.").arg(host);
    case TOutcome::NotFound:
        return QStringLiteral("Remote support did not connect: the support address %1 could not be found (the name "
                              "did not resolve). Check the Internet connection and the support address.").arg(host);
    case TOutcome::Unreachable:
        return QStringLiteral("Remote support did not connect: the support desk at %1 could not be reached%2. Check "
                              "the Internet connection.").arg(host, why);
    case TOutcome::Failed:
        return QStringLiteral("Remote support did not connect to %1%2.").arg(host, why);
    case TOutcome::ServerEnded:
        return QStringLiteral("Remote support did not connect: the remote-support program x11vnc stopped%1.").arg(why);
    case TOutcome::NoAnswer:
        return QStringLiteral("Remote support did not connect within 15 seconds: x11vnc said nothing about the "
                              "connection to %1. Press Connect again, or ask the technician.").arg(host);
    case TOutcome::NotInstalled:
        return QStringLiteral("Remote support did not start: the program x11vnc is not installed on this computer. "
                              "Install the package \"%1\" (for example: sudo apt install %1) and try again.")
            .arg(kRemoteSupportPackage);
    case TOutcome::Pending:
        break;
    }
    return QString();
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
    // Its messages go to a log of its own, which tells how a connection out went.
    QStringList args{"-rfbauth", PasswordFile, "-once", "-o", LogFile};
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
    wait_.stop();
    watch_.stop();
    if (!RemoteSupportInstalled()) {
        Finish(TOutcome::NotInstalled);
        return;
    }
    if (RemoteSupportRunning()) {
        logOffset_ = QFileInfo(LogFile).size();
        ConnectTo(host);
        Q_EMIT ConnectIssued();
        WatchConnection();
        return;
    }
    if (!RemoteSupportConfigured())
        ConfigureRemoteSupport();
    // The server writes its log afresh.
    QFile::remove(LogFile);
    logOffset_ = 0;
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
