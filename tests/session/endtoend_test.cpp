// The client's codec against the department test server over loopback:
// login, organization data, report filing, voucher download, approve and
// pay, notices, and the server's misbehaviour options.

#include "session/adtg.h"
#include "session/protocol.h"
#include "session/receiverlink.h"
#include "session/voucherrecord.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace pm;

namespace {

QCoreApplication* App()
{
    // argc and argv are static because a QCoreApplication must be given arguments that stay valid
    // for its whole lifetime. An instance that already exists is reused, so every test in the
    // process shares one application object.
    static int argc = 1;
    static char name[] = "SessionEndToEnd";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return app;
}

// What one session brought back to the client.
struct Session {
    // Parsed text payloads of every message type other than rtNotice, in the order they arrived.
    QStringList texts;
    QStringList notices;
    // Each pair holds the stream's message type and its body after InflateRaw.
    std::vector<std::pair<quint16, QByteArray>> streams;   // inflated bodies
    // Set by sessionFailed. A non-empty value stops the wait loop in RunSession.
    QString failure;
    // Cipher errors are only collected and never stop the wait loop, so a session can report both
    // a cipher error and a normal end.
    QStringList cipherErrors;
    bool ended = false;        // rtEnd or rtClose arrived
    bool disconnected = false;
};

// Connects, sends what `send` sends right after the connection is made (as
// the client does: everything at once), and collects the answers until the
// connection is gone.
Session RunSession(quint16 port, const std::function<void(QTcpSocket&, const TCipherKey&)>& send)
{
    App();
    Session s;
    QTcpSocket socket;
    // The link reads the socket in the client role, so it decodes what the server sends.
    TReceiverLink link(&socket, TMessageReceiver::Role::Client);
    // The key is derived once per session and handed to the send callback, which encrypts every
    // request with it.
    const TCipherKey key = DeriveKey();
    // Messages are split by type: rtNotice text goes to notices and all other text goes to texts.
    QObject::connect(&link, &TReceiverLink::messageReceived, [&](quint16 type, const QByteArray& p) {
        (type == rtNotice ? s.notices : s.texts) << ParseTextPayload(p);
    });
    QObject::connect(&link, &TReceiverLink::streamReceived, [&](quint16 type, const QByteArray& body) {
        s.streams.emplace_back(type, InflateRaw(body));
    });
    // A close request marks the session as ended and closes the socket itself, which ends the wait
    // loop below.
    QObject::connect(&link, &TReceiverLink::closeRequested, [&](quint16) {
        s.ended = true;
        socket.close();
    });
    QObject::connect(&link, &TReceiverLink::sessionFailed, [&](const QString& text) { s.failure = text; });
    QObject::connect(&link, &TReceiverLink::cipherFailed, [&](const QString& text) { s.cipherErrors << text; });
    // send runs inside the connected handler, so all requests are written before any answer is
    // read. This is the order the server must cope with.
    QObject::connect(&socket, &QTcpSocket::connected, [&] { send(socket, key); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { s.disconnected = true; });
    // A refused or failed connection never emits disconnected, because the socket was never
    // connected. An error that leaves the socket unconnected therefore also counts as a
    // disconnect, so the loop does not wait out the full 10 seconds.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            s.disconnected = true;
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer timer;
    timer.start();
    // The loop waits until the connection is gone, an end or close arrives, the session fails, or
    // 10000 ms pass. Each pass blocks for at most 50 ms waiting for events.
    while (!s.disconnected && !s.ended && s.failure.isEmpty() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let the server see the end of the connection too.
    socket.close();
    // Five short passes of the event loop let any events queued by the close run before the
    // collected Session is returned.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return s;
}

void Login(QTcpSocket& socket, const TCipherKey& key, const QString& file = "0012345",
           const QString& password = "secret")
{
    // ASSERT_TRUE here only returns from Login, not from the test. A failed send is recorded, but
    // the caller's lambda goes on to send the remaining requests.
    ASSERT_TRUE(SendMessage(socket, rtLogin, LoginPayload(file, password), key));
}

void End(QTcpSocket& socket, const TCipherKey& key)
{
    // The result of the send is ignored, so a failed rtEnd shows up only in what the session
    // collects.
    SendMessage(socket, rtEnd, QByteArray(), key);
}

// The first organization carries notices and two vouchers, and the second has only a file number
// and password. The voucher test expects TaxRate "0.035" to give 350 units, TaxAmount "80" to give
// 800000 units and Price 0.25 to give 2500 units, so amounts are held with four decimal places.
// Amounts are given both as strings and as JSON numbers.
const char* kConfig = R"({
  "organizations": [
    { "fileNumber": "0012345", "password": "secret",
      "orgData": { "FullName": "St. Mary's Bingo", "MailingCity": "Springfield", "Sun": true,
                   "Mon": false, "RASPassword": "fromserver", "AllowEFW": true, "Extra": "x" },
      "notices": ["Office closed Monday.", "Second notice."],
      "vouchers": [
        { "DORVoucherID": 501, "VoucherNumber": 42, "VoucherStatus": "N", "TaxRate": "0.035",
          "TaxAmount": "80", "IssueDate": "2026-01-05", "DueDate": "2026-01-20T12:30:00",
          "OrgName": "St. Mary's Bingo", "BookletFaces": 18, "LooseFaces": 6,
          "details": [ { "DORDetailID": 9001, "UpCount": 6, "OnCount": 3, "Price": "0.50",
                         "Color": "Q", "Style": "B", "Series": 77, "Serial": "A1" },
                       { "DORDetailID": 9002, "UpCount": 1, "OnCount": 99, "Price": 0.25 } ] },
        { "DORVoucherID": 502, "VoucherNumber": 43, "VoucherStatus": "A", "TaxAmount": 12.5 } ] },
    { "fileNumber": "999", "password": "pw" } ] })";

// EXPECT is used instead of ASSERT because gtest's ASSERT macros need a function returning void.
// If parsing or listening fails, the server is still returned. Port 0 lets the system choose a
// free port, which the tests read back through Port().
std::unique_ptr<TDorTestServer> StartServer(const QString& output, const std::function<void(TTestServerConfig&)>& adjust = {})
{
    App();
    TTestServerConfig config;
    QString error;
    EXPECT_TRUE(TTestServerConfig::Parse(kConfig, config, error)) << error.toStdString();
    config.outputFolder = output;
    // adjust runs after the output folder is set, so a case can still change any field, including
    // that one.
    if (adjust)
        adjust(config);
    auto server = std::make_unique<TDorTestServer>(config);
    EXPECT_TRUE(server->Listen(0, error)) << error.toStdString();
    return server;
}

// ---- the four report recordsets with the columns of the local tables

struct ColumnSpec {
    QString name;
    TAdtgKind kind;
    // Only Text columns get a size here; every other kind keeps 0.
    uint32_t size;
};

std::vector<ColumnSpec> Columns(const QString& spec)
{
    // "Name:T10 Name:C ..." with A AutoNumber, L Long, C Currency, D Date/Time,
    // B Yes/No, M Memo, T<n> Text(n), X Decimal(8,4).
    std::vector<ColumnSpec> out;
    for (const QString& token : spec.split(' ', Qt::SkipEmptyParts)) {
        const QString name = token.section(':', 0, 0);
        const QString k = token.section(':', 1, 1);
        ColumnSpec c{name, TAdtgKind::Text, 0};
        // Any kind letter not listed falls through to Text. Its size is read from the digits after
        // the letter, so "DLN:T12" gives Text of size 12.
        switch (k[0].toLatin1()) {
        case 'A': c.kind = TAdtgKind::AutoNumber; break;
        case 'L': c.kind = TAdtgKind::Long; break;
        case 'C': c.kind = TAdtgKind::Currency; break;
        case 'D': c.kind = TAdtgKind::DateTime; break;
        case 'B': c.kind = TAdtgKind::YesNo; break;
        case 'M': c.kind = TAdtgKind::Memo; break;
        case 'X': c.kind = TAdtgKind::Decimal; break;
        default: c.kind = TAdtgKind::Text; c.size = k.mid(1).toUInt(); break;
        }
        out.push_back(c);
    }
    return out;
}

// Each token starts with a space so the result can be appended straight onto a spec. For example,
// Series("EPDate", 1, 3, "D") gives " EPDate1:D EPDate2:D EPDate3:D".
QString Series(const QString& stem, int from, int to, const QString& kind)
{
    QString s;
    for (int i = from; i <= to; ++i)
        s += QStringLiteral(" %1%2:%3").arg(stem).arg(i).arg(kind);
    return s;
}

QString QuarterlyReportsSpec()
{
    // Column names are written exactly as the local table has them, since the server compares them
    // with its own list.
    QString s = "QRID:A OrgID:T10 Period:D eFiled:B DateFiled:D DLN:T12 ModifiedBy:T15 FullName:T35 "
                "MailingAddr:T35 MailingCity:T20 MailingState:T2 MailingZip:T10 LocationAddr:T35 "
                "LocationCity:T20 LocationState:T2 LocationZip:T10 Signed:T35 Title:T35 GrossSales:C";
    for (const char* c : {"EntranceFees", "GrossIncome", "Payouts", "GrossProceeds", "Withholding", "NetLosses",
                          "IncomeAdditions", "BankDeposits", "TaxPaid", "Supplies", "BldgLease", "EqptLease",
                          "Utilities", "PromoterFees", "Payroll", "OtherExpenses", "TotalExpenses", "NetProceeds",
                          "BankBegin", "Deposits", "DepositsInTransit", "OtherDeposit1", "OtherDeposit2",
                          "BankCredits", "FundsAvailable", "ChecksCleared", "ChecksOutstanding", "OtherDebit1",
                          "OtherDebit2", "OtherDebit3", "BankDebits", "BankEnd", "APEnd", "APBegin", "APNet",
                          "ExcessProceeds"})
        s += QStringLiteral(" %1:C").arg(c);
    s += " DepositDesc1:T30 DepositDesc2:T30 DebitDesc1:T30 DebitDesc2:T30 DebitDesc3:T30";
    s += " InvBegin:C Purchases:C InvAvailable:C InvReturned:C InvAdj1:C InvAdj2:C InvAdjDesc1:T35 InvAdjDesc2:T35";
    s += " InvAdjustments:C AvailableForSale:C InvEnd:C TotalSales:C Difference:C LastVoucherDate:D";
    s += " LastVoucherNum:L LastVoucherAmount:C Explanation:M ModifedOn:D DORNotes:M Shortages:C";
    s += " ProfitPaid:C TEDExpense:C PayrollTaxes:C ProfessionalFees:C Advertising:C ServiceCharges:C Maintenance:C";
    // This adds three date, three gross and three prize columns, then nine amount and nine
    // description columns, each description being Text(45).
    s += Series("EPDate", 1, 3, "D") + Series("EPGross", 1, 3, "C") + Series("EPPrize", 1, 3, "C");
    s += Series("OEAmount", 1, 9, "C") + Series("OEDescription", 1, 9, "T45");
    s += " LoansBeg:C LoansEnd:C LoansNet:C";
    return s;
}

TAdtgValue SampleValue(const ColumnSpec& c, int row, int col)
{
    // Roughly one cell in eleven is null, for example row 0 col 5. Key columns are never made null
    // so that rows keep their report link. QRID is excluded by name because in the schedules it is
    // a Long, not the AutoNumber.
    if ((row + col) % 11 == 5 && c.kind != TAdtgKind::AutoNumber && c.name != "QRID" && c.name != "OrgID")
        return std::monostate{};
    // The report is of the organization that logs in.
    if (c.name == "OrgID")
        return QStringLiteral("0012345");
    switch (c.kind) {
    // The header's single row gets QRID 7, which is why the report folder ends in QR7. In the 13
    // cash rows, DetailID runs from 7 to 19, so row 0's key equals the header's QRID value.
    case TAdtgKind::AutoNumber: return int64_t(row + 7);
    // Each schedule's QRID is 7 so that its rows point at the header. Other Long cells vary, for
    // example row 2 col 4 gives 1996.
    case TAdtgKind::Long: return int64_t(c.name == "QRID" ? 7 : row * 1000 - col);
    // Units vary by column and row and include negative values. For example, col 0 row 0 gives
    // -5000000 and col 10 row 1 gives -3765429.
    case TAdtgKind::Currency: return Currency::FromUnits(int64_t(col) * 123457 - 5000000 + row);
    // row / 4.0 adds quarter-day fractions, so the time of day is exercised as well as the date.
    case TAdtgKind::DateTime: return 46000.0 + col + row / 4.0;
    case TAdtgKind::YesNo: return bool((row + col) % 2);
    // The filing test splits the written file on newlines and tabs. These characters therefore
    // check that each value stays in one cell and each row on one line. The non-ASCII and
    // backslash characters check that text survives the round trip.
    case TAdtgKind::Memo: return QString::fromUtf8("Line one\nline two\twith tab, é € \\ %1").arg(row);
    // Decimal values are 350 + row units at scale 4, which matches the (8,4) column built in
    // Recordset.
    case TAdtgKind::Decimal: return TAdtgDecimal::FromUnits(350 + row, 4);
    default: {
        QString t = QString::fromUtf8("é%1-%2 text").arg(row).arg(col);
        // The text is cut to the column size. For example, MailingState, which is Text(2) at
        // column 10 of row 0, becomes "é0".
        return t.left(int(c.size));
    }
    }
}

TAdtgRecordset Recordset(const QString& table, const QString& spec, int rows)
{
    TAdtgRecordset rs;
    rs.tableName = table;
    const auto cols = Columns(spec);
    for (const ColumnSpec& c : cols)
        rs.columns.push_back(c.kind == TAdtgKind::Decimal ? AdtgDecimalColumn(c.name, 8, 4)
                                                          : AdtgColumn(c.name, c.kind, c.size));
    for (int r = 0; r < rows; ++r) {
        TAdtgRow row;
        for (size_t i = 0; i < cols.size(); ++i)
            row.push_back(SampleValue(cols[i], r, int(i)));
        rs.rows.push_back(row);
    }
    return rs;
}

std::vector<std::pair<uint16_t, TAdtgRecordset>> ReportRecordsets()
{
    // The header comes first because a schedule can only be checked against an already-known
    // header. The last line of ServerReadsReportRecordsetsStrictly shows that a schedule without
    // one is refused. The cash schedule has 13 rows, the inventory schedule 0 and the prizes
    // schedule 3.
    return {
        {rtReportHeader, Recordset("QuarterlyReports", QuarterlyReportsSpec(), 1)},
        {rtReportCash, Recordset("QRCashDetail",
                                 "DetailID:A QRID:L SessionDate:D PlayerCount:C EntranceFees:C GrossSales:C "
                                 "PrizePayout:C NetProfit:C NetLoss:C Withholding:C Shortage:C Deposit:C "
                                 "ExcessProceeds:C PaperSales:C TEDSales:C CashDeposit:C CreditDeposit:C", 13)},
        // A report without Schedule C rows still sends the recordset with its columns.
        {rtReportInventory, Recordset("QRInventoryDetail",
                                      "InventoryID:A QRID:L FacesOn:L FacesUp:L Serial:T12 SheetCount:L "
                                      "SheetValue:C TotalValue:C", 0)},
        {rtReportPrizes, Recordset("QRPrizeDetail",
                                   "PrizeID:A QRID:L SessionDate:D WinnerName:T35 WinnerSSN:T4 Amount:C "
                                   "Withholding:C DateSubmitted:D", 3)},
    };
}

} // namespace

TEST(SessionEndToEnd, RefusedLogin)
{
    QTemporaryDir dir;
    auto server = StartServer(dir.path());
    // The voucher request after the refused login gets no answer. The session is still closed by
    // the server, so ended is true and there is no failure.
    const Session s = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key, "0012345", "wrong");
        SendMessage(socket, rtGetVouchers, QByteArray(), key);
        End(socket, key);
    });
    EXPECT_EQ(s.texts, QStringList{"Incorrect login attempt. (IP address logged)"});
    EXPECT_TRUE(s.streams.empty());
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.failure.isEmpty());
}

TEST(SessionEndToEnd, LoginSendsOrganizationDataAndNotices)
{
    QTemporaryDir dir;
    auto server = StartServer(dir.path());
    const Session s = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key);
        End(socket, key);
    });
    EXPECT_TRUE(s.ended);
    // Notices arrive as separate rtNotice messages, in the order the configuration lists them.
    EXPECT_EQ(s.notices, (QStringList{"Office closed Monday.", "Second notice."}));
    ASSERT_EQ(s.streams.size(), 1u);
    EXPECT_EQ(s.streams[0].first, rtOrgData);
    TAdtgRecordset org;
    QString error;
    ASSERT_TRUE(ReadAdtg(s.streams[0].second, org, error)) << error.toStdString();
    ASSERT_EQ(org.rows.size(), 1u);
    EXPECT_EQ(std::get<QString>(org.Value(0, "FileNumber")), "0012345");
    EXPECT_EQ(std::get<QString>(org.Value(0, "FullName")), "St. Mary's Bingo");
    EXPECT_EQ(std::get<bool>(org.Value(0, "Sun")), true);
    EXPECT_EQ(std::get<bool>(org.Value(0, "Mon")), false);
    // Tue is not in the configured orgData and comes back null. Extra, a key the client has no
    // column for, is still passed through.
    EXPECT_TRUE(IsNull(org.Value(0, "Tue")));
    EXPECT_EQ(std::get<QString>(org.Value(0, "Extra")), "x");
    EXPECT_EQ(org.columns.at(0).name, "FileNumber");
}

TEST(SessionEndToEnd, ReportFilingIsReadBackColumnByColumn)
{
    QTemporaryDir dir;
    auto server = StartServer(dir.path());
    const auto sent = ReportRecordsets();
    // Each recordset is encoded as ADTG and sent as its own stream, in the order header, cash,
    // inventory, prizes, before rtEnd.
    const Session s = RunSession(server->Port(), [&](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key);
        for (const auto& [type, rs] : sent) {
            QString error;
            QByteArray adtg;
            ASSERT_TRUE(WriteAdtg(rs, adtg, error)) << error.toStdString();
            ASSERT_TRUE(SendStream(socket, type, adtg, key));
        }
        End(socket, key);
    });
    EXPECT_TRUE(s.failure.isEmpty()) << s.failure.toStdString();
    ASSERT_TRUE(s.texts.contains("Quarterly Report received successfully!")) << s.texts.join('|').toStdString();
    ASSERT_EQ(server->Reports().size(), 1u);
    const TReceivedReport& report = server->Reports()[0];
    EXPECT_TRUE(report.errors.isEmpty()) << report.errors.join('|').toStdString();
    // The folder is named after the organization's file number and the header's QRID, which is 7.
    EXPECT_TRUE(report.folder.endsWith("0012345/QR7")) << report.folder.toStdString();

    for (const auto& [type, rs] : sent) {
        // The file the server wrote holds every column of every row.
        QFile f(QDir(report.folder).filePath(rs.tableName + ".txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The file holds the table name on the first line, the column heads on the second and the
        // rows from the third, plus one more element after the rows. For the empty inventory
        // schedule that makes 3.
        ASSERT_EQ(lines.size(), qsizetype(rs.rows.size()) + 3) << rs.tableName.toStdString();
        EXPECT_EQ(lines[0], rs.tableName);
        const QStringList heads = lines[1].split('\t');
        ASSERT_EQ(heads.size(), qsizetype(rs.columns.size())) << rs.tableName.toStdString();
        const TAdtgRecordset& got = report.recordsets.at(type);
        ASSERT_EQ(got.columns.size(), rs.columns.size());
        for (size_t c = 0; c < rs.columns.size(); ++c) {
            // A head is the column name followed by a colon and more text, so only the part before
            // the first colon is compared.
            EXPECT_EQ(heads[qsizetype(c)].section(':', 0, 0), rs.columns[c].name);
            EXPECT_EQ(got.columns[c].name, rs.columns[c].name);
            EXPECT_EQ(got.columns[c].kind, rs.columns[c].kind) << rs.columns[c].name.toStdString();
            EXPECT_EQ(got.columns[c].size, rs.columns[c].size) << rs.columns[c].name.toStdString();
        }
        for (size_t r = 0; r < rs.rows.size(); ++r) {
            const QStringList cells = lines[qsizetype(r) + 2].split('\t');
            ASSERT_EQ(cells.size(), qsizetype(rs.columns.size()));
            for (size_t c = 0; c < rs.columns.size(); ++c) {
                // The file cell and the recordset the server parsed are both compared through
                // AdtgValueText. Both must give the same text as the value that was sent.
                const QString expected = AdtgValueText(rs.rows[r][c], rs.columns[c].kind);
                EXPECT_EQ(cells[qsizetype(c)], expected)
                    << rs.tableName.toStdString() << " row " << r << " " << rs.columns[c].name.toStdString();
                EXPECT_EQ(AdtgValueText(got.rows[r][c], got.columns[c].kind), expected);
            }
        }
    }
}

TEST(SessionEndToEnd, IncompleteFilingIsNotConfirmed)
{
    QTemporaryDir dir;
    auto server = StartServer(dir.path());
    const auto sent = ReportRecordsets();
    const Session s = RunSession(server->Port(), [&](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key);
        // This uses the WriteAdtg overload that returns the bytes directly.
        SendStream(socket, sent[0].first, WriteAdtg(sent[0].second), key);
        // A cash stream that is not ADTG still makes the server record the report. It records
        // exactly one error and no folder, and sends no confirmation text.
        SendStream(socket, rtReportCash, "not a recordset", key);
        End(socket, key);
    });
    EXPECT_FALSE(s.texts.contains("Quarterly Report received successfully!"));
    ASSERT_EQ(server->Reports().size(), 1u);
    EXPECT_EQ(server->Reports()[0].errors.size(), 1);
    EXPECT_TRUE(server->Reports()[0].folder.isEmpty());
}

TEST(SessionEndToEnd, VoucherDownloadApproveAndPay)
{
    QTemporaryDir dir;
    auto server = StartServer(dir.path());
    // The body of the first rtVoucherData stream is parsed. A session without one yields an empty
    // result.
    auto vouchersOf = [](const Session& s) {
        for (const auto& [type, body] : s.streams)
            if (type == rtVoucherData)
                return ReadVoucherStream(body);
        return TVoucherStreamResult{};
    };

    const Session check = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key);
        SendMessage(socket, rtGetVouchers, QByteArray(), key);
        End(socket, key);
    });
    TVoucherStreamResult got = vouchersOf(check);
    EXPECT_TRUE(got.error.isEmpty());
    ASSERT_EQ(got.vouchers.size(), 2u);
    // The downloaded voucher must equal the configured voucher field by field, including its
    // details.
    EXPECT_EQ(got.vouchers[0], server->Config().organizations[0].vouchers[0]);
    EXPECT_EQ(got.vouchers[0].TaxRate.Units(), 350);
    EXPECT_EQ(got.vouchers[0].TaxAmount.Units(), 800000);
    ASSERT_EQ(got.vouchers[0].details.size(), 2u);
    EXPECT_EQ(got.vouchers[0].details[1].OnCount, 99);
    EXPECT_EQ(got.vouchers[0].details[1].Price.Units(), 2500);
    // Voucher 502 is configured without details, so it comes back with none.
    EXPECT_TRUE(got.vouchers[1].details.empty());

    // Approve 501 (new), pay 502 (approved), then approve 502 again and an
    // unknown one; each transaction ends with a fresh download.
    const Session act = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
        Login(socket, key);
        // Requests name the DORVoucherID (501, 502), while the answer texts name the VoucherNumber
        // (42, 43).
        SendMessage(socket, rtApproveVoucher, VoucherRequestPayload(501), key);
        SendMessage(socket, rtPayVoucher, VoucherRequestPayload(502), key);
        SendMessage(socket, rtApproveVoucher, VoucherRequestPayload(502), key);
        SendMessage(socket, rtPayVoucher, VoucherRequestPayload(777), key);
        SendMessage(socket, rtGetVouchers, QByteArray(), key);
        End(socket, key);
    });
    // The answers come in request order. Paying 502 takes it from "A" to "I", so approving it
    // afterwards is refused. 777 matches no voucher.
    EXPECT_EQ(act.texts, (QStringList{"Voucher 42 approved.", "Payment for voucher 43 accepted.",
                                      "Illegal voucher status", "Unknown voucher number"}));
    got = vouchersOf(act);
    ASSERT_EQ(got.vouchers.size(), 2u);
    // The final download in the same session reflects the approval of 501 and the payment of 502.
    EXPECT_EQ(got.vouchers[0].VoucherStatus, "A");
    EXPECT_EQ(got.vouchers[1].VoucherStatus, "I");
}

TEST(SessionEndToEnd, MisbehavingServer)
{
    struct Case {
        const char* mode;
        const char* failure;
        const char* cipherError;
    };
    // An empty failure means sessionFailed must not fire. An empty cipherError means no cipher
    // error is expected. The base64 case is reported only through cipherFailed.
    const Case cases[] = {
        {"opcode", "Invalid OpCode", ""},
        {"length", "Error", ""},
        {"streamsize", "Incorrect message size", ""},
        {"textsize", "Error", ""},
        {"base64", "", "Invalid Base64 Character"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // Each mode gets a fresh server and folder, so one broken session cannot affect the next.
        auto server = StartServer(dir.path(), [&](TTestServerConfig& config) { config.malformedFrame = c.mode; });
        const Session s = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
            Login(socket, key);
            End(socket, key);
        });
        EXPECT_EQ(s.failure, c.failure) << c.mode;
        EXPECT_EQ(s.cipherErrors.join('|'), c.cipherError) << c.mode;
    }

    // Closing after a few bytes: the client sees the connection go without rtEnd.
    {
        QTemporaryDir dir;
        // Cutting the connection after 30 bytes leaves the client with no end, no streams and no
        // failure.
        auto server = StartServer(dir.path(), [](TTestServerConfig& config) { config.closeAfterBytes = 30; });
        const Session s = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
            Login(socket, key);
            End(socket, key);
        });
        EXPECT_TRUE(s.disconnected);
        EXPECT_FALSE(s.ended);
        EXPECT_TRUE(s.streams.empty());
        EXPECT_TRUE(s.failure.isEmpty());
    }
    // A slow server still completes the session.
    {
        QTemporaryDir dir;
        // A delay of 150 ms slows the server's answers. The elapsed time must be at least that
        // long, and the session still gets its organization data and both notices.
        auto server = StartServer(dir.path(), [](TTestServerConfig& config) { config.delayMs = 150; });
        QElapsedTimer timer;
        timer.start();
        const Session s = RunSession(server->Port(), [](QTcpSocket& socket, const TCipherKey& key) {
            Login(socket, key);
            End(socket, key);
        });
        EXPECT_GE(timer.elapsed(), 150);
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.streams.size(), 1u);
        EXPECT_EQ(s.notices.size(), 2);
    }
}

TEST(SessionEndToEnd, ServerProgramReadsItsConfigurationFile)
{
    App();
    QTemporaryDir dir;
    const QString configPath = dir.filePath("server.json");
    {
        QFile f(configPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kConfig);
    }
    QProcess program;
    // The program is taken from PM_BIN_DIR if that variable is set, otherwise from the test
    // binary's own folder. Port 0 makes the program choose a port, which it reports on its first
    // line of output.
    program.start(QDir(qEnvironmentVariable("PM_BIN_DIR", QCoreApplication::applicationDirPath())).filePath("dortestserver"),
                  {"--config", configPath, "--port", "0", "--output", dir.filePath("out"), "--once"});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(program.waitForReadyRead(5000));
    const QString line = QString::fromUtf8(program.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1:")) << line.toStdString();
    // The port is the number after the last colon of that first line.
    const quint16 port = quint16(line.section(':', -1).toUInt());
    const Session s = RunSession(port, [](QTcpSocket& socket, const TCipherKey& key) {
        // The session logs in as the second configured organization, which has no orgData, notices
        // or vouchers but still gets one rtOrgData stream.
        Login(socket, key, "999", "pw");
        End(socket, key);
    });
    EXPECT_TRUE(s.ended);
    ASSERT_EQ(s.streams.size(), 1u);
    EXPECT_EQ(s.streams[0].first, rtOrgData);
    // --once: the program ends after the session.
    if (program.state() != QProcess::NotRunning) {
        // The wait is guarded because QProcess::waitForFinished returns false when the process has
        // already finished.
        EXPECT_TRUE(program.waitForFinished(5000));
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // A broken configuration is refused with a message.
    QFile bad(dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // This organization has no fileNumber, so the program must exit with code 2 and name the
    // missing field on stderr.
    bad.write("{ \"organizations\": [ { \"password\": \"x\" } ] }");
    bad.close();
    QProcess refused;
    // The second run uses the same program path as the first.
    refused.start(program.program(), {"--config", bad.fileName()});
    ASSERT_TRUE(refused.waitForFinished(5000));
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_TRUE(refused.readAllStandardError().contains("without fileNumber"));
}

namespace pm {
namespace {

TEST(SessionEndToEnd, ServerReadsReportRecordsetsStrictly)
{
    const auto good = ReportRecordsets();
    const TAdtgRecordset& header = good[0].second;
    const TAdtgRecordset& cash = good[1].second;
    // A header is checked without a header pointer. A schedule is checked against the header it
    // belongs to.
    EXPECT_EQ(CheckReportRecordset(rtReportHeader, header, "0012345", nullptr), "");
    EXPECT_EQ(CheckReportRecordset(rtReportCash, cash, "0012345", &header), "");
    struct Case {
        const char* name;
        uint16_t type;
        std::function<void(TAdtgRecordset&)> change;
        const char* error;
    };
    const std::vector<Case> cases{
        {"another table", rtReportCash, [](TAdtgRecordset& rs) { rs.tableName = "QRPrizeDetail"; }, "table QRPrizeDetail"},
        {"column missing", rtReportCash, [](TAdtgRecordset& rs) {
             // Index 5 of the cash columns is GrossSales. The row cells are removed too, so only
             // the column is missing.
             rs.columns.erase(rs.columns.begin() + 5);
             for (auto& row : rs.rows) row.erase(row.begin() + 5); }, "column GrossSales missing"},
        {"kind changed", rtReportCash, [](TAdtgRecordset& rs) {
             // Index 2 is SessionDate. Only its kind changes, so the error names that column.
             rs.columns[2].kind = TAdtgKind::Double; }, "column SessionDate is"},
        {"column twice", rtReportCash, [](TAdtgRecordset& rs) { rs.columns[4].name = "playercount"; }, "twice"},
        {"row of another report", rtReportCash, [](TAdtgRecordset& rs) { rs.rows[3][1] = int64_t(8); },
         "row 4 belongs to another report"},
        {"a key twice", rtReportCash, [](TAdtgRecordset& rs) { rs.rows[2][0] = int64_t(7); }, "row 3 has no key"},
        {"two report rows", rtReportHeader, [](TAdtgRecordset& rs) { rs.rows.push_back(rs.rows[0]); rs.rows[1][0] = int64_t(9); },
         "2 report rows"},
        {"another organization", rtReportHeader, [](TAdtgRecordset& rs) { rs.rows[0][1] = QString("9999"); },
         "not of organization"},
    };
    for (const Case& c : cases) {
        // Each case mutates its own copy, so the cases do not affect one another.
        TAdtgRecordset rs = c.type == rtReportHeader ? header : cash;
        c.change(rs);
        const QString error = CheckReportRecordset(c.type, rs, "0012345", c.type == rtReportHeader ? nullptr : &header);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.name << ": " << error.toStdString();
    }
    // A schedule before its report.
    EXPECT_FALSE(CheckReportRecordset(rtReportCash, cash, "0012345", nullptr).isEmpty());
}

} // namespace
} // namespace pm
