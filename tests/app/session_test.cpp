// Sessions against the department test server on a loopback port: adding an
// organization, refused logins, an unreachable server, notices, failures.
#include "grids/kvdbgrid.h"
#include "app/orgforms.h"
#include "components/formatting.h"
#include "session/serversession.h"
#include "session/sessionform.h"
#include "apptest.h"
#include "base/inifile.h"
#include "session/adtg.h"
#include "session/protocol.h"
#include "testserver.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

namespace pm::test {
namespace {

// Adds a loopback test server and helpers to AppFixture. The helpers point the application at that
// server, add an organization through the new organization window and wait for the session to end.
class AppSession : public AppFixture {
protected:
    std::unique_ptr<TDorTestServer> server;

    void StartServer(TTestServerConfig config = {})
    {
        // Files the server receives go under the test's own directory.
        config.outputFolder = dir.filePath("received");
        TTestOrganization org;
        org.fileNumber = "0012345";
        org.password = "secret";
        // The server's data carries its own FileNumber and RASPassword plus an "Extra" field, so
        // tests can check that the local file number and password win and that unknown fields are
        // ignored.
        org.orgData = QJsonObject{{"FullName", "Velland Bingo Club"}, {"MailingCity", "Harbor Falls"},
                                  {"MailingState", "VL"}, {"Sun", true}, {"Sat", true}, {"AllowEFW", true},
                                  {"FileNumber", "9999999"}, {"RASPassword", "fromserver"}, {"Extra", "not ours"}};
        // A config that lists its own organizations replaces this default one entirely.
        if (config.organizations.empty())
            config.organizations.push_back(org);
        server = std::make_unique<TDorTestServer>(config);
        QString error;
        // Port 0 lets the system pick a free port, which Port() reports afterwards. An ASSERT
        // inside this void helper leaves only the helper, and the calling test goes on.
        ASSERT_TRUE(server->Listen(0, error)) << error.toStdString();
    }
    // The host, port and progress choice are set through the configuration form's controls. With
    // progress on, the session window stays visible after "Done.", and outcomes go to its log
    // instead of a box.
    void PointAt(quint16 port, bool progress = false)
    {
        shell->ConfigurationForm->DORServer->setText("127.0.0.1");
        shell->ConfigurationForm->Port->setText(QString::number(port));
        shell->ConfigurationForm->ShowPollProgress->setChecked(progress);
    }
    TServerSession& Session() { return *shell->ServerSession; }
    TServerSessionForm& Form() { return *shell->ServerSessionForm; }
    QStringList Log() { return Session().Log(); }
    // Returns false if the session is still active after 10000 ms, so callers wrap it in
    // ASSERT_TRUE.
    bool WaitForEnd() { return WaitFor([this] { return !Session().SessionActive(); }, 10000); }

    void AddByWindow(const QString& fileNumber, const QString& password)
    {
        TNewOrgForm& form = *shell->NewOrgForm;
        // The answer runs later, when the window opens, so the strings are captured by value. It
        // fills both boxes and clicks OK, which starts the download session.
        dialogAnswers.push_back([&form, fileNumber, password](QDialog&) {
            form.eFileNum->setText(fileNumber);
            form.ePassword->setText(password);
            form.OkBtn->click();
            return true;
        });
        Main().Addneworganization1Click();
    }
};

TEST_F(AppSession, AddingAnOrganizationDownloadsItsRegistrationData)
{
    StartServer();
    Start();
    PointAt(server->Port());
    // "001-2345" is cleaned to "0012345", which matches the server's organization, so the session
    // logs in and the record is added.
    AddByWindow("001-2345", "secret");
    ASSERT_TRUE(Session().SessionActive());
    ASSERT_TRUE(WaitForEnd());
    const QString added = "The organization 0012345 (Velland Bingo Club) was added.";
    EXPECT_EQ(Log(), QStringList({"Connecting to DOR server (127.0.0.1)", "Connected", "Updating organization data...",
                                  "Disconnected.", "Done.", added}));
    // Nobody watched the log: the outcome is told in a box, and it is the
    // status line's last word after the refreshed tab.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Information);
    EXPECT_EQ(boxes[0].text, added);
    EXPECT_EQ(Main().StatusText(), " " + added);
    TDataSet& org = Data().OrgQuery;
    ASSERT_EQ(org.RecordCount(), 1);
    EXPECT_EQ(org.FieldByName("FullName").AsString(), "Velland Bingo Club");
    EXPECT_EQ(org.FieldByName("MailingCity").AsString(), "Harbor Falls");
    EXPECT_TRUE(org.FieldByName("Sun").AsBoolean());
    EXPECT_FALSE(org.FieldByName("Mon").AsBoolean());
    // Never taken from the server: the file number and the stored password.
    EXPECT_EQ(org.FieldByName("FileNumber").AsString(), "0012345");
    // The column holds the scrambled password the user typed ("secret"), not the server's
    // "fromserver", so unscrambling it gives "secret".
    EXPECT_EQ(ScrambleText(org.FieldByName("RASPassword").AsString()), "secret");
    // A successful update leaves no Orginfo.ADT behind, unlike unreadable data, which keeps it
    // (see UnreadableDataIsReportedAndItsFileKept).
    EXPECT_FALSE(QFile::exists(dir.filePath("Orginfo.ADT")));
    EXPECT_EQ(Main().FullName->text(), "Velland Bingo Club");
    EXPECT_FALSE(Form().isVisible());
    EXPECT_FALSE(Form().CancelBtn->isEnabled());
    // The window's Memo holds exactly the log lines joined by newlines.
    EXPECT_EQ(Form().Memo->toPlainText().split('\n'), Log());
    EXPECT_EQ(BusyCount(), 0);
    SavePicture(&Main(), "main-organization-downloaded");
}

TEST_F(AppSession, WrongPasswordRemovesTheNewOrganization)
{
    AddOrganization("1001", "Alpha Bingo Club");
    StartServer();
    Start();
    // With the progress window on, the refusal is still shown in an Error box. The new
    // organization is removed, and the one added before stays.
    PointAt(server->Port(), /*progress=*/true);
    AddByWindow("0012345", "wrong");
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The organization 0012345 was NOT added: the department refused the password. Check the "
                             "file number and the password and try again.\n\nServer Login Failed.");
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_TRUE(Log().contains("Incorrect login attempt. (IP address logged)"));
    // mid(size - 2, 1) takes the single line before the last one, which must be "Done.". The last
    // line is the outcome text.
    EXPECT_EQ(Log().mid(Log().size() - 2, 1), QStringList{"Done."});
    EXPECT_EQ(Log().back(), Session().Outcome().text);
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 1);
    EXPECT_FALSE(Data().OrgQuery.Locate("FileNumber", TValue("0012345")));
    // With the progress window asked for, it stays open after "Done.".
    EXPECT_TRUE(Form().isVisible());
    SavePicture(&Form(), "session-window");
    Form().HideBtnClick();
    EXPECT_FALSE(Form().isVisible());
}

TEST_F(AppSession, RefusedVoucherLoginKeepsTheOrganizationAndClearsItsPassword)
{
    StartServer();
    Start();
    PointAt(server->Port());
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    // Overwriting the stored password through OrgQuery with a scrambled wrong value makes the next
    // voucher check log in with "stale".
    Data().OrgQuery.Edit();
    Data().OrgQuery.FieldByName("RASPassword").SetAsString(ScrambleText("stale"));
    Data().OrgQuery.Post();
    boxes.clear();
    Main().CheckBtnClick();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The vouchers were NOT checked: the department refused the stored password. The stored "
                             "password was cleared; the next voucher check asks for it.\n\nServer Login Failed.");
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 1);
    // The organization is kept and its RASPassword is set to empty, which makes the next
    // CheckBtnClick ask for the password.
    EXPECT_EQ(Data().OrgQuery.FieldByName("RASPassword").AsString(), "");
    // The next check asks for the password; cancelling it connects nowhere.
    Main().CheckBtnClick();
    // No answer is queued for this password dialog, and afterwards no session is active.
    EXPECT_EQ(dialogsShown.back(), "Enter Password");
    EXPECT_FALSE(Session().SessionActive());
}

TEST_F(AppSession, EveryLogLineReachesTheStatusLine)
{
    Start();
    // AddLogLine both appends to Log() and sets the status line, which adds a leading space.
    Session().AddLogLine("Connected");
    EXPECT_EQ(Main().StatusText(), " Connected");
    EXPECT_EQ(Log().back(), "Connected");
    // A session without a password connects nowhere.
    Session().FSessionPassword.clear();
    Session().StartSession();
    EXPECT_FALSE(Session().SessionActive());
}

TEST_F(AppSession, UnreachableServerIsToldInAWarningWhenTheWindowIsHidden)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Start();
    PointAt(port);
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    const QString notAdded = "The organization 0012345 was NOT added: the department's server could not be reached "
                             "(connection refused, error 10061). Try again later.";
    // No "Connected" line appears: the log goes straight from connecting to the socket error, then
    // the usual "Disconnected." and "Done." lines and the outcome.
    EXPECT_EQ(Log(), QStringList({"Connecting to DOR server (127.0.0.1)", "Socket Error: 10061", "Disconnected.",
                                  "Done.", notAdded}));
    // The outcome, in words first, in a box and on the status line.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(boxes[0].text, notAdded);
    EXPECT_EQ(Main().StatusText(), " " + notAdded);
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_EQ(Session().LastEnd(), TSessionEnd::SocketError);
    // An organization whose first download failed is not kept: the same
    // file number can be tried again.
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 0);
    boxes.clear();
    // The failed add left no record, so the same file number is not refused as a duplicate, and
    // the retry reaches the same unreachable server and the same box.
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, notAdded);

    // With the session window on the screen the log shows it: no box.
    AddOrganization("0012345", "Velland Bingo Club");
    // ExecRaw writes outside OrgQuery, so Requery reloads it to pick up the scrambled password
    // before the voucher check.
    Data().ADOConnection.ExecRaw("UPDATE Organizations SET RASPassword = '" + ScrambleText("secret") + "'");
    Data().OrgQuery.Requery();
    boxes.clear();
    PointAt(port, /*progress=*/true);
    Main().CheckBtnClick();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(Form().isVisible());
    const QString notChecked = "The vouchers were NOT checked: the department's server could not be reached "
                               "(connection refused, error 10061). The list shows the vouchers of the last check.";
    EXPECT_EQ(Log().back(), notChecked);
    EXPECT_EQ(Form().Memo->toPlainText().split('\n').back(), notChecked);
    EXPECT_TRUE(boxes.empty());
    SavePicture(&Form(), "session-window-not-reached");
}

TEST_F(AppSession, ServerThatClosesAtOnceIsToldInAWarning)
{
    TTestServerConfig config;
    // closeAfterBytes of 0 makes the server close the connection at once, which ends the session
    // as ServerClosed and not as a socket error.
    config.closeAfterBytes = 0;
    StartServer(config);
    Start();
    PointAt(server->Port());
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    // mid(size - 3, 2) takes the two lines before the outcome line.
    EXPECT_EQ(Log().mid(Log().size() - 3, 2), QStringList({"Disconnected.", "Done."}));
    EXPECT_EQ(Session().LastEnd(), TSessionEnd::ServerClosed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(boxes[0].text, "The organization 0012345 was NOT added: the department's server closed the connection "
                             "before the end of the session. Try again later.");
}

TEST_F(AppSession, AServerThatStopsAnsweringEndsTheSession)
{
    struct Case {
        const char* name;
        int dripMs;   // a byte every so often; 0: nothing at all
        const char* line;
    };
    // Both cases use tiny limits: 300 ms of idle time and a 2000 ms deadline. The silent case ends
    // on the idle wait. The dripping case writes a byte every 50 ms, so it never goes idle and
    // runs into the deadline instead, which gives a different log line but the same Stalled end.
    const std::vector<Case> cases{
        {"silent", 0, "The department's server stopped answering."},
        // Every byte restarts the idle wait; the session's deadline still comes.
        {"dripping", 50, "The department's server stopped answering: the session was not over after 2 seconds."},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // A plain QTcpServer is used instead of TDorTestServer, so the test alone decides which
        // bytes go out.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        std::vector<QTcpSocket*> accepted;
        QTimer drip;
        // Sockets from nextPendingConnection are children of the QTcpServer and are destroyed with
        // it at the end of each loop pass.
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                accepted.push_back(s);
                // A text of 4000 bytes is announced, then sent a byte at a time.
                if (c.dripMs > 0)
                    s->write(QByteArray::fromHex("0000a00f"));
            }
        });
        // Each tick sends one byte to every accepted socket.
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (QTcpSocket* s : accepted)
                s->write("A", 1);
        });
        if (c.dripMs > 0)
            drip.start(c.dripMs);
        PointAt(server.serverPort());
        // Both limits are set before AddByWindow starts the session that uses them.
        Session().IdleTimeoutMs = 300;
        Session().DeadlineMs = 2000;
        AddByWindow("0012345", "secret");
        ASSERT_TRUE(WaitFor([this] { return !Session().SessionActive(); }, 10000));
        drip.stop();
        // Exactly one connection is accepted, so a stalled session does not reconnect.
        EXPECT_EQ(accepted.size(), 1u);
        const QString outcome = "The organization 0012345 was NOT added: the department's server stopped answering. "
                                "Try again later.";
        EXPECT_EQ(Log(), QStringList({"Connecting to DOR server (127.0.0.1)", "Connected", c.line, "Disconnected.",
                                      "Done.", outcome}));
        EXPECT_EQ(Session().LastEnd(), TSessionEnd::Stalled);
        // Nobody watched the session window: the end is told in a box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
        EXPECT_EQ(boxes[0].text, outcome);
        // The organization whose registration never came is added again by the next case.
        Data().ADOConnection.ExecRaw("DELETE FROM Organizations");
        Data().OrgQuery.Requery();
    }
    // A minute without a byte, five minutes in all, unless the settings file says otherwise.
    EXPECT_EQ(TServerSession(Data()).IdleTimeoutMs, 60000);
    EXPECT_EQ(ReadSessionDeadlineSeconds(IniFileName()), 300);
}

TEST_F(AppSession, TheSessionDeadlineIsASettingThePreferencesLeaveAlone)
{
    {
        // The TIniFile is scoped so that it is gone before Start reads the settings.
        TIniFile ini(IniFileName());
        ini.WriteString("Session", "SessionDeadlineSeconds", "45");
    }
    Start();
    // The setting is in seconds: 45 becomes 45000 ms.
    EXPECT_EQ(Session().DeadlineMs, 45000);
    // Saving the preferences must not rewrite or drop SessionDeadlineSeconds.
    shell->ConfigurationForm->ToolButton1Click();   // Save
    EXPECT_EQ(TIniFile(IniFileName()).ReadString("Session", "SessionDeadlineSeconds", ""), "45");
    // Zero, a negative number and text that is not a number all fall back to the 300 second
    // default.
    for (const char* text : {"0", "-5", "soon"}) {
        TIniFile(IniFileName()).WriteString("Session", "SessionDeadlineSeconds", text);
        EXPECT_EQ(ReadSessionDeadlineSeconds(IniFileName()), 300) << text;
    }
}

TEST_F(AppSession, AnErrorNoHandlerCaughtIsShownAndTheProgramGoesOn)
{
    Start();
    bool after = false;
    // The exception escapes a timer callback into the event loop. It must be shown as an Error box
    // with its message, and the 10 ms timer firing afterwards shows that the loop kept running.
    QTimer::singleShot(0, [] { throw EDatabaseError("The disk is full; the change was not saved."); });
    QTimer::singleShot(10, [&after] { after = true; });
    EXPECT_TRUE(WaitFor([&after] { return after; }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(boxes[0].text, "The disk is full; the change was not saved.");
}

TEST_F(AppSession, TwoNoticesAppearInOneBoxAtTheEnd)
{
    TTestServerConfig config;
    TTestOrganization org;
    org.fileNumber = "0012345";
    org.password = "secret";
    org.orgData = QJsonObject{{"FullName", "Velland Bingo Club"}};
    // Each notice is logged, and after the session both are joined by a newline into one
    // Information box that follows the outcome box.
    org.notices = QStringList{"Renew your license by June 30.", "Office closed July 4."};
    config.organizations.push_back(org);
    StartServer(config);
    Start();
    PointAt(server->Port());
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    // The outcome first, then the department's notices.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "The organization 0012345 (Velland Bingo Club) was added.");
    EXPECT_EQ(boxes[1].kind, TMsgKind::Information);
    EXPECT_EQ(boxes[1].text, "Renew your license by June 30.\nOffice closed July 4.");
    EXPECT_TRUE(Log().contains("Office closed July 4."));
}

TEST_F(AppSession, ProtocolFailureIsLoggedThenShownAfterTheDisconnection)
{
    TTestServerConfig config;
    // malformedFrame "opcode" makes the server send a frame that the session rejects with "Invalid
    // OpCode".
    config.malformedFrame = "opcode";
    StartServer(config);
    Start();
    PointAt(server->Port());
    AddByWindow("0012345", "secret");
    ASSERT_TRUE(WaitForEnd());
    const QStringList log = Log();
    // The failure line is looked up by text because the lines before it depend on how far the
    // exchange got. If it is missing, the whole log is printed joined by " | ".
    const int failed = int(log.indexOf("Invalid OpCode"));
    ASSERT_GE(failed, 0) << log.join(" | ").toStdString();
    const QString outcome = "The organization 0012345 was NOT added: the session failed (Invalid OpCode). Try again later.";
    EXPECT_EQ(log.mid(failed), QStringList({"Invalid OpCode", "Disconnected.", "Done.", outcome}));
    // One box: what happened first, the protocol's text after it.
    ASSERT_EQ(boxes.size(), 1u);
    // The box puts the outcome first, then a blank line, then the protocol's own error text.
    EXPECT_EQ(boxes[0].text, outcome + "\n\nInvalid OpCode");
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
}

// The column of a list whose heading is `title`, as the list shows it.
QString CellText(TkvDBGrid* grid, const QString& title)
{
    // Finds the column by its displayed heading and reads the grid's current row, or row 0 when
    // there is no current index. If no heading matches, it returns a marker text, so a failed
    // EXPECT shows which heading was missing.
    QAbstractItemModel* m = grid->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
            return m->data(m->index(grid->currentIndex().isValid() ? grid->currentIndex().row() : 0, c)).toString();
    return "<no column " + title + ">";
}

TEST_F(AppSession, AReportIsFiledAndAVoucherCheckedApprovedAndPaid)
{
    TTestServerConfig config;
    TTestOrganization org;
    org.fileNumber = "0012345";
    org.password = "secret";
    org.orgData = QJsonObject{{"FullName", "Velland Bingo Club"}, {"AllowEFW", true}};
    TVoucherRecord v;
    v.DORVoucherID = 501;
    v.VoucherNumber = 42;
    v.VoucherStatus = "N";
    v.OrgID = "0012345";
    v.OrgName = "Velland Bingo Club";
    v.IssueDate = 46027;
    v.DueDate = 46042;
    v.TaxAmount = Currency::FromUnits(12345000);
    v.BookletFaces = 18;
    v.LooseFaces = 6;
    for (int i = 0; i < 3; ++i) {
        TVoucherDetailRecord d;
        d.DORDetailID = 9001 + i;
        d.UpCount = 6;
        d.OnCount = 3;
        // The three detail prices are 5000, 10000 and 15000 units, for i = 0, 1 and 2.
        d.Price = Currency::FromUnits(5000 * (i + 1));
        d.Color = "Q";
        d.Style = "B";
        v.details.push_back(d);
    }
    org.vouchers = {v};
    config.organizations.push_back(org);
    StartServer(config);
    AddOrganization("0012345", "Velland Bingo Club", /*allowEFW=*/true);
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw(QString("UPDATE Organizations SET RASPassword = '%1'").arg(ScrambleText("secret")));
        // The report row has eFiled 0, so the QR grid starts at "False" and the filing must turn
        // it to "True".
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, eFiled) VALUES ('0012345', 46112, 0)");
    }
    Start();
    // The progress window is on for the filing, so its outcome goes to the window's last line and
    // no box appears.
    PointAt(server->Port(), /*progress=*/true);
    Main().PageControl->setCurrentWidget(Main().QRSheet);
    EXPECT_EQ(CellText(Main().QRGrid, "e-Filed"), "False");

    // eFile, as the report editor's button does.
    QString asked;
    dialogAnswers.push_back([&](QDialog& d) {
        auto& dlg = static_cast<TConfirmDlg&>(d);
        asked = dlg.Memo->toPlainText();
        dlg.ePassword->setText("secret");
        SavePicture(&d, "confirm-file-report");
        return true;
    });
    Session().FileReport();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(asked, FileReportText());
    EXPECT_TRUE(Log().contains("Quarterly Report received successfully!")) << Log().join('|').toStdString();
    // The session window shows the outcome as its last line: no box.
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Session().Outcome().text.startsWith("The report for the quarter ending 03/31/2026 was filed. The "
                                                    "department confirmed receipt at "))
        << Session().Outcome().text.toStdString();
    EXPECT_TRUE(Form().Memo->toPlainText().endsWith("\n" + Session().Outcome().text));
    SavePicture(&Form(), "session-window-after-filing");
    Form().HideBtnClick();
    EXPECT_EQ(CellText(Main().QRGrid, "e-Filed"), "True");
    // The list shows no date column; its row holds the filing date.
    EXPECT_EQ(FormatDateTime("mm/dd/yyyy", Data().QRQuery.FieldByName("DateFiled").AsDateTime()),
              FormatDateTime("mm/dd/yyyy", Now()));
    SavePicture(&Main(), "main-report-filed");

    // Check on the eSign tab, approve there; then pay on the ePay tab.
    PointAt(server->Port());
    Main().PageControl->setCurrentWidget(Main().eSignSheet);
    boxes.clear();
    Main().CheckBtnClick();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(BoxTexts(), std::vector<QString>{"The vouchers were checked: the department lists 1 voucher(s)."});
    EXPECT_EQ(Data().VouQuery.RecordCount(), 1);
    ASSERT_TRUE(Main().ApproveBtn->isEnabled());
    SavePicture(&Main(), "main-esign-tab");
    dialogAnswers.push_back([&](QDialog& d) {
        auto& dlg = static_cast<TConfirmDlg&>(d);
        asked = dlg.Memo->toPlainText();
        dlg.ePassword->setText("secret");
        SavePicture(&d, "confirm-approve");
        return true;
    });
    Main().ApproveBtnClick();
    ASSERT_TRUE(WaitForEnd());
    // The confirmation texts are built from the voucher's TaxAmount in the same units; the payment
    // text also carries voucher number 42.
    EXPECT_EQ(asked, ApproveVoucherText(12345000));
    EXPECT_TRUE(Log().contains("Voucher 42 approved."));
    EXPECT_EQ(boxes.back().text, "Voucher 42 is now approved.");
    Main().PageControl->setCurrentWidget(Main().ePaySheet);
    ASSERT_EQ(Data().VouQuery.RecordCount(), 1);
    EXPECT_EQ(Data().VouQuery.FieldByName("VoucherStatus").AsString(), "A");
    ASSERT_TRUE(Main().PayBtn->isEnabled());
    dialogAnswers.push_back([&](QDialog& d) {
        auto& dlg = static_cast<TConfirmDlg&>(d);
        asked = dlg.Memo->toPlainText();
        dlg.ePassword->setText("secret");
        SavePicture(&d, "confirm-pay");
        return true;
    });
    Main().PayBtnClick();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(asked, PayVoucherText(12345000, 42));
    EXPECT_TRUE(Log().contains("Payment for voucher 42 accepted."));
    EXPECT_EQ(boxes.back().text, "Voucher 42 is now paid.");
    EXPECT_EQ(boxes.back().kind, TMsgKind::Information);
    EXPECT_EQ(Main().StatusText(), " Voucher 42 is now paid.");
    // Paid, it leaves the list of vouchers awaiting payment for History.
    EXPECT_EQ(Data().VouQuery.RecordCount(), 0);
    EXPECT_FALSE(Main().PayBtn->isEnabled());
    SavePicture(&Main(), "main-epay-tab");
    Main().PageControl->setCurrentWidget(Main().HistorySheet);
    ASSERT_EQ(Data().VouQuery.RecordCount(), 1);
    EXPECT_EQ(Data().VouQuery.FieldByName("VoucherStatus").AsString(), "I");
    EXPECT_EQ(CellText(Main().HistoryGrid, "Status"), "IN TRANSIT");
    EXPECT_TRUE(Main().HistoryViewBtn->isEnabled());
    SavePicture(&Main(), "main-history-tab");
    EXPECT_FALSE(Main().PreNoteBtn->isEnabled());
}

class AppSessionOrganization : public AppSession {
protected:
    // Both organizations and their different scrambled passwords are written over a separate
    // connection before Start, so the application loads them as they are.
    void SetUp() override
    {
        AppSession::SetUp();
        // Alpha is current (sorted by name) and logs in; Zulu is the other.
        AddOrganization("0012345", "Alpha Bingo Club");
        AddOrganization("2002", "Zulu Bingo Club");
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw(QString("UPDATE Organizations SET RASPassword = '%1' WHERE FileNumber = '0012345'").arg(ScrambleText("secret")));
        c.ExecRaw(QString("UPDATE Organizations SET RASPassword = '%1' WHERE FileNumber = '2002'").arg(ScrambleText("zulu")));
    }
    QString Column(const QString& fileNumber, const QString& column)
    {
        TDataSet q(Data().ADOConnection, "probe");
        q.SetSQL(QString("SELECT * FROM Organizations WHERE FileNumber = '%1'").arg(fileNumber));
        q.Open();
        return q.IsEmpty() ? QString("<none>") : q.FieldByName(column).AsString();
    }
    // Another organization becomes current while the answer is on its way.
    void MoveToZuluWhileRunning()
    {
        ASSERT_TRUE(Session().SessionActive());
        // The session must still be active when OrgQuery moves, so the server's answer arrives
        // while Zulu is current.
        ASSERT_TRUE(Data().OrgQuery.Locate("FileNumber", TValue("2002")));
    }
};

TEST_F(AppSessionOrganization, ReceivedDataGoesToTheOrganizationThatLoggedIn)
{
    TTestServerConfig config;
    // A 200 ms delay keeps the server's answer pending long enough for the test to act during the
    // session.
    config.delayMs = 200;
    StartServer(config);
    Start();
    PointAt(server->Port());
    ASSERT_EQ(Data().OrgQuery.FieldByName("FileNumber").AsString(), "0012345");
    Main().CheckBtnClick();
    // The commands that change or remove the current organization wait.
    for (QAction* item : {static_cast<QAction*>(Main().ChangeOrganization1), static_cast<QAction*>(Main().Addneworganization1),
                          static_cast<QAction*>(Main().DeleteOrganization1), static_cast<QAction*>(Main().ChangeQUELMPassword1)})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_FALSE(Main().DBNav->isEnabled());
    // Deleting while the session runs does nothing: both organizations remain.
    Main().DeleteOrganization1Click();
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 2);
    MoveToZuluWhileRunning();
    ASSERT_TRUE(WaitForEnd());
    // The received data lands on the row that logged in (0012345), even though Zulu was current
    // when it arrived.
    EXPECT_EQ(Column("0012345", "FullName"), "Velland Bingo Club");
    EXPECT_EQ(Column("0012345", "MailingCity"), "Harbor Falls");
    EXPECT_EQ(Column("2002", "FullName"), "Zulu Bingo Club");
    EXPECT_EQ(Column("2002", "MailingCity"), "");
    // Zulu stays current, and its view is not the other's data.
    EXPECT_EQ(Data().OrgQuery.FieldByName("FileNumber").AsString(), "2002");
    EXPECT_EQ(Data().OrgQuery.FieldByName("FullName").AsString(), "Zulu Bingo Club");
    EXPECT_TRUE(Main().ChangeOrganization1->isEnabled());
    EXPECT_TRUE(Main().DBNav->isEnabled());
}

TEST_F(AppSessionOrganization, RefusedLoginClearsThePasswordOfTheOrganizationThatLoggedIn)
{
    TTestServerConfig config;
    config.delayMs = 200;
    StartServer(config);
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw(QString("UPDATE Organizations SET RASPassword = '%1' WHERE FileNumber = '0012345'").arg(ScrambleText("stale")));
    }
    Start();
    PointAt(server->Port());
    Main().CheckBtnClick();
    MoveToZuluWhileRunning();
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.endsWith("The stored password was cleared; the next voucher check asks for it.\n\nServer "
                                       "Login Failed."))
        << boxes[0].text.toStdString();
    // Only the password of the organization that logged in is cleared. Zulu's stored password and
    // OrgQuery's current values stay "zulu".
    EXPECT_EQ(Column("0012345", "RASPassword"), "");
    EXPECT_EQ(Column("2002", "RASPassword"), ScrambleText("zulu"));
    EXPECT_EQ(Data().OrgQuery.FieldByName("RASPassword").AsString(), ScrambleText("zulu"));
}

} // namespace
} // namespace pm::test

namespace pm::test {
namespace {

// Calls UpdateOrganization directly with hand-built bodies, without any server or session.
class AppOrganizationData : public AppFixture {
protected:
    TServerSession& Session() { return *shell->ServerSession; }
    TServerSessionForm& Form() { return *shell->ServerSessionForm; }
    QStringList Log() { return Session().Log(); }
};

// Encodes the recordset as ADTG, failing the test if that fails, then applies raw deflate, which
// is the form UpdateOrganization takes.
QByteArray Body(const TAdtgRecordset& rs)
{
    QByteArray data;
    QString error;
    EXPECT_TRUE(WriteAdtg(rs, data, error)) << error.toStdString();
    return DeflateRaw(data);
}

TEST_F(AppOrganizationData, OnlyFieldsBothSidesHaveAreCopied)
{
    AddOrganization("1001", "Alpha Bingo Club");
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw("UPDATE Organizations SET Email = 'keep@example.org', RASPassword = 'x'");
    }
    Start();
    TAdtgRecordset rs;
    rs.tableName = "Organizations";
    // "fullname" in lower case still reaches FullName. "Unknown" has no local column, and
    // FileNumber is sent but kept local.
    rs.columns = {AdtgColumn("fullname", TAdtgKind::Text, 35), AdtgColumn("FileNumber", TAdtgKind::Text, 10),
                  AdtgColumn("Mon", TAdtgKind::YesNo), AdtgColumn("Unknown", TAdtgKind::Long),
                  AdtgColumn("MailingState", TAdtgKind::Text, 20)};
    rs.rows = {{QString("Renamed Club"), QString("7777"), true, int64_t(5), QString("TOO LONG FOR TWO")}};
    Session().UpdateOrganization(Body(rs));
    TDataSet& org = Data().OrgQuery;
    EXPECT_EQ(org.FieldByName("FullName").AsString(), "Renamed Club");
    EXPECT_TRUE(org.FieldByName("Mon").AsBoolean());
    // The local file number "1001" stays even though the data says "7777". RASPassword and Email
    // were not sent, so they keep the values written above.
    EXPECT_EQ(org.FieldByName("FileNumber").AsString(), "1001");
    EXPECT_EQ(org.FieldByName("RASPassword").AsString(), "x");
    EXPECT_EQ(org.FieldByName("Email").AsString(), "keep@example.org");
    // A value the local column refuses is skipped; the rest still lands.
    EXPECT_EQ(org.FieldByName("MailingState").AsString(), "");
    EXPECT_EQ(Log().back(), "Updating organization data...");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("Orginfo.ADT")));
}

TEST_F(AppOrganizationData, UnreadableDataIsReportedAndItsFileKept)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    // Inflated data that is not a recordset gives an Error box. Orginfo.ADT is left in the
    // directory, and OrgQuery is back in Browse state with its old values.
    Session().UpdateOrganization(DeflateRaw("not a recordset"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_TRUE(QFile::exists(dir.filePath("Orginfo.ADT")));
    EXPECT_EQ(Data().OrgQuery.FieldByName("FullName").AsString(), "Alpha Bingo Club");
    EXPECT_EQ(Data().OrgQuery.State(), TDataSetState::Browse);
    // Nothing inflated: nothing happens.
    boxes.clear();
    // Empty inflated data is ignored without a box.
    Session().UpdateOrganization(DeflateRaw(QByteArray()));
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace pm::test
