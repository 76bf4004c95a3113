/*
 * Runs one exchange with the department's server per request. Each entry point gathers the
 * password and the organization, report or voucher fields into members, and BeginTransaction and
 * StartSession reset the per-session flags and connect. Once connected, the login and the requests
 * for the session kind are sent; the receiver link hands back texts, notices and streams, which
 * mark the report filed, update the organization row or store the vouchers. Every ending goes
 * through CloseSocket into ClientSocketDisconnect, which stops the timers, concludes the outcome,
 * records it in the filing history and releases the filing lock. Connect, idle and overall
 * deadline timers keep a session from hanging.
 */
#include "session/serversession.h"

#include "base/inifile.h"
#include "base/msgbox.h"
#include "base/passwordvault.h"
#include "base/utils.h"
#include "components/formatting.h"
#include "components/win1252.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "data/reportlocks.h"
#include "session/adtg.h"
#include "session/confirmationjournal.h"
#include "session/protocol.h"
#include "session/receiverlink.h"
#include "session/reportrecordsets.h"
#include "session/sessionoutcome.h"
#include "session/storedpassword.h"
#include "session/voucherstore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

namespace pm {

namespace {

// The byte every character of a stored password is combined with.
constexpr unsigned char kScrambleByte = 0xA7;


// A received value in the kind of the local field (conversion by the field).
TValue ToValue(const TAdtgValue& value, bool& usable)
{
    // usable stays true except for binary values, which have no local kind and which the caller
    // skips.
    usable = true;
    return std::visit(
        [&usable](const auto& v) -> TValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return TValue();
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                usable = false;
                return TValue();
            } else if constexpr (std::is_same_v<T, TAdtgDecimal>) {
                // At most 4 places are scaled up to the 1/10000 units of Currency: units 125 with
                // scale 1 (12.5) becomes 125 × 10 × 10 × 10 = 125000. A larger scale, or units
                // Units() cannot give, falls back to a double.
                if (v.scale <= 4) {
                    if (auto units = v.Units()) {
                        int64_t u = *units;
                        for (int s = v.scale; s < 4; ++s)
                            u *= 10;
                        return TValue(Currency::FromUnits(u));
                    }
                }
                return TValue(v.ToDouble());
            } else {
                // Every other alternative is handed to TValue as it stands.
                return TValue(v);
            }
        },
        value);
}

QString Money(int64_t units)
{
    // Units are 1/10000, so 1234500 gives "1,234.50 " with a trailing space; the prompt texts rely
    // on that space, as they append their next word without one.
    return FormatCurr(QStringLiteral(",0.00 "), Currency::FromUnits(units));
}

} // namespace

QString ScrambleText(const QString& text)
{
    // Each character goes to its Windows-1252 byte, is XORed with kScrambleByte and comes back;
    // doing it twice gives back text that Windows-1252 can hold, which is how LoginFailed compares
    // a stored scrambled password with the one sent.
    QByteArray bytes = ToWin1252(text);
    for (char& c : bytes)
        c = char(static_cast<unsigned char>(c) ^ kScrambleByte);
    return FromWin1252(bytes);
}

int ReadSessionDeadlineSeconds(const QString& iniFile)
{
    // A missing key gives 300, zero or a negative value gives 300 too, and anything above 86400 is
    // cut: 100000 reads as 86400.
    const int seconds = TIniFile(iniFile).ReadInteger(QStringLiteral("Session"), QStringLiteral("SessionDeadlineSeconds"), 300);
    // At most a day: a session is never meant to outlast that.
    return seconds > 0 ? std::min(seconds, 86400) : 300;
}

int WinSockErrorCode(int qtSocketError)
{
    // Qt's socket errors are turned into WinSock numbers for the log and the session outcome; any
    // error not listed becomes 10022.
    switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;     // WSAECONNREFUSED
    case QAbstractSocket::HostNotFoundError: return 11001;          // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketTimeoutError: return 10060;         // WSAETIMEDOUT
    case QAbstractSocket::RemoteHostClosedError: return 10054;      // WSAECONNRESET
    case QAbstractSocket::SocketAccessError: return 10013;          // WSAEACCES
    case QAbstractSocket::SocketResourceError: return 10055;        // WSAENOBUFS
    case QAbstractSocket::DatagramTooLargeError: return 10040;      // WSAEMSGSIZE
    case QAbstractSocket::NetworkError: return 10050;               // WSAENETDOWN
    case QAbstractSocket::AddressInUseError: return 10048;          // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;   // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;  // WSAEOPNOTSUPP
    case QAbstractSocket::TemporaryError: return 10035;             // WSAEWOULDBLOCK
    default: return 10022;                                          // WSAEINVAL
    }
}

QString FileReportText()
{
    return QStringLiteral(
        "You are about to file an electronic Bingo Quarterly Report with the Velland Department of Revenue.  "
        "To verify your identity, enter your password below.  By pressing Ok, you acknowledge that you must "
        "maintain records for 3 years to substantiate the contents of this report. I also understand that the "
        "Department may revoke my bingo license for failing to file or for filing a false report.");
}

QString ApproveVoucherText(int64_t taxUnits)
{
    return QStringLiteral("You are about to submit an application for a bingo voucher with the Velland Department of "
                          "Revenue and will be liable for the bingo tax of $")
           + Money(taxUnits) + QStringLiteral("due in 15 days from the date of this transaction.  ")
           + QStringLiteral("To verify your identity, enter your password below.  By pressing OK, you accept ")
           + QStringLiteral("this tax liability with this action, in lieu of signing a paper application.");
}

QString PayVoucherText(int64_t taxUnits, int64_t voucherNumber)
{
    return QStringLiteral("You are about to initiate an electronic funds transfer from your bingo checking account to "
                          "the Velland Department of Revenue in the amount of $")
           + Money(taxUnits) + QStringLiteral("to satisfy bingo voucher number ") + QString::number(voucherNumber)
           + QStringLiteral(".  ")
           + QStringLiteral("Sufficient funds must be available before executing this request, or risk ")
           + QStringLiteral("substantial penalties and possible license revocation.  To verify your identity, enter your ")
           + QStringLiteral("password below.  Press OK to perform the transfer.");
}

// ---------------------------------------------------------------- TServerSession

TServerSession::TServerSession(TData& data, QObject* parent)
    : QObject(parent), FKeyPhrase(kKeyPhrase), data_(data)
{
    // The socket, the link and the timers all have the session as parent, so Qt deletes them with
    // it.
    socket_ = new QTcpSocket(this);
    socket_->setObjectName("ClientSocket");
    link_ = new TReceiverLink(socket_, TMessageReceiver::Role::Client, this);
    // Host lookup and connecting both fire stateChanged; connectingLogged_ lets only the first one
    // log, and StartSession clears it for each session.
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if ((state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) && !connectingLogged_)
            ClientSocketConnecting();
    });
    connect(socket_, &QAbstractSocket::connected, this, &TServerSession::ClientSocketConnect);
    connect(socket_, &QAbstractSocket::disconnected, this, &TServerSession::ClientSocketDisconnect);
    connect(socket_, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { ClientSocketError(int(error)); });
    connect(link_, &TReceiverLink::messageReceived, this, &TServerSession::MessageReceived);
    connect(link_, &TReceiverLink::streamReceived, this, &TServerSession::StreamReceived);
    // A close the server asks for ends the session normally.
    connect(link_, &TReceiverLink::closeRequested, this, [this](quint16) { CloseSocket(TSessionEnd::Normal); });
    connect(link_, &TReceiverLink::sessionFailed, this, &TServerSession::Fail);
    connect(link_, &TReceiverLink::cipherFailed, this,
            [this](const QString& text) { Q_EMIT box(TSessionBox::Error, text); });

    // This one-second timer runs for the object's whole life and only pumps the link when a
    // connected socket has bytes waiting.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TServerSession::TimerTimer);
    timer_->start();

    connectTimer_ = new QTimer(this);
    connectTimer_->setSingleShot(true);
    // Fires ConnectTimeoutMs after connectToHost; only a socket still looking up or connecting
    // fails as a timeout, and the connected signal stops the timer first.
    connect(connectTimer_, &QTimer::timeout, this, [this] {
        if (socket_->state() == QAbstractSocket::HostLookupState || socket_->state() == QAbstractSocket::ConnectingState)
            ClientSocketError(int(QAbstractSocket::SocketTimeoutError));
    });
    connect(socket_, &QAbstractSocket::connected, connectTimer_, &QTimer::stop);

    // Every byte either way starts the wait afresh.
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        if (sessionActive_ && socket_->state() == QAbstractSocket::ConnectedState)
            Stalled(QStringLiteral("The department's server stopped answering."));
    });
    // The idle wait starts afresh with every byte; this one does not.
    deadlineTimer_ = new QTimer(this);
    deadlineTimer_->setSingleShot(true);
    connect(deadlineTimer_, &QTimer::timeout, this, [this] {
        // The deadline counts from StartSession; an unconnected socket reads as a timeout, a
        // connected one as a stall, with the seconds rounded up: 90500 ms shows as 91.
        if (!sessionActive_)
            return;
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            ClientSocketError(int(QAbstractSocket::SocketTimeoutError));
            return;
        }
        Stalled(QStringLiteral("The department's server stopped answering: the session was not over after %1 seconds.")
                    .arg((DeadlineMs + 999) / 1000));
    });
    // Rearms only while a session runs on a connected socket, so traffic after the end starts no
    // idle wait.
    auto restartIdle = [this] {
        if (sessionActive_ && socket_->state() == QAbstractSocket::ConnectedState)
            idleTimer_->start(IdleTimeoutMs);
    };
    connect(socket_, &QIODevice::readyRead, this, restartIdle);
    connect(socket_, &QIODevice::bytesWritten, this, restartIdle);
    connect(socket_, &QAbstractSocket::connected, this, restartIdle);

    // orgQuery_ reads an organization other than the current row; q3_ marks a report filed. Both
    // are owned by the session and reused.
    orgQuery_ = std::make_unique<TDataSet>(data_.ADOConnection, QStringLiteral("Query"));
    q3_ = std::make_unique<TDataSet>(data_.ADOConnection, QStringLiteral("Q3"));
}

TServerSession::~TServerSession()
{
    // The session is marked inactive and the socket's signals cut before abort, so the abort does
    // not run ClientSocketDisconnect and its signals while the object is destroyed.
    sessionActive_ = false;
    socket_->disconnect(this);
    socket_->abort();
    ReleaseLock(pendingLock_);
    ReleaseLock(filingLock_);
}

void TServerSession::ReleaseLock(int64_t& lock)
{
    try {
        // std::exchange zeroes the member before the call, so a lock id is handed to
        // ReleaseFilingLock once at most, even when the release fails.
        ReleaseFilingLock(data_.ADOConnection, std::exchange(lock, 0));
    } catch (const EDatabaseError& e) {
        // Left behind, the next desk sees it is and takes it over.
        AddLogLine(QStringLiteral("Unable to release the filing lock: ") + e.Message());
    }
}

void TServerSession::AddLogLine(const QString& text)
{
    // Kept in log_ as well as emitted, so the session's lines stay available after the signal.
    log_ << text;
    Q_EMIT logLine(text);
}

void TServerSession::Fail(const QString& text)
{
    AddLogLine(text);
    // Only the first failure becomes pendingError_, which Conclude reports; later ones only reach
    // the log.
    if (pendingError_.isEmpty())
        pendingError_ = text;
    CloseSocket(TSessionEnd::Failed);
}

QString TServerSession::StoredPassword()
{
    bool stored = false;
    return StoredPassword(stored);
}

QString TServerSession::StoredPassword(bool& stored)
{
    TDataSet& org = data_.OrgQuery;
    TPasswordVault& vault = DeskPasswordVault();
    // A password found is used without asking; one still held scrambled in the database is moved
    // to the keyring on the way.
    const TStoredPassword kept = ReadStoredPassword(org, vault);
    if (!kept.problem.isEmpty())
        AddLogLine(QStringLiteral("The password could not be read from the keyring: %1").arg(kept.problem));
    if (!kept.password.isEmpty()) {
        // A password the database still holds scrambled goes to the keyring.
        if (kept.place == TPasswordPlace::Database)
            MovePasswordToKeyring(org, vault);
        stored = true;
        return kept.password;
    }
    // Without a stored password the user is asked; no AskPassword or a cancelled prompt gives an
    // empty password. What was typed goes to StorePassword, and stored tells whether it was kept
    // anywhere.
    std::optional<QString> typed = AskPassword ? AskPassword() : std::nullopt;
    const QString password = typed.value_or(QString());
    QString problem;
    stored = StorePassword(org, password, TPasswordChange::ThisDesk, vault, &problem) != TPasswordPlace::None;
    if (!problem.isEmpty())
        AddLogLine(QStringLiteral("The password could not be kept in the keyring: %1").arg(problem));
    return password;
}

bool TServerSession::BeginTransaction(TSessionKind kind, const QString& password, bool stored)
{
    FSessionKind = kind;
    FSessionPassword = password;
    sessionPasswordStored_ = stored;
    // The kind, password and stored flag are kept even when the password is empty, but no session
    // starts.
    if (password.isEmpty())
        return false;
    StartSession();
    return true;
}

void TServerSession::NewOrganization()
{
    if (data_.OrgQuery.IsEmpty())
        return;
    FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    bool stored = false;
    const QString password = StoredPassword(stored);
    BeginTransaction(skNewOrganization, password, stored);
}

void TServerSession::CheckVouchers()
{
    if (!data_.OrgQuery.Active() || data_.OrgQuery.IsEmpty())
        return;
    FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    // The local vouchers go when the server's answer comes, not before: a
    // cancelled prompt, a refused connection or a wrong password keeps them.
    bool stored = false;
    const QString password = StoredPassword(stored);
    BeginTransaction(skCheckVouchers, password, stored);
}

void TServerSession::CheckVouchers(const QString& password)
{
    if (!data_.OrgQuery.Active() || data_.OrgQuery.IsEmpty())
        return;
    FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    BeginTransaction(skCheckVouchers, password);
}

void TServerSession::FileReport(int64_t qrid, const QString& confirmationNote)
{
    TDataSet& reports = data_.QRQuery;
    // qrid 0 means the current row of the report list; an empty or closed list does nothing.
    if (qrid == 0) {
        if (!reports.Active() || reports.IsEmpty())
            return;
        qrid = reports.FieldByName("QRID").AsInteger();
    }
    // The report's own organization logs in, whichever row is current.
    QString orgId;
    TDateTime period = 0;
    {
        TDataSet report(data_.ADOConnection, QStringLiteral("FileReport"));
        report.SetSQL(ReportQueryText("QuarterlyReports", QString::number(qrid)));
        report.Open();
        // A missing report throws rather than returning silently.
        if (report.IsEmpty())
            throw EDatabaseError(QStringLiteral("The quarterly report %1 does not exist.").arg(qrid));
        orgId = report.FieldByName("OrgID").AsString();
        period = report.FieldByName("Period").AsDateTime();
    }
    // A filing that may have arrived is not sent again unasked.
    std::optional<TFilingAttempt> last;
    try {
        last = LastFilingAttempt(data_.ADOConnection, qrid);
    } catch (const EDatabaseError& e) {
        AddLogLine(QStringLiteral("Unable to read the filing history: ") + e.Message());
    }
    // Only an attempt that got as far as sending and heard nothing back asks; any answer but Yes
    // stops before a lock is taken.
    if (last && last->result == TFilingResult::SentUnconfirmed
        && ShowMessageBox(TMsgKind::Confirmation, mbYesNo, UnconfirmedFilingQuestion(*last), mbNo) != mbYes)
        return;
    // Two desks never file one report at once: the second is told who files it.
    ReleaseLock(pendingLock_);
    try {
        const TFilingLockResult lock = TakeFilingLock(data_.ADOConnection, qrid);
        if (lock.heldBy) {
            ShowMessageBox(TMsgKind::Warning, mbOKOnly, FilingLockedText(*lock.heldBy));
            return;
        }
        pendingLock_ = lock.lockId;
    } catch (const EDatabaseError& e) {
        // A database that cannot keep the lock does not stop a bookkeeper alone.
        AddLogLine(QStringLiteral("Unable to take the filing lock: ") + e.Message());
    }
    // An empty password, from a cancelled prompt or no ConfirmPassword, gives up the lock and
    // files nothing.
    const QString password = ConfirmPassword ? ConfirmPassword(FileReportText() + confirmationNote) : QString();
    if (password.isEmpty()) {
        ReleaseLock(pendingLock_);
        return;
    }
    // The database is backed up after the password is given and before any data leaves.
    TBackups(data_.ADOConnection).AutoBackUp(TBackupReason::BeforeFiling);
    FReportID = QString::number(qrid);
    // The report's own organization replaces FFileNumber, so the login uses it even when another
    // organization is the current row.
    FFileNumber = orgId;
    filingPeriod_ = period;
    BeginTransaction(skFileReport, password);
}

void TServerSession::ApproveVoucher()
{
    TDataSet& v = data_.VouQuery;
    if (!v.Active() || v.IsEmpty() || data_.OrgQuery.IsEmpty())
        return;
    const QString password =
        ConfirmPassword ? ConfirmPassword(ApproveVoucherText(v.FieldByName("TaxAmount").AsCurrency().Units())) : QString();
    if (password.isEmpty())
        return;
    // Voucher fields are read only after the password is given, so a cancelled prompt leaves the
    // previous values in place.
    FVoucherID = int32_t(v.FieldByName("DORVoucherID").AsInteger());
    FVoucherNumber = v.FieldByName("VoucherNumber").AsInteger();
    FVoucherStatus = v.FieldByName("VoucherStatus").AsString();
    FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    BeginTransaction(skApproveVoucher, password);
}

void TServerSession::PayVoucher()
{
    TDataSet& v = data_.VouQuery;
    if (!v.Active() || v.IsEmpty() || data_.OrgQuery.IsEmpty())
        return;
    const QString password =
        ConfirmPassword ? ConfirmPassword(PayVoucherText(v.FieldByName("TaxAmount").AsCurrency().Units(),
                                                         v.FieldByName("VoucherNumber").AsInteger()))
                        : QString();
    if (password.isEmpty())
        return;
    FVoucherID = int32_t(v.FieldByName("DORVoucherID").AsInteger());
    FVoucherNumber = v.FieldByName("VoucherNumber").AsInteger();
    FVoucherStatus = v.FieldByName("VoucherStatus").AsString();
    FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    BeginTransaction(skPayVoucher, password);
}

void TServerSession::StartSession()
{
    // An empty password never starts a session.
    if (FSessionPassword.isEmpty())
        return;
    // A session still running or a socket not yet idle is cancelled first; that ending releases
    // its own filing lock.
    if (sessionActive_ || socket_->state() != QAbstractSocket::UnconnectedState)
        CloseSocket(TSessionEnd::Cancelled);
    // The lock taken for this filing is the session's now (the session
    // closed above released its own).
    ReleaseLock(filingLock_);
    // Moved, not copied: pendingLock_ is left at zero, so neither the destructor nor the next
    // FileReport releases it a second time.
    filingLock_ = std::exchange(pendingLock_, 0);
    // Confirmations the database could not take before are written first.
    ApplyJournalledFilings();
    PriorityMsg.clear();
    unrecordedFiling_.clear();
    voucherData_ = voucherDataCut_ = false;
    vouchersStored_ = vouchersSkipped_ = 0;
    // A file number set by an entry point wins; the current organization fills it only when none
    // was set.
    if (FFileNumber.isEmpty() && data_.OrgQuery.Active() && !data_.OrgQuery.IsEmpty())
        FFileNumber = data_.OrgQuery.FieldByName("FileNumber").AsString();
    const QString host = ServerHost ? ServerHost() : QStringLiteral("127.0.0.1");
    const int port = ServerPort ? ServerPort() : 588;
    // Every per-session flag is reset before any signal can arrive, because Conclude reads them
    // all at the end.
    sessionActive_ = true;
    connectingLogged_ = false;
    vouchersCleared_ = false;
    loginRefused_ = false;
    passwordCleared_ = false;
    connected_ = false;
    requestsSent_ = false;
    confirmed_ = false;
    confirmedAt_ = 0;
    vouchersReceived_ = false;
    organizationReceived_ = false;
    socketError_ = 0;
    serverTexts_.clear();
    filingId_ = 0;
    // runningKind_ keeps this session's kind for its conclusion.
    runningKind_ = FSessionKind;
    endReason_ = TSessionEnd::None;
    pendingError_.clear();
    if (FSessionKind == skFileReport) {
        // Every attempt is recorded, the ones that reach nobody too.
        try {
            // A failure to record leaves filingId_ at 0, which makes SendRequests and Conclude
            // skip the history.
            filingId_ = BeginFilingAttempt(data_.ADOConnection, FReportID.toLongLong(), FFileNumber, Now());
        } catch (const EDatabaseError& e) {
            AddLogLine(QStringLiteral("Unable to record the filing attempt: ") + e.Message());
        }
    }
    Q_EMIT activeChanged(true);
    // The receiver starts every connection in its header state.
    link_->Receiver().Reset();
    socket_->setProperty("host", host);
    // An out-of-range port is logged like any failed connection, a connecting line then a socket
    // error, and no timer is started.
    if (port <= 0 || port > 65535) {
        ClientSocketConnecting();
        ClientSocketError(int(QAbstractSocket::SocketAddressNotAvailableError));
        return;
    }
    // Both timers start before connectToHost, so a host lookup that never finishes is still ended.
    connectTimer_->start(ConnectTimeoutMs);
    deadlineTimer_->start(DeadlineMs);
    socket_->connectToHost(host, quint16(port));
}

void TServerSession::Cancel()
{
    CloseSocket(TSessionEnd::Cancelled);
}

void TServerSession::ClientSocketConnecting()
{
    connectingLogged_ = true;
    // log_ starts afresh here: lines added earlier in StartSession, such as a failed history
    // record, were emitted but are not kept.
    log_.clear();
    const QString host = socket_->property("host").toString();
    Q_EMIT connecting(host);
    AddLogLine(QStringLiteral("Connecting to DOR server (") + host + ")");
}

void TServerSession::ClientSocketConnect()
{
    AddLogLine("Connected");
    connected_ = true;
    // The key is derived from FKeyPhrase for each connection, before the first message.
    FCipherKey = DeriveKey(FKeyPhrase);
    // Protocol and database errors while sending end the session as failed instead of leaving the
    // slot.
    try {
        SendRequests();
    } catch (const EProtocolError& e) {
        Fail(e.Message());
    } catch (const EDatabaseError& e) {
        Fail(e.Message());
    }
}

void TServerSession::SendLogin()
{
    SendMessage(*socket_, rtLogin, LoginPayload(FFileNumber, FSessionPassword, ukOrganization), FCipherKey);
}

void TServerSession::SendRequests()
{
    // Checked between sends because a failed send can end the session from within.
    auto open = [this] { return sessionActive_ && socket_->state() == QAbstractSocket::ConnectedState; };
    SendLogin();
    // Requests without content carry two zero bytes.
    const QByteArray noPayload(2, '\0');
    switch (FSessionKind) {
    case skFileReport:
        // From here the report may reach the department: should the program
        // end before the answer, the next eFile asks first.
        if (filingId_) {
            try {
                // Set before the report goes, with end 0, so an exit part-way through leaves
                // SentUnconfirmed in the history.
                SetFilingOutcome(data_.ADOConnection, filingId_, TFilingResult::SentUnconfirmed, 0);
            } catch (const EDatabaseError& e) {
                AddLogLine(QStringLiteral("Unable to record the filing attempt: ") + e.Message());
            }
        }
        SendReport();
        break;
    case skCheckVouchers:
        SendMessage(*socket_, rtGetVouchers, noPayload, FCipherKey);
        break;
    case skNewOrganization:
        // Only the login is sent; whether organization data comes back decides the outcome in
        // ClientSocketDisconnect.
        break;
    case skApproveVoucher:
    case skPayVoucher:
        SendMessage(*socket_, FSessionKind == skApproveVoucher ? rtApproveVoucher : rtPayVoucher,
                    VoucherRequestPayload(FVoucherID), FCipherKey);
        // The voucher list is requested after the approval or payment; Conclude reads the
        // voucher's new status from it.
        if (open())
            SendMessage(*socket_, rtGetVouchers, noPayload, FCipherKey);
        break;
    }
    // A report that could not be sent whole ends the session without rtEnd.
    if (open() && SendMessage(*socket_, rtEnd, noPayload, FCipherKey))
        requestsSent_ = true;
}

void TServerSession::SendReport()
{
    // Rebuilt each time, so MarkFiled hands ReportFiled only this session's recordsets, in
    // ReportStreams order.
    SentReport.clear();
    for (const TReportStream& stream : ReportStreams()) {
        // Stops at the first table that fails, or once the session has ended; Fail has already
        // closed it.
        if (!sessionActive_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        if (!SendQuery(stream.type, QString::fromLatin1(stream.table), ReportQueryText(stream.table, FReportID)))
            return;
    }
}

bool TServerSession::SendQuery(uint16_t type, const QString& table, const QString& sql)
{
    TAdtgRecordset recordset;
    try {
        recordset = QueryRecordset(data_.ADOConnection, table, sql);
    } catch (const EDatabaseError& e) {
        AddLogLine(e.Message());
        Fail(QStringLiteral("Unable to send ") + table);
        return false;
    }
    if (!SendRecordset(type, recordset))
        return false;
    // Only a filing keeps a copy of what was sent.
    if (FSessionKind == skFileReport)
        SentReport.push_back(std::move(recordset));
    return true;
}

bool TServerSession::SendRecordset(uint16_t type, const TAdtgRecordset& recordset)
{
    const QString failure = QStringLiteral("Unable to send ") + recordset.tableName;
    QByteArray content;
    QString error;
    if (!WriteAdtg(recordset, content, error)) {
        AddLogLine(error);
        Fail(failure);
        return false;
    }
    // The recordset passes through "TEMP<n>.ADT" in the program's folder;
    // the file is made afresh (never one that exists) and always removed.
    const QString folder = TempFolder.isEmpty() ? QFileInfo(AppFile(QStringLiteral("x"))).absolutePath() : TempFolder;
    QFile file;
    bool created = false;
    // Up to 100 random names, TEMP0.ADT to TEMP19999.ADT, are tried; NewOnly fails on a name that
    // exists, so no existing file is overwritten.
    for (int attempt = 0; attempt < 100 && !created; ++attempt) {
        const int number = int(QRandomGenerator::global()->bounded(20000));
        file.setFileName(QDir(folder).filePath(QStringLiteral("TEMP%1.ADT").arg(number)));
        created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    QByteArray stored;
    // The file is written, closed and read back; only a read of the same size counts, and the
    // read-back bytes are what is sent.
    bool ok = created && file.write(content) == content.size() && file.flush();
    if (created) {
        file.close();
        if (ok && file.open(QIODevice::ReadOnly)) {
            stored = file.readAll();
            ok = file.error() == QFileDevice::NoError && stored.size() == content.size();
            file.close();
        } else {
            ok = false;
        }
        // Once created, the file is removed whether or not the write and read succeeded.
        file.remove();
    }
    if (!ok) {
        // created chooses the message: the file's own error, or that no file could be made in the
        // folder.
        AddLogLine(created ? file.errorString() : QStringLiteral("No temporary file could be made in ") + folder);
        Fail(failure);
        return false;
    }
    if (!SendStream(*socket_, type, stored, FCipherKey)) {
        Fail(failure);
        return false;
    }
    return true;
}

void TServerSession::MessageReceived(quint16 type, const QByteArray& payload)
{
    // No database error leaves a socket handler: the session is told it and goes on.
    try {
        // Only text and notice messages are handled; other types are ignored here.
        if (type == rtText)
            HandleText(payload);
        else if (type == rtNotice)
            HandleNotice(payload);
    } catch (const EDatabaseError& e) {
        AddLogLine(e.Message());
        Q_EMIT box(TSessionBox::Error, e.Message());
    }
}

void TServerSession::StreamReceived(quint16 type, const QByteArray& body)
{
    try {
        if (type == rtOrgData)
            UpdateOrganization(body);
        else if (type == rtVoucherData)
            ProcessVouchers(body);
    } catch (const EProtocolError& e) {
        Q_EMIT box(TSessionBox::Error, e.Message());
    } catch (const EDatabaseError& e) {
        Q_EMIT box(TSessionBox::Error, e.Message());
    }
}

void TServerSession::HandleText(const QByteArray& payload)
{
    // A payload of the wrong size ends the session as failed.
    if (payload.size() != PayloadSize(rtText)) {
        Fail("Error");
        return;
    }
    const QString text = ParseTextPayload(payload);
    AddLogLine(text);
    serverTexts_ << text;
    // The exact texts decide: the report-received text marks a filing filed, and the login-refused
    // text clears passwords and ends the session.
    if (text == QLatin1String(kReportReceivedText) && FSessionKind == skFileReport)
        MarkFiled();
    if (text == QLatin1String(kLoginRefusedText))
        LoginFailed();
}

void TServerSession::HandleNotice(const QByteArray& payload)
{
    HandleText(payload);
    // Notices are logged like texts and also gathered in PriorityMsg, shown together in one box
    // when the session ends.
    if (payload.size() == PayloadSize(rtNotice))
        PriorityMsg << ParseTextPayload(payload);
}

TDataSet* TServerSession::SessionOrganization()
{
    TDataSet& current = data_.OrgQuery;
    // Before any session (data handed in directly) the current one is meant.
    if (FFileNumber.isEmpty())
        return current.Active() && !current.IsEmpty() ? &current : nullptr;
    // The file numbers are compared without case; another organization is read into orgQuery_, so
    // the current row does not move.
    if (current.Active() && !current.IsEmpty()
        && current.FieldByName("FileNumber").AsString().compare(FFileNumber, Qt::CaseInsensitive) == 0)
        return &current;
    TDataSet& own = *orgQuery_;
    own.Close();
    own.SetSQL(QStringLiteral("SELECT * FROM Organizations WHERE FileNumber = :FileNumber"));
    own.ParamByName("FileNumber").SetAsString(FFileNumber);
    own.Open();
    // nullptr when no organization has that file number.
    return own.IsEmpty() ? nullptr : &own;
}

void TServerSession::LoginFailed()
{
    loginRefused_ = true;
    // "Server Login Failed." is told with the outcome of the session.
    TDataSet* org = nullptr;
    try {
        org = SessionOrganization();
        if (org) {
            const QString stored = org->FieldByName("RASPassword").AsString();
            // A refused new organization is deleted, with the password kept for its file number.
            if (FSessionKind == skNewOrganization) {
                org->Delete();
                ForgetStoredPassword(FFileNumber, DeskPasswordVault());
            } else if (IsKeyringMark(stored) ? sessionPasswordStored_
                                             : !stored.isEmpty() && ScrambleText(stored) == FSessionPassword) {
                // Only the stored password that was refused is cleared: a
                // password mistyped into the confirmation leaves it, and so
                // does one typed here over another desk's keyring mark.
                ClearStoredPassword(*org, DeskPasswordVault());
                passwordCleared_ = true;
            }
        }
    } catch (const EDatabaseError& e) {
        // A row left in edit by the failure is cancelled, so the dataset goes back to browsing.
        if (org && org->Active() && org->State() != TDataSetState::Browse)
            org->Cancel();
        Q_EMIT box(TSessionBox::Error, e.Message());
    }
    // Closed after the database work, so the outcome sees loginRefused_ and passwordCleared_.
    CloseSocket(TSessionEnd::LoginRefused);
    // The end of the session refreshed the windows; a row the organization
    // query does not hold was changed behind it.
    Q_EMIT organizationsChanged(org && org != &data_.OrgQuery);
}

void TServerSession::UpdateOrganization(const QByteArray& body)
{
    // Empty inflated data changes nothing.
    const QByteArray data = InflateRaw(body);
    if (data.isEmpty())
        return;
    AddLogLine("Updating organization data...");
    const QString fileName = AppFile("Orginfo.ADT");
    QFile file(fileName);
    // The data passes through Orginfo.ADT in the program's folder and is read back before parsing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        Q_EMIT box(TSessionBox::Error, QStringLiteral("Cannot write ") + fileName);
        return;
    }
    file.close();
    QByteArray stored;
    if (file.open(QIODevice::ReadOnly)) {
        stored = file.readAll();
        file.close();
    }
    TAdtgRecordset received;
    QString error;
    if (!ReadAdtg(stored, received, error)) {
        // The file stays for a look; the next update overwrites it.
        Q_EMIT box(TSessionBox::Error, error);
        return;
    }
    // Only the first row is applied; no rows, or no matching organization, removes the file and
    // leaves the database as it is.
    TDataSet* org = received.rows.empty() ? nullptr : SessionOrganization();
    if (!org) {
        QFile::remove(fileName);
        return;
    }
    org->Edit();
    for (TField* field : org->Fields()) {
        if (field->Calculated() || field->ReadOnly())
            continue;
        const QString name = field->FieldName();
        // The password and the file number are never overwritten from the server.
        if (name.compare("RASPassword", Qt::CaseInsensitive) == 0 || name.compare("FileNumber", Qt::CaseInsensitive) == 0)
            continue;
        const int column = received.ColumnIndex(name);
        if (column < 0)
            continue;
        bool usable = false;
        // Columns are matched by name, and binary values are skipped.
        const TValue value = ToValue(received.rows.front()[size_t(column)], usable);
        if (!usable)
            continue;
        try {
            field->SetValue(value);
        } catch (const EDatabaseError&) {
            // A value the local column cannot take is skipped.
        }
    }
    try {
        // A failed post cancels the edit and rethrows, so StreamReceived shows the error and
        // organizationReceived_ stays false.
        org->Post();
    } catch (const EDatabaseError&) {
        org->Cancel();
        throw;
    }
    organizationReceived_ = true;
    QFile::remove(fileName);
    if (org != &data_.OrgQuery)
        Q_EMIT organizationsChanged(true);
}

void TServerSession::MarkFiled()
{
    TDataSet& q3 = *q3_;
    // confirmed_ is set first, so the outcome reports the department's confirmation even when the
    // database cannot record it.
    const TDateTime filedAt = Now();
    confirmed_ = true;
    confirmedAt_ = filedAt;
    bool marked = false;
    bool known = false;
    try {
        q3.Close();
        q3.SetSQL(ReportQueryText("QuarterlyReports", FReportID));
        q3.Open();
        // known is false only when the report row is missing, and then no filed copy is saved.
        known = !q3.IsEmpty();
        if (known) {
            q3.Edit();
            q3.FieldByName("eFiled").SetAsBoolean(true);
            q3.FieldByName("DateFiled").SetAsDateTime(filedAt);
            q3.Post();
            marked = true;
        }
        q3.Close();
    } catch (const EDatabaseError& e) {
        // The department has the report: what the database could not take is
        // kept beside it and written at the next chance.
        try {
            if (q3.Active() && q3.State() != TDataSetState::Browse)
                q3.Cancel();
            q3.Close();
        } catch (const EDatabaseError&) {
        }
        QString reason = e.Message();
        QString journalError;
        // The journal is kept beside the database file and is applied at the next StartSession.
        if (!JournalConfirmation(data_.ADOConnection.Path(), FReportID.toLongLong(), filedAt, journalError))
            reason += QStringLiteral(" (and the confirmation could not be kept beside the database: %1)").arg(journalError);
        const QString text = UnrecordedFilingText(reason);
        AddLogLine(text);
        unrecordedFiling_ = text;
        Q_EMIT box(TSessionBox::Error, text);
        // known is set here so the filed copy is still saved.
        known = true;
    }
    // ReportFiled gets the recordsets in SentReport and the filing time; its exceptions are
    // logged, not passed on.
    if (known && ReportFiled) {
        try {
            ReportFiled(SentReport, filedAt);
        } catch (const std::exception& e) {
            AddLogLine(QStringLiteral("Unable to save the filed copy: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!marked)
        return;
    // The report list and the editor show the filed state; a report being
    // edited keeps its edits (its row is read again when they are posted).
    try {
        TDataSet& reports = data_.QRQuery;
        // Only a browsing report list is requeried; the current QRID is located again afterwards,
        // so the selection stays.
        if (reports.Active() && reports.State() == TDataSetState::Browse) {
            const TValue current = reports.IsEmpty() ? TValue() : reports.FieldByName("QRID").Value();
            reports.Requery();
            if (!current.IsNull())
                reports.Locate("QRID", current);
        }
    } catch (const EDatabaseError& e) {
        AddLogLine(e.Message());
    }
}

bool TServerSession::ApplyJournalledFilings()
{
    QString error;
    // applied counts the confirmations written; the report list is requeried only when there were
    // some.
    const int applied = ApplyConfirmationJournal(data_.ADOConnection, error);
    if (applied > 0) {
        TDataSet& reports = data_.QRQuery;
        try {
            if (reports.Active() && reports.State() == TDataSetState::Browse) {
                const TValue current = reports.IsEmpty() ? TValue() : reports.FieldByName("QRID").Value();
                reports.Requery();
                if (!current.IsNull())
                    reports.Locate("QRID", current);
            }
        } catch (const EDatabaseError&) {
        }
    }
    // True when the journal gave no error; StartSession does not use the result.
    return error.isEmpty();
}

void TServerSession::ClearVouchersOnce()
{
    // Only a voucher check clears, and once per session, so several voucher streams add up instead
    // of wiping one another.
    if (FSessionKind != skCheckVouchers || vouchersCleared_)
        return;
    vouchersCleared_ = true;
    data_.ClearVouchers();
}

void TServerSession::ProcessVouchers(const QByteArray& body)
{
    const QByteArray data = InflateRaw(body);
    // Cleared before the data is checked, so an empty stream still empties the local list.
    ClearVouchersOnce();
    vouchersReceived_ = true;
    if (data.isEmpty())
        return;
    AddLogLine("Vouchers received. Processing...");
    // Counts add up across streams; any read error marks the data as cut short.
    const TVoucherProcessResult result = StoreVoucherData(data_, data);
    for (int i = 0; i < result.notProcessed; ++i)
        AddLogLine("Error occurred.  Voucher not processed.");
    voucherData_ = true;
    vouchersStored_ += result.stored;
    vouchersSkipped_ += result.notProcessed;
    if (!result.error.isEmpty())
        voucherDataCut_ = true;
    const QString summary = VoucherSummary();
    AddLogLine(summary);
    // What did not arrive is said in so many words, not left in the log.
    if (result.notProcessed > 0 || !result.error.isEmpty())
        Q_EMIT box(TSessionBox::Warning, summary + (result.error.isEmpty() ? QString() : "\n" + result.error));
}

QString TServerSession::VoucherSummary() const
{
    const int received = vouchersStored_ + vouchersSkipped_;
    QString text;
    // With 5 stored and 2 skipped the text is "5 of 7 vouchers stored; 2 could not be stored and
    // were skipped."
    if (vouchersSkipped_ == 0)
        text = QStringLiteral("%1 voucher(s) stored.").arg(vouchersStored_);
    else
        text = QStringLiteral("%1 of %2 vouchers stored; %3 could not be stored and were skipped.")
                   .arg(vouchersStored_)
                   .arg(received)
                   .arg(vouchersSkipped_);
    if (voucherDataCut_)
        text += QStringLiteral(" The rest of the voucher data could not be read.");
    return text;
}

void TServerSession::ClientSocketError(int error)
{
    // A remote close on a socket not yet unconnected is left to the disconnected signal.
    if (error == int(QAbstractSocket::RemoteHostClosedError) && socket_->state() != QAbstractSocket::UnconnectedState) {
        // The server ended the session: the disconnection follows.
        return;
    }
    // Errors outside a session are ignored.
    if (!sessionActive_)
        return;
    socketError_ = WinSockErrorCode(error);
    AddLogLine(QStringLiteral("Socket Error: ") + QString::number(socketError_));
    CloseSocket(TSessionEnd::SocketError);
}

void TServerSession::Stalled(const QString& text)
{
    AddLogLine(text);
    CloseSocket(TSessionEnd::Stalled);
}

void TServerSession::CloseSocket(TSessionEnd reason)
{
    // The first reason wins; later closes during the same ending keep it.
    if (endReason_ == TSessionEnd::None)
        endReason_ = reason;
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    // A connection that never opened ends here too.
    if (sessionActive_)
        ClientSocketDisconnect();
}

void TServerSession::ClientSocketDisconnect()
{
    if (!sessionActive_)
        return;
    // What the server sent before it closed is still read (its rtEnd too).
    if (endReason_ == TSessionEnd::None && socket_->bytesAvailable() > 0) {
        link_->Pump();
        if (!sessionActive_)
            return;
    }
    // From here on, later signals and timers see the session as over.
    sessionActive_ = false;
    connectTimer_->stop();
    idleTimer_->stop();
    deadlineTimer_->stop();
    // No recorded reason means the server closed first.
    const TSessionEnd reason = endReason_ == TSessionEnd::None ? TSessionEnd::ServerClosed : endReason_;
    // A download that ended normally without voucher data means no vouchers.
    if (reason == TSessionEnd::Normal && !loginRefused_) {
        try {
            ClearVouchersOnce();
        } catch (const EDatabaseError& e) {
            Q_EMIT box(TSessionBox::Error, e.Message());
        }
    }
    // A new organization the server sent no data for is removed, unless the login was refused,
    // where LoginFailed already did it.
    if (runningKind_ == skNewOrganization && !organizationReceived_ && !loginRefused_)
        DropNewOrganization();
    AddLogLine("Disconnected.");
    AddLogLine("Done.");
    lastEnd_ = reason;
    // Conclude runs before pendingError_ is cleared, since it reads it, and before the lock is
    // released.
    outcome_ = Conclude(reason);
    ReleaseLock(filingLock_);
    pendingError_.clear();
    Q_EMIT disconnected();
    // The refreshed tab took the status line: the outcome is its last word.
    AddLogLine(outcome_.text);
    Q_EMIT concluded(outcome_);
    if (!PriorityMsg.isEmpty())
        Q_EMIT box(TSessionBox::Information, PriorityMsg.join('\n'));
    Q_EMIT activeChanged(false);
    Q_EMIT ended();
}

// Gathers the session's flags into TSessionFacts, adds the voucher count and status or the
// organization's name read from the database, and lets DescribeSession word the outcome; a
// filing's outcome is also written into the filing history with its end time.
TSessionOutcome TServerSession::Conclude(TSessionEnd reason)
{
    TSessionFacts f;
    f.kind = runningKind_;
    f.end = reason;
    f.socketError = socketError_;
    f.connected = connected_;
    f.requestsSent = requestsSent_;
    f.failure = pendingError_;
    f.serverTexts = serverTexts_;
    f.loginRefused = loginRefused_;
    f.passwordCleared = passwordCleared_;
    f.period = filingPeriod_;
    f.confirmed = confirmed_;
    f.confirmedAt = confirmedAt_;
    f.voucherNumber = FVoucherNumber;
    f.voucherStatusBefore = FVoucherStatus;
    f.vouchersReceived = vouchersReceived_;
    f.fileNumber = FFileNumber;
    f.organizationDataReceived = organizationReceived_;
    try {
        if (f.kind == skApproveVoucher || f.kind == skPayVoucher || f.kind == skCheckVouchers) {
            // The status comes from the download that ended the transaction.
            TDataSet vouchers(data_.ADOConnection, QStringLiteral("SessionVouchers"));
            vouchers.SetSQL(QStringLiteral("SELECT DORVoucherID, VoucherStatus FROM Vouchers"));
            vouchers.Open();
            f.vouchersListed = vouchers.RecordCount();
            // The status is found by DORVoucherID; a plain check uses whatever FVoucherID the last
            // approval or payment left.
            if (vouchers.Locate("DORVoucherID", TValue(int64_t(FVoucherID))))
                f.voucherStatus = vouchers.FieldByName("VoucherStatus").AsString();
        } else if (f.kind == skNewOrganization && organizationReceived_) {
            if (TDataSet* org = SessionOrganization())
                f.organizationName = org->FieldByName("FullName").AsString();
        }
    } catch (const EDatabaseError& e) {
        AddLogLine(e.Message());
    }
    TSessionOutcome outcome = DescribeSession(f);
    if (f.kind == skFileReport && filingId_) {
        try {
            SetFilingOutcome(data_.ADOConnection, filingId_, outcome.filing, Now(), outcome.text, serverTexts_);
        } catch (const EDatabaseError& e) {
            AddLogLine(QStringLiteral("Unable to record the filing attempt: ") + e.Message());
        }
        // Zeroed so the attempt's outcome is written only once.
        filingId_ = 0;
    }
    return outcome;
}

void TServerSession::DropNewOrganization()
{
    TDataSet* org = nullptr;
    try {
        org = SessionOrganization();
        if (org) {
            org->Delete();
            ForgetStoredPassword(FFileNumber, DeskPasswordVault());
        }
    } catch (const EDatabaseError& e) {
        if (org && org->Active() && org->State() != TDataSetState::Browse)
            org->Cancel();
        AddLogLine(e.Message());
    }
    if (org && org != &data_.OrgQuery)
        Q_EMIT organizationsChanged(true);
}

void TServerSession::TimerTimer()
{
    // Backs up the signal-driven reading: bytes waiting on a connected socket are pumped each
    // second.
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() > 0)
        link_->Pump();
}

} // namespace pm
