// eFile from the report window: the report check runs first. Errors are
// shown with "File anyway?" (No preselected), warnings go into the
// confirmation, a clean report goes straight to it.
#include "apptest.h"

#include "app/filedcopy.h"
#include "app/filinghistoryform.h"
#include "components/formatting.h"
#include "report/qrform.h"
#include "session/adtg.h"
#include "session/reportrecordsets.h"
#include "testserver.h"
#include "session/serversession.h"
#include "session/sessionform.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace pm::test {
namespace {

// Days of the quarter ending 03/31/2026 (46112): Friday 01/02 and 01/09,
// Tuesday 01/06; Friday 04/03 is in the next quarter.
constexpr int kFriday = 46024, kNextFriday = 46031, kTuesday = 46028, kAfterQuarter = 46115;

class FilingCheck : public AppFixture {
protected:
    // A report of an organization playing on Sundays and Fridays, with a
    // session played and sold on each given day.
    void AddReport(std::initializer_list<int> days)
    {
        // The fixture's AddOrganization marks only Sunday and Friday as playing days. This is why
        // a Tuesday session draws a warning.
        AddOrganization("0012345", "Velland Bingo Club");
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // Report 7 is for the period 46112 (quarter end 03/31/2026) and is not yet filed.
        c.ExecRaw("INSERT INTO QuarterlyReports (QRID, OrgID, Period, eFiled, Signed, Title) "
                  "VALUES (7, '0012345', 46112, 0, 'Ann Smith', 'Treasurer')");
        // One cash row is inserted per given day, all with the same counts. The rows are numbered
        // by date, so the first day is row 1.
        for (int day : days)
            c.ExecRaw(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, GrossSales) "
                              "VALUES (7, %1, 500000, 10000000)").arg(day));
    }

    // eFile as the report window's button does it; the confirmation, when it
    // comes, is cancelled after its text is read.
    QString EFile()
    {
        // EFile starts the shell, so AddReport has to run first, writing into the file before the
        // shell opens it.
        Start();
        QString confirmation = "<not shown>";
        // The answer assumes the first dialog is the confirmation and cancels it. If no dialog
        // comes, the text stays "<not shown>".
        dialogAnswers.push_back([&](QDialog& d) {
            confirmation = static_cast<TConfirmDlg&>(d).Memo->toPlainText();
            SavePicture(&d, "efile-confirmation");
            return false;
        });
        shell->QRForm->eFileBtnClick();
        // Any unused answer is dropped, so it cannot answer a later dialog.
        dialogAnswers.clear();
        return confirmation;
    }
};

TEST_F(FilingCheck, ACleanReportGoesStraightToTheConfirmation)
{
    // Two Fridays inside the quarter give no findings and no boxes.
    AddReport({kFriday, kNextFriday});
    EXPECT_EQ(EFile(), FileReportText());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FilingCheck, WarningsAreToldInTheConfirmation)
{
    // The Tuesday session is row 2. It is only a warning, so it is added to the confirmation after
    // a "Please note:" line and no box appears.
    AddReport({kFriday, kTuesday});
    const QString confirmation = EFile();
    EXPECT_TRUE(boxes.empty());
    const QString expected = FileReportText() + "\r\n\r\nPlease note:\r\nWarning: Schedule A, row 2: The session of "
                                                "01/06/2026 is on a day the organization does not play (Tuesdays).";
    // The expected text is built with \r\n, so those are turned into \n before comparing with the
    // memo's plain text.
    EXPECT_EQ(confirmation.toStdString(), QString(expected).replace("\r\n", "\n").toStdString());
    EXPECT_EQ(shell->QRForm->FindingsList->topLevelItemCount(), 1);
}

TEST_F(FilingCheck, ErrorsAskFileAnywayWithNoPreselected)
{
    // Each pass rebuilds the database, because AddReport inserts report 7 and organization 0012345
    // again. The shell is reset first so the file is no longer held open.
    for (int answer : {int(mbNo), int(mbYes)}) {
        SCOPED_TRACE(answer);
        boxes.clear();
        shell.reset();
        ASSERT_TRUE(QFile::remove(dir.filePath("Pellmark.db")));
        QString error;
        ASSERT_TRUE(CreateDatabaseFile(dir.filePath("Pellmark.db"), SchemaText(), error));
        AddReport({kFriday, kTuesday, kAfterQuarter});
        // This answerer gives the pass's answer, No or Yes, to every box.
        SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
            boxes.push_back(call);
            return answer;
        });
        const QString confirmation = EFile();
        // Only the error is in the box. The Tuesday warning waits for the confirmation, which
        // appears only after Yes.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, mbYesNo);
        EXPECT_EQ(boxes[0].defaultButton, int(mbNo));
        EXPECT_EQ(boxes[0].text, "The check found errors in this report:\n\n"
                                 "Error: Schedule A, row 3: The session of 04/03/2026 is outside the quarter "
                                 "(01/01/2026 to 03/31/2026).\n\nFile anyway?");
        if (answer == mbNo)
            EXPECT_EQ(confirmation, "<not shown>");
        else
            EXPECT_TRUE(confirmation.endsWith("(Tuesdays).")) << confirmation.toStdString();
        // The findings list holds both the warning and the error.
        EXPECT_EQ(shell->QRForm->FindingsList->topLevelItemCount(), 2);
    }
}

TEST_F(FilingCheck, TheQuestionIsARealBoxWithNoAsItsDefault)
{
    AddReport({kAfterQuarter});
    // Without an answerer, a real QMessageBox runs modally. The zero-delay timer then fires inside
    // its event loop. A failed ASSERT there returns only from the lambda.
    SetMessageBoxAnswerer({});
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        SavePicture(box, "efile-file-anyway");
        looked = true;
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(EFile(), "<not shown>");
    EXPECT_TRUE(looked);
}


// ---------------------------------------------------------------- the filed copy

class FiledCopyCatcher : public QObject {
    Q_OBJECT
public:
    // The URLs are collected here in place of being opened, so the test can see what "Open Filed
    // Copy" asked for.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// Text is extracted with pdftotext, keeping the layout, and read from standard output within 30
// seconds. If the tool is missing or fails, the result is empty.
QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class FiledCopy : public FilingCheck {
protected:
    std::unique_ptr<TDorTestServer> server;

    void SetUp() override
    {
        FilingCheck::SetUp();
        // The pages of the quarter are printed from the definition the build made.
        ASSERT_TRUE(QFile::copy(QStringLiteral(PM_APP_BIN_DIR "/QF-7v2.dfb"), dir.filePath("QF-7v2.dfb")));
        TTestServerConfig config;
        config.outputFolder = dir.filePath("received");
        TTestOrganization org;
        org.fileNumber = "0012345";
        org.password = "secret";
        org.orgData = QJsonObject{{"FullName", "Velland Bingo Club"}};
        config.organizations.push_back(org);
        server = std::make_unique<TDorTestServer>(config);
        QString error;
        // Port 0 lets the system pick a free port. The port actually used is read back through
        // Port() in FileIt.
        ASSERT_TRUE(server->Listen(0, error)) << error.toStdString();
        AddReport({kFriday, kNextFriday});
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // Stored values print at one ten-thousandth: 200000000 prints as 20,000.00. The Friday's
        // 12345000 is 1,234.50, printed as 1,235 in whole dollars.
        c.ExecRaw("UPDATE QuarterlyReports SET GrossSales = 200000000, FullName = 'Velland Bingo Club'");
        c.ExecRaw("UPDATE QRCashDetail SET GrossSales = 12345000 WHERE SessionDate = " + QString::number(kNextFriday));
    }

    QString Folder() const { return dir.filePath("Filed/0012345"); }
    QStringList Copies() const { return QDir(Folder()).entryList({"*.pdf"}, QDir::Files, QDir::Name); }

    // eFile from the report window ("File anyway?" answered yes), the
    // password given; until the session ends.
    void FileIt()
    {
        // The preferences form's edits apply immediately, so the server address and port reach the
        // session without a save.
        shell->ConfigurationForm->DORServer->setText("127.0.0.1");
        shell->ConfigurationForm->Port->setText(QString::number(server->Port()));
        // The password must match the one the test server holds for 0012345.
        dialogAnswers.push_back([](QDialog& d) {
            static_cast<TConfirmDlg&>(d).ePassword->setText("secret");
            return true;
        });
        shell->QRForm->eFileBtnClick();
        // The filing may take up to 20 s. The session window is hidden afterwards so the next
        // FileIt starts clean.
        ASSERT_TRUE(WaitFor([this] { return !shell->ServerSession->SessionActive(); }, 20000));
        shell->ServerSessionForm->HideBtnClick();
    }
};

TEST_F(FiledCopy, EveryConfirmedFilingLeavesACopyThatTheReportListOpens)
{
    Start();
    FileIt();
    ASSERT_TRUE(shell->ServerSession->Log().contains("Quarterly Report received successfully!"));
    ASSERT_EQ(Copies().size(), 1) << shell->ServerSession->Log().join('|').toStdString();
    const QString first = QDir(Folder()).filePath(Copies()[0]);
    // The copy's name begins with the quarter-end date, then "filed" and the day of filing.
    EXPECT_TRUE(Copies()[0].startsWith("2026-03-31 filed " + FormatDateTime("yyyy-mm-dd", Now())));
    const QString text = PdfText(first);
    QDir().mkpath(PM_APP_BIN_DIR "/screenshots");
    QFile::remove(PM_APP_BIN_DIR "/screenshots/filed-copy.pdf");
    QFile::copy(first, PM_APP_BIN_DIR "/screenshots/filed-copy.pdf");   // to look at
    EXPECT_TRUE(text.contains("Filed Electronically " + FormatDateTime("mm/dd/yyyy", Now()))) << text.toStdString();
    EXPECT_TRUE(text.contains("20,000.00")) << "page 1, line 1 as sent";
    EXPECT_TRUE(text.contains("1,235")) << "the Schedule A session as sent (printed in whole dollars)";
    EXPECT_TRUE(text.contains("Velland Bingo Club"));
    EXPECT_TRUE(shell->ServerSession->Log().join('\n').contains("Filed copy saved"));

    // Filing again leaves a second copy beside the first.
    FileIt();
    ASSERT_EQ(Copies().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(first));

    // "Open Filed Copy" opens the newest.
    boxes.clear();
    FiledCopyCatcher catcher;
    // file: URLs go to the catcher only for the click, and the handler is removed right after.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    Main().PageControl->setCurrentWidget(Main().QRSheet);
    Main().FiledCopyBtn->click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    // The newest copy is whichever of the two names is not the first copy.
    const QString second = QDir(Folder()).filePath(Copies()[Copies()[0] == QFileInfo(first).fileName() ? 1 : 0]);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), second);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FiledCopy, ACopyThatCannotBeWrittenIsLoggedAndTheReportStaysFiled)
{
    // A file named Filed stops the folder from being created, so no copy can be written. The
    // filing itself still succeeds.
    QFile blocker(dir.filePath("Filed"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Start();
    FileIt();
    const QString log = shell->ServerSession->Log().join('\n');
    EXPECT_TRUE(log.contains("Unable to save the filed copy")) << log.toStdString();
    EXPECT_EQ(Data().QRQuery.FieldByName("eFiled").AsBoolean(), true);
    // Nothing to open: the list says so.
    boxes.clear();
    Main().FiledCopyBtn->click();
    // This is the only box, and no URL is tried.
    EXPECT_EQ(BoxTexts(), std::vector<QString>({"No filed copy of this report was found."}));
}

TEST_F(FiledCopy, TheCopyShowsTheReportAsSentNotAsChangedSince)
{
    Start();
    TConnection& live = Data().ADOConnection;
    std::vector<TAdtgRecordset> sent;
    // Report 7's recordsets are read first, one per stream, standing for what was sent.
    for (const TReportStream& s : ReportStreams())
        sent.push_back(QueryRecordset(live, s.table, ReportQueryText(s.table, "7")));
    // Both changes come after the capture and must not reach the copy.
    live.ExecRaw("UPDATE QRCashDetail SET GrossSales = 99990000");
    live.ExecRaw("UPDATE QuarterlyReports SET GrossSales = 300000000");
    QString path, error;
    // One timestamp is used for both writes so their names would collide.
    const TDateTime at = Now();
    ASSERT_TRUE(WriteFiledCopy(sent, at, live.Path(), path, error)) << error.toStdString();
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains("1,235")) << text.toStdString();
    EXPECT_TRUE(text.contains("20,000.00"));
    EXPECT_FALSE(text.contains("9,999"));
    EXPECT_FALSE(text.contains("30,000.00"));
    // A copy of the same second does not overwrite the first.
    QString again;
    ASSERT_TRUE(WriteFiledCopy(sent, at, live.Path(), again, error));
    // The second write picks a new name, so both files exist.
    EXPECT_NE(again, path);
    EXPECT_EQ(Copies().size(), 2);
}

TEST_F(FiledCopy, CopiesAreTheUsersAlone)
{
    Start();
    FileIt();
    ASSERT_EQ(Copies().size(), 1) << shell->ServerSession->Log().join('|').toStdString();
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& folder : {dir.filePath("Filed"), Folder()}) {
        SCOPED_TRACE(folder.toStdString());
        // Both folder levels must have no group or other bits and full owner access.
        EXPECT_EQ(QFileInfo(folder).permissions() & others, 0);
        EXPECT_EQ(QFileInfo(folder).permissions() & (owner | QFileDevice::ExeOwner), owner | QFileDevice::ExeOwner);
    }
    const QFileInfo copy(QDir(Folder()).filePath(Copies()[0]));
    EXPECT_EQ(copy.permissions() & others, 0);
    // No part of a copy is left behind under another name.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(FiledCopy, ACopyCutShortIsMadeAgainAtStartFromTheStoredReport)
{
    Start();
    FileIt();
    ASSERT_EQ(Copies().size(), 1);
    const QString copy = QDir(Folder()).filePath(Copies()[0]);
    // The filing date is read while the shell is still open. The remade copy must print this date,
    // not the day it was remade.
    const QString filedOn = FormatDateTime("mm/dd/yyyy", Data().QRQuery.FieldByName("DateFiled").AsDateTime());
    // As a full disk or kill -9 left it: the first part of the file, and a
    // part-written file beside it.
    QFile cut(copy);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    cut.close();
    // This imitates a part-written file left beside the copy under a hidden .part name.
    QFile leftover(QDir(Folder()).filePath(".2026-03-31 filed x.pdf.0badf00d.part"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("%PDF-1.4\n");
    leftover.close();
    // The folder is opened to others, so the remake must tighten it again (checked further down).
    ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
    // The report changed since it was sent: the copy made now shows it as stored, and says when it was made.
    Data().ADOConnection.ExecRaw("UPDATE QRCashDetail SET GrossSales = 99990000");
    // The shell is closed so the remake works on the database file alone, as at start.
    shell.reset();

    const TDateTime now = Now();
    // Each copy made again yields one line.
    const QStringList lines = RemakeMissingFiledCopies(dir.filePath("Pellmark.db"), now);
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Filed copy made again from the stored report: ")) << lines[0].toStdString();
    ASSERT_EQ(Copies().size(), 1);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "the leftover is gone";
    const QString text = PdfText(QDir(Folder()).filePath(Copies()[0]));
    EXPECT_TRUE(text.contains(" (copy made " + FormatDateTime("mm/dd/yyyy", now) + ")")) << text.toStdString();
    EXPECT_TRUE(text.contains("Filed Electronically " + filedOn)) << text.toStdString();
    EXPECT_TRUE(text.contains("9,999")) << "the report as stored now";
    EXPECT_EQ(QFileInfo(Folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther), 0);

    // A whole copy is left alone.
    EXPECT_TRUE(RemakeMissingFiledCopies(dir.filePath("Pellmark.db"), now).isEmpty());
    EXPECT_EQ(Copies().size(), 1);
}

// ---------------------------------------------------------------- outcomes

TEST_F(FiledCopy, TheSessionWindowOpensAboveTheModalReportWindowAndItsCancelWorks)
{
    Start();
    Main().PageControl->setCurrentWidget(Main().QRSheet);
    // A delay of 3 s keeps the session open long enough to see the window and cancel.
    server->Config().delayMs = 3000;   // the department takes its time
    TQRForm& report = *shell->QRForm;
    // The report window is made application-modal so the test can show the session window still
    // comes above it.
    report.setWindowModality(Qt::ApplicationModal);
    report.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &report);
    shell->ConfigurationForm->DORServer->setText("127.0.0.1");
    shell->ConfigurationForm->Port->setText(QString::number(server->Port()));
    // ShowPollProgress makes the session window appear while connecting.
    shell->ConfigurationForm->ShowPollProgress->setChecked(true);
    dialogAnswers.push_back([](QDialog& d) {
        static_cast<TConfirmDlg&>(d).ePassword->setText("secret");
        return true;
    });
    report.eFileBtnClick();
    TServerSessionForm& form = *shell->ServerSessionForm;
    ASSERT_TRUE(WaitFor([&] { return form.Memo->toPlainText().contains("Connected"); }));
    // Above the window that started it, modal to it, so Hide and Cancel answer.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.parentWidget(), &report);
    EXPECT_EQ(form.windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), &form);
    EXPECT_TRUE(form.CancelBtn->isEnabled());
    SavePicture(&form, "session-window-over-report");

    // Cancel at once: the connection closes, nothing is marked filed, and
    // the user is told what that means for the report.
    form.CancelBtn->click();
    // The cancel takes effect at once: the session is already inactive when the click returns.
    EXPECT_FALSE(shell->ServerSession->SessionActive());
    EXPECT_EQ(shell->ServerSession->LastEnd(), TSessionEnd::Cancelled);
    EXPECT_FALSE(Data().QRQuery.FieldByName("eFiled").AsBoolean());
    const TSessionOutcome& outcome = shell->ServerSession->Outcome();
    // Even when cancelled, the outcome is "sent without confirmation", and the warning box shows
    // the same text.
    EXPECT_EQ(outcome.filing, TFilingResult::SentUnconfirmed);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().kind, TMsgKind::Warning);
    EXPECT_EQ(boxes.back().text, outcome.text);
    EXPECT_TRUE(outcome.text.contains("the connection was cancelled before the department answered"))
        << outcome.text.toStdString();
    EXPECT_EQ(Main().StatusText(), " " + outcome.text);
    report.hide();
    // Modality is reset so the shared report window does not stay modal for teardown.
    report.setWindowModality(Qt::NonModal);
}

TEST_F(FiledCopy, AFilingTheDepartmentDidNotConfirmIsToldAndAskedAboutNextTime)
{
    Start();
    // The server drops the connection after receiving the report, so no confirmation arrives.
    server->Config().dropAfterReport = true;
    // Hidden session window: the outcome comes in a real box, which we look at.
    SetMessageBoxAnswerer({});
    QString seen;
    QTimer watcher;
    // The timer polls for a modal box every 50 ms. A box with a Yes button is "File anyway?" and
    // gets Yes. Any other box has its text recorded and is closed with OK.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {   // "File anyway?"
            yes->click();
            return;
        }
        seen = box->text();
        SavePicture(box, "outcome-not-confirmed");
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start(50);
    FileIt();
    watcher.stop();
    EXPECT_TRUE(seen.startsWith("The department did not confirm receipt. The report is not marked filed, but it may "
                                "have arrived: the department's server closed the connection"))
        << seen.toStdString();
    EXPECT_EQ(Main().StatusText(), " " + shell->ServerSession->Outcome().text);
    EXPECT_FALSE(Data().QRQuery.FieldByName("eFiled").AsBoolean());
    // The fixture's recording answerer is restored for the rest of the test.
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
        boxes.push_back(call);
        return call.buttons == mbYesNo ? int(mbYes) : int(mbOK);
    });

    // eFile again: asked first (Yes here); with the window shown the outcome
    // is its last line, and this time the department confirms.
    server->Config().dropAfterReport = false;
    shell->ConfigurationForm->ShowPollProgress->setChecked(true);
    boxes.clear();
    FileIt();
    // "File anyway?" first (this report has its errors), then the question.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].buttons, mbYesNo);
    EXPECT_TRUE(boxes[1].text.contains("ended without the department's confirmation")) << boxes[1].text.toStdString();
    const QString filed = shell->ServerSession->Outcome().text;
    EXPECT_TRUE(filed.startsWith("The report for the quarter ending 03/31/2026 was filed.")) << filed.toStdString();
    EXPECT_TRUE(shell->ServerSessionForm->Memo->toPlainText().endsWith(filed));

    // The report list's "Filing History..." shows both attempts, newest first.
    Main().PageControl->setCurrentWidget(Main().QRSheet);
    ASSERT_TRUE(Main().FilingHistoryBtn->isVisible());
    int rows = -1;
    QStringList outcomes;
    dialogAnswers.push_back([&](QDialog& d) {
        auto& form = static_cast<TFilingHistoryForm&>(d);
        rows = form.Grid->rowCount();
        for (int r = 0; r < rows; ++r)
            outcomes << form.Grid->item(r, 2)->text();
        // Selecting row 1, the older attempt, shows its outcome text in Words.
        form.Grid->setCurrentCell(1, 0);
        EXPECT_TRUE(form.Words->toPlainText().startsWith("The department did not confirm receipt."));
        form.show();
        SavePicture(&form, "filing-history");
        return true;
    });
    Main().FilingHistoryBtn->click();
    EXPECT_EQ(dialogsShown.back(), "Filing History");
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(outcomes, QStringList({"confirmed", "sent without confirmation"}));
}

TEST_F(FiledCopy, AFiledCopyNoProgramCanOpenIsNamedAndItsFolderOffered)
{
    Start();
    FileIt();
    ASSERT_EQ(Copies().size(), 1);
    QList<QUrl> tried;
    // Every open fails, so the file and then its folder are each tried once.
    SetShellOpener([&](const QUrl& url) {
        tried << url;
        return false;
    });
    boxes.clear();
    Main().PageControl->setCurrentWidget(Main().QRSheet);
    Main().FiledCopyBtn->click();
    SetShellOpener({});
    const QString copy = QDir(Folder()).filePath(Copies()[0]);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].buttons, mbYesNo);
    EXPECT_EQ(boxes[0].text, "The file \"" + copy + "\" could not be opened: no program to open it is set up on this "
                             "computer.\n\nShow the folder that holds it?");
    // Yes: the folder could not be shown either, so its name is given.
    EXPECT_EQ(boxes[1].text, "The folder could not be shown either. The file is in the folder " + Folder() + ".");
    // The second attempt is the folder holding the copy, tried after the Yes.
    ASSERT_EQ(tried.size(), 2);
    EXPECT_EQ(tried[1], QUrl::fromLocalFile(Folder()));
}

} // namespace
} // namespace pm::test

#include "filing_test.moc"
