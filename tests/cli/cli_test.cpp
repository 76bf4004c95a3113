// pellmark run as a process from a program folder of the test's own (the
// executable linked in, the form definitions and an empty database beside
// it), against the department test server on loopback; the results read
// back from the database file, the PDF and the exit statuses.

#include "data/dataset.h"
#include "support/testdatabase.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <unistd.h>

using namespace pm;

namespace {

// Makes one QCoreApplication for the whole process, reusing one that already exists. argc and argv
// are static because the application keeps referring to them. QProcess and the test server need
// the event loop it provides.
QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "cli_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// Reads PM_BIN_DIR, the build folder holding pellmark and the form definitions. The result is
// empty when the variable is not set.
QString BinDir()
{
    return qEnvironmentVariable("PM_BIN_DIR");
}

struct Result {
    // Stays -1 when the process crashed or was killed rather than exiting normally.
    int status = -1;
    QString out;
    QString err;
};

// Lets a failed expectation print the status and both streams of the run.
std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.toStdString() << "\nstderr: " << r.err.toStdString();
}

// One organization with two vouchers. TaxAmount is given once as a string and once as a number,
// and both are listed as amounts with two decimals (80.00 and 12.50).
const char* kServerConfig = R"({ "organizations": [
  { "fileNumber": "0012345", "password": "secret",
    "orgData": { "FullName": "Velland Bingo Club", "MailingAddr": "12 Harbor Road", "MailingCity": "Harbor Falls",
                 "MailingState": "VL", "MailingZip": "40012", "Fri": true, "Sat": true, "AllowEFW": true },
    "notices": ["Quarterly reports are due by the last day of the month after the quarter."],
    "vouchers": [
      { "DORVoucherID": 501, "VoucherNumber": 42, "VoucherStatus": "N", "TaxAmount": "80",
        "IssueDate": "2026-01-05", "DueDate": "2026-01-20" },
      { "DORVoucherID": 502, "VoucherNumber": 43, "VoucherStatus": "A", "TaxAmount": 12.5,
        "IssueDate": "2026-02-02", "DueDate": "2026-02-17" } ] } ] })";

class Cli : public ::testing::Test {
protected:
    // The XXXXXX in the pattern is replaced to make a unique folder beside the build folder.
    QTemporaryDir dir{QDir(BinDir()).filePath("../cli-test-XXXXXX")};
    std::unique_ptr<TDorTestServer> server;

    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
        // A hard link keeps the program's own path in the test's folder.
        const QString exe = QDir(BinDir()).filePath("pellmark");
        // A hard link fails across file systems, for instance; a plain copy then takes its place.
        if (::link(QFile::encodeName(exe).constData(), QFile::encodeName(Exe()).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(exe, Exe()));
        }
        for (const char* name : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
            ASSERT_TRUE(QFile::copy(QDir(BinDir()).filePath(name), dir.filePath(name))) << name;
        QString error;
        db_ = dir.filePath("Pellmark.db");
        ASSERT_TRUE(test::CreateTestDatabase(db_, error)) << error.toStdString();
        // On the database server the settings beside the program point at the server database, so
        // runs without --db still reach it.
        if (test::OnServer()) {
            // An office's copy of the program: its settings beside it name
            // the shared database (and keep the folder the program's own).
            QFile ini(dir.filePath("Pellmark.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(("[Configuration]\r\nAccessFilename=" + db_ + "\r\n").toUtf8());
        }
    }

    QString Exe() const { return dir.filePath("pellmark"); }
    // The database file, or on the PostgreSQL test server the database's
    // address, which every run is given with --db.
    QString Db() const { return db_; }
    QString db_;

    // Runs pellmark with the input on its standard input (a pipe, never a
    // terminal), serving the test server while it runs.
    Result Pellmark(QStringList args, const QByteArray& input = {})
    {
        // On the database server every run is given --db, unless the arguments already carry it.
        // It is put first because global options must come before the command.
        if (test::OnServer() && !args.contains("--db"))
            args = QStringList{"--db", Db()} + args;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(Exe(), args);
        EXPECT_TRUE(p.waitForStarted(10000));
        // The input is written and the channel closed, so a program reading a password sees end of
        // input instead of waiting for more.
        p.write(input);
        p.closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        // The event loop is run in 20 ms steps for up to two minutes. The test server in this same
        // process can then answer the child; a blocking wait would leave it unserved.
        while (p.state() != QProcess::NotRunning && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "pellmark " << args.join(' ').toStdString() << " did not end";
        }
        Result r;
        // The exit code counts only for a normal exit; otherwise the status is -1.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // adjust runs after the shared configuration is parsed and before the server is built. A test
    // can therefore change vouchers or server behaviour.
    void StartServer(const std::function<void(TTestServerConfig&)>& adjust = {})
    {
        TTestServerConfig config;
        QString error;
        ASSERT_TRUE(TTestServerConfig::Parse(kServerConfig, config, error)) << error.toStdString();
        config.outputFolder = dir.filePath("received");
        if (adjust)
            adjust(config);
        server = std::make_unique<TDorTestServer>(config);
        // Port 0 lets the system choose a free port, which Server() reads back.
        ASSERT_TRUE(server->Listen(0, error)) << error.toStdString();
    }

    // --host and --port of the test server, or of a port where nothing listens.
    QStringList Server() const { return {"--host", "127.0.0.1", "--port", QString::number(server->Port())}; }
    // The probe takes a free port and releases it at once, so pellmark normally finds nothing
    // listening there.
    static QStringList NoServer()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return {"--host", "127.0.0.1", "--port", QString::number(port)};
    }

    // Each call opens its own connection, so the change is already in the database when the next
    // pellmark run starts.
    void Sql(const QString& sql)
    {
        TConnection c;
        c.Open(Db());
        c.Execute(sql);
    }
    // The organization plays on Friday and Saturday only, which the orgs listing shows as "Fri
    // Sat".
    void AddOrganization(const QString& fileNumber, const QString& name)
    {
        Sql(QStringLiteral("INSERT INTO Organizations (FileNumber, FullName, MailingAddr, MailingCity, MailingState, "
                           "MailingZip, Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW) VALUES ('%1', '%2', "
                           "'12 Harbor Road', 'Harbor Falls', 'VL', '40012', 0, 0, 0, 0, 0, 1, 1, 1)")
                .arg(fileNumber, name));
    }
    // Reads the rows of a query: f is called on each.
    void Each(const QString& sql, const std::function<void(TDataSet&)>& f)
    {
        // Opens a fresh connection per query, so rows written by the child process are seen.
        TConnection c;
        c.Open(Db());
        TDataSet q(c, "Check");
        q.SetSQL(sql);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            f(q);
    }
    int Count(const QString& sql)
    {
        int n = 0;
        Each(sql, [&n](TDataSet&) { ++n; });
        return n;
    }
    // Stays false when no report has that QRID.
    bool Filed(const QString& qrid)
    {
        bool filed = false;
        Each("SELECT eFiled FROM QuarterlyReports WHERE QRID = " + qrid,
             [&filed](TDataSet& q) { filed = q.FieldByName("eFiled").AsBoolean(); });
        return filed;
    }
    // What the bookkeeper types on page 3 before filing.
    void Sign(const QString& qrid) { Sql("UPDATE QuarterlyReports SET Signed = 'Ada Lindqvist', Title = 'Treasurer' WHERE QRID = " + qrid); }
    // A new report made through the program; its QRID.
    QString NewReport(const QString& fileNumber, const QString& period)
    {
        // new-report prints the QRID alone on a line; trimming drops the line feed.
        const Result r = Pellmark({"new-report", fileNumber, period});
        EXPECT_EQ(r.status, 0) << r;
        return r.out.trimmed();
    }
};

// One line on standard error: what is wrong and what to do.
void ExpectOneLineError(const Result& r, int status, const char* says)
{
    // One line on standard error means exactly one line feed, and the line starts with the program
    // name.
    EXPECT_EQ(r.status, status) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    EXPECT_EQ(r.err.count('\n'), 1) << r;
    EXPECT_TRUE(r.err.startsWith("pellmark: ")) << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(says))) << r;
}

TEST_F(Cli, HelpDescribesTheProgramAndEachCommand)
{
    const Result all = Pellmark({"--help"});
    EXPECT_EQ(all.status, 0) << all;
    // Both commands with their arguments and the global options must appear in the general help.
    for (const char* command : {"orgs", "reports FILENUMBER", "new-report FILENUMBER PERIOD", "pdf QRID OUT.pdf",
                                "file QRID", "vouchers FILENUMBER", "add-org FILENUMBER", "--password-file", "--yes",
                                "--version"})
        EXPECT_TRUE(all.out.contains(command)) << command;
    const Result one = Pellmark({"file", "--help"});
    EXPECT_EQ(one.status, 0) << one;
    EXPECT_TRUE(one.out.startsWith("Usage: pellmark [GLOBAL OPTIONS] file QRID")) << one;
    EXPECT_TRUE(one.out.contains("--yes")) << one;
}

// The first line as help2man and scripts read it: the command and the
// program's four-part version; nothing else is done, whatever follows.
TEST_F(Cli, VersionNamesTheCommandAndTheProgramsVersion)
{
    const QString first = QStringLiteral("pellmark %1.%2.%3.%4\n")
                              .arg(PM_VERSION_MAJOR)
                              .arg(PM_VERSION_MINOR)
                              .arg(PM_VERSION_RELEASE)
                              .arg(PM_VERSION_BUILD);
    // The second argument list puts a full command after --version. The count below proves that
    // command was not run.
    for (const QStringList& args : {QStringList{"--version"}, QStringList{"--version", "new-report", "0012345", "09/30/2016"}}) {
        const Result r = Pellmark(args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.out.startsWith(first)) << r;
        EXPECT_TRUE(r.out.contains("Copyright")) << r;
        EXPECT_TRUE(r.err.isEmpty()) << r;
    }
    EXPECT_EQ(Count("SELECT * FROM QuarterlyReports"), 0);
}

TEST_F(Cli, WrongUsageEndsWithStatusTwoAndOneLine)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--colour", "orgs"}, "unknown option --colour"},
        {{"reports"}, "too few arguments for reports"},
        {{"orgs", "extra"}, "too many arguments for orgs"},
        {{"pdf", "twelve", "out.pdf"}, "\"twelve\" is not a QRID"},
        {{"new-report", "0012345", "13/45/2016"}, "\"13/45/2016\" is not a valid date"},
        {{"--port", "http", "orgs"}, "\"http\" is not a port"},
        {{"--db"}, "--db needs a value"},
        {{"--ini", "/nonexistent/Pellmark.ini", "orgs"}, "there is no settings file"},
        {{"orgs", "--db", "x.db"}, "global options go before the command"},
    };
    // Names the failing arguments in the output of each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ExpectOneLineError(Pellmark(c.args), 2, c.says);
    }
    // None of the wrong calls, including the bad date for new-report, created a report.
    EXPECT_EQ(Count("SELECT * FROM QuarterlyReports"), 0);
}

TEST_F(Cli, OrgsAndReportsListWhatTheDatabaseHolds)
{
    AddOrganization("0012345", "Velland Bingo Club");
    AddOrganization("0000777", "Amber Lodge");
    const QString qrid = NewReport("0012345", "09/30/2016");
    Sql("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = 42675.5 WHERE QRID = " + qrid);   // 11/01/2016 noon

    const Result orgs = Pellmark({"orgs"});
    EXPECT_EQ(orgs.status, 0) << orgs;
    // Organizations come in order of file number, 0000777 before 0012345, with their playing days
    // separated by spaces.
    EXPECT_EQ(orgs.out, "0000777\tAmber Lodge\tFri Sat\n0012345\tVelland Bingo Club\tFri Sat\n") << orgs;
    EXPECT_TRUE(orgs.err.isEmpty()) << orgs;

    // The file number may be given with a dash: "001-2345" finds 0012345.
    const Result reports = Pellmark({"reports", "001-2345"});
    EXPECT_EQ(reports.status, 0) << reports;
    // The columns are QRID, period, filed yes/no, date and time filed, due date and state.
    EXPECT_EQ(reports.out, qrid + "\t09/30/2016\tyes\t11/01/2016 12:00:00\t10/31/2016\tfiled\n") << reports;
    // A report not filed, long past its due date.
    const QString late = NewReport("0012345", "12/31/2016");
    const QString lines = Pellmark({"reports", "0012345"}).out;
    // The due date is the last day of the month after the quarter: 12/31/2016 gives 01/31/2017, as
    // 09/30/2016 gave 10/31/2016 above.
    EXPECT_TRUE(lines.contains("\n" + late + "\t12/31/2016\tno\t\t01/31/2017\toverdue")) << lines.toStdString();

    // An unknown file number is an error with status 1. A known organization without reports gives
    // status 0 and no output.
    ExpectOneLineError(Pellmark({"reports", "0099999"}), 1, "no organization with the file number 0099999");
    const Result none = Pellmark({"reports", "0000777"});
    EXPECT_EQ(none.status, 0) << none;
    EXPECT_TRUE(none.out.isEmpty()) << none;
}

TEST_F(Cli, SettingsNextToTheProgramNameTheDatabaseAndServer)
{
    // The program's own settings file (the windows' one) names a database elsewhere.
    QDir(dir.path()).mkdir("books");
    const QString other = dir.filePath("books/Club.db");
    ASSERT_TRUE(QFile::copy(Db(), other));
    QFile ini(dir.filePath("Pellmark.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Port=1 sends later sessions where nothing listens, which the vouchers call below relies on.
    ini.write(("[Configuration]\r\nAccessFilename=" + other + "\r\nPort=1\r\n").toUtf8());
    ini.close();
    AddOrganization("0012345", "Velland Bingo Club");   // into the database beside the program

    // Without --db the settings pick the copy in books, made before the organization was added, so
    // the list is empty.
    EXPECT_TRUE(Pellmark({"orgs"}).out.isEmpty());
    EXPECT_EQ(Pellmark({"--db", Db(), "orgs"}).out, "0012345\tVelland Bingo Club\tFri Sat\n");
    // A database that is not there: the file and the setting are named.
    ExpectOneLineError(Pellmark({"--db", dir.filePath("missing.db"), "orgs"}), 1, "missing.db");
    // The settings file is named with --ini, yet the error asks for the database with --db.
    const Result unnamed = Pellmark({"--ini", ini.fileName(), "--db", dir.filePath("gone/x.db"), "orgs"});
    ExpectOneLineError(unnamed, 1, "give the database with --db FILE");

    // The settings' port is where a session goes unless --port says otherwise.
    const Result refused = Pellmark({"--db", Db(), "vouchers", "0012345"}, "secret\n");
    // The expected error names the port from the settings and a socket error number.
    ExpectOneLineError(refused, 1, "127.0.0.1:1 (Socket Error: 10061)");
}

TEST_F(Cli, NewReportPrintsItsQridAndMakesTheQuartersSessions)
{
    AddOrganization("0012345", "Velland Bingo Club");
    // Any date the date entry takes; the report is that of the date's quarter.
    const Result r = Pellmark({"new-report", "0012345", "8/15/16"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.err.isEmpty()) << r;
    const QString qrid = r.out.trimmed();
    EXPECT_EQ(r.out, qrid + "\n");
    int reports = 0;
    Each("SELECT * FROM QuarterlyReports WHERE QRID = " + qrid, [&](TDataSet& q) {
        ++reports;
        EXPECT_EQ(q.FieldByName("OrgID").AsString(), "0012345");
        EXPECT_EQ(q.FieldByName("FullName").AsString(), "Velland Bingo Club");
        EXPECT_EQ(q.FieldByName("Period").AsDateTime(), 42643);   // 09/30/2016
    });
    EXPECT_EQ(reports, 1);
    // Fridays and Saturdays of July to September 2016.
    EXPECT_EQ(Count("SELECT * FROM QRCashDetail WHERE QRID = " + qrid), 27);

    // The next quarter's opening balances come from this one, and standard error says so.
    Sql("UPDATE QuarterlyReports SET BankEnd = 1234.5 WHERE QRID = " + qrid);
    const Result next = Pellmark({"new-report", "0012345", "12/31/2016"});
    ASSERT_EQ(next.status, 0) << next;
    // The next report's QRID is one more than the previous one's.
    EXPECT_EQ(next.out.trimmed().toInt(), qrid.toInt() + 1) << next;
    EXPECT_EQ(next.err, "Opening balances carried forward from the report for the quarter ending 09/30/2016.\n") << next;

    ExpectOneLineError(Pellmark({"new-report", "0099999", "09/30/2016"}), 1, "no organization with the file number 0099999");
    EXPECT_EQ(Count("SELECT * FROM QuarterlyReports"), 2);
}

TEST_F(Cli, PdfWritesTheWholeReport)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");
    const QString pdf = dir.filePath("report.pdf");
    const Result r = Pellmark({"pdf", qrid, pdf});
    ASSERT_EQ(r.status, 0) << r;
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains("Velland Bingo Club")) << words.toStdString();
    EXPECT_TRUE(words.contains("09/30/2016")) << words.toStdString();
    // pdftotext marks each page break with a form feed, so at least five of them means at least
    // five pages.
    EXPECT_GE(words.count('\f'), 5);   // form pages, then the schedules

    ExpectOneLineError(Pellmark({"pdf", qrid, dir.filePath("no/such/folder/report.pdf")}), 1, "cannot write");
    ExpectOneLineError(Pellmark({"pdf", "999", pdf}), 1, "no report with the QRID 999");
}

TEST_F(Cli, FileSendsTheReportAndMarksItFiled)
{
    StartServer();
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");

    // The check runs first: an unsigned report is not sent when nobody can answer "File anyway?".
    const Result unsigned_ = Pellmark(Server() << "--yes" << "file" << qrid, "secret\n");
    EXPECT_EQ(unsigned_.status, 1) << unsigned_;
    EXPECT_TRUE(unsigned_.err.contains("Error: Page 3, Signed: The report is not signed")) << unsigned_;
    EXPECT_TRUE(unsigned_.err.contains("has errors (listed above), nothing was sent")) << unsigned_;
    // The confirmation text never appears, so the check ran before any question was asked.
    EXPECT_FALSE(unsigned_.err.contains("You are about to file")) << unsigned_;
    Sign(qrid);

    // Standard input is no terminal: without --yes nothing is sent, the text to confirm is shown.
    const Result unconfirmed = Pellmark(Server() << "file" << qrid, "secret\n");
    // Without a terminal and without --yes the filing ends with status 2, the wrong-usage status,
    // and the server receives nothing.
    EXPECT_EQ(unconfirmed.status, 2) << unconfirmed;
    EXPECT_TRUE(unconfirmed.err.contains("You are about to file an electronic Bingo Quarterly Report")) << unconfirmed;
    EXPECT_TRUE(unconfirmed.err.contains("filing needs --yes")) << unconfirmed;
    EXPECT_TRUE(server->Reports().empty());

    // Each outcome in the sentence the windows show, on standard error.
    const Result refused = Pellmark(Server() << "--yes" << "file" << qrid, "wrong\n");
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_TRUE(refused.err.contains("\nThe report was NOT filed: the department refused the password.")) << refused;
    EXPECT_FALSE(Filed(qrid));

    const Result nobody = Pellmark(NoServer() << "--yes" << "file" << qrid, "secret\n");
    EXPECT_EQ(nobody.status, 1) << nobody;
    EXPECT_TRUE(nobody.err.contains("The report was NOT filed: the department's server could not be reached "
                                    "(connection refused, error 10061). Nothing was sent."))
        << nobody;
    EXPECT_FALSE(Filed(qrid));

    // The password comes from a file instead of standard input, so no input is written to the
    // process.
    QFile password(dir.filePath("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("secret\n");
    password.close();
    const Result filed =
        Pellmark(Server() << "--yes" << "--verbose" << "--password-file" << password.fileName() << "file" << qrid);
    ASSERT_EQ(filed.status, 0) << filed;
    // Standard output gets one line per filing: the QRID, "filed", then more fields.
    EXPECT_TRUE(filed.out.startsWith(qrid + "\tfiled\t")) << filed;
    EXPECT_TRUE(filed.err.contains("The report for the quarter ending 09/30/2016 was filed. The department confirmed "
                                   "receipt at "))
        << filed;
    EXPECT_TRUE(filed.err.contains("Quarterly Report received successfully!")) << filed;   // the session log
    EXPECT_TRUE(filed.err.contains("notice from the department: Quarterly reports are due")) << filed;
    // Warnings of the check are shown but do not stop the filing.
    EXPECT_TRUE(filed.err.contains("Warning: Schedule A, row 1: The session of 07/01/2016 has no players.")) << filed;
    EXPECT_TRUE(Filed(qrid));
    ASSERT_EQ(server->Reports().size(), 1u);
    EXPECT_TRUE(server->Reports()[0].errors.isEmpty());
    // The test server stores what it received under outputFolder, by file number and then "QR"
    // followed by the QRID.
    EXPECT_TRUE(QFile::exists(dir.filePath("received/0012345/QR" + qrid + "/QuarterlyReports.txt")));
    // The copy of what was filed, beside the database.
    EXPECT_TRUE(filed.err.contains("Filed copy saved: " + dir.filePath("Filed/0012345/"))) << filed;
    EXPECT_EQ(QDir(dir.filePath("Filed/0012345")).entryList({"*.pdf"}).size(), 1);
    // No temporary recordset is left in the program's folder.
    EXPECT_TRUE(QDir(dir.path()).entryList({"TEMP*.ADT"}).isEmpty());
    // A copy of the database file was taken before the filing (a database
    // server keeps its own backups).
    if (!test::OnServer()) {
        QFile log(dir.filePath("Backups/backup.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("before filing: Pellmark-"));
    }

    ExpectOneLineError(Pellmark(Server() << "--yes" << "file" << "4711", "secret\n"), 1, "no report with the QRID 4711");
}

TEST_F(Cli, BackupAndRestoreForScripts)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const Result backup = Pellmark({"backup"});
    ASSERT_EQ(backup.status, 0) << backup;
    // backup prints the path of the copy it made in the Backups folder.
    const QString copy = backup.out.trimmed();
    EXPECT_TRUE(copy.startsWith(dir.filePath("Backups/Pellmark-"))) << backup;
    EXPECT_TRUE(QFile::exists(copy));
    const QString own = dir.filePath("before-the-quarter.db");
    const Result named = Pellmark({"backup", own});
    EXPECT_EQ(named.status, 0) << named;
    EXPECT_TRUE(QFile::exists(own));
    // A target file that already exists is never overwritten.
    ExpectOneLineError(Pellmark({"backup", own}), 1, "exists already");

    Sql("DELETE FROM Organizations");
    // A script must confirm: nothing is replaced without --yes.
    ExpectOneLineError(Pellmark({"restore", own}), 2, "confirm it with --yes");
    EXPECT_EQ(Count("SELECT * FROM Organizations"), 0);
    const Result restored = Pellmark({"--yes", "restore", own});
    EXPECT_EQ(restored.status, 0) << restored;
    EXPECT_TRUE(restored.out.contains("the database as it was is kept as " + dir.filePath("Backups/Pellmark-"))) << restored;
    EXPECT_EQ(Count("SELECT * FROM Organizations"), 1);

    // Newest first: the copy kept before the restore holds no organization.
    const Result list = Pellmark({"backups"});
    EXPECT_EQ(list.status, 0) << list;
    const QStringList lines = list.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << list;
    // The newest line holds 0 and 0 in its third and fourth columns. The line of the first backup
    // holds 1 and 0 in the same places.
    EXPECT_EQ(lines[0].section('\t', 2, 3), "0\t0") << list;
    EXPECT_TRUE(list.out.contains("\t1\t0\t" + copy + "\n")) << list;
    ExpectOneLineError(Pellmark({"--yes", "restore", dir.filePath("nothing.db")}), 1, "does not exist");

    // A damaged database: the commands say how to get out; restore keeps it beside.
    {
        // The file is overwritten with text, so it no longer opens as a database.
        QFile f(Db());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a database\n");
    }
    ExpectOneLineError(Pellmark({"orgs"}), 1, "\"pellmark restore FILE\" puts one in its place");
    const Result replaced = Pellmark({"--yes", "restore", copy});
    EXPECT_EQ(replaced.status, 0) << replaced;
    // Restoring over the damaged file keeps it as Pellmark.db.damaged- plus a suffix, with its
    // bytes unchanged.
    const QStringList kept = QDir(dir.path()).entryList({"Pellmark.db.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << replaced;
    QFile aside(dir.filePath(kept[0]));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "not a database\n");
    const Result orgs = Pellmark({"orgs"});
    EXPECT_EQ(orgs.status, 0) << orgs;
    EXPECT_TRUE(orgs.out.startsWith("0012345\tVelland Bingo Club")) << orgs;
}

TEST_F(Cli, AFilingTheDepartmentDidNotConfirmEndsWithStatusThree)
{
    // The server takes the report but sends no confirmation of receipt.
    StartServer([](TTestServerConfig& config) { config.confirmFilings = false; });
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");
    Sign(qrid);
    const Result unconfirmed = Pellmark(Server() << "--yes" << "file" << qrid, "secret\n");
    // Status 3 sets an unconfirmed filing apart from a failure (1) and from wrong usage (2).
    EXPECT_EQ(unconfirmed.status, 3) << unconfirmed;
    EXPECT_TRUE(unconfirmed.err.contains("The department did not confirm receipt. The report is not marked filed, but "
                                         "it may have arrived"))
        << unconfirmed;
    EXPECT_TRUE(unconfirmed.out.isEmpty()) << unconfirmed;
    EXPECT_FALSE(Filed(qrid));
    // The report did reach the server once, although it is not marked filed.
    EXPECT_EQ(server->Reports().size(), 1u);
    // Filing it again is asked first; without a terminal the answer is no.
    const Result again = Pellmark(Server() << "--yes" << "file" << qrid, "secret\n");
    EXPECT_EQ(again.status, 1) << again;
    EXPECT_TRUE(again.err.contains("the report may have arrived")) << again;
    EXPECT_TRUE(again.err.contains("nothing was sent")) << again;
    // The second attempt was refused before sending, so the server still holds one report.
    EXPECT_EQ(server->Reports().size(), 1u);
}

TEST_F(Cli, VouchersAreCheckedAndListed)
{
    StartServer();
    AddOrganization("0012345", "Velland Bingo Club");
    const Result r = Pellmark(Server() << "vouchers" << "0012345", "secret\n");
    ASSERT_EQ(r.status, 0) << r;
    // Each voucher line gives number, status, issue date, due date and tax amount, ordered by
    // voucher number.
    EXPECT_EQ(r.out, "42\tN\t01/05/2026\t01/20/2026\t80.00\n43\tA\t02/02/2026\t02/17/2026\t12.50\n") << r;
    EXPECT_EQ(Count("SELECT * FROM Vouchers"), 2);

    const Result refused = Pellmark(Server() << "vouchers" << "0012345", "wrong\n");
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_TRUE(refused.err.contains("refused the login")) << refused;
    // With no input at all there is no password. That is wrong usage, status 2.
    ExpectOneLineError(Pellmark(Server() << "vouchers" << "0012345"), 2, "no password");
}

TEST_F(Cli, VouchersSaysHowManyWereStoredAndSkipped)
{
    StartServer([](TTestServerConfig& config) {
        // Its details add up beyond what a currency column holds: it cannot be stored.
        TVoucherRecord bad = config.organizations[0].vouchers[0];
        bad.DORVoucherID = 503;
        bad.VoucherNumber = 44;
        // Very large counts and a detail price of 900000000000000 ten-thousandths push the
        // voucher's totals past what can be stored.
        bad.BookletFaces = 1000000000;
        TVoucherDetailRecord detail;
        detail.DORDetailID = 9;
        detail.UpCount = 1000;
        detail.OnCount = 1;
        detail.Price = Currency::FromUnits(900000000000000);
        bad.details = {detail};
        config.organizations[0].vouchers.push_back(bad);
    });
    AddOrganization("0012345", "Velland Bingo Club");
    const Result damaged = Pellmark(Server() << "vouchers" << "0012345", "secret\n");
    EXPECT_EQ(damaged.status, 1) << damaged;
    // The two good vouchers are still stored and listed. The status 1 reports the skipped one.
    EXPECT_EQ(damaged.out, "42\tN\t01/05/2026\t01/20/2026\t80.00\n43\tA\t02/02/2026\t02/17/2026\t12.50\n") << damaged;
    EXPECT_TRUE(damaged.err.contains("2 of 3 vouchers stored; 1 could not be stored and were skipped.")) << damaged;

    // The session is cut after the voucher data, before the server's end: what came is stored and said.
    server->Config().organizations[0].vouchers.pop_back();
    server->Config().closeAfterVouchers = true;
    const Result cut = Pellmark(Server() << "vouchers" << "0012345", "secret\n");
    EXPECT_EQ(cut.status, 0) << cut;
    // One output line per stored voucher.
    EXPECT_EQ(cut.out.count('\n'), 2) << cut;
    EXPECT_TRUE(cut.err.contains("2 voucher(s) stored.")) << cut;
    EXPECT_FALSE(cut.err.contains("not checked")) << cut;
    EXPECT_EQ(Count("SELECT * FROM Vouchers"), 2);
}

TEST_F(Cli, AddOrgDownloadsTheRegistrationData)
{
    StartServer();
    const Result refused = Pellmark(Server() << "add-org" << "0012345", "wrong\n");
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_TRUE(refused.err.contains("was not added")) << refused;
    const Result nobody = Pellmark(NoServer() << "add-org" << "0012345", "secret\n");
    EXPECT_EQ(nobody.status, 1) << nobody;
    EXPECT_TRUE(nobody.err.contains("cannot reach")) << nobody;
    EXPECT_EQ(Count("SELECT * FROM Organizations"), 0);

    // Dashes and spaces in the file number are dropped: "001-23 45" adds 0012345.
    const Result added = Pellmark(Server() << "add-org" << "001-23 45", "secret\n");
    ASSERT_EQ(added.status, 0) << added;
    EXPECT_EQ(added.out, "0012345\tVelland Bingo Club\n") << added;
    Each("SELECT * FROM Organizations", [](TDataSet& q) {
        EXPECT_EQ(q.FieldByName("MailingCity").AsString(), "Harbor Falls");
        EXPECT_TRUE(q.FieldByName("Sat").AsBoolean());
        // The stored password differs from the one typed.
        EXPECT_NE(q.FieldByName("RASPassword").AsString(), "secret");   // stored scrambled
    });
    ExpectOneLineError(Pellmark(Server() << "add-org" << "0012345", "secret\n"), 1, "That file number already exists.");
    EXPECT_EQ(Count("SELECT * FROM Organizations"), 1);
}

} // namespace

namespace {

// Three sessions of July 2016 in the columns of Schedule A as the report
// window shows them (computed columns left empty), under a heading row.
const char* kSessionSheet =
    "Session Date,Players,Entrance Fees,Paper Sales,TED Sales,Gross Sales,Prize Payout,Net Profit,Withholding,Deposit,"
    "Cash/Checks,Credit Cards\n"
    "07/01/2016,120,600.00,2400.00,300.00,,1900.00,,0,,1000.00,400.00\n"
    "07/02/2016,95,475.00,1800.50,0,,1500.00,,0,,775.50,0\n"
    "07/08/2016,101,505.00,2000.00,150.25,,1700.00,,0,,955.25,0\n";

class CliReport : public Cli {
protected:
    // Returns the full path of the file written. An EXPECT is used because an ASSERT cannot be
    // used in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

} // namespace

TEST_F(CliReport, CheckFailsOnErrorsAndPassesWithWarnings)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");
    const Result unsigned_ = Pellmark({"check", qrid});
    EXPECT_EQ(unsigned_.status, 1) << unsigned_;
    EXPECT_TRUE(unsigned_.out.contains("Error: ")) << unsigned_;
    EXPECT_TRUE(unsigned_.out.contains("not signed")) << unsigned_;
    EXPECT_TRUE(unsigned_.err.contains("error(s): correct them before filing")) << unsigned_;

    Sign(qrid);
    const Result signed_ = Pellmark({"check", qrid});
    EXPECT_EQ(signed_.status, 0) << signed_;
    EXPECT_FALSE(signed_.out.contains("Error: ")) << signed_;

    ExpectOneLineError(Pellmark({"check", "4711"}), 1, "no report with the QRID 4711");
}


TEST_F(CliReport, ImportPutsTheBlockIntoTheSchedule)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");
    const QString sheet = Write("sessions.csv", kSessionSheet);
    // A2:L4 skips the heading row, leaving the three session rows. --clear removes the sessions
    // new-report made, so exactly three remain.
    const Result r = Pellmark({"import", qrid, "A", sheet, "--range", "A2:L4", "--clear"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.startsWith("3 row(s) imported into Schedule A")) << r;
    int rows = 0;
    Each("SELECT * FROM QRCashDetail WHERE QRID = " + qrid + " ORDER BY SessionDate", [&rows](TDataSet& q) {
        if (rows++ == 1) {
            EXPECT_EQ(q.FieldByName("PlayerCount").AsInteger(), 95);
            // The second session's paper sales of 1800.50 are stored as 18005000 ten-thousandths.
            EXPECT_EQ(q.FieldByName("PaperSales").AsCurrency(), Currency::FromUnits(18005000));
        }
    });
    EXPECT_EQ(rows, 3);

    // Without --clear the rows are added; without --range the whole sheet is the block (its heading fails).
    const Result again = Pellmark({"import", qrid, "a", sheet, "--range=A3:L3"});
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_EQ(Count("SELECT * FROM QRCashDetail WHERE QRID = " + qrid), 4);

    // The bytes begin like a zip archive but hold no workbook.
    ExpectOneLineError(Pellmark({"import", qrid, "A", Write("broken.xlsx", "PK\x03\x04 not really a workbook")}), 1,
                       "Unable to read the workbook");
    ExpectOneLineError(Pellmark({"import", qrid, "B", sheet}), 2, "\"B\" is no schedule");
    ExpectOneLineError(Pellmark({"import", qrid, "A", sheet, "--range", "A2-L4"}), 2, "is no cell range");
    ExpectOneLineError(Pellmark({"import", qrid, "A", sheet, "--sheet", "Sessions"}), 2, "no sheet \"Sessions\"");
    ExpectOneLineError(Pellmark({"import", "4711", "A", sheet}), 1, "no report with the QRID 4711");
    // None of the failed imports changed the schedule.
    EXPECT_EQ(Count("SELECT * FROM QRCashDetail WHERE QRID = " + qrid), 4);
}

TEST_F(CliReport, AScriptedQuarter)
{
    StartServer();
    const Result org = Pellmark(Server() << "add-org" << "0012345", "secret\n");
    ASSERT_EQ(org.status, 0) << org;
    // 7/15/2012 lies in the quarter ending 09/30/2012, which the reports listing below shows.
    const QString qrid = NewReport("0012345", "7/15/2012");
    ASSERT_FALSE(qrid.isEmpty());
    // The bookkeeper's sheet of three Saturday sessions, a title row and a heading row above them.
    const QString sheet = qEnvironmentVariable("PM_SOURCE_DIR") + "/tests/report/import/block.xlsx";
    // A3:L5 skips the title row and the heading row.
    const Result import = Pellmark({"import", qrid, "A", sheet, "--range", "A3:L5", "--clear"});
    ASSERT_EQ(import.status, 0) << import;
    Sign(qrid);
    // No inventory was kept in the sheet: the check wants the difference explained.
    const Result check = Pellmark({"check", qrid});
    EXPECT_EQ(check.status, 1) << check;
    EXPECT_TRUE(check.out.contains("is not explained")) << check;
    Sql("UPDATE QuarterlyReports SET Explanation = 'Paper bought and sold in the same quarter.' WHERE QRID = " + qrid);
    const Result recheck = Pellmark({"check", qrid});
    ASSERT_EQ(recheck.status, 0) << recheck;

    const QString pdf = dir.filePath("q3.pdf");
    ASSERT_EQ(Pellmark({"pdf", qrid, pdf}).status, 0);
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(words.contains("4,300.85")) << words.toStdString();   // line 1: the gross sales of Schedule A
    EXPECT_TRUE(words.contains("07/21")) << words.toStdString();      // a session of Schedule A

    const Result file = Pellmark(Server() << "--yes" << "file" << qrid, "secret\n");
    ASSERT_EQ(file.status, 0) << file;
    const Result reports = Pellmark({"reports", "0012345"});
    EXPECT_TRUE(reports.out.startsWith(qrid + "\t09/30/2012\tyes\t")) << reports;
    QFile cash(dir.filePath("received/0012345/QR" + qrid + "/QRCashDetail.txt"));
    ASSERT_TRUE(cash.open(QIODevice::ReadOnly));
    // The received table file holds two lines before the rows, then one line per session.
    EXPECT_EQ(cash.readAll().count('\n'), 2 + 3);   // table, heads, the three sessions
}

namespace pm {
namespace {

// copy-db: the copy, its verification line by table, progress on a large
// table, and a target with records refused unless --replace.
TEST_F(Cli, CopyDbCopiesTheWholeDatabaseAndRefusesATargetWithRecords)
{
    AddOrganization("0012345", "Velland Bingo Club");
    const QString qrid = NewReport("0012345", "09/30/2016");
    for (int i = 0; i < 1200; ++i)
        Sql(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PaperSales) VALUES (%1, %2, %3)").arg(qrid).arg(42600 + i % 90).arg(i * 100));
    const QString copy = dir.filePath("Copy.db");
    QString error;
    // An empty target database is made with CreateDatabase instead of CreateTestDatabase.
    ASSERT_TRUE(test::CreateDatabase(copy, error)) << error.toStdString();

    const Result r = Pellmark({"copy-db", Db(), copy});
    EXPECT_EQ(r.status, 0) << r;
    // Each line names a table, then its row count after a tab; the first line is Organizations
    // with 1 row.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << r;
    EXPECT_TRUE(lines[0].startsWith("Organizations\t1\t")) << r;
    // The rows added, with the sessions of the quarter the new report made.
    ASSERT_TRUE(lines[2].startsWith("QRCashDetail\t")) << r;
    const int sessions = lines[2].section('\t', 1, 1).toInt();
    EXPECT_GE(sessions, 1200) << r;
    // Progress is written after 1000 rows and again when all rows are copied, for example 1000 of
    // 1227.
    EXPECT_TRUE(r.err.contains(QString("copying QRCashDetail: 1000 of %1 rows\n").arg(sessions))) << r;
    EXPECT_TRUE(r.err.contains(QString("copying QRCashDetail: %1 of %1 rows\n").arg(sessions))) << r;
    EXPECT_TRUE(r.err.contains("copied ")) << r;
    // The copy holds the same: the list of reports from it reads alike.
    const Result fromCopy = Pellmark({"--db", copy, "reports", "0012345"});
    EXPECT_EQ(fromCopy.out, Pellmark({"reports", "0012345"}).out) << fromCopy;

    // A target that already holds records is refused. With --replace the same copy runs and prints
    // the same lines.
    ExpectOneLineError(Pellmark({"copy-db", Db(), copy}), 1, "is not empty");
    const Result again = Pellmark({"copy-db", Db(), copy, "--replace"});
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.out, r.out);
    // A missing source copies nothing and says so.
    ExpectOneLineError(Pellmark({"copy-db", dir.filePath("missing.db"), copy}), 1, "Nothing was copied.");
}

} // namespace
} // namespace pm
