#pragma once
// Remote support through x11vnc: the maker's support staff see and operate
// the user's screen. The client starts x11vnc with its stored settings, tells
// it to connect out to the support host, and stops it, through three command
// lines:
//   x11vnc <options from the settings>     start the server
//   x11vnc -R connect:HOST                 reverse connection to the viewer
//   x11vnc -R stop                         stop the server
// The settings live in "RemoteSupport.ini" next to the program (written only
// when missing); the password in the VNC password file format.

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace pm {

// The support host (a viewer listens there; port 5500 unless given).
inline const QString kSupportHost = QStringLiteral("support.quarn.example");
// The 8-byte password value, in the form in which VNC servers store it
// (a site-specific value set at installation).
inline constexpr unsigned char kRemoteSupportPassword[8] = {0x9f, 0x8e, 0x4f, 0x7d, 0x24, 0x02, 0x23, 0x79};
inline const QString kRemoteSupportSection = QStringLiteral("WinVNC3");
inline const QString kRemoteSupportPackage = QStringLiteral("x11vnc");

class TRemoteSupport : public QObject {
    Q_OBJECT
public:
    explicit TRemoteSupport(QObject* parent = nullptr);

    // Files and places, next to the program unless a test moves them.
    QString SettingsFile;        // "RemoteSupport.ini"
    QString PasswordFile;        // "RemoteSupport.passwd"
    QString ProgramFolder;       // where a downloaded x11vnc is unpacked
    QString SearchPath;          // folders searched for x11vnc after ProgramFolder (":"-separated)
    QString LogFile;             // "RemoteSupport.log": the server's messages, beside its password file
    int StartWaitMs = 5000;      // how long a started server may take to answer
    int ConnectWaitMs = 15000;   // how long the connection out may take before the user is told

    // Where support host and download address come from: section
    // "RemoteSupport" of the program's settings file ("SupportHost",
    // "DownloadURL"); the download address is empty unless an installation
    // sets one.
    static QString SupportHost();
    static QString DownloadAddress();

    QString ProgramPath() const;            // the x11vnc to run, or empty
    bool RemoteSupportInstalled() const;
    bool RemoteSupportConfigured() const;   // the settings file holds its section
    void ConfigureRemoteSupport();          // writes the seventeen values; errors ignored
    // An x11vnc of ours runs and answers on its control channel.
    bool RemoteSupportRunning() const;
    // Why remote support cannot work in this session (Wayland), or empty.
    static QString SessionProblem();

    // The settings hold a password of the user's own (not the built-in one,
    // which is the same on every installation).
    bool UserPasswordSet() const;
    // The server's command line built from the stored settings: the
    // connection out only, served once, unless listening ("SocketConnect")
    // is asked for with a password of the user's own.
    QStringList ServerArguments() const;
    void StartServer();
    void ConnectTo(const QString& host);
    void StopServer();

    // After "Connect": configure and start the server when it is not
    // running, wait for it (at most StartWaitMs, without blocking the
    // window), then connect out. ConnectIssued follows, and Finished once
    // the server's log tells how the connection went (at most
    // ConnectWaitMs after it was asked for); without x11vnc, Finished comes
    // at once.
    void Connect(const QString& host);
    // "Disconnect Remote Support": stops a running server, else nothing.
    void Disconnect();

    // How a connection out ended, read from the lines the server logged
    // since it was asked to connect; Pending while they tell nothing yet.
    enum class TOutcome { Pending, Connected, Refused, NotFound, Unreachable, Failed, ServerEnded, NoAnswer, NotInstalled };
    static TOutcome ReadConnectLog(const QString& log, QString* reason = nullptr);
    // The sentence the user is told, outcome first: "Remote support is
    // connected: ...", "Remote support did not connect: ...".
    static QString OutcomeText(TOutcome outcome, const QString& host, const QString& reason = QString());

Q_SIGNALS:
    void ConnectIssued();
    void Finished(bool connected, const QString& text);

private:
    void WatchConnection();
    void Finish(TOutcome outcome, const QString& reason = QString());
    QString NewLogLines() const;
    bool RunX11vnc(const QStringList& arguments) const;
    bool ServerProcessExists() const;
    bool WritePasswordFile() const;
    QTimer wait_;
    QTimer watch_;                 // reads the log after the connect command
    qint64 waitStarted_ = 0;
    qint64 watchStarted_ = 0;
    qint64 logOffset_ = 0;         // where the log stood when the connection was asked for
    QString pendingHost_;
};

} // namespace pm
