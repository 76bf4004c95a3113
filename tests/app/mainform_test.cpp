// The main window: tabs with and without organizations, the navigator, the
// proposed ending date, the help menu, the last organization.
#include "grids/kvdbgrid.h"
#include "app/splash.h"
#include "base/inifile.h"
#include "apptest.h"
#include "components/datetime.h"
#include "components/formatting.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace pm::test {
namespace {

using AppMainForm = AppFixture;

// processEvents runs whatever the page change queued, such as refreshing lists and the status
// text, before the checks read the window.
void ShowTab(TMainForm& main, QWidget* sheet)
{
    main.PageControl->setCurrentWidget(sheet);
    QCoreApplication::processEvents();
}

// With an empty database the window opens on the organization tab with a blank name, no navigator,
// and the pre-note button off.
TEST_F(AppMainForm, WithoutOrganizationEveryTabAsksForOne)
{
    Start();
    TMainForm& main = Main();
    EXPECT_EQ(main.windowTitle(), "QUELM Pellmark Client");
    EXPECT_EQ(main.PageControl->currentWidget(), main.OrgSheet);
    EXPECT_TRUE(main.FullName->text().isEmpty());
    EXPECT_FALSE(main.DBNav->isVisibleTo(&main));
    EXPECT_FALSE(main.PreNoteBtn->isEnabled());
    SavePicture(&main, "main-organization-none");
    // picture names the saved screenshot and also labels any failure of that tab's checks.
    struct Tab { QWidget* sheet; QLabel* notice; std::vector<QWidget*> hidden; const char* picture; };
    const Tab tabs[] = {
        {main.QRSheet, main.QRNotice, {main.ViewBtn, main.NewBtn, main.DeleteBtn, main.QRGrid, main.QRLabel}, "main-reports-none"},
        {main.ePaySheet, main.PayNotice, {main.PayCheckBtn, main.PayViewBtn, main.PayBtn, main.PayGrid, main.PayLabel}, "main-epay-none"},
        {main.eSignSheet, main.SignNotice, {main.SignCheckBtn, main.SignViewBtn, main.ApproveBtn, main.SignGrid, main.SignLabel}, "main-esign-none"},
        {main.HistorySheet, main.HistoryNotice, {main.HistoryCheckBtn, main.HistoryViewBtn, main.HistoryGrid, main.HistoryLabel}, "main-history-none"},
    };
    for (const Tab& tab : tabs) {
        ShowTab(main, tab.sheet);
        // isVisibleTo is relative to the main window, so it checks the notice's own state rather
        // than whether the main window is on screen.
        EXPECT_TRUE(tab.notice->isVisibleTo(&main)) << tab.picture;
        EXPECT_EQ(tab.notice->text(), "You must first add an organization.");
        for (QWidget* w : tab.hidden)
            EXPECT_FALSE(w->isVisibleTo(&main)) << tab.picture << " " << w->objectName().toStdString();
        SavePicture(&main, tab.picture);
    }
}

TEST_F(AppMainForm, OneOrganizationHidesTheNavigatorTwoShowIt)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    TMainForm& main = Main();
    EXPECT_EQ(main.FullName->text(), "Alpha Bingo Club");
    EXPECT_EQ(main.FileNumber->text(), "1001");
    // Sunday and Friday are played: "X", the other days one blank.
    EXPECT_EQ(main.Days[0]->text(), "X");
    EXPECT_EQ(main.Days[1]->text(), " ");
    EXPECT_EQ(main.Days[5]->text(), "X");
    EXPECT_FALSE(main.DBNav->isVisibleTo(&main));
    // Destroys the running program, so the next Start reads the database again and finds both
    // organizations.
    shell.reset();

    AddOrganization("1002", "Beta Hall");
    Start();
    EXPECT_TRUE(Main().DBNav->isVisibleTo(&Main()));
    // The navigator moves the organizations in name order.
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
    Main().NavNext->click();
    EXPECT_EQ(Main().FullName->text(), "Beta Hall");
    SavePicture(&Main(), "main-organization");
}

TEST_F(AppMainForm, ReportTabCountsAndShowsItsList)
{
    AddOrganization("1001", "Alpha Bingo Club");
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // 30 Sep 2010 and 31 Dec 2010 as day numbers.
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, GrossSales, NetProceeds, eFiled) VALUES ('1001', 40451, 123456700, -5000000, 1)");
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, GrossSales, NetProceeds, eFiled) VALUES ('1001', 40543, 10000, 0, 0)");
    }
    Start();
    ShowTab(Main(), Main().QRSheet);
    // The count is of the organization's rows, with a leading space as the status line shows it.
    EXPECT_EQ(Main().StatusText(), " 2 quarterly report(s).");
    EXPECT_TRUE(Main().QRGrid->isVisibleTo(&Main()));
    EXPECT_FALSE(Main().QRNotice->isVisibleTo(&Main()));
    TGridDataLink* model = Main().QRGrid->DataLink();
    ASSERT_EQ(model->rowCount(), 2);
    // The period is shown as the month and year of the quarter's last day.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "September 2010");
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "12,345.67");
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "(500.00)");
    EXPECT_EQ(model->data(model->index(0, 3), Qt::DisplayRole).toString(), "True");
    EXPECT_EQ(model->data(model->index(1, 3), Qt::DisplayRole).toString(), "False");
    SavePicture(&Main(), "main-reports");

    // The count follows what the report window did once it is closed.
    Main().OnDeleteReport = [this] {
        Data().ADOConnection.ExecRaw("DELETE FROM QuarterlyReports WHERE Period = 40543");
        Data().QRQuery.Close();
        Data().QRQuery.Open();
    };
    Main().DeleteBtnClick();
    EXPECT_EQ(Main().StatusText(), " 1 quarterly report(s).");
}

TEST_F(AppMainForm, VoucherTabsShareTheListOfTheTabShownLast)
{
    AddOrganization("1001", "Alpha Bingo Club", /*allowEFW=*/true);
    Start();
    // Vouchers are cleared when the organization becomes current; these come after.
    AddVoucher("A", 11);
    AddVoucher("N", 12);
    AddVoucher("N", 13);
    AddVoucher("I", 14);   // paid: on History, not awaiting payment
    ShowTab(Main(), Main().ePaySheet);
    EXPECT_EQ(Main().StatusText(), " 1 voucher(s) listed.");
    EXPECT_EQ(Data().VouQuery.FieldByName("VoucherNumber").AsInteger(), 11);
    EXPECT_TRUE(Main().PayBtn->isEnabled());
    EXPECT_TRUE(Main().PayViewBtn->isEnabled());
    SavePicture(&Main(), "main-epay");
    ShowTab(Main(), Main().eSignSheet);
    EXPECT_EQ(Main().StatusText(), " 2 voucher(s) listed.");
    // VouQuery is one shared dataset that each tab requeries with its own filter, so it holds the
    // rows of the tab shown last.
    EXPECT_EQ(Data().VouQuery.RecordCount(), 2);
    EXPECT_EQ(Main().SignGrid->DataLink()->rowCount(), 2);
    // A voucher of another status is held: no approval.
    EXPECT_FALSE(Main().ApproveBtn->isEnabled());
    SavePicture(&Main(), "main-esign");
    ShowTab(Main(), Main().HistorySheet);
    EXPECT_EQ(Main().StatusText(), " 1 voucher(s) listed.");
    EXPECT_EQ(Data().VouQuery.FieldByName("VoucherNumber").AsInteger(), 14);
    EXPECT_TRUE(Main().HistoryViewBtn->isEnabled());
    ShowTab(Main(), Main().eSignSheet);
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // The delete goes through a separate connection, so RefreshActiveTab must requery before
        // the approve button can follow it.
        c.ExecRaw("DELETE FROM Vouchers WHERE VoucherStatus <> 'N'");
    }
    Main().RefreshActiveTab();
    EXPECT_TRUE(Main().ApproveBtn->isEnabled());
    ShowTab(Main(), Main().ePaySheet);
    // ePay now lists nothing, so both of its commands are off.
    EXPECT_FALSE(Main().PayBtn->isEnabled());
    EXPECT_FALSE(Main().PayViewBtn->isEnabled());
}

// Each date maps to the last day of the quarter before its own. Feb 15 2011 is in Jan–Mar, so the
// result is 12/31/2010; Jan 1 2012 gives 12/31/2011.
TEST(AppMainFormDates, ProposedEndingDateIsTheEndOfThePreviousQuarter)
{
    const struct { int y, m, d; const char* expected; } cases[] = {
        {2011, 2, 15, "12/31/2010"}, {2011, 4, 1, "03/31/2011"}, {2011, 12, 31, "09/30/2011"}, {2012, 1, 1, "12/31/2011"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime("mm/dd/yyyy", ProposedEndingDate(FromQDate(QDate(c.y, c.m, c.d)))), c.expected);
}

TEST_F(AppMainForm, AddNewStartsAReportForTheQuarterOfTheTypedDate)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    std::vector<QString> periods;
    Main().OnNewReport = [&](TDateTime period) { periods.push_back(FormatDateTime("mm/dd/yyyy", period)); };
    QString proposed;
    // Queues a dialog answer that records the proposed text and types a replacement, then clicks
    // New.
    auto type = [&](const QString& text) {
        dialogAnswers.push_back([&proposed, text](QDialog& d) {
            auto* edit = d.findChild<QLineEdit*>("Edit");
            proposed = edit->text();
            edit->setText(text);
            return true;
        });
        Main().NewBtnClick();
    };
    // 5/15/2011 falls in Apr–Jun, so the report starts for 06/30/2011, the end of the typed date's
    // own quarter rather than the previous one.
    type("5/15/2011");
    // The proposal is computed from Today, so the check does not depend on the day the test runs.
    EXPECT_EQ(proposed, FormatDateTime("mm/dd/yyyy", ProposedEndingDate(Today())));
    EXPECT_TRUE(boxes.empty());
    Main().NewBtnClick();   // cancelled
    EXPECT_TRUE(boxes.empty());
    // A text that is no date is named in a warning, and nothing starts.
    type("13/45/2026");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(boxes[0].text, "\"13/45/2026\" is not a valid date.");
    // Only the first typed date reached OnNewReport; neither the cancel nor the bad date added a
    // period.
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0], "06/30/2011");
    EXPECT_EQ(dialogsShown.back(), "New Quarterly Report");
}

// The due date is the last day of the month after the quarter ends: 09/30/2010 is due 10/31/2010,
// and 12/31/2010 is due 01/31/2011.
TEST_F(AppMainForm, ReportListShowsDueDatesAndStatesAndWhatIsDueNext)
{
    AddOrganization("1001", "Alpha Bingo Club");
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // 30 Sep 2010 filed; 31 Dec 2010 not, long past its due date.
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, GrossSales, NetProceeds, eFiled) VALUES ('1001', 40451, 0, 0, 1)");
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, GrossSales, NetProceeds, eFiled) VALUES ('1001', 40543, 0, 0, 0)");
    }
    Start();
    // Seen from the first tab already.
    EXPECT_TRUE(Main().NextDueLabel->isVisibleTo(&Main()));
    EXPECT_TRUE(Main().NextDueLabel->text().startsWith("Report for the quarter ending 12/31/2010 due by 01/31/2011: overdue"))
        << Main().NextDueLabel->text().toStdString();
    ShowTab(Main(), Main().QRSheet);
    TGridDataLink* model = Main().QRGrid->DataLink();
    ASSERT_EQ(model->rowCount(), 2);
    // Columns 0–3 hold the period, gross, net and eFiled values, so the computed columns come
    // next.
    const int due = 4, state = 5;
    EXPECT_EQ(model->headerData(due, Qt::Horizontal, Qt::DisplayRole).toString(), "Due Date");
    EXPECT_EQ(model->headerData(state, Qt::Horizontal, Qt::DisplayRole).toString(), "State");
    EXPECT_EQ(model->data(model->index(0, due), Qt::DisplayRole).toString(), "10/31/2010");
    EXPECT_EQ(model->data(model->index(0, state), Qt::DisplayRole).toString(), "Filed");
    EXPECT_EQ(model->data(model->index(1, due), Qt::DisplayRole).toString(), "01/31/2011");
    EXPECT_TRUE(model->data(model->index(1, state), Qt::DisplayRole).toString().startsWith("Overdue"));
    SavePicture(&Main(), "main-reports-due");
    // Nothing of it is stored with the report.
    EXPECT_EQ(Data().QRQuery.FindField("State"), nullptr);

    // Once it is filed the next quarter is the one to see to.
    Data().ADOConnection.ExecRaw("UPDATE QuarterlyReports SET eFiled = 1");
    // Showing the organization tab refreshes the label after the direct update.
    ShowTab(Main(), Main().OrgSheet);
    EXPECT_TRUE(Main().NextDueLabel->text().startsWith(
        "Report for the quarter ending 03/31/2011 due by 04/30/2011: not yet created")) << Main().NextDueLabel->text().toStdString();
}

TEST_F(AppMainForm, AddNewForAQuarterThatHasAReportAsksFirst)
{
    AddOrganization("1001", "Alpha Bingo Club");
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // 30 Jun 2011, filed on 15 Jul 2011.
        c.ExecRaw("INSERT INTO QuarterlyReports (OrgID, Period, eFiled, DateFiled) VALUES ('1001', 40724, 1, 40739)");
    }
    Start();
    std::vector<QString> periods;
    Main().OnNewReport = [&](TDateTime period) { periods.push_back(FormatDateTime("mm/dd/yyyy", period)); };
    auto type = [&](const QString& text) {
        dialogAnswers.push_back([text](QDialog& d) {
            d.findChild<QLineEdit*>("Edit")->setText(text);
            return true;
        });
        Main().NewBtnClick();
    };
    // No: nothing is added, and the status line says so.
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
        boxes.push_back(call);
        return int(mbNo);
    });
    type("5/15/2011");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Confirmation);
    EXPECT_EQ(boxes[0].buttons, mbYesNo);
    EXPECT_EQ(boxes[0].defaultButton, int(mbNo));
    EXPECT_EQ(boxes[0].text, "The quarter ending 06/30/2011 already has a report (number 1, filed on 07/15/2011).\n\n"
                             "Add another report for the same quarter?");
    EXPECT_TRUE(periods.empty());
    EXPECT_EQ(Main().StatusText(), " No report was added: the quarter ending 06/30/2011 keeps the report it has.");
    // Yes: the second report is started.
    SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
        boxes.push_back(call);
        return int(mbYes);
    });
    // 06/30/2011 is in the same quarter as 5/15/2011, so the question comes again and Yes starts
    // the report.
    type("06/30/2011");
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0], "06/30/2011");
    // Another quarter asks nothing.
    boxes.clear();
    type("09/30/2011");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(periods.size(), 2u);
}

// HelpMenuItemClick rebuilds the menu each time, so three clicks must give the same ten entries
// rather than growing the list.
TEST_F(AppMainForm, HelpMenuNeverGrows)
{
    Start();
    TConfigurationForm& prefs = *shell->ConfigurationForm;
    prefs.HelpCaption_[2]->setText("Third");
    auto captions = [&] {
        QStringList list;
        for (QAction* a : Main().HelpMenu->actions())
            list << (a->isSeparator() ? QString("-") : a->text());
        return list;
    };
    for (int i = 0; i < 3; ++i) {
        Main().HelpMenuItemClick();
        EXPECT_EQ(captions(), QStringList({"QUELM Bingo Help", "QUARN Home Page", "-", "Connect to QUARN Support...",
                                           "Disconnect Remote Support", "-", "QUELM Home Page", "Third", "-", "&About.."}));
    }
    auto* custom = qobject_cast<TMenuItem*>(Main().HelpMenu->actions().at(7));
    ASSERT_NE(custom, nullptr);
    // The custom item is the third caption and carries Tag 3.
    EXPECT_EQ(custom->Tag, 3);
    prefs.UseCustomHelp->setChecked(false);
    Main().HelpMenuItemClick();
    // With custom help off, the custom entries and the separator before them are gone: ten entries
    // less three leaves seven, and index 5 is still the separator before About.
    EXPECT_EQ(Main().HelpMenu->actions().size(), 7);
    EXPECT_EQ(captions().at(5), "-");
}

TEST_F(AppMainForm, LastOrganizationAndWindowSurviveARestart)
{
    AddOrganization("1001", "Alpha Bingo Club");
    AddOrganization("1002", "Beta Hall");
    Start();
    Main().NavNext->click();
    Main().move(33, 44);
    Main().resize(640, 380);
    // Closing writes the current organization's file number and the window geometry to the ini
    // file.
    Main().close();
    TIniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Organization", "LastOrg", ""), "1002");
    EXPECT_EQ(ini.ReadString("TMainForm", "Width", ""), "640");
    shell.reset();

    Start();
    EXPECT_EQ(Main().FullName->text(), "Beta Hall");
    EXPECT_EQ(Main().width(), 640);
    EXPECT_EQ(Main().x(), 33);
    shell.reset();

    // Text that is no whole number leaves the first organization current.
    ini.WriteString("Organization", "LastOrg", "12ab");
    Start();
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
}

TEST_F(AppMainForm, DeletingTheOnlyOrganizationReturnsToTheOrganizationTab)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    ShowTab(Main(), Main().QRSheet);
    // The fixture's default answer accepts the "OK to delete?" confirmation.
    Main().DeleteOrganization1Click();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, "OK to delete?");
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 0);
    // Without organizations, the window goes back to the organization tab even though Reports was
    // showing.
    EXPECT_EQ(Main().PageControl->currentWidget(), Main().OrgSheet);
    EXPECT_TRUE(Main().FullName->text().isEmpty());
    ShowTab(Main(), Main().QRSheet);
    EXPECT_TRUE(Main().QRNotice->isVisibleTo(&Main()));
    // With nothing left to delete the command is off and does nothing.
    EXPECT_FALSE(Main().DeleteOrganization1->isEnabled());
    boxes.clear();
    Main().DeleteOrganization1Click();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AppMainForm, PasswordAndDeleteCommandsNeedAnOrganization)
{
    Start();
    EXPECT_FALSE(Main().ChangeQUELMPassword1->isEnabled());
    EXPECT_FALSE(Main().DeleteOrganization1->isEnabled());
    // Even when reached, changing the password makes no blank organization.
    dialogAnswers.push_back([](QDialog& d) {
        if (auto* edit = d.findChild<QLineEdit*>("ePassword"))
            edit->setText("pw");
        return true;
    });
    // Called directly, bypassing the disabled menu item, the handler shows no dialog and appends
    // no row.
    Main().ChangeQUELMPassword1Click();
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 0);
    EXPECT_TRUE(dialogsShown.empty());
    ShowTab(Main(), Main().QRSheet);
    EXPECT_TRUE(Main().QRNotice->isVisibleTo(&Main()));
    EXPECT_EQ(Main().QRNotice->text(), "You must first add an organization.");

    // An organization turns both on.
    TDataSet& org = Data().OrgQuery;
    // Appending through OrgQuery, with no restart, enables both commands, so they follow the
    // dataset's changes.
    org.Append();
    org.FieldByName("FileNumber").SetAsString("1001");
    org.Post();
    EXPECT_TRUE(Main().ChangeQUELMPassword1->isEnabled());
    EXPECT_TRUE(Main().DeleteOrganization1->isEnabled());
}

TEST_F(AppMainForm, SplashAndAboutShowTheVersion)
{
    Start(false);
    TSplashScr* splash = new TSplashScr;
    // The splash has a fixed 396×197 size, its label shows major.minor.build, and its timer runs
    // 2000 ms.
    EXPECT_EQ(splash->size(), QSize(396, 197));
    EXPECT_EQ(splash->VersionLabel->text(), QString("v %1.%2.%3").arg(PM_VERSION_MAJOR).arg(PM_VERSION_MINOR).arg(PM_VERSION_BUILD));
    EXPECT_EQ(splash->Timer->interval(), 2000);
    splash->show();
    SavePicture(splash, "splash");
    QPointer<TSplashScr> watch = splash;
    splash->close();
    // The splash may be freed later through the event loop, so WaitFor polls for up to one second
    // until the QPointer becomes null.
    WaitFor([&] { return watch.isNull(); }, 1000);
    EXPECT_TRUE(watch.isNull());   // closing frees it

    EXPECT_EQ(shell->AboutBox->windowTitle(), "About");
    shell->AboutBox->show();
    SavePicture(shell->AboutBox, "about");
    shell->AboutBox->hide();
}

} // namespace
} // namespace pm::test
