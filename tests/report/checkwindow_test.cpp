// The report window's check: F8 and the Check button list what the window
// shows, errors first; a double click goes to the page and field, or to the
// schedule row and column, and selects it.
#include "windowtest.h"

#include <QTreeWidget>

namespace pm::test {
namespace {

class CheckWindow : public WindowFixture {
protected:
    // Saturdays of the third quarter of 2015, played and sold; one Tuesday
    // session more; an inventory row; not signed; applied.
    void MakeReport(bool tuesday = true)
    {
        TQRForm& w = StartWindow();
        AddOrganization("1001", "Velland Bingo Club", "0000001");
        w.Report.NewReport(Date("09/30/2015"));
        TDataSet& cash = data->CashQuery;
        for (cash.First(); !cash.Eof(); cash.Next()) {
            cash.Edit();
            cash.FieldByName("PlayerCount").SetText("50");
            cash.FieldByName("PaperSales").SetText("1000");
            cash.FieldByName("PrizePayout").SetText("800");
            cash.FieldByName("CashDeposit").SetText("200");
            cash.Post();
        }
        if (tuesday)
            AddSession("07/07/2015", {{"PlayerCount", "30"}, {"PaperSales", "400"}});
        AddInventory(250, "0.35");
        ASSERT_TRUE(w.Report.ApplyReport());
        SetFormValue("Purchases", tuesday ? "13487.50" : "13087.50");
        SetFormValue("Title", "Treasurer");
        SetFormValue("Deposits", "2600");   // what the bank credited: 13 sessions of 200.00
        ASSERT_TRUE(w.Report.ApplyReport());
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < form->FindingsList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = form->FindingsList->topLevelItem(i);
            lines << item->text(0) + " | " + item->text(1) + " | " + item->text(2);
        }
        return lines;
    }

    void DoubleClick(int line)
    {
        QTreeWidgetItem* item = form->FindingsList->topLevelItem(line);
        ASSERT_NE(item, nullptr);
        Q_EMIT form->FindingsList->itemDoubleClicked(item, 2);
        QApplication::processEvents();
    }
};

TEST_F(CheckWindow, F8ListsTheFindingsAndADoubleClickGoesToEach)
{
    MakeReport();
    TQRForm& w = W();
    Show();
    EXPECT_FALSE(w.CheckPanel->isVisible());
    // A Schedule A amount typed over, not applied: the window checks what it shows.
    SetFormValue("Supplies", "-10");
    w.Engine.Recalculate();
    QTest::keyClick(&w, Qt::Key_F8);
    ASSERT_TRUE(w.CheckPanel->isVisible());
    EXPECT_EQ(Lines(), QStringList({
                           "Error | Page 3, Signed | The report is not signed: the name of the signing officer is empty.",
                           "Warning | Page 1, line 7 | Line 7 is negative: (10.00).",
                           "Warning | Schedule A, row 2 | The session of 07/07/2015 is on a day the organization does "
                           "not play (Tuesdays).",
                       }));
    EXPECT_EQ(w.CheckLabel->text(), "Check: 1 error, 2 warnings. Double-click a line to go to it.");
    QApplication::processEvents();
    SavePicture(&w, "check-findings");

    DoubleClick(2);
    EXPECT_EQ(w.CurrentPage(), int(rpScheduleA));
    EXPECT_EQ(w.Data.CashQuery.FieldByName("SessionDate").AsDateTime(), Date("07/07/2015"));
    EXPECT_EQ(w.Grid->SelectedField()->FieldName(), "SessionDate");
    SavePicture(&w, "check-goto-row");

    DoubleClick(0);
    EXPECT_EQ(w.CurrentPage(), int(rpPage3));
    ASSERT_NE(w.Edit->ActiveField(), nullptr);
    EXPECT_EQ(w.Edit->ActiveField()->FieldName(), "Signed");
    SavePicture(&w, "check-goto-field");

    // Signed, and the Supplies line put right: the check button lists what is left.
    QTest::keyClicks(w.Edit->ActiveEditor(), "Ann Smith");
    w.Edit->EditField(nullptr);
    SetFormValue("Supplies", "10");
    w.Engine.Recalculate();
    w.CheckBtn->click();
    EXPECT_EQ(Lines().size(), 1);
    EXPECT_EQ(w.CheckLabel->text(), "Check: 0 errors, 1 warning. Double-click a line to go to it.");
    w.CancelBtn->click();
    w.close();
}

TEST_F(CheckWindow, ACleanReportSaysSoAndAnotherShowingStartsWithoutFindings)
{
    MakeReport(false);
    TQRForm& w = W();
    Show();
    SetFormValue("Signed", "Ann Smith");
    w.CheckBtn->click();
    EXPECT_EQ(Lines(), QStringList());
    EXPECT_EQ(w.CheckLabel->text(), "Check: no errors or warnings found.");
    EXPECT_TRUE(w.CheckPanel->isVisible());
    w.CancelBtn->click();
    w.close();
    Show();
    EXPECT_FALSE(w.CheckPanel->isVisible());
    EXPECT_EQ(w.FindingsList->topLevelItemCount(), 0);
    w.close();
}

} // namespace
} // namespace pm::test
