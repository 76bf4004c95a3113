// A bookkeeper's quarter through the program's own windows: the main
// window's "Add New" for 09/30/2012, three sessions typed into Schedule A,
// two inventory rows, one prize, expenses, Schedule B and the bank page,
// Apply, close; then "View/Edit" finds every figure and computed line where
// it was, in the window and in the database; "Erase" removes it all.
#include "windowtest.h"

#include "app/mainform.h"
#include "app/shell.h"
#include "base/dialogs.h"

#include <QMap>
#include <QPushButton>
#include <QTabWidget>

namespace pm::test {
namespace {

// Runs the real shell over the built definitions, answering each dialog the shell opens from the
// dialogs queue, in order.
class Scenario : public TWindowFixture<BuiltFormsFixture> {
protected:
    std::unique_ptr<TShell> shell;
    // Each handler gets the shown dialog; its return value is passed back as that dialog's answer.
    std::vector<std::function<bool(QDialog&)>> dialogs;

    void SetUp() override
    {
        TWindowFixture<BuiltFormsFixture>::SetUp();
        // A dialog with no handler left fails the test and is answered false.
        SetDialogAnswerer([this](QDialog& dialog) {
            if (dialogs.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return false;
            }
            auto next = std::move(dialogs.front());
            dialogs.erase(dialogs.begin());
            return next(dialog);
        });
    }
    void TearDown() override
    {
        // The shell owns the window; the fixture's pointers let go first.
        form.release();
        data.release();
        shell.reset();
        SetDialogAnswerer({});
        // form and data are null by now, so the base TearDown's resets leave the shell's objects
        // alone.
        TWindowFixture<BuiltFormsFixture>::TearDown();
    }
    // The organization the bookkeeper added: plays on Saturdays.
    void StoreOrganization()
    {
        TConnection c;
        c.Open(DbPath());
        // Written on a connection of its own before the shell exists, so the main window finds the
        // organization when it opens; Sat is the only playing day, and AllowEFW is set.
        c.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, MailingAddr, MailingCity, MailingState, MailingZip,"
                  " Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW) VALUES ('0012345', 'Velland Bingo Club',"
                  " '12 Harbor Road', 'Harbor Falls', 'VL', '40012', 0, 0, 0, 0, 0, 0, 1, 1)");
    }
};

TEST_F(Scenario, AQuarterFromAddNewToReopening)
{
    StoreOrganization();
    shell = std::make_unique<TShell>();
    ASSERT_TRUE(shell->Create());
    // The fixture's pointers now alias the shell's objects; TearDown releases them instead of
    // deleting them.
    data.reset(shell->Data.get());   // the fixture's helpers read the shell's data module
    form.reset(shell->QRForm);
    TMainForm& main = *shell->MainForm;
    main.show();
    main.PageControl->setCurrentWidget(main.QRSheet);
    QApplication::processEvents();

    // Filled by the window handler after Apply, and checked field by field when the report is
    // reopened.
    QMap<QString, QString> typed;   // every linked line as applied
    // Answers the date question; accepting it makes the report window the next dialog.
    dialogs.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "New Quarterly Report");
        d.findChild<QLineEdit*>()->setText("09/30/2012");
        return true;
    });
    dialogs.push_back([&](QDialog& d) {
        TQRForm& w = W();
        EXPECT_EQ(&d, &w);
        // Makes the report window active, so the key presses that follow reach it.
        QApplication::setActiveWindow(&w);
        EXPECT_EQ(TabCaptions().size(), 7);
        EXPECT_EQ(FormValue("FullName"), "Velland Bingo Club");

        ShowTab("Sch A");
        EXPECT_EQ(w.Data.CashQuery.RecordCount(), 13);   // the Saturdays of the quarter
        const char* sessions[3][8] = {
            {"85", "$425.00", "2500", "310", "2100", "12.50", "1000", "135"},
            {"92", "460", "2750.5", "0", "3300", "0", "0", "0"},   // a losing night: (89.50)
            {"1,040", "510", "2900", "250", "2600", "20", "900", "110.25"},
        };
        for (int r = 0; r < 3; ++r)
            TypeRow(w.Grid, r, {{"PlayerCount", sessions[r][0]}, {"EntranceFees", sessions[r][1]},
                                {"PaperSales", sessions[r][2]}, {"TEDSales", sessions[r][3]},
                                {"PrizePayout", sessions[r][4]}, {"Withholding", sessions[r][5]},
                                {"CashDeposit", sessions[r][6]}, {"CreditDeposit", sessions[r][7]}});
        PostRow(w.Grid);
        EXPECT_TRUE(w.SaveBtn->isEnabled());
        EXPECT_EQ(w.Footer->CellText(1, 0), "13 Sessions");
        // Footer sums of the three rows: 85 + 92 + 1,040 players give 1,217; paper and TED sales
        // 2,500 + 310, 2,750.50 + 0 and 2,900 + 250 give 8,710.50.
        EXPECT_EQ(w.Footer->CellText(2, 0), "1,217");
        EXPECT_EQ(w.Footer->CellText(6, 0), "8,710.50");   // gross sales
        SavePicture(&w, "scenario-sch-a");

        ShowTab("Sch C");
        Key(w.GridC, Qt::Key_Insert);
        TypeRow(w.GridC, 0, {{"FacesOn", "6"}, {"FacesUp", "3"}, {"Serial", "A-1001"}, {"SheetCount", "250"},
                             {"SheetValue", "0.35"}});
        Key(w.GridC, Qt::Key_Down);
        TypeRow(w.GridC, 1, {{"FacesOn", "9"}, {"FacesUp", "1"}, {"Serial", "B-2002"}, {"SheetCount", "1200"},
                             {"SheetValue", "0.5"}});
        PostRow(w.GridC);
        EXPECT_EQ(w.Data.InvQuery.RecordCount(), 2);
        // 250 × 0.35 + 1,200 × 0.50 = 87.50 + 600 = 687.50, the value page 3 shows as f31 and the
        // database stores as InvEnd.
        EXPECT_EQ(w.FooterC->CellText(6, 0), "687.50");

        ShowTab("Sch D");
        Key(w.GridD, Qt::Key_Insert);
        TypeRow(w.GridD, 0, {{"SessionDate", "07/07/2012"}, {"WinnerName", "Ann Teller"}, {"WinnerSSN", "1234"},
                             {"Amount", "1200"}, {"Withholding", "48"}});
        PostRow(w.GridD);
        // One prize, so the withholding total is its 48.00; page 3's f5 and the stored Withholding
        // show this, not the 32.50 withheld in the Schedule A sessions.
        EXPECT_EQ(w.FooterD->CellText(5, 0), "48.00");

        ShowTab("Page 1");
        EXPECT_EQ(FormValue("GrossSales"), "8,710.50");
        TypeField("Supplies", "1,210.40");
        TypeField("BldgLease", "2400");
        ShowTab("Sch B");
        TypeField("OEDescription1", "Janitorial service");
        TypeField("OEAmount1", "150");
        ShowTab("Page 2");
        TypeField("BankBegin", "5000");
        TypeField("Deposits", "12000");
        TypeField("ChecksCleared", "9000");
        ShowTab("Page 3");
        EXPECT_EQ(FormValue("f31"), "687.50");
        EXPECT_EQ(FormValue("f5"), "48.00");
        TypeField("Signed", "Pat Keeper");
        SavePicture(&w, "scenario-page-3");

        // Apply stores everything and disables itself; the linked lines are then recorded as the
        // window shows them.
        w.SaveBtn->click();
        EXPECT_FALSE(w.SaveBtn->isEnabled());
        for (int i = 0; i < w.Engine.FieldCount(); ++i)
            if (!w.Engine.Fields(i)->FieldLink().isEmpty())
                typed[w.Engine.Fields(i)->FieldName()] = w.Engine.Fields(i)->Data();
        return false;   // Close: nothing pending, no question
    });
    // Runs both handlers: the date dialog first, then the report window until the second handler
    // returns.
    main.NewBtn->click();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(W().isVisible());
    // On failure, the first box's text names the unexpected question.
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());

    // The database holds what was typed and computed.
    const QString header = "SELECT %1 FROM QuarterlyReports";
    // Sums over the sessions: fees 425 + 460 + 510 = 1,395, payouts 2,100 + 3,300 + 2,600 = 8,000,
    // deposits 1,000 + 135 + 900 + 110.25 = 2,145.25; GrossIncome is 8,710.50 + 1,395.
    EXPECT_EQ(Stored(header.arg("GrossSales")), "8710.5");
    EXPECT_EQ(Stored(header.arg("EntranceFees")), "1395");
    EXPECT_EQ(Stored(header.arg("Payouts")), "8000");
    EXPECT_EQ(Stored(header.arg("BankDeposits")), "2145.25");
    EXPECT_EQ(Stored(header.arg("InvEnd")), "687.5");
    EXPECT_EQ(Stored(header.arg("Withholding")), "48");
    EXPECT_EQ(Stored(header.arg("Supplies")), "1210.4");
    EXPECT_EQ(Stored(header.arg("OtherExpenses")), "150");
    EXPECT_EQ(Stored(header.arg("OEDescription1")), "Janitorial service");
    EXPECT_EQ(Stored(header.arg("Signed")), "Pat Keeper");
    EXPECT_EQ(Stored(header.arg("GrossIncome")), "10105.5");
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 13);
    // 2,500 + 2,750.50 + 2,900 = 8,150.50.
    EXPECT_EQ(Stored("SELECT sum(PaperSales) FROM QRCashDetail"), "81505000");   // in 1/10000
    // 2,750.50 of sales plus 460 of fees less a 3,300 payout is -89.50; the payout is matched in
    // the same 1/10000 units.
    EXPECT_EQ(Stored("SELECT NetLoss FROM QRCashDetail WHERE PrizePayout = 33000000"), "-89.5");
    EXPECT_EQ(Count("SELECT count(*) FROM QRInventoryDetail"), 2);
    EXPECT_EQ(Stored("SELECT WinnerName FROM QRPrizeDetail"), "Ann Teller");
    // The main window's list now holds the one stored report.
    EXPECT_EQ(main.QRGrid->DataSet()->RecordCount(), 1);

    // Reopened, every line is where it was.
    dialogs.push_back([&](QDialog&) {
        TQRForm& w = W();
        for (auto it = typed.begin(); it != typed.end(); ++it)
            EXPECT_EQ(FormValue(it.key().toLatin1().constData()), it.value()) << it.key().toStdString();
        EXPECT_FALSE(w.SaveBtn->isEnabled());
        ShowTab("Sch A");
        EXPECT_EQ(w.Footer->CellText(2, 0), "1,217");
        // 10,105.50 of gross income less 8,000 of payouts.
        EXPECT_EQ(w.Footer->CellText(10, 0), "2,105.50");   // profit and loss of the quarter
        ShowTab("Sch C");
        EXPECT_EQ(w.FooterC->CellText(6, 0), "687.50");
        SavePicture(&w, "scenario-reopened-sch-c");
        return false;
    });
    main.ViewBtn->click();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(typed.isEmpty());
    // The window is closed, but FormValue still reaches its report through R().
    EXPECT_EQ(typed["NetProceeds"], FormValue("NetProceeds"));

    // Erase asks, then removes the report with its rows.
    answers = {mbOK};
    main.DeleteBtn->click();
    EXPECT_EQ(BoxTexts().back(), "OK to Delete Quarterly Report?");
    for (const char* table : {"QuarterlyReports", "QRCashDetail", "QRInventoryDetail", "QRPrizeDetail"})
        EXPECT_EQ(Count(QString("SELECT count(*) FROM %1").arg(table)), 0) << table;
}

} // namespace
} // namespace pm::test
