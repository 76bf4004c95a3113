#pragma once
// One HTTP, HTTPS or FTP transfer at a time through libcurl, driven from the
// event loop: libcurl says which sockets to watch and when to call it back,
// socket notifiers and a timer do so, and the window never waits on the
// network. The handle is kept between transfers, so an FTP log-in made by one
// request serves the next ones on the same site.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class QSocketNotifier;

namespace pm {

struct TTransferRequest {
    QString url;
    // The body goes into this file, created anew; when empty it is kept in memory.
    QString localFile;
    QString user;
    QString password;
    QString agent;
    QStringList headers;          // "Name: value"
    bool http10 = false;          // HTTP/1.0 requests
    int maxRedirects = 0;         // redirections followed (0: none)
    bool cookies = false;         // cookies kept for the transfer
    bool noBody = false;          // for FTP: log in (and change folder) only
    QString customRequest;        // for FTP: a listing command such as "LIST name"
    // Connecting, and any stretch without a byte moving, may take this long.
    int timeoutMs = 15000;
    // The transfer stops (and fails) when the body would grow beyond this
    // many bytes; 0: no limit.
    qint64 maxBytes = 0;
};

class TCurlTransfer : public QObject {
    Q_OBJECT
public:
    explicit TCurlTransfer(QObject* parent = nullptr);
    ~TCurlTransfer() override;

    // Starts the request. False (and Finished is not sent) when one is still
    // running or the local file cannot be created; ErrorText says why.
    bool Start(const TTransferRequest& request);
    // Stops the running transfer; its local file is removed. Finished is not sent.
    void Abort();
    bool Busy() const { return busy_; }

    QByteArray Body() const { return body_; }       // when no local file was given
    long ResponseCode() const { return responseCode_; }
    QString ErrorText() const { return error_; }
    qint64 Received() const { return received_; }

Q_SIGNALS:
    // Bytes received so far and the length the server announced (0: not known).
    void Progress(qint64 received, qint64 total);
    // What the server said, line by line (FTP replies; the password never shows).
    void ServerLine(const QString& line);
    // Sent from the event loop once the transfer is over; on failure the local
    // file has been removed.
    void Finished(bool ok, const QString& error);

private:
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);
    static int DebugCallback(void* easy, int type, char* data, size_t size, void* self);

    void Drive();
    void WatchSockets();
    void ClearWatches();
    void CheckDone();
    void Stalled();
    void Stop(bool removeFile);

    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    void* multi_ = nullptr;
    void* easy_ = nullptr;
    std::map<int, Watch> watches_;
    QTimer curlTimer_;
    QTimer stallTimer_;
    QFile file_;
    QByteArray body_;
    QByteArray lineBuffer_;
    QString error_;
    long responseCode_ = 0;
    qint64 received_ = 0;
    qint64 total_ = 0;
    qint64 reportedReceived_ = -1;
    qint64 reportedTotal_ = -1;
    bool busy_ = false;
    bool writeFailed_ = false;
    bool tooLarge_ = false;
    qint64 maxBytes_ = 0;
    qint64 written_ = 0;
    bool stalled_ = false;
    bool driving_ = false;
    void* headerList_ = nullptr;   // curl_slist of the request headers
    int generation_ = 0;
    char errorBuffer_[256] = {};   // CURL_ERROR_SIZE
};

} // namespace pm
