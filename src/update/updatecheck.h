#pragma once
// The update check without its window: states, the manifest, and the fetches
// from the web site or FTP site, all driven from the event loop. The window
// (TUpdateForm) shows what this reports and unpacks and starts what it
// delivers.

#include "update/curltransfer.h"
#include "update/manifest.h"

#include <QObject>

#include <functional>

namespace pm {

// Where updates come from: the preferences' controls as they are now.
struct TUpdateSource {
    bool useFtp = false;
    QString updateUrl;     // base address of the web site
    QString ftpSite;       // host, "host:port" or "ftp://host[:port]/folder"
    QString ftpUser;
    QString ftpPassword;
};

inline const QString kUpdateAgent = QStringLiteral("Mozilla/3.0 (compatible)");
inline const QString kUpdateAccept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    enum TState { usIdle = 0, usAborted = 1, usConnecting = 2, usChecking = 3, usDownloading = 4 };

    explicit TUpdateCheck(QObject* parent = nullptr);

    // Read at the start of every check.
    std::function<TUpdateSource()> Source;
    QString RunningVersion;
    QString UpdateFolder;     // the "Update" folder next to the program
    QString ManifestName;     // "pellmark.upd"
    int TimeoutMs = 15000;    // connecting, and stalls of a transfer

    // Starts a check (forced: a re-install, even when the versions agree).
    // False when the update folder cannot be made (Error() says so).
    bool CheckForUpdate(bool forced);
    // The user stopped the check, or closed its window.
    void Abort();

    int State() const { return state_; }
    bool Forced() const { return forced_; }
    const TUpdateManifest& Manifest() const { return manifest_; }
    QString BaseAddress() const { return base_; }
    qint64 FtpFileSize() const { return ftpSize_; }
    QString Error() const { return error_; }
    QString UpdateFilePath() const;   // where the update file is stored
    QString ManifestPath() const;

    // "ftp://host:port/folder/" from an FTP site text (port 21 when none is given).
    static QString FtpBase(const QString& site);
    // The address of a file under a base address (one "/" between them).
    static QString JoinAddress(const QString& base, const QString& name);

Q_SIGNALS:
    void StateChanged(int state);
    void StatusChanged(const QString& text);
    void ShowRequested();
    void ProgressChanged(int percent);
    void Logged(const QString& line);
    // A failure the user must read (a damaged download); the check is aborted.
    void Failed(const QString& message);
    // The check is over; when an update file arrived (and its checksum is
    // right) file names it, else it is empty.
    void Done(const QString& file);
    void AbortedCheck();

private:
    void SetState(int state);
    void Fetch(const QString& hostName, const QString& localPath);
    void Retrieve();
    void TransferDone(bool ok, const QString& error);
    void ManifestArrived();
    void UpdateFileArrived();
    void Finish(const QString& file);
    void Fail(const QString& logLine);
    // A manifest or file that may not be believed: removed, and the user told.
    void Refuse(const QString& why);
    // The most bytes the fetch now starting may bring.
    qint64 MaxBytes() const;
    void OnProgress(qint64 received, qint64 total);
    TTransferRequest BaseRequest() const;

    TCurlTransfer transfer_;
    TUpdateSource source_;
    TUpdateManifest manifest_;
    QString base_;
    QString error_;
    QString hostFile_;
    QString localFile_;
    qint64 ftpSize_ = 0;
    int state_ = usIdle;
    bool forced_ = false;
    enum class Step { None, Login, Listing, Retrieval } step_ = Step::None;
};

} // namespace pm
