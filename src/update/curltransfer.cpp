/*
 * Runs one libcurl easy handle at a time through a multi handle, driven entirely from the Qt event
 * loop. Start sets every option, adds the handle and fires curlTimer_ at once. Drive then calls
 * curl_multi_perform, reports changed progress, and collects a completed transfer in CheckDone. If
 * the transfer is still running, WatchSockets puts socket notifiers on the descriptors libcurl
 * names and re-arms the timer, and both of these call Drive again. A finished, failed or stalled
 * transfer reaches listeners as a queued Finished tagged with generation_, which Abort or a newer
 * Start can cancel. The static callbacks write to the file or to body_, time stalls and relay
 * header lines.
 */
#include "update/curltransfer.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <mutex>

#include <sys/select.h>

namespace pm {

namespace {

// Casts the untyped handles kept in the header back to libcurl's types.
CURLM* M(void* p) { return static_cast<CURLM*>(p); }
CURL* E(void* p) { return static_cast<CURL*>(p); }

// libcurl's global set-up must run once before other calls; call_once keeps it to one run across
// all instances and threads.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

TCurlTransfer::TCurlTransfer(QObject* parent) : QObject(parent)
{
    GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    curlTimer_.setSingleShot(true);
    // Single-shot: WatchSockets re-arms it after every step, so it doubles as libcurl's own
    // time-out clock.
    connect(&curlTimer_, &QTimer::timeout, this, &TCurlTransfer::Drive);
    stallTimer_.setSingleShot(true);
    connect(&stallTimer_, &QTimer::timeout, this, &TCurlTransfer::Stalled);
}

TCurlTransfer::~TCurlTransfer()
{
    // Stop removes the easy handle from the multi handle while both still exist, and deletes a
    // partial file.
    Stop(true);
    watches_.clear();
    curl_easy_cleanup(E(easy_));
    curl_multi_cleanup(M(multi_));
    // The header list is freed only after the easy handle that points at it is gone.
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

bool TCurlTransfer::Start(const TTransferRequest& request)
{
    // Refused, not queued: the running transfer is untouched and no Finished follows this call.
    if (busy_) {
        error_ = QStringLiteral("A transfer is already running.");
        return false;
    }
    error_.clear();
    body_.clear();
    lineBuffer_.clear();
    responseCode_ = 0;
    received_ = total_ = 0;
    // -1 differs from any real count, so the first Drive emits Progress even at 0 of 0.
    reportedReceived_ = reportedTotal_ = -1;
    writeFailed_ = stalled_ = tooLarge_ = false;
    maxBytes_ = request.maxBytes;
    written_ = 0;

    if (!request.localFile.isEmpty()) {
        file_.setFileName(request.localFile);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error_ = QStringLiteral("Cannot create %1: %2").arg(request.localFile, file_.errorString());
            return false;
        }
    }

    // Reset keeps the open connections (and with them an FTP log-in).
    CURL* e = E(easy_);
    // Reset clears every option of the previous request (NOBODY, CUSTOMREQUEST, credentials), so
    // each option below must be set again for this one.
    curl_easy_reset(e);
    // Freed only after the reset, so the handle no longer refers to the old list.
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    headerList_ = nullptr;
    curl_slist* list = nullptr;
    for (const QString& h : request.headers)
        list = curl_slist_append(list, h.toUtf8().constData());
    headerList_ = list;

    // libcurl copies string options, so these temporaries need not outlive the call.
    curl_easy_setopt(e, CURLOPT_URL, request.url.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Redirects may lead only to http or https, even from an ftp start.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Emptied so that CheckDone can tell whether libcurl wrote a message for this transfer.
    errorBuffer_[0] = 0;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
    // An error page is a failed request, not the file asked for.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    if (!request.agent.isEmpty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.toUtf8().constData());
    if (list)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    if (request.http10)
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (request.maxRedirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    }
    // An empty file name turns on the cookie engine without reading any file.
    if (request.cookies)
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    if (!request.user.isEmpty() || !request.password.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, request.user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.toUtf8().constData());
    }
    if (request.noBody)
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (!request.customRequest.isEmpty())
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.customRequest.toUtf8().constData());
    // This time-out covers connecting only; stretches without data are timed by stallTimer_.
    if (request.timeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeoutMs));
    // libcurl refuses early a body whose announced length is above the limit; WriteCallback
    // enforces the limit on the bytes that actually arrive.
    if (request.maxBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TCurlTransfer::WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TCurlTransfer::ProgressCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &TCurlTransfer::DebugCallback);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    // The debug callback is only called in verbose mode.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

    busy_ = true;
    // Any completion still queued from an earlier transfer now carries an old number and is
    // dropped.
    ++generation_;
    if (request.timeoutMs > 0)
        stallTimer_.start(request.timeoutMs);
    else
        stallTimer_.stop();
    // Nothing is queued on this path, so Finished is not sent; the file just created is deleted.
    if (curl_multi_add_handle(M(multi_), e) != CURLM_OK) {
        busy_ = false;
        stallTimer_.stop();
        file_.close();
        file_.remove();
        error_ = QStringLiteral("The transfer could not be started.");
        return false;
    }
    // The first step runs from the event loop after Start returns, so callers can connect signals
    // first.
    curlTimer_.start(0);
    return true;
}

void TCurlTransfer::Abort()
{
    if (!busy_)
        return;
    ++generation_;   // a completion already queued is dropped
    error_ = QStringLiteral("Aborted");
    Stop(true);
}

// Timers and notifiers stop first, so no Drive runs against a handle that has been removed.
void TCurlTransfer::Stop(bool removeFile)
{
    stallTimer_.stop();
    curlTimer_.stop();
    ClearWatches();
    if (busy_) {
        curl_multi_remove_handle(M(multi_), E(easy_));
        busy_ = false;
    }
    if (file_.isOpen()) {
        file_.close();
        if (removeFile)
            file_.remove();
    }
}

void TCurlTransfer::Drive()
{
    // Drive can be reached again while perform runs, if a slot of ServerLine or Progress processes
    // events; the flag makes that inner call return.
    if (driving_ || !busy_)
        return;
    driving_ = true;
    int running = 0;
    curl_multi_perform(M(multi_), &running);
    driving_ = false;
    // Progress is emitted only on change: three timer ticks without new bytes emit nothing.
    if (received_ != reportedReceived_ || total_ != reportedTotal_) {
        reportedReceived_ = received_;
        reportedTotal_ = total_;
        Q_EMIT Progress(received_, total_);
    }
    // CheckDone may Stop the transfer, after which no watches or timer are set up again.
    CheckDone();
    if (busy_)
        WatchSockets();
}

void TCurlTransfer::WatchSockets()
{
    // libcurl names the sockets it waits on after every step; a notifier on
    // each wakes the next step, and its time-out (or a short one, when it
    // names none) drives the rest.
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int highest = -1;
    curl_multi_fdset(M(multi_), &readSet, &writeSet, &errorSet, &highest);
    // Notifiers for descriptors still named are moved into the new map rather than remade. Those
    // no longer named stay in watches_ and go with ClearWatches.
    std::map<int, Watch> next;
    for (int fd = 0; fd <= highest; ++fd) {
        const bool read = FD_ISSET(fd, &readSet);
        const bool write = FD_ISSET(fd, &writeSet);
        if (!read && !write)
            continue;
        Watch& w = next[fd];
        auto it = watches_.find(fd);
        if (it != watches_.end()) {
            if (read)
                w.read = std::move(it->second.read);
            if (write)
                w.write = std::move(it->second.write);
        }
        if (read && !w.read) {
            w.read = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
            connect(w.read.get(), &QSocketNotifier::activated, this, &TCurlTransfer::Drive);
        }
        if (write && !w.write) {
            w.write = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Write);
            connect(w.write.get(), &QSocketNotifier::activated, this, &TCurlTransfer::Drive);
        }
    }
    ClearWatches();
    watches_ = std::move(next);
    long timeoutMs = -1;
    curl_multi_timeout(M(multi_), &timeoutMs);
    // -1 means libcurl has no deadline. A request of 2000 ms becomes 100, so progress and
    // completion are checked at least ten times a second.
    if (timeoutMs < 0 || timeoutMs > 100)
        timeoutMs = 100;
    curlTimer_.start(int(timeoutMs));
}

void TCurlTransfer::ClearWatches()
{
    // A notifier may be the one reporting right now: it goes later.
    for (auto& [fd, w] : watches_) {
        for (auto* n : {&w.read, &w.write})
            if (*n) {
                (*n)->setEnabled(false);
                // Disabled so it emits nothing more; release takes it out of the unique_ptr, so
                // clearing the map cannot delete it during its own signal.
                n->release()->deleteLater();
            }
    }
    watches_.clear();
}

void TCurlTransfer::CheckDone()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(M(multi_), &left)) {
        // Once Stop has run, busy_ is false, so a transfer yields one completion at most.
        if (msg->msg != CURLMSG_DONE || !busy_)
            continue;
        const CURLcode code = msg->data.result;
        // Read before Stop removes the handle; for FTP this is the last reply code.
        curl_easy_getinfo(E(easy_), CURLINFO_RESPONSE_CODE, &responseCode_);
        // A callback that returns 0 makes libcurl fail with a write error. The checks below
        // replace libcurl's text with the real cause: too large first, then the failed write, then
        // libcurl's buffer or its generic text for the code.
        bool ok = code == CURLE_OK && !writeFailed_ && !tooLarge_;
        if (code == CURLE_FILESIZE_EXCEEDED)
            tooLarge_ = true;
        if (!ok && error_.isEmpty()) {
            if (tooLarge_)
                error_ = QStringLiteral("The download was stopped: it is larger than the %1 bytes it may have.")
                             .arg(maxBytes_);
            else if (writeFailed_)
                error_ = QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString());
            else
                error_ = QString::fromUtf8(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code)).trimmed();
        }
        // A failed flush turns success into failure, so Stop(!ok) then deletes the incomplete
        // file.
        if (ok && file_.isOpen() && !file_.flush()) {
            ok = false;
            error_ = QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString());
        }
        // Stopped before Finished is delivered, so Busy() is already false and a new Start is
        // accepted from its slot.
        Stop(!ok);
        // If generation 4 is captured and a new Start raises it to 5 before the queued call runs,
        // nothing is emitted.
        const int generation = generation_;
        const QString error = error_;
        QMetaObject::invokeMethod(this, [this, ok, error, generation] {
            if (generation == generation_)
                Q_EMIT Finished(ok, error);
        }, Qt::QueuedConnection);
    }
}

// Reached when timeoutMs passes while connecting or with no byte moving, because ProgressCallback
// restarts the timer on every change.
void TCurlTransfer::Stalled()
{
    if (!busy_)
        return;
    error_ = QStringLiteral("Timed out");
    Stop(true);
    // The new value both outdates any earlier queued completion and tags this one.
    const int generation = ++generation_;
    const QString error = error_;
    QMetaObject::invokeMethod(this, [this, generation, error] {
        if (generation == generation_)
            Q_EMIT Finished(false, error);
    }, Qt::QueuedConnection);
}

size_t TCurlTransfer::WriteCallback(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<TCurlTransfer*>(self);
    const size_t bytes = size * count;
    // A server that sends more than it may is cut off, whatever it announced.
    if (t->maxBytes_ > 0 && t->written_ + qint64(bytes) > t->maxBytes_) {
        t->tooLarge_ = true;
        return 0;
    }
    t->written_ += qint64(bytes);
    if (t->file_.isOpen()) {
        if (t->file_.write(data, qint64(bytes)) != qint64(bytes)) {
            t->writeFailed_ = true;
            return 0;
        }
    } else {
        // With no local file, the body collects in memory for Body().
        t->body_.append(data, qsizetype(bytes));
    }
    return bytes;
}

int TCurlTransfer::ProgressCallback(void* self, long long dlTotal, long long dlNow, long long, long long)
{
    auto* t = static_cast<TCurlTransfer*>(self);
    // With timeoutMs 0 the timer never runs, and then it is not started here either; start()
    // reuses the last interval.
    if (dlNow != t->received_ && t->stallTimer_.isActive())
        t->stallTimer_.start();   // bytes move: the stall clock starts again
    t->received_ = dlNow;
    // dlTotal stays 0 while the length is unknown.
    t->total_ = dlTotal;
    return 0;
}

int TCurlTransfer::DebugCallback(void*, int type, char* data, size_t size, void* self)
{
    auto* t = static_cast<TCurlTransfer*>(self);
    // Only header traffic is relayed, which for FTP means the commands and replies; data and TLS
    // details are ignored.
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    QByteArray text(data, qsizetype(size));
    // Trailing CR and LF are cut first, so the split yields no empty last line; a block of several
    // lines gives one signal per line.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.isEmpty())
        return 0;
    for (const QByteArray& line : text.split('\n')) {
        QByteArray l = line.trimmed();
        if (type == CURLINFO_HEADER_OUT) {
            // Upper-cased for the test, so "pass secret" also becomes "PASS ********"; outgoing
            // lines are prefixed "> ".
            if (l.toUpper().startsWith("PASS "))
                l = "PASS ********";
            Q_EMIT t->ServerLine("> " + QString::fromLatin1(l));
        } else {
            Q_EMIT t->ServerLine(QString::fromLatin1(l));
        }
    }
    return 0;
}

} // namespace pm
