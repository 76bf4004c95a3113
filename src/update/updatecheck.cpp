#include "update/updatecheck.h"

#include "base/utils.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace pm {

TUpdateCheck::TUpdateCheck(QObject* parent) : QObject(parent)
{
    connect(&transfer_, &TCurlTransfer::Finished, this, &TUpdateCheck::TransferDone);
    connect(&transfer_, &TCurlTransfer::Progress, this, &TUpdateCheck::OnProgress);
    // FtpDisplay: the FTP site's replies go to the log.
    connect(&transfer_, &TCurlTransfer::ServerLine, this, [this](const QString& line) {
        if (source_.useFtp)
            Q_EMIT Logged(line);
    });
}

QString TUpdateCheck::UpdateFilePath() const
{
    return UpdateFolder + '/' + NamePart(manifest_.UpdateFile);
}

QString TUpdateCheck::ManifestPath() const
{
    return UpdateFolder + '/' + ManifestName;
}

void TUpdateCheck::SetState(int state)
{
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT StateChanged(state);
}

QString TUpdateCheck::FtpBase(const QString& site)
{
    QString text = site.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("ftp://"));
    QUrl url(text);
    QString host = url.host();
    if (host.contains(':'))
        host = '[' + host + ']';
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith('/'))
        path += '/';
    return QStringLiteral("ftp://%1:%2%3").arg(host).arg(url.port(21)).arg(path);
}

QString TUpdateCheck::JoinAddress(const QString& base, const QString& name)
{
    QStringList parts;
    for (const QString& part : QString(name).replace('\\', '/').split('/', Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    QString address = base;
    if (!address.endsWith('/'))
        address += '/';
    return address + parts.join('/');
}

TTransferRequest TUpdateCheck::BaseRequest() const
{
    TTransferRequest r;
    r.timeoutMs = TimeoutMs;
    if (source_.useFtp) {
        r.user = source_.ftpUser;
        r.password = source_.ftpPassword;
    } else {
        r.agent = kUpdateAgent;
        r.headers << "Accept: " + kUpdateAccept;
        r.http10 = true;
        r.maxRedirects = 5;
    }
    return r;
}

bool TUpdateCheck::CheckForUpdate(bool forced)
{
    if (state_ > usAborted)
        return true;   // one check at a time; the running one goes on
    forced_ = forced;
    error_.clear();
    manifest_ = TUpdateManifest();
    if (!QDir().mkpath(UpdateFolder)) {
        error_ = QStringLiteral("Unable to create folder %1").arg(UpdateFolder);
        return false;
    }
    DeleteFiles(UpdateFolder + "/*.*");
    source_ = Source ? Source() : TUpdateSource();
    base_ = source_.updateUrl;
    if (source_.useFtp) {
        SetState(usConnecting);
        Q_EMIT StatusChanged("Connecting to Update Server...");
        Q_EMIT ShowRequested();
        // Log in first; the manifest is asked for once that has succeeded.
        TTransferRequest r = BaseRequest();
        r.url = FtpBase(source_.ftpSite);
        r.noBody = true;
        step_ = Step::Login;
        if (!transfer_.Start(r))
            Fail(transfer_.ErrorText());
        return true;
    }
    SetState(usChecking);
    Q_EMIT StatusChanged("Checking for Updates...");
    Q_EMIT ShowRequested();
    Fetch(ManifestName, ManifestPath());
    return true;
}

void TUpdateCheck::Fetch(const QString& hostName, const QString& localPath)
{
    if (hostName.isEmpty() || localPath.isEmpty())
        return;
    hostFile_ = hostName;
    localFile_ = localPath;
    if (source_.useFtp) {
        // The listing line of the file tells its size, for the progress bar.
        ftpSize_ = 0;
        TTransferRequest r = BaseRequest();
        r.url = FtpBase(source_.ftpSite);
        r.customRequest = "LIST " + hostName;
        step_ = Step::Listing;
        if (!transfer_.Start(r))
            Retrieve();
        return;
    }
    TTransferRequest r = BaseRequest();
    r.url = JoinAddress(base_, hostName);
    r.localFile = localPath;
    r.maxBytes = MaxBytes();
    step_ = Step::Retrieval;
    if (!transfer_.Start(r))
        Fail(transfer_.ErrorText());
}

void TUpdateCheck::Retrieve()
{
    TTransferRequest r = BaseRequest();
    r.url = JoinAddress(FtpBase(source_.ftpSite), hostFile_);
    r.localFile = localFile_;
    r.maxBytes = MaxBytes();
    step_ = Step::Retrieval;
    if (!transfer_.Start(r))
        Fail(transfer_.ErrorText());
}

void TUpdateCheck::TransferDone(bool ok, const QString& error)
{
    if (state_ <= usAborted)
        return;
    switch (step_) {
    case Step::Login:
        if (!ok)
            return Fail(error);
        SetState(usChecking);
        Q_EMIT StatusChanged("Checking for Updates...");
        Q_EMIT ShowRequested();
        Fetch(ManifestName, ManifestPath());
        return;
    case Step::Listing: {
        // FtpDisplayFile; a listing that fails leaves the size unknown.
        if (ok) {
            const QString listing = QString::fromLatin1(transfer_.Body());
            for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
                const qint64 size = FtpListingFileSize(line.trimmed(), NamePart(hostFile_));
                if (size >= 0) {
                    ftpSize_ = size;
                    break;
                }
            }
        }
        Retrieve();
        return;
    }
    case Step::Retrieval:
    case Step::None:
        break;
    }
    step_ = Step::None;
    if (!ok)
        return Fail(error);
    if (state_ == usChecking)
        ManifestArrived();
    else if (state_ == usDownloading)
        UpdateFileArrived();
}

qint64 TUpdateCheck::MaxBytes() const
{
    if (state_ != usDownloading)
        return kManifestMaxSize;
    return manifest_.MaxSize > 0 ? manifest_.MaxSize : kDefaultUpdateMaxSize;
}

void TUpdateCheck::Refuse(const QString& why)
{
    // Nothing the update site sent is kept, let alone started.
    DeleteFiles(UpdateFolder + "/*.*");
    Fail("Update refused: " + why);
    Q_EMIT Failed(QStringLiteral("The update was refused and nothing was installed: %1.").arg(why));
}

void TUpdateCheck::ManifestArrived()
{
    QByteArray bytes;
    {
        QFile file(ManifestPath());
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(kManifestMaxSize + 1);
    }
    // Only what the release key signed is believed: the version, the file,
    // its checksum and its size.
    QString why;
    if (!ManifestSignatureValid(bytes, ReleasePublicKey(), why))
        return Refuse(why);
    manifest_ = ReadUpdateManifest(ManifestPath(), RunningVersion);
    if (!UpdateWanted(manifest_, RunningVersion, forced_))
        return Finish(QString());
    if (NamePart(manifest_.UpdateFile).isEmpty())
        return Fail("The update's manifest names no update file.");
    QString sum = manifest_.Sha256;
    sum.remove(' ');
    if (sum.size() != 64 || QByteArray::fromHex(sum.toLatin1()).size() != 32)
        return Refuse(QStringLiteral("the update site's manifest gives no SHA-256 of the update file"));
    SetState(usDownloading);
    Q_EMIT StatusChanged("Downloading Version " + manifest_.Version + "...");
    Fetch(manifest_.UpdateFile, UpdateFilePath());
    Q_EMIT ShowRequested();
}

void TUpdateCheck::UpdateFileArrived()
{
    const QString file = UpdateFilePath();
    if (!Sha256Matches(file, manifest_.Sha256)) {
        QFile::remove(file);
        const QString message = QStringLiteral(
                                    "The downloaded update %1 is damaged: its SHA-256 checksum does not match "
                                    "the one the update site announced.\r\nThe file has been removed; nothing was installed.")
                                    .arg(NamePart(manifest_.UpdateFile));
        Fail("SHA-256 checksum mismatch: " + NamePart(manifest_.UpdateFile));
        Q_EMIT Failed(message);
        return;
    }
    Finish(file);
}

void TUpdateCheck::Finish(const QString& file)
{
    Q_EMIT Logged("Update Done!");
    SetState(usIdle);
    Q_EMIT Done(file);
}

void TUpdateCheck::Fail(const QString& logLine)
{
    if (!logLine.isEmpty())
        Q_EMIT Logged(logLine);
    Abort();
}

void TUpdateCheck::Abort()
{
    Q_EMIT Logged("Update Aborted!");
    SetState(usAborted);
    step_ = Step::None;
    transfer_.Abort();
    Q_EMIT AbortedCheck();
}

void TUpdateCheck::OnProgress(qint64 received, qint64 total)
{
    qint64 of = 0;
    if (source_.useFtp) {
        if (step_ == Step::Retrieval && state_ >= usChecking)
            of = ftpSize_;
    } else if (state_ >= usChecking) {
        of = total;
    }
    if (of > 0)
        Q_EMIT ProgressChanged(int(qBound(qint64(0), received * 100 / of, qint64(100))));
}

} // namespace pm
