#pragma once
// The server session without its window: the one client socket to the
// department's server, one transaction per connection (filing a report,
// checking, approving and paying vouchers, logging in a new organization),
// the receiving of the server's answers and the session log. The session
// window shows it; tests and the command line drive it without a screen.
//
// Everything a session writes goes to the organization it logged in as
// (found by its file number), never to whichever organization is current
// when the answer arrives.

#include "components/datetime.h"
#include "session/cipher.h"
#include "session/filinghistory.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace pm {

class TData;
class TDataSet;
class TReceiverLink;
struct TAdtgRecordset;

enum TSessionKind { skFileReport = 0, skCheckVouchers = 1, skNewOrganization = 2, skApproveVoucher = 3, skPayVoucher = 4 };

// The kinds of box a session asks its shower to put up.
enum class TSessionBox { Error, Warning, Information };

// How the last session ended.
enum class TSessionEnd {
    None,          // no session has ended yet
    Normal,        // the server's rtEnd or rtClose
    SocketError,   // refused, unreachable, reset, timed out
    ServerClosed,  // the server closed the connection before rtEnd
    Failed,        // a protocol failure or a report that could not be sent
    Stalled,       // connected, but the server stopped answering (idle, or past the session's deadline)
    LoginRefused,
    Cancelled      // the user's Cancel, or a new transaction took over
};

// How a session ended for the user: what happened to the report, voucher
// or organization, in plain words (sessionoutcome.h words it).
struct TSessionOutcome {
    bool done = false;        // the transaction did what it was started for
    bool uncertain = false;   // it may have happened: the department did not say
    bool loginRefused = false;
    TFilingResult filing = TFilingResult::None;
    QString text;             // the outcome first, then what to do
    QString detail;           // the technical lines that follow it
    QString failure;          // a protocol or sending failure, as logged
};

// The stored password's scrambled form: every 8-bit character combined with
// one fixed byte by exclusive-or; applying it twice gives the text back.
QString ScrambleText(const QString& text);

// The overall time a session may take, from [Session] SessionDeadlineSeconds
// of the settings file (300 when missing or not a positive number). The
// preferences' Save keeps to its own section and leaves this one alone.
int ReadSessionDeadlineSeconds(const QString& iniFile);

// The Windows socket error number of a Qt socket error ("Socket Error: ").
int WinSockErrorCode(int qtSocketError);

// The texts of the confirmation dialog of filing, approving and paying.
QString FileReportText();
QString ApproveVoucherText(int64_t taxUnits);
QString PayVoucherText(int64_t taxUnits, int64_t voucherNumber);

class TServerSession : public QObject {
    Q_OBJECT
public:
    explicit TServerSession(TData& data, QObject* parent = nullptr);
    ~TServerSession() override;

    // Where to connect (the preferences' DORServer and Port).
    std::function<QString()> ServerHost;
    std::function<int()> ServerPort;
    // "Confirm Action" with the message: the typed password, or empty text
    // when cancelled. Without it, filing, approving and paying do nothing.
    std::function<QString(const QString& message)> ConfirmPassword;
    // "Enter Password": nullopt when cancelled.
    std::function<std::optional<QString>()> AskPassword;
    // Whether the log is on the screen now (the session window is showing).
    std::function<bool()> LogVisible;

    // A connection not made within this time fails as timed out (10060), as
    // the Windows socket did; the system's own wait is far longer.
    int ConnectTimeoutMs = 21000;
    // A connected session in which nothing was sent or received for this
    // long ends: the server stopped answering.
    int IdleTimeoutMs = 60000;
    // A session not over this long after it started ends the same way, even
    // when the server still sends a byte now and then.
    int DeadlineMs = 300000;

    QString FReportID;
    TSessionKind FSessionKind = skNewOrganization;
    QString FSessionPassword;
    TCipherKey FCipherKey{};
    QByteArray FKeyPhrase;
    // The organization the session logs in as.
    QString FFileNumber;
    // The DORVoucherID of the voucher being approved or paid, and its number.
    int32_t FVoucherID = 0;
    int64_t FVoucherNumber = 0;
    QString FVoucherStatus;   // its status when the transaction started
    QStringList PriorityMsg;
    // The recordsets of the last filing, as they were sent.
    std::vector<TAdtgRecordset> SentReport;
    // The department confirmed the filing of SentReport at filedAt; the
    // report is marked filed already. An error raised here is logged and
    // never undoes the mark.
    std::function<void(const std::vector<TAdtgRecordset>& sent, TDateTime filedAt)> ReportFiled;

    // Entry points of the transactions.
    void NewOrganization();
    void CheckVouchers();
    // The same with the password given by the caller (the command line);
    // nothing is stored.
    void CheckVouchers(const QString& password);
    // Files the report `qrid` of the current organization (the current
    // report of the report query when qrid is 0); needs no report window.
    // `confirmationNote` follows the confirmation's text (the report
    // check's warnings).
    void FileReport(int64_t qrid = 0, const QString& confirmationNote = QString());
    void ApproveVoucher();
    void PayVoucher();
    void StartSession();
    // Closes the connection (the end of the session follows).
    void Cancel();

    // The current organization's stored password (storedpassword.h), asked
    // for (and stored) when this desk has none.
    QString StoredPassword();

    void AddLogLine(const QString& text);
    // Logs the text and closes the connection; the text is shown in an
    // error box once the end of the session has been handled.
    void Fail(const QString& text);
    void SendLogin();
    void SendRequests();
    void SendReport();
    // Reads the query's rows as the table's recordset and sends it; false
    // (logged "Unable to send ", connection closed) when that failed.
    bool SendQuery(uint16_t type, const QString& table, const QString& sql);
    bool SendRecordset(uint16_t type, const TAdtgRecordset& recordset);
    void HandleText(const QByteArray& payload);
    void HandleNotice(const QByteArray& payload);
    void LoginFailed();
    void UpdateOrganization(const QByteArray& body);
    // Marks the report filed; when the database cannot take it, the
    // confirmation goes to the journal beside the database and the user is
    // told the report IS filed.
    void MarkFiled();
    // Writes the journalled confirmations into their reports (at start and
    // before every session); false when the database still refused them.
    bool ApplyJournalledFilings();
    // The voucher data of this session: whether any came, how many vouchers
    // were stored and skipped, whether its end could not be read, and that
    // said in a sentence.
    bool VoucherDataReceived() const { return voucherData_; }
    int VouchersStored() const { return vouchersStored_; }
    int VouchersSkipped() const { return vouchersSkipped_; }
    bool VoucherDataCut() const { return voucherDataCut_; }
    QString VoucherSummary() const;
    // The sentence of a confirmation that could not be recorded in this
    // session, or empty.
    const QString& UnrecordedFiling() const { return unrecordedFiling_; }
    void ProcessVouchers(const QByteArray& body);

    // Whether a connection of a session is open or being made.
    bool SessionActive() const { return sessionActive_; }
    TSessionEnd LastEnd() const { return lastEnd_; }
    // What the last session did, in the words the user was told.
    const TSessionOutcome& Outcome() const { return outcome_; }
    // The log of the current (or last) session.
    const QStringList& Log() const { return log_; }
    QTcpSocket* Socket() const { return socket_; }
    TData& Data() const { return data_; }

    // The folder the temporary recordset files go to (the program's folder).
    QString TempFolder;

Q_SIGNALS:
    void logLine(const QString& text);
    // A connection is being made: the log starts afresh.
    void connecting(const QString& host);
    // "Disconnected." and "Done." are logged; the boxes of the session come
    // after this.
    void disconnected();
    // The outcome of the session is known (after "Done." and the refresh
    // of the windows; before its boxes).
    void concluded(const TSessionOutcome& outcome);
    // All of the session's end is handled (boxes included).
    void ended();
    void activeChanged(bool active);
    void box(TSessionBox kind, const QString& text);
    // The session changed its organization's row: `reread` when that row
    // was not the organization query's current one (the query is stale).
    void organizationsChanged(bool reread);

private:
    void ClientSocketConnecting();
    void ClientSocketConnect();
    void ClientSocketDisconnect();
    void ClientSocketError(int error);
    // The server stopped answering: logged in those words, the connection closed.
    void Stalled(const QString& text);
    void TimerTimer();
    void CloseSocket(TSessionEnd reason);
    void MessageReceived(quint16 type, const QByteArray& payload);
    void StreamReceived(quint16 type, const QByteArray& body);
    // `stored`: the password is the one this desk keeps for the organization.
    bool BeginTransaction(TSessionKind kind, const QString& password, bool stored = false);
    // The stored password; `stored` says whether it is kept (a password typed
    // over another desk's keyring mark is used, not kept).
    QString StoredPassword(bool& stored);
    // The organization the session belongs to, positioned, for editing:
    // the organization query when that organization is current, else a
    // dataset of its own.
    TDataSet* SessionOrganization();
    void ClearVouchersOnce();
    // The outcome from what the session saw; records a filing's end.
    TSessionOutcome Conclude(TSessionEnd reason);
    // A new organization whose registration data never came is not kept.
    void DropNewOrganization();

    TData& data_;
    QTcpSocket* socket_;
    TReceiverLink* link_;
    QTimer* timer_;
    QTimer* connectTimer_;
    QTimer* idleTimer_;
    QTimer* deadlineTimer_;
    std::unique_ptr<TDataSet> orgQuery_;   // `Query`: the session's organization when not current
    std::unique_ptr<TDataSet> q3_;         // `Q3`: the report being marked filed
    QStringList log_;
    bool sessionActive_ = false;
    bool connectingLogged_ = false;
    bool vouchersCleared_ = false;
    bool loginRefused_ = false;
    bool passwordCleared_ = false;
    // The session's password is the one this desk has stored.
    bool sessionPasswordStored_ = false;
    bool connected_ = false;
    bool requestsSent_ = false;
    bool confirmed_ = false;
    TDateTime confirmedAt_ = 0;
    bool vouchersReceived_ = false;
    bool organizationReceived_ = false;
    int socketError_ = 0;
    QStringList serverTexts_;
    int64_t filingId_ = 0;     // the FilingHistory row of the running filing
    // The filing lock (FilingLocks) of the report being filed: taken before
    // the password is asked, held by the session from its start to its end.
    int64_t pendingLock_ = 0;
    int64_t filingLock_ = 0;
    void ReleaseLock(int64_t& lock);
    // The kind of the running session: FSessionKind already names the next
    // one while a session it replaces is being ended.
    TSessionKind runningKind_ = skNewOrganization;
    TDateTime filingPeriod_ = 0;
    TSessionOutcome outcome_;
    TSessionEnd endReason_ = TSessionEnd::None;
    TSessionEnd lastEnd_ = TSessionEnd::None;
    QString pendingError_;
    QString unrecordedFiling_;
    bool voucherData_ = false;
    bool voucherDataCut_ = false;
    int vouchersStored_ = 0;
    int vouchersSkipped_ = 0;
};

} // namespace pm
