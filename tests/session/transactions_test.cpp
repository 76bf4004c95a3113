// The session's transactions without a window or a screen (a core
// application only), against the department test server on a loopback port:
// filing a quarterly report, checking, approving and paying vouchers.
#include "base/utils.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "data/reportlocks.h"
#include "session/confirmationjournal.h"
#include "session/protocol.h"
#include "session/reportrecordsets.h"
#include "base/msgbox.h"
#include "session/filinghistory.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "session/voucherstore.h"
#include "support/waitfor.h"
#include "support/fakevault.h"
#include "support/testdatabase.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pm {
namespace {

// Creates one QCoreApplication for the whole test process, only if none exists yet, and returns it
// on every later call. argc and argv are static because QCoreApplication keeps referring to them
// for its whole life.
QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "SessionTransactions";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return app;
}

// Prices are in units of 0.0001, as the totals below show: 5000 units is 0.50.
TVoucherDetailRecord Detail(int id, int up, int on, int64_t priceUnits, const char* color, const char* style)
{
    TVoucherDetailRecord d;
    d.DORDetailID = id;
    d.UpCount = up;
    d.OnCount = on;
    d.Price = Currency::FromUnits(priceUnits);
    d.Color = color;
    d.Style = style;
    d.Series = 77;
    d.Serial = QStringLiteral("A%1").arg(id);
    return d;
}

// The tax of 800000 units is $80.00, the amount the payment confirmation text is expected to show.
TVoucherRecord Voucher(int dorId, int number, const char* status)
{
    TVoucherRecord v;
    v.DORVoucherID = dorId;
    v.VoucherNumber = number;
    v.VoucherStatus = status;
    v.OrgID = "0012345";
    v.IssueDate = 46027;
    v.DueDate = 46042.5;
    v.TaxAmount = Currency::FromUnits(800000);
    v.TaxRate = Currency::FromUnits(350);
    v.BookletFaces = 18;
    v.LooseFaces = 6;
    v.VoucherTotal = Currency::FromUnits(999999);   // replaced by the details' sum
    return v;
}

// Each test has a fresh database in a temporary folder holding one organization with "secret"
// scrambled as its stored password. The session's confirmation prompt records its text and answers
// `typedPassword`, and every box the session raises is recorded in `boxes`.
class SessionTransactions : public ::testing::Test {
public:
    QTemporaryDir dir;
    QString database;   // a file, or the address of a database on the test server
    std::unique_ptr<TData> data;
    std::unique_ptr<TServerSession> session;
    std::unique_ptr<TDorTestServer> server;
    std::vector<std::pair<TSessionBox, QString>> boxes;
    QStringList confirmTexts;
    QString typedPassword = "secret";
    // This desk's keyring: none unless a test gives it one.
    test::TFakePasswordVault vault;

    void SetUp() override
    {
        // The core application must exist before any Qt object below is made.
        App();
        vault.available = false;
        // The desk's vault is registered before the session is built, with no keyring until a test
        // enables one.
        SetDeskPasswordVault(&vault);
        ASSERT_TRUE(dir.isValid());
        SetExePathForTesting(dir.filePath("Pellmark"));
        QString error;
        database = dir.filePath("Pellmark.db");
        ASSERT_TRUE(test::CreateTestDatabase(database, error)) << error.toStdString();
        // The lambda returns `database` when it is called, not its value at this point.
        data = std::make_unique<TData>([this] { return database; });
        Exec("INSERT INTO Organizations (FileNumber, FullName, RASPassword) VALUES ('0012345', 'Alpha Bingo Club', '"
             + ScrambleText("secret") + "')");
        data->OrgQuery.Open();
        session = std::make_unique<TServerSession>(*data);
        session->ConfirmPassword = [this](const QString& text) {
            confirmTexts << text;
            return typedPassword;
        };
        QObject::connect(session.get(), &TServerSession::box,
                         [this](TSessionBox kind, const QString& text) { boxes.emplace_back(kind, text); });
    }
    void TearDown() override
    {
        // The session is made over *data, so it is destroyed before the data; the vault is
        // unregistered because it dies with the fixture.
        session.reset();
        data.reset();
        SetDeskPasswordVault(nullptr);
    }

    void Exec(const QString& sql) { data->ADOConnection.ExecRaw(sql); }
    // Returns the first column of the first row, or -1 when the query gives no row, so a missing
    // row cannot pass as a count or flag of 0.
    int64_t Scalar(const QString& sql)
    {
        TDataSet q(data->ADOConnection, "probe");
        q.SetSQL(sql);
        q.Open();
        return q.IsEmpty() ? -1 : q.Field(0).AsInteger();
    }

    void StartServer(std::vector<TVoucherRecord> vouchers = {}, int delayMs = 0,
                     const std::function<void(TTestServerConfig&)>& adjust = {})
    {
        TTestServerConfig config;
        config.outputFolder = dir.filePath("received");
        config.delayMs = delayMs;
        if (adjust)
            adjust(config);
        TTestOrganization org;
        org.fileNumber = "0012345";
        org.password = "secret";
        org.orgData = QJsonObject{{"FullName", "Alpha Bingo Club"}};
        org.vouchers = std::move(vouchers);
        config.organizations.push_back(org);
        server = std::make_unique<TDorTestServer>(config);
        QString error;
        ASSERT_TRUE(server->Listen(0, error)) << error.toStdString();
        const quint16 port = server->Port();
        session->ServerHost = [] { return QStringLiteral("127.0.0.1"); };
        session->ServerPort = [port] { return int(port); };
    }
    // Starts a session and waits until it is no longer active; returns false if WaitFor gives up
    // first.
    bool Run(const std::function<void()>& start)
    {
        start();
        return WaitFor([this] { return !session->SessionActive(); });
    }

    // A report of the organization with `cash`, `inventory` and `prize` rows.
    int64_t AddReport(int cash, int inventory, int prize, const QString& period = "46112")
    {
        Exec("INSERT INTO QuarterlyReports (OrgID, Period, eFiled, FullName, GrossSales, NetProceeds, Explanation) "
             "VALUES ('0012345', " + period + ", 0, 'Alpha Bingo Club', 12345000, -2500, 'Line one\nline two')");
        const int64_t qrid = Scalar("SELECT MAX(QRID) FROM QuarterlyReports");
        for (int i = 0; i < cash; ++i)
            Exec(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, GrossSales, Deposit) "
                         "VALUES (%1, %2, %3, %4, %5)").arg(qrid).arg(46023 + i).arg(100 + i).arg(12345000 + i).arg(5000000));
        for (int i = 0; i < inventory; ++i)
            Exec(QString("INSERT INTO QRInventoryDetail (QRID, FacesOn, FacesUp, Serial, SheetCount, SheetValue, TotalValue) "
                         "VALUES (%1, 3, 6, 'S%2', %3, 5000, %4)").arg(qrid).arg(i).arg(10 + i).arg((10 + i) * 5000));
        for (int i = 0; i < prize; ++i)
            Exec(QString("INSERT INTO QRPrizeDetail (QRID, SessionDate, WinnerName, WinnerSSN, Amount, Withholding) "
                         "VALUES (%1, 46030, 'Winner %2', '1234', 12000000, 300000)").arg(qrid).arg(i));
        data->QRQuery.ParamByName("OrgIDParam").SetAsString("0012345");
        if (data->QRQuery.Active())
            data->QRQuery.Requery();
        else
            data->QRQuery.Open();
        return qrid;
    }

    // A finished session must leave none of these temporary files in the folder.
    QStringList TempFiles() const { return QDir(dir.path()).entryList({"TEMP*.ADT"}, QDir::Files); }

    // The four recordsets of a report as the database holds them now.
    std::vector<TAdtgRecordset> Stored(int64_t qrid)
    {
        std::vector<TAdtgRecordset> sets;
        for (const TReportStream& stream : ReportStreams())
            sets.push_back(QueryRecordset(data->ADOConnection, stream.table,
                                          ReportQueryText(stream.table, QString::number(qrid))));
        return sets;
    }
    // The server's file of each table against what was stored when sent.
    void ExpectReceivedAsStored(const TReceivedReport& report, const std::vector<TAdtgRecordset>& stored)
    {
        ASSERT_EQ(stored.size(), ReportStreams().size());
        for (size_t i = 0; i < stored.size(); ++i) {
            const char* table = ReportStreams()[i].table;
            QFile f(QDir(report.folder).filePath(QString(table) + ".txt"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            EXPECT_TRUE(QString::fromUtf8(f.readAll()) == RecordsetText(stored[i])) << table;
            // Every column of the table, in the schema's kinds.
            TDataSet columns(data->ADOConnection, "columns");
            // "WHERE 0 = 1" returns the table's columns with no rows.
            columns.SetSQL(QString("SELECT * FROM %1 WHERE 0 = 1").arg(table));
            columns.Open();
            EXPECT_EQ(int(stored[i].columns.size()), columns.FieldCount()) << table;
        }
    }
};

// Amounts are in units of 0.0001: 12345000 units read as $1,234.50 and 800000 as $80.00.
TEST_F(SessionTransactions, ConfirmationTextsShowTheAmountsAsTheDepartmentWrites)
{
    EXPECT_TRUE(ApproveVoucherText(12345000).contains("bingo tax of $1,234.50 due in 15 days from the date of this "
                                                      "transaction.  To verify your identity"));
    EXPECT_TRUE(ApproveVoucherText(12345000).endsWith("in lieu of signing a paper application."));
    const QString pay = PayVoucherText(800000, 42);
    EXPECT_TRUE(pay.contains("in the amount of $80.00 to satisfy bingo voucher number 42.  Sufficient funds must be "
                             "available before executing this request, or risk substantial penalties"));
    EXPECT_TRUE(pay.endsWith("enter your password below.  Press OK to perform the transfer."));
    EXPECT_TRUE(FileReportText().startsWith("You are about to file an electronic Bingo Quarterly Report with the "
                                            "Velland Department of Revenue.  To verify your identity"));
}

// A confirmed filing logs the server's success text. The two lines before the last are
// "Disconnected." and "Done.", and the last line is the outcome text. No box is raised.
TEST_F(SessionTransactions, FilingSendsTheReportWholeAndMarksItFiled)
{
    StartServer();
    const int64_t qrid = AddReport(3, 2, 1);
    const TDateTime before = Now();
    const auto stored = Stored(qrid);
    // Index 1 of ReportStreams holds the cash rows, and three were added.
    EXPECT_EQ(stored[1].rows.size(), 3u);
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    ASSERT_EQ(confirmTexts, QStringList{FileReportText()});
    const QStringList& log = session->Log();
    EXPECT_TRUE(log.contains("Quarterly Report received successfully!")) << log.join('|').toStdString();
    // mid(size - 3, 2) takes the third-last and second-last lines; the last is checked next.
    EXPECT_EQ(log.mid(log.size() - 3, 2), QStringList({"Disconnected.", "Done."}));
    EXPECT_EQ(log.last(), session->Outcome().text);
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(server->Reports().size(), 1u);
    const TReceivedReport& report = server->Reports()[0];
    EXPECT_TRUE(report.errors.isEmpty()) << report.errors.join('|').toStdString();
    EXPECT_EQ(report.recordsets.at(rtReportCash).rows.size(), 3u);
    ExpectReceivedAsStored(report, stored);
    // Marked filed, and the report list shows it.
    TDataSet& list = data->QRQuery;
    ASSERT_TRUE(list.Locate("QRID", TValue(qrid)));
    EXPECT_TRUE(list.FieldByName("eFiled").AsBoolean());
    // The filing date is at least the time taken before the session, less a small tolerance for
    // floating-point rounding.
    EXPECT_GE(list.FieldByName("DateFiled").AsFloat(), before - 1e-6);
    EXPECT_TRUE(TempFiles().isEmpty());

    // Filed again: the same four recordsets, a new filing date.
    const double first = list.FieldByName("DateFiled").AsFloat();
    // The filing date is moved back one day, so a second filing can be seen to write a new one.
    Exec(QString("UPDATE QuarterlyReports SET DateFiled = %1 WHERE QRID = %2").arg(first - 1).arg(qrid));
    const auto storedAgain = Stored(qrid);
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    ASSERT_EQ(server->Reports().size(), 2u);
    ExpectReceivedAsStored(server->Reports()[1], storedAgain);
    // This is in seconds: (first - 1) * 86400 plus 86000 means the new date is within 400 s of a
    // full day after the moved-back one, so it was written again.
    EXPECT_GE(Scalar(QString("SELECT DateFiled * 86400 FROM QuarterlyReports WHERE QRID = %1").arg(qrid)),
              int64_t((first - 1) * 86400) + 86000);
    EXPECT_TRUE(TempFiles().isEmpty());
}

// Reports with no detail rows must still send all four recordsets; each empty schedule keeps its
// columns.
TEST_F(SessionTransactions, EmptySchedulesStillGoWithTheirColumns)
{
    StartServer();
    const int64_t qrid = AddReport(0, 0, 0);
    const auto stored = Stored(qrid);
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    ASSERT_EQ(server->Reports().size(), 1u);
    const TReceivedReport& report = server->Reports()[0];
    ASSERT_EQ(report.recordsets.size(), 4u);
    for (uint16_t type : {rtReportCash, rtReportInventory, rtReportPrizes}) {
        EXPECT_TRUE(report.recordsets.at(type).rows.empty());
        EXPECT_GE(report.recordsets.at(type).columns.size(), 5u);
    }
    ExpectReceivedAsStored(report, stored);
    EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), 1);
}

// The 150 ms server delay keeps the session running while the list moves to another report.
// FileReport() with no argument takes the current row when it starts, so only that report may be
// marked filed.
TEST_F(SessionTransactions, TheSuccessTextMarksTheReportThatWasSentNotTheCurrentOne)
{
    StartServer({}, /*delayMs=*/150);
    const int64_t sent = AddReport(1, 0, 0, "46112");
    const int64_t other = AddReport(1, 0, 0, "46203");
    ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(sent)));
    session->FileReport();
    ASSERT_TRUE(session->SessionActive());
    ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(other)));
    ASSERT_TRUE(WaitFor([this] { return !session->SessionActive(); }));
    EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(sent)), 1);
    EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(other)), 0);
    // The list stays on the report the user moved to.
    EXPECT_EQ(data->QRQuery.FieldByName("QRID").AsInteger(), other);
}

// Two desks file the same report: while the first desk's filing runs, the
// second is told who files it and sends nothing; when it has ended, the
// second files freely.
TEST_F(SessionTransactions, AReportBeingFiledFromAnotherDeskIsNotSentAgain)
{
    // The 300 ms delay keeps the other desk's filing active while this desk tries. The other desk
    // is a second TData and session on the same database, and its lock is taken under the identity
    // set by SetThisDeskForTests. Resetting it to nullopt afterwards makes later calls this desk's
    // own.
    StartServer({}, /*delayMs=*/300);
    const int64_t qrid = AddReport(1, 0, 0);
    TData otherData([this] { return database; });
    otherData.OrgQuery.Open();
    TServerSession otherDesk(otherData);
    otherDesk.ConfirmPassword = [](const QString&) { return QStringLiteral("secret"); };
    otherDesk.ServerHost = session->ServerHost;
    otherDesk.ServerPort = session->ServerPort;
    SetThisDeskForTests(TDesk{"pat", "FRONT-DESK", 4242});
    otherDesk.FileReport(qrid);
    SetThisDeskForTests(std::nullopt);
    ASSERT_TRUE(otherDesk.SessionActive());

    std::vector<TMessageBoxCall> told;
    // Message boxes are answered OK and recorded, so the warning can be checked without a screen.
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        told.push_back(call);
        return int(mbOK);
    });
    session->FileReport(qrid);
    SetMessageBoxAnswerer({});
    EXPECT_FALSE(session->SessionActive());
    EXPECT_TRUE(confirmTexts.isEmpty());   // not even the password was asked
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, TMsgKind::Warning);
    EXPECT_TRUE(told[0].text.startsWith("The report was not sent: it is being filed from another desk right now, by "
                                        "pat on the computer FRONT-DESK"))
        << told[0].text.toStdString();

    // Once the other desk's session ends, its lock row must be gone, and this desk files freely.
    ASSERT_TRUE(WaitFor([&] { return !otherDesk.SessionActive(); }));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM FilingLocks"), 0);   // released at the session's end
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    EXPECT_EQ(server->Reports().size(), 2u);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM FilingLocks"), 0);
    // A password prompt cancelled lets the lock go too.
    typedPassword.clear();
    // An empty typed password cancels the prompt.
    session->FileReport(qrid);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM FilingLocks"), 0);
}

// Each case breaks one step before a recordset can go. The session must then end Failed with
// NotSent: nothing is marked filed, nothing is stored by the server, and no temporary file is left
// behind.
TEST_F(SessionTransactions, ARecordsetThatCannotBeSentEndsTheSessionUnconfirmed)
{
    struct Case {
        const char* name;
        std::function<void(SessionTransactions&)> breakIt;
        QString table;
    };
    const std::vector<Case> cases{
        // A name longer than its column cannot go into the recordset.
        {"prize row too long", [](SessionTransactions& t) {
             // The UPDATE has no WHERE, so every prize row gets the over-long name; the loop
             // deletes them all at its end, so the second case is not broken by the first.
             t.Exec("UPDATE QRPrizeDetail SET WinnerName = '" + QString(40, 'W') + "'"); },
         "QRPrizeDetail"},
        // No temporary file can be made.
        {"no temporary file", [](SessionTransactions& t) { t.session->TempFolder = t.dir.filePath("missing"); },
         "QuarterlyReports"},
    };
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Clearing TempFolder undoes the second case's setting, so each case breaks only what it
        // sets.
        session->TempFolder.clear();
        const int64_t qrid = AddReport(2, 1, 1);
        c.breakIt(*this);
        const size_t reportsBefore = server->Reports().size();
        ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
        const QStringList& log = session->Log();
        const QString line = "Unable to send " + c.table;
        ASSERT_TRUE(log.contains(line)) << log.join('|').toStdString();
        // Within the log from the failure line on, the two lines before the last must be
        // "Disconnected." and "Done.".
        EXPECT_EQ(log.mid(log.indexOf(line)).mid(log.mid(log.indexOf(line)).size() - 3, 2),
                  QStringList({"Disconnected.", "Done."}));
        EXPECT_FALSE(log.contains("Quarterly Report received successfully!"));
        EXPECT_EQ(session->LastEnd(), TSessionEnd::Failed);
        // The failure follows the outcome's words, in its one box.
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(session->Outcome().failure, line);
        EXPECT_EQ(session->Outcome().filing, TFilingResult::NotSent);
        EXPECT_EQ(log.last(), session->Outcome().text);
        EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), 0);
        // The server never got rtEnd: nothing was confirmed or stored.
        ASSERT_TRUE(WaitFor([&] { return server->Log().last() == "disconnected"; }, 3000));
        EXPECT_EQ(server->Reports().size(), reportsBefore);
        EXPECT_TRUE(TempFiles().isEmpty());
        Exec("DELETE FROM QRPrizeDetail");
    }
}

// A voucher check replaces local vouchers with the server's list. 501's stale copy and its detail
// are replaced rather than kept, and 999, which the server no longer has, is removed. Approving
// and paying then each end with a fresh download that brings the new status.
TEST_F(SessionTransactions, VouchersAreCheckedApprovedAndPaid)
{
    TVoucherRecord a = Voucher(501, 42, "N");
    a.OrgName = QString(40, 'O');
    a.PromoterName = QStringLiteral("Promoter with a name of forty-five letters..");
    a.details = {Detail(9001, 6, 3, 5000, "Q", "B"), Detail(9002, 1, 6, 2500, "R", "C"),
                 Detail(9003, 3, 99, 100, "Q", "B")};
    TVoucherRecord b = Voucher(502, 43, "A");
    StartServer({a, b});
    // A stale local copy of 501 and a voucher the server no longer has.
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus, BookletFaces) VALUES (501, 42, 'N', 18)");
    Exec("INSERT INTO VoucherDetail (VoucherID, DORDetailID, UpCount, OnCount, Price) VALUES "
         "((SELECT VoucherID FROM Vouchers WHERE DORVoucherID = 501), 1, 1, 1, 10000)");
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus) VALUES (999, 7, 'N')");

    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_TRUE(session->Log().contains("Vouchers received. Processing...")) << session->Log().join('|').toStdString();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers WHERE DORVoucherID = 501"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VoucherDetail"), 3);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VoucherDetail WHERE DORDetailID = 1"), 0);
    // 0.035 is kept as 0.0350; the names are cut to their columns.
    EXPECT_EQ(Scalar("SELECT TaxRate + 0 FROM Vouchers WHERE DORVoucherID = 501"), 350);
    // OrgName has 40 characters and PromoterName 45; both are cut to 35.
    EXPECT_EQ(Scalar("SELECT LENGTH(OrgName) FROM Vouchers WHERE DORVoucherID = 501"), 35);
    EXPECT_EQ(Scalar("SELECT LENGTH(PromoterName) FROM Vouchers WHERE DORVoucherID = 501"), 35);
    // Totals from the details: 6 up 3 on booklets (18 faces): 36 sheets at
    // 0.50; 1 up 6 on loose (6 faces): 1 sheet at 0.25; a LOT: 100 at 0.01.
    EXPECT_EQ(Scalar("SELECT VoucherTotal + 0 FROM Vouchers WHERE DORVoucherID = 501"), 36 * 5000 + 2500 + 100 * 100);
    EXPECT_EQ(Scalar("SELECT TotalSheets FROM Vouchers WHERE DORVoucherID = 501"), 36 + 1 + 100);
    // A LOT keeps its on count of 99.
    EXPECT_EQ(Scalar("SELECT OnCount FROM VoucherDetail WHERE DORDetailID = 9003"), 99);
    // Zero details: totals of zero.
    EXPECT_EQ(Scalar("SELECT VoucherTotal FROM Vouchers WHERE DORVoucherID = 502"), 0);

    // Approve the new one, then pay it; each ends with a fresh download.
    TDataSet& v = data->VouQuery;
    // Approval works on the row located in the VouSQLNew list; the session must give the query
    // this same SQL back afterwards.
    v.Close();
    v.SetSQL(TData::VouSQLNew);
    v.Open();
    ASSERT_TRUE(v.Locate("DORVoucherID", TValue(int64_t(501))));
    confirmTexts.clear();
    ASSERT_TRUE(Run([&] { session->ApproveVoucher(); }));
    // The confirmation shows the tax of 800000 units, as ApproveVoucherText words it.
    EXPECT_EQ(confirmTexts, QStringList{ApproveVoucherText(800000)});
    EXPECT_TRUE(session->Log().contains("Voucher 42 approved.")) << session->Log().join('|').toStdString();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers WHERE VoucherStatus = 'A' AND DORVoucherID = 501"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VoucherDetail"), 3);
    // The voucher query got its own SQL text back.
    EXPECT_EQ(v.SQL(), TData::VouSQLNew);

    v.Close();
    // Payment works on the row located in the VouSQLNotNew list.
    v.SetSQL(TData::VouSQLNotNew);
    v.Open();
    ASSERT_TRUE(v.Locate("DORVoucherID", TValue(int64_t(501))));
    confirmTexts.clear();
    ASSERT_TRUE(Run([&] { session->PayVoucher(); }));
    EXPECT_EQ(confirmTexts, QStringList{PayVoucherText(800000, 42)});
    EXPECT_TRUE(session->Log().contains("Payment for voucher 42 accepted."));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers WHERE VoucherStatus = 'I' AND DORVoucherID = 501"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 2);
}

TEST_F(SessionTransactions, LocalVouchersStayUntilTheServerAnswers)
{
    // (Moving the organization query clears the vouchers: the rows come after.)
    Exec("UPDATE Organizations SET RASPassword = ''");
    // With no stored password, the session has to call AskPassword.
    data->OrgQuery.Requery();
    // The local voucher is added after the requery, as the existing comment explains; each later
    // step inserts it again for the same reason.
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus) VALUES (999, 7, 'N')");
    // A cancelled prompt: no connection, vouchers kept.
    session->AskPassword = [] { return std::nullopt; };
    session->CheckVouchers();
    EXPECT_FALSE(session->SessionActive());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 1);
    // A refused connection.
    session->ServerHost = [] { return QStringLiteral("127.0.0.1"); };
    // Nothing answers on port 1 here, so the connection is refused and the session ends with a
    // socket error.
    session->ServerPort = [] { return 1; };
    session->AskPassword = [] { return std::optional<QString>("secret"); };
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::SocketError);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 1);
    // A wrong password.
    StartServer();
    Exec("UPDATE Organizations SET RASPassword = '" + ScrambleText("wrong") + "'");
    data->OrgQuery.Requery();
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus) VALUES (999, 7, 'N')");
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 1);
    // The refused stored password was cleared, but the voucher stays until the server actually
    // lists vouchers.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Organizations WHERE RASPassword = ''"), 1);
    // The server has none: after its answer there are none here either.
    Exec("UPDATE Organizations SET RASPassword = '" + ScrambleText("secret") + "'");
    data->OrgQuery.Requery();
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus) VALUES (999, 7, 'N')");
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    // A normal end with an empty list from the server leaves no local vouchers.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 0);
}

// Calls StoreVoucherData directly on an encoded stream, without a session. The middle voucher's
// details overflow a currency column, so only that voucher is dropped, while the ones before and
// after it are stored.
TEST_F(SessionTransactions, AVoucherThatCannotBeStoredIsSkippedWhole)
{
    TVoucherRecord good = Voucher(601, 1, "N");
    good.details = {Detail(1, 6, 3, 5000, "Q", "B")};
    // Its details add up beyond what a currency column holds.
    TVoucherRecord bad = Voucher(602, 2, "N");
    bad.BookletFaces = 1000000000;
    bad.details = {Detail(2, 1000, 1, 900000000000000, "Q", "B"), Detail(3, 6, 3, 5000, "Q", "B")};
    TVoucherRecord after = Voucher(603, 3, "N");
    after.details = {Detail(4, 6, 3, 5000, "Q", "B"), Detail(5, 1, 6, 2500, "R", "C")};
    Exec("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus) VALUES (602, 2, 'N')");
    const TVoucherProcessResult result = StoreVoucherData(*data, EncodeVoucherStream({good, bad, after}));
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.notProcessed, 1);
    // A skipped voucher is counted in notProcessed, not reported as an error.
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers"), 3);
    // The failed one was rolled back to its savepoint: the old copy stays,
    // none of its new rows do.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Vouchers WHERE DORVoucherID = 602 AND DownloadedOn IS NULL"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VoucherDetail WHERE DORDetailID IN (2, 3)"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VoucherDetail WHERE DORDetailID IN (4, 5)"), 2);
    // No transaction or savepoint is left open after the stream is processed.
    EXPECT_EQ(data->ADOConnection.TransactionLevel(), 0);
}

// A write lock held by another connection makes marking the report filed fail after the department
// has confirmed it. The confirmation goes to a journal beside the database, and the user is told
// the report IS filed. The next session, of any kind, applies the journal first.
TEST_F(SessionTransactions, AConfirmationTheDatabaseCannotTakeIsKeptBesideItAndWrittenAtTheNextChance)
{
    StartServer();
    const int64_t qrid = AddReport(1, 0, 0);
    // Another program holds the write lock while the confirmation comes.
    TConnection other;
    other.Open(data->ADOConnection.Path());
    // BEGIN IMMEDIATE takes the database's write lock at once and keeps it until the rollback
    // below.
    other.ExecRaw("BEGIN IMMEDIATE");
    // A 50 ms busy timeout makes the session's write give up quickly, instead of waiting on the
    // lock.
    data->ADOConnection.SetBusyTimeout(50);
    bool copyAsked = false;
    session->ReportFiled = [&copyAsked](const std::vector<TAdtgRecordset>&, TDateTime) { copyAsked = true; };
    const TDateTime before = Now();
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));

    const QString journal = ConfirmationJournalPath(data->ADOConnection.Path());
    EXPECT_TRUE(QFileInfo::exists(journal));
    // Neither group nor others may read the journal file.
    EXPECT_EQ(QFileInfo(journal).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, TSessionBox::Error);
    EXPECT_TRUE(boxes[0].second.startsWith("The department confirmed receipt, but the report could not be marked "
                                           "filed here: The database is busy"))
        << boxes[0].second.toStdString();
    EXPECT_TRUE(boxes[0].second.endsWith(". It IS filed: do not file it again.")) << boxes[0].second.toStdString();
    EXPECT_EQ(session->UnrecordedFiling(), boxes[0].second);
    // ReportFiled is still called, because the department has the report.
    EXPECT_TRUE(copyAsked) << "the department has the report: its copy is kept";
    EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), 0);

    // The lock goes; the next session writes the confirmation first.
    other.ExecRaw("ROLLBACK");
    other.Close();
    boxes.clear();
    ASSERT_TRUE(Run([&] { session->CheckVouchers(QStringLiteral("secret")); }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(qrid)), 1);
    EXPECT_GE(Scalar(QString("SELECT DateFiled * 86400 FROM QuarterlyReports WHERE QRID = %1").arg(qrid)),
              int64_t(before * 86400) - 1);
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(session->UnrecordedFiling().isEmpty());
}

// The journal holds two confirmations and a line it did not write; only the two are counted. While
// the database is locked, nothing is applied, an error is returned and the file stays. Once free,
// both are applied and the file is removed.
TEST_F(SessionTransactions, TheJournalIsAppliedWholeOrKeptForLater)
{
    const int64_t first = AddReport(0, 0, 0, "46112");
    const int64_t second = AddReport(0, 0, 0, "46203");
    const QString db = data->ADOConnection.Path();
    QString error;
    ASSERT_TRUE(JournalConfirmation(db, first, 46100.25, error)) << error.toStdString();
    ASSERT_TRUE(JournalConfirmation(db, second, 46200.5, error)) << error.toStdString();
    QFile junk(ConfirmationJournalPath(db));
    ASSERT_TRUE(junk.open(QIODevice::Append));
    junk.write("not a line of ours\n");
    junk.close();
    ASSERT_EQ(JournalledFilings(db).size(), 2u);

    TConnection other;
    other.Open(db);
    other.ExecRaw("BEGIN IMMEDIATE");
    data->ADOConnection.SetBusyTimeout(50);
    EXPECT_EQ(ApplyConfirmationJournal(data->ADOConnection, error), 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(ConfirmationJournalPath(db)));
    other.ExecRaw("ROLLBACK");

    error.clear();
    EXPECT_EQ(ApplyConfirmationJournal(data->ADOConnection, error), 2);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ConfirmationJournalPath(db)));
    // DateFiled is multiplied so that Scalar's integer reads the fraction exactly: 46100.25 × 4 =
    // 184401 = 46100 × 4 + 1.
    EXPECT_EQ(Scalar(QString("SELECT DateFiled * 4 FROM QuarterlyReports WHERE QRID = %1 AND eFiled = 1").arg(first)),
              46100 * 4 + 1);
    // 46200.5 × 2 = 92401 = 46200 × 2 + 1, so the half day was kept.
    EXPECT_EQ(Scalar(QString("SELECT DateFiled * 2 FROM QuarterlyReports WHERE QRID = %1 AND eFiled = 1").arg(second)),
              46200 * 2 + 1);
}

// When a voucher is skipped, the log and a Warning box both give the counts. A later check with
// nothing skipped raises no box.
TEST_F(SessionTransactions, TheSessionSaysHowManyVouchersWereStoredAndSkipped)
{
    TVoucherRecord good = Voucher(601, 1, "N");
    good.details = {Detail(1, 6, 3, 5000, "Q", "B")};
    TVoucherRecord bad = Voucher(602, 2, "N");
    bad.BookletFaces = 1000000000;
    bad.details = {Detail(2, 1000, 1, 900000000000000, "Q", "B")};
    StartServer({good, bad});
    ASSERT_TRUE(Run([&] { session->CheckVouchers(QStringLiteral("secret")); }));
    EXPECT_TRUE(session->Log().contains("1 of 2 vouchers stored; 1 could not be stored and were skipped."))
        << session->Log().join('|').toStdString();
    EXPECT_EQ(session->VouchersStored(), 1);
    EXPECT_EQ(session->VouchersSkipped(), 1);
    // Not only in the log: a box says it.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, TSessionBox::Warning);
    EXPECT_EQ(boxes[0].second, "1 of 2 vouchers stored; 1 could not be stored and were skipped.");

    boxes.clear();
    // The server's configuration is changed in place between sessions, so the next download holds
    // only the good voucher.
    server->Config().organizations[0].vouchers = {good};
    ASSERT_TRUE(Run([&] { session->CheckVouchers(QStringLiteral("secret")); }));
    EXPECT_TRUE(session->Log().contains("1 voucher(s) stored."));
    EXPECT_EQ(session->VouchersSkipped(), 0);
    EXPECT_TRUE(boxes.empty());
}

// Each case uses a new server and a new report, so the report's filing history must hold exactly
// one attempt. That attempt records the same result and text as the session's outcome.
TEST_F(SessionTransactions, EveryFilingAttemptEndsInAnOutcomeKeptInTheFilingHistory)
{
    struct Case {
        const char* name;
        std::function<void(TTestServerConfig&)> adjust;
        bool serverDown;
        QString password;
        TFilingResult result;
        TSessionEnd end;
        const char* starts;
    };
    const std::vector<Case> cases{
        {"confirmed", {}, false, "secret", TFilingResult::Confirmed, TSessionEnd::Normal,
         "The report for the quarter ending 03/31/2026 was filed. The department confirmed receipt at "},
        {"server gone after the last recordset", [](TTestServerConfig& c) { c.dropAfterReport = true; }, false, "secret",
         TFilingResult::SentUnconfirmed, TSessionEnd::ServerClosed, "The department did not confirm receipt."},
        {"server that never confirms", [](TTestServerConfig& c) { c.confirmFilings = false; }, false, "secret",
         TFilingResult::SentUnconfirmed, TSessionEnd::Normal, "The department did not confirm receipt."},
        {"password refused", {}, false, "wrong", TFilingResult::Refused, TSessionEnd::LoginRefused,
         "The report was NOT filed: the department refused the password."},
        {"server not reached", {}, true, "secret", TFilingResult::NotSent, TSessionEnd::SocketError,
         "The report was NOT filed: the department's server could not be reached (connection refused, error 10061). "
         "Nothing was sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer({}, 0, c.adjust);
        if (c.serverDown)
            session->ServerPort = [] { return 1; };
        typedPassword = c.password;
        boxes.clear();
        const int64_t qrid = AddReport(2, 1, 1);
        ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
        const TSessionOutcome& outcome = session->Outcome();
        EXPECT_EQ(outcome.filing, c.result);
        EXPECT_EQ(session->LastEnd(), c.end);
        EXPECT_TRUE(outcome.text.startsWith(c.starts)) << outcome.text.toStdString();
        // Outcome first, the log's last line; the status line follows the log.
        EXPECT_EQ(session->Log().last(), outcome.text);
        EXPECT_EQ(Scalar(QString("SELECT eFiled FROM QuarterlyReports WHERE QRID = %1").arg(qrid)),
                  c.result == TFilingResult::Confirmed ? 1 : 0);
        // A mistyped password leaves the stored one.
        EXPECT_EQ(ScrambleText(data->OrgQuery.FieldByName("RASPassword").AsString()), "secret");
        EXPECT_FALSE(outcome.text.contains("cleared"));
        const std::vector<TFilingAttempt> history = FilingHistoryOf(data->ADOConnection, qrid);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].result, c.result);
        EXPECT_EQ(history[0].orgId, "0012345");
        EXPECT_GT(history[0].endedOn, 0);
        EXPECT_GE(history[0].endedOn, history[0].startedOn);
        EXPECT_EQ(history[0].outcomeText, outcome.text);
        if (c.result == TFilingResult::Confirmed) {
            EXPECT_EQ(history[0].serverTexts, "Quarterly Report received successfully!");
        }
        if (c.result == TFilingResult::SentUnconfirmed) {
            EXPECT_FALSE(server->Reports().empty());   // it did arrive
        }
        // A failure nobody watched in a log is the caller's box, not one of the session's.
        EXPECT_TRUE(boxes.empty());
    }
}

// After an unconfirmed filing, filing again first asks a Yes/No question whose default is No. No
// ends without a session or a password prompt and adds no history. Yes files again. Once the
// latest attempt is confirmed, the question is no longer asked.
TEST_F(SessionTransactions, AReportThatMayHaveArrivedIsNotFiledAgainUnasked)
{
    StartServer({}, 0, [](TTestServerConfig& c) { c.confirmFilings = false; });
    const int64_t qrid = AddReport(1, 0, 0);
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    ASSERT_EQ(session->Outcome().filing, TFilingResult::SentUnconfirmed);
    ASSERT_EQ(server->Reports().size(), 1u);

    std::vector<TMessageBoxCall> asked;
    int answer = mbNo;
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        asked.push_back(call);
        return answer;
    });
    confirmTexts.clear();
    session->FileReport(qrid);
    EXPECT_FALSE(session->SessionActive());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].buttons, mbYesNo);
    // No is the default, so an unthinking confirmation does not send the report twice.
    EXPECT_EQ(asked[0].defaultButton, int(mbNo));
    EXPECT_TRUE(asked[0].text.contains("ended without the department's confirmation: the report may have arrived"))
        << asked[0].text.toStdString();
    EXPECT_TRUE(confirmTexts.isEmpty());   // No: not even the password is asked
    EXPECT_EQ(FilingHistoryOf(data->ADOConnection, qrid).size(), 1u);

    // Yes: filed again (and this time confirmed); nothing more is asked after that.
    answer = mbYes;
    server->Config().confirmFilings = true;
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    EXPECT_EQ(session->Outcome().filing, TFilingResult::Confirmed);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_TRUE(Run([&] { session->FileReport(qrid); }));
    EXPECT_EQ(asked.size(), 2u);
    const std::vector<TFilingAttempt> history = FilingHistoryOf(data->ADOConnection, qrid);
    // The history lists the newest attempt first: the two confirmed filings, then the first,
    // unconfirmed one.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[2].result, TFilingResult::SentUnconfirmed);
    EXPECT_EQ(history[0].result, TFilingResult::Confirmed);
    SetMessageBoxAnswerer({});
}

TEST_F(SessionTransactions, PayAndApproveTellTheStatusTheDepartmentSentBack)
{
    // refusePayments makes the server answer a payment with that text until it is cleared.
    StartServer({Voucher(501, 42, "N"), Voucher(502, 43, "A")}, 0,
                [](TTestServerConfig& c) { c.refusePayments = "Payment refused: the account has no funds."; });
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->Outcome().text, "The vouchers were checked: the department lists 2 voucher(s).");
    TDataSet& v = data->VouQuery;
    // Reopens the voucher list on VouSQL, moves to the voucher and pays it, then returns the
    // session's outcome.
    auto pay = [&](int dorId) {
        v.Close();
        v.SetSQL(TData::VouSQL);
        v.Open();
        EXPECT_TRUE(v.Locate("DORVoucherID", TValue(int64_t(dorId))));
        EXPECT_TRUE(Run([&] { session->PayVoucher(); }));
        return session->Outcome();
    };
    TSessionOutcome o = pay(502);
    EXPECT_EQ(o.text, "Voucher 43 is still awaiting payment. The department answered: Payment refused: the account has "
                      "no funds.");
    EXPECT_FALSE(o.done);
    EXPECT_EQ(session->Log().last(), o.text);

    server->Config().refusePayments.clear();
    o = pay(502);
    EXPECT_EQ(o.text, "Voucher 43 is now paid.");
    EXPECT_TRUE(o.done);
    // Paid already: the department refuses, and the user is told so.
    o = pay(502);
    EXPECT_EQ(o.text, "Voucher 43 was already paid; nothing was paid now. The department answered: Illegal voucher "
                      "status.");
    EXPECT_FALSE(o.done);
    // A voucher not approved yet cannot be paid.
    o = pay(501);
    EXPECT_EQ(o.text, "Voucher 42 is still awaiting approval; it cannot be paid yet. The department answered: Illegal "
                      "voucher status.");

    v.Close();
    v.SetSQL(TData::VouSQLNew);
    v.Open();
    ASSERT_TRUE(v.Locate("DORVoucherID", TValue(int64_t(501))));
    ASSERT_TRUE(Run([&] { session->ApproveVoucher(); }));
    EXPECT_EQ(session->Outcome().text, "Voucher 42 is now approved.");

    // Not reached: nothing was sent, and the voucher is as it was.
    session->ServerPort = [] { return 1; };
    o = pay(501);
    EXPECT_EQ(o.text, "Voucher 42 was NOT paid: the department's server could not be reached (connection refused, "
                      "error 10061). Nothing was sent.");
}

// The department refusing the stored password clears it and says so; the detail carries the fixed
// login-failure text.
TEST_F(SessionTransactions, ARefusedStoredPasswordIsClearedAndTheOutcomeSaysSo)
{
    StartServer();
    Exec("UPDATE Organizations SET RASPassword = '" + ScrambleText("stale") + "'");
    data->OrgQuery.Requery();
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(data->OrgQuery.FieldByName("RASPassword").AsString(), "");
    EXPECT_EQ(session->Outcome().text, "The vouchers were NOT checked: the department refused the stored password. "
                                       "The stored password was cleared; the next voucher check asks for it.");
    EXPECT_EQ(session->Outcome().detail, "Server Login Failed.");
}

// With a keyring, each desk keeps its own entry, and the database keeps one mark for all of them.
// A scrambled password moves to the keyring on first use. A second keyring asks once and keeps its
// own entry under the same mark. A desk without a keyring asks every time and never writes. Only
// the keyring's own password being refused clears the mark and the entry.
TEST_F(SessionTransactions, WithAKeyringEachDeskSharingTheDatabaseKeepsThePasswordItself)
{
    StartServer();
    vault.available = true;
    int asked = 0;
    session->AskPassword = [&asked] {
        ++asked;
        return std::optional<QString>("secret");
    };
    auto stored = [this] {
        TDataSet q(data->ADOConnection, "stored");
        q.SetSQL("SELECT RASPassword FROM Organizations");
        q.Open();
        return q.Field(0).AsString();
    };
    // A password the database held scrambled is used and moves to the keyring.
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    EXPECT_EQ(asked, 0);
    const QString mark = stored();
    EXPECT_TRUE(IsKeyringMark(mark)) << mark.toStdString();
    // The entry is the mark's version, a line break, then the password.
    EXPECT_EQ(vault.entries["0012345"], mark.mid(9) + "\nsecret");

    // Another desk finds only the mark: it asks once, and the mark stays for the first.
    test::TFakePasswordVault other;
    SetDeskPasswordVault(&other);
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(asked, 1);
    // The second desk stored its entry under the existing mark, so the first desk's entry is still
    // found.
    EXPECT_EQ(stored(), mark);
    SetDeskPasswordVault(&vault);
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    EXPECT_EQ(asked, 1);

    // A desk without a keyring asks each time and never writes over the mark;
    // the department refusing what was typed there clears nothing.
    test::TFakePasswordVault none;
    none.available = false;
    SetDeskPasswordVault(&none);
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::Normal);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(stored(), mark);
    // The typed password is refused, but nothing stored was used, so nothing is cleared.
    session->AskPassword = [] { return std::optional<QString>("wrong"); };
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(stored(), mark);
    EXPECT_FALSE(session->Outcome().text.contains("cleared")) << session->Outcome().text.toStdString();

    // A password typed into the confirmation that the department refuses
    // leaves the keyring's; the keyring's refused clears it for every desk.
    SetDeskPasswordVault(&vault);
    // The filing's confirmation prompt supplies the password here, so its refusal leaves the
    // keyring entry and the mark.
    typedPassword = "mistyped";
    ASSERT_TRUE(Run([&] { session->FileReport(AddReport(1, 0, 0)); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(stored(), mark);
    // The entry now holds a stale password under the same version, so the keyring's own password
    // is refused.
    vault.entries["0012345"] = mark.mid(9) + "\nstale";
    ASSERT_TRUE(Run([&] { session->CheckVouchers(); }));
    EXPECT_EQ(session->LastEnd(), TSessionEnd::LoginRefused);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(vault.entries.count("0012345"), 0u);
    EXPECT_EQ(session->Outcome().text, "The vouchers were NOT checked: the department refused the stored password. "
                                       "The stored password was cleared; the next voucher check asks for it.");
}

} // namespace
} // namespace pm
