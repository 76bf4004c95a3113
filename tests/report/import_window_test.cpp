// The import window from the report window's "Import XLS": the open dialog,
// the workbook shown a tab per sheet, the selected block imported, and what
// happens on a cancelled dialog, a second workbook and a bad value.
#include "windowtest.h"

#include "base/dialogs.h"
#include "report/xlsimportform.h"

#include <QFileDialog>
#include <QTabWidget>
#include <QTableView>

namespace pm::test {
namespace {

QString Fixture(const char* name)
{
    return QDir(qEnvironmentVariable("PM_SOURCE_DIR")).filePath(QString("tests/report/import/") + name);
}

class ImportWindow : public WindowFixture {
protected:
    std::unique_ptr<TXLSImportForm> import;
    QStringList files;   // chosen in the open dialog in turn; none left: cancelled
    std::function<void(TXLSImportForm&)> whileShown;
    int shown = 0;
    std::vector<QString> filters;

    void SetUp() override
    {
        WindowFixture::SetUp();
        SetDialogAnswerer([this](QDialog& dialog) {
            if (auto* open = qobject_cast<QFileDialog*>(&dialog)) {
                EXPECT_EQ(open->windowTitle(), "Open Excel File for Importing");
                const QStringList offered = open->nameFilters();
                filters = {offered.begin(), offered.end()};
                if (files.isEmpty())
                    return false;
                open->selectFile(files.takeFirst());
                return true;
            }
            if (auto* form = qobject_cast<TXLSImportForm*>(&dialog)) {
                ++shown;
                form->show();
                QApplication::processEvents();
                if (whileShown)
                    whileShown(*form);
                const bool accepted = form->result() == QDialog::Accepted;
                form->hide();
                return accepted;
            }
            ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
            return false;
        });
    }
    void TearDown() override
    {
        import.reset();
        SetDialogAnswerer({});
        WindowFixture::TearDown();
    }

    // The report window on a new-layout report showing Schedule A, with the
    // import hooked in as the program does it.
    TQRForm& Open()
    {
        TQRForm& w = StartWindow();
        AddOrganization("1001", "Velland Bingo Club", "0000000");
        w.Report.NewReport(Date("09/30/2012"));
        Show();
        ShowTab("Sch A");
        import = std::make_unique<TXLSImportForm>(&w);
        import->resize(760, 420);
        w.OnImport = [this, &w](int page) {
            import->ImportInto(page == rpScheduleC ? w.GridC : page == rpScheduleD ? w.GridD : w.Grid);
            return import->LastImport();
        };
        return w;
    }
};

TEST_F(ImportWindow, ABlockOfTheWorkbookBecomesScheduleRows)
{
    TQRForm& w = Open();
    AddSession("07/01/2012", {{"PlayerCount", "5"}});
    files = {Fixture("lo-block.xlsx")};
    whileShown = [&](TXLSImportForm& form) {
        EXPECT_EQ(form.windowTitle(), "Import Schedule Data From Excel");
        ASSERT_TRUE(form.XLS->isVisible());
        ASSERT_EQ(form.XLS->count(), 4);
        EXPECT_EQ(form.XLS->tabText(2), "Prizes");
        form.SelectBlock(0, {0, 2, 11, 4});
        QApplication::processEvents();
        SavePicture(&form, "import-window");
        answers = {mbNo};
        form.ImportBtn->click();
    };
    w.ImportBtn->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(filters, std::vector<QString>({"Spreadsheets (*.xls *.xlsx *.ods *.csv)", "Excel Files (*.xls)"}));
    ASSERT_EQ(BoxTexts(), std::vector<QString>({"Clear existing entries?"}));
    EXPECT_EQ(boxes[0].buttons, mbYesNo);
    EXPECT_EQ(boxes[0].defaultButton, int(mbNo)) << "keeping the rows is the safe answer";
    EXPECT_EQ(w.AStatusBar->currentMessage(), "3 rows imported into Schedule A.");
    SavePicture(&w, "import-status-line");
    // No: the three rows come after the one there was; the footer has the new totals.
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 4);
    EXPECT_EQ(w.Footer->CellText(1, 0), "4 Sessions");
    EXPECT_EQ(w.Footer->CellText(ColumnOf(w.Grid, "PaperSales") + 1, 0), "4,050.75");
    EXPECT_TRUE(w.Data.CashTotalsOnPost) << "the page's switch is set again";
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 4);

    // Schedule D from the same window, clearing what was there.
    AddPrize("07/01/2012", "Old Winner", "10", "1");
    ShowTab("Sch D");
    files = {Fixture("block.ods")};
    whileShown = [&](TXLSImportForm& form) {
        form.SelectBlock(2, {0, 1, 5, 2});
        answers = {mbYes};
        form.ImportBtn->click();
    };
    w.ImportBtn->click();
    EXPECT_EQ(w.Data.PrizeQuery.RecordCount(), 2);
    EXPECT_EQ(w.FooterD->CellText(ColumnOf(w.GridD, "Amount") + 1, 0), "3,500.75");
    EXPECT_EQ(Count("SELECT count(*) FROM QRPrizeDetail WHERE WinnerName = 'Old Winner'"), 0);
    EXPECT_EQ(w.AStatusBar->currentMessage(), "2 rows imported into Schedule D, after removing the 1 row it held.");
    w.close();
}

TEST_F(ImportWindow, CancellingTheOpenDialogChangesNothing)
{
    TQRForm& w = Open();
    AddSession("07/01/2012", {{"PlayerCount", "5"}});
    w.ImportBtn->click();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 1);
    EXPECT_TRUE(w.AStatusBar->currentMessage().isEmpty()) << "nothing was done, nothing is said";
    // An unreadable workbook: its message, and no window either.
    files = {Fixture("make_fixtures.sh")};
    w.ImportBtn->click();
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_TRUE(boxes[0].text.contains("make_fixtures.sh")) << boxes[0].text.toStdString();
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 1);
    w.close();
}

TEST_F(ImportWindow, ASecondWorkbookReplacesTheFirstAndABadValueKeepsTheWindowOpen)
{
    TQRForm& w = Open();
    ShowTab("Sch C");
    files = {Fixture("block.xls")};
    whileShown = [&](TXLSImportForm& form) {
        ASSERT_EQ(form.XLS->count(), 4);
        // "Open XLS" with a second workbook shows it in the same window.
        files = {Fixture("block.csv")};
        form.OpenBtn->click();
        ASSERT_EQ(form.XLS->count(), 1);
        EXPECT_EQ(form.Workbook().FileName, Fixture("block.csv"));
        // Cancelling the dialog then keeps the workbook shown.
        form.OpenBtn->click();
        ASSERT_EQ(form.XLS->count(), 1);
        // Back to the first, where a bad value stops the import.
        files = {Fixture("block.xls")};
        form.OpenBtn->click();
        ASSERT_EQ(form.XLS->count(), 4);
        form.SelectBlock(3, {0, 0, 5, 2});
        EXPECT_EQ(form.SelectedBlock().Bottom, 2);
        answers = {mbNo};
        form.ImportBtn->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(BoxTexts().back(), "Cell E2: '12x' is not a valid amount");
        form.CancelBtn->click();
    };
    w.ImportBtn->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(w.Data.InvQuery.RecordCount(), 1);
    EXPECT_EQ(w.Data.InvQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(w.FooterC->CellText(ColumnOf(w.GridC, "TotalValueCalc") + 1, 0), "10.00");
    EXPECT_EQ(Count("SELECT count(*) FROM QRInventoryDetail"), 1);
    // The row before the bad one stays, and the status line says so and why.
    EXPECT_EQ(w.AStatusBar->currentMessage(),
              "1 row imported into Schedule C. The import stopped: Cell E2: '12x' is not a valid amount");
    w.close();
}

} // namespace
} // namespace pm::test
