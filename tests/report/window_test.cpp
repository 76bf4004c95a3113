// The report window: its tabs, labels and buttons per layout, the schedule
// grids and their totals rows, typing, Apply, Cancel, File > Close and the
// close question; and pictures of every page of a filled report.
#include "windowtest.h"

#include "base/dialogs.h"
#include "data/reportlocks.h"
#include "report/schedules.h"

namespace pm::test {
namespace {

using ReportWindow = WindowFixture;
using ReportWindowTestForms = WindowTestFormsFixture;

TEST_F(ReportWindow, TabsLabelsAndButtonsFollowTheLayout)
{
    struct Case {
        const char* period;
        QStringList tabs;
        const char* paperSalesTitle;
        int scheduleAColumns;
    };
    const Case cases[] = {
        {"06/30/2010", {"Page 1", "Page 2", "Sch A"}, "Gross Sales", 10},
        {"09/30/2010", {"Page 1", "Page 2", "Page 3", "Sch A", "Sch B", "Sch C", "Sch D"}, "Paper Sales", 12},
        {"09/30/2016", {"Page 1", "Page 2", "Page 3", "Sch A", "Sch B", "Sch C", "Sch D"}, "Paper Sales", 12},
    };
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    EXPECT_EQ(w.windowTitle(), "Quarterly Report");
    QStringList buttons;
    for (QToolButton* b : w.AToolBar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->objectName().endsWith("Btn"))
            buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"Apply", "Cancel", "Instructions", "100%", "Full Height", "Full Width", "Zoom In",
                                    "Zoom Out", "Print", "Close", "Check", "eFile", "Import XLS"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        w.Report.NewReport(Date(c.period));
        Show();
        EXPECT_EQ(TabCaptions(), c.tabs);
        EXPECT_FALSE(w.SaveBtn->isEnabled());
        EXPECT_FALSE(w.CancelBtn->isEnabled());
        EXPECT_EQ(w.Memo->toPlainText(), QString(w.Engine.Form()->Instructions()).replace("\r\n", "\n"));
        for (const QString& caption : c.tabs) {
            SCOPED_TRACE(caption.toStdString());
            ShowTab(caption);
            const int page = TQuarterlyReport::PageOfTab(caption);
            EXPECT_EQ(w.CurrentPage(), page);
            EXPECT_EQ(w.PageLabel->text(), TQuarterlyReport::PageText(page));
            EXPECT_EQ(w.ImportBtn->isEnabled(), caption == "Sch A" || caption == "Sch C" || caption == "Sch D");
            EXPECT_EQ(w.Data.CashTotalsOnPost, caption == "Sch A");
            if (TQuarterlyReport::ShowsForm(page)) {
                EXPECT_EQ(w.PageControl->currentWidget(), w.FormSheet);
                EXPECT_EQ(w.Edit->PageIndex(), TQuarterlyReport::DisplayPageIndex(page));
            }
        }
        EXPECT_EQ(w.PageControl->currentWidget(), c.tabs.size() == 3 ? w.ScheduleASheet : w.ScheduleDSheet);
        int shown = 0;
        for (int i = 0; i < w.Grid->ColumnCount(); ++i)
            shown += w.Grid->Column(i).Visible ? 1 : 0;
        EXPECT_EQ(shown, c.scheduleAColumns);
        EXPECT_EQ(w.Grid->Column(3).Title.Caption, c.paperSalesTitle);
        w.close();   // nothing changed: no question
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_TRUE(boxes.empty());

    // The File menu offers what has an action.
    w.FileMenu->popup(QPoint(0, 0));
    QApplication::processEvents();
    EXPECT_FALSE(w.NewItem->isEnabled());
    EXPECT_TRUE(w.RecalcItem->isEnabled());
    EXPECT_TRUE(w.PrintItem->isEnabled());
    EXPECT_TRUE(w.CloseItem->isEnabled());
    EXPECT_EQ(w.RecalcItem->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(w.PrintItem->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::Key_F11)}));
    w.FileMenu->hide();
}

TEST_F(ReportWindow, TypingInScheduleAMarksTheReportAndTheFooterAndPagesFollowEachCell)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2012"));
    AddSession("07/07/2012", {{"PaperSales", "500"}, {"PrizePayout", "300"}});
    ASSERT_TRUE(w.Report.ApplyReport());
    Show();
    ShowTab("Sch A");
    ASSERT_FALSE(w.SaveBtn->isEnabled());
    EXPECT_EQ(FooterTexts(w.Footer).mid(0, 8),
              QStringList({"", "1 Sessions", "0", "0.00", "500.00", "0.00", "500.00", "300.00"}));

    ASSERT_TRUE(w.Grid->MoveToCell(0, ColumnOf(w.Grid, "EntranceFees")));
    Type(w.Grid, "40");
    EXPECT_TRUE(w.SaveBtn->isEnabled());
    EXPECT_TRUE(w.CancelBtn->isEnabled());
    EXPECT_EQ(w.Data.QRQuery.State(), TDataSetState::Edit);
    Key(w.Grid, Qt::Key_Return);
    // The committed cell counts before its row is saved, with the row's
    // derived amounts; the page lines fed from the schedule follow.
    EXPECT_EQ(w.Data.CashQuery.State(), TDataSetState::Edit);
    EXPECT_EQ(w.Footer->CellText(3, 0), "40.00");
    EXPECT_EQ(w.Footer->CellText(10, 0), "240.00");   // ProfitLossCalc
    EXPECT_EQ(FormValue("EntranceFees"), "40.00");
    Type(w.Grid, "100");                               // Paper Sales
    Key(w.Grid, Qt::Key_Return);
    EXPECT_EQ(w.Footer->CellText(6, 0), "100.00");     // GrossSalesCalc
    EXPECT_EQ(FormValue("GrossSales"), "100.00");
    EXPECT_EQ(w.Footer->CellText(10, 0), "(160.00)");
    // Saving the row moves nothing more.
    Key(w.Grid, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(w.Footer->CellText(3, 0), "40.00");
    EXPECT_EQ(w.Footer->CellText(10, 0), "(160.00)");

    SavePicture(&w, "typed-schedule-a");

    // Cancel puts the saved row back as it was applied, footer and pages too.
    w.CancelBtn->click();
    EXPECT_FALSE(w.SaveBtn->isEnabled());
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail"), "500");
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail WHERE EntranceFees IS NULL"), 1);
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 1);
    EXPECT_EQ(w.Footer->CellText(3, 0), "0.00");
    EXPECT_EQ(w.Footer->CellText(4, 0), "500.00");
    EXPECT_EQ(FormValue("GrossSales"), "500.00");
    SavePicture(&w, "cancelled-schedule-a");
    w.close();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportWindow, FooterFiguresOfBothLayouts)
{
    struct Case {
        const char* period;
        const char* loss;
        const char* profit;
        std::vector<std::pair<const char*, const char*>> footer;   // column field, text
    };
    const Case cases[] = {
        {"06/30/2010", "04/03/2010", "04/10/2010",
         {{"SessionDate", "2 Sessions"}, {"NetProfitCalc", "100.00"}, {"NetLossCalc", "(40.00)"},
          {"PaperSales", "360.00"}}},
        {"09/30/2012", "07/07/2012", "07/14/2012",
         {{"SessionDate", "2 Sessions"}, {"ProfitLossCalc", "60.00"}, {"GrossSalesCalc", "360.00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        TQRForm& w = StartWindow();
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        data->OrgQuery.First();
        w.Report.NewReport(Date(c.period));
        Show();
        EXPECT_EQ(w.Footer->CellText(1, 0), "0 Sessions");
        EXPECT_EQ(w.Footer->CellText(2, 0), "0");
        AddSession(c.loss, {{"PaperSales", "60"}, {"PrizePayout", "100"}});
        AddSession(c.profit, {{"PaperSales", "300"}, {"PrizePayout", "200"}});
        ShowTab("Sch A");
        ShowTab("Page 1");   // leaving the page posts the totals
        ShowTab("Sch A");
        for (const auto& [field, text] : c.footer)
            EXPECT_EQ(w.Footer->CellText(ColumnOf(w.Grid, field) + 1, 0), text) << field;
        EXPECT_EQ(FormValue("GrossSales"), "360.00");
        w.CancelBtn->click();
        w.close();
    }
}

TEST_F(ReportWindow, ImportAndEFileWaitForTheirSubsystems)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2012"));
    Show();
    int filed = 0;
    std::vector<int> imported;
    w.OnFileReport = [&] { ++filed; };
    w.OnImport = [&](int page) -> std::optional<TImportResult> {
        imported.push_back(page);
        return std::nullopt;
    };
    w.eFileBtn->click();
    EXPECT_EQ(filed, 1);
    ShowTab("Sch C");
    w.ImportBtn->click();
    EXPECT_EQ(imported, std::vector<int>({5}));
    EXPECT_TRUE(w.Data.InventoryTotalsOnPost) << "the page's switch is set again";
    w.close();
}

TEST_F(ReportWindowTestForms, TheCloseQuestionAndAFailingSaveThatKeepsTheWindowOpen)
{
    WriteTestForm(dir.filePath("QF-7.dfb"), TTestForm::New, "f6");   // every save fails
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2012"));
    Show();
    TypeField("Supplies", "12");
    EXPECT_TRUE(w.SaveBtn->isEnabled());

    answers = {mbYes};
    w.CloseBtn->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<QString>({"Save changes to the report for the quarter ending 09/30/2012? ",
                                                "Unable to update Quarterly Report."}));
    EXPECT_EQ(FormValue("Supplies"), "12.00") << "the typed form stays";

    boxes.clear();
    answers = {mbCancel};
    w.close();
    EXPECT_TRUE(w.isVisible());

    answers = {mbNo};
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(FormValue("Supplies"), "");
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ReportWindow, FileDiscardChangesAndCloseDiscardsAndCloseAsksFirst)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2012"));
    Show();
    TypeField("Supplies", "77");
    ASSERT_EQ(FormValue("Supplies"), "77.00");
    ASSERT_TRUE(w.CancelBtn->isEnabled());
    EXPECT_EQ(w.DiscardCloseItem->text(), "&Discard Changes and Close");
    w.DiscardCloseItem->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(Stored("SELECT Supplies FROM QuarterlyReports"), "77");

    // "Close" asks when something changed: Cancel keeps the window open, No discards.
    Show();
    TypeField("Supplies", "78");
    answers = {mbCancel};
    w.CloseItem->trigger();
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, mbYesNoCancel);
    answers = {mbNo};
    w.CloseItem->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_NE(Stored("SELECT Supplies FROM QuarterlyReports"), "78");
}

// A report another desk has open: the question names who and where, and
// the report opens read-only (nothing editable, Apply off), anyway, or not.
TEST_F(ReportWindow, AReportOpenAtAnotherDeskOpensReadOnlyOrAnywayAsChosen)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2016"));
    const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
    const TDesk front{"pat", "FRONT-DESK", 4242};
    SetThisDeskForTests(front);
    MarkReportOpen(data->ADOConnection, qrid);
    SetThisDeskForTests(std::nullopt);
    auto seenFromFront = [&] {
        SetThisDeskForTests(front);
        const size_t n = ReportOpenElsewhere(data->ADOConnection, qrid).size();
        SetThisDeskForTests(std::nullopt);
        return n;
    };

    struct Case { int answer; bool opens; bool readOnly; };
    const Case cases[] = {{mbYes, true, true}, {mbNo, true, false}, {mbCancel, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        answers = {c.answer};
        bool shown = false;
        SetDialogAnswerer([&](QDialog& dialog) {
            shown = true;
            dialog.show();
            QApplication::processEvents();
            EXPECT_EQ(w.ReadOnlyMode(), c.readOnly);
            EXPECT_EQ(w.windowTitle(), c.readOnly ? "Quarterly Report (read-only)" : "Quarterly Report");
            EXPECT_EQ(w.Edit->isEnabled(), !c.readOnly);
            for (TkvDBGrid* g : {w.Grid, w.GridC, w.GridD})
                EXPECT_EQ(g->ReadOnly(), c.readOnly);
            EXPECT_EQ(w.eFileBtn->isEnabled(), !c.readOnly);
            ShowTab("Sch A");
            EXPECT_EQ(w.ImportBtn->isEnabled(), !c.readOnly);
            EXPECT_FALSE(w.SaveBtn->isEnabled());
            EXPECT_EQ(seenFromFront(), 1u);   // the front desk is told of this one in turn
            if (c.readOnly)
                SavePicture(&w, "open-read-only");
            w.close();
            return false;
        });
        w.EditReport();
        SetDialogAnswerer({});
        EXPECT_EQ(shown, c.opens);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith("This report is open at another desk: pat on the computer FRONT-DESK"))
            << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].buttonCaptions, QStringList({"Open read-only", "Open anyway", "Cancel"}));
        EXPECT_EQ(boxes[0].defaultButton, int(mbYes));
        EXPECT_EQ(seenFromFront(), 0u);   // closed: its mark is gone
    }
}

TEST_F(ReportWindow, ZoomButtons)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    w.Report.NewReport(Date("09/30/2012"));
    Show();
    EXPECT_NEAR(w.Edit->Scale(), 100, 1e-9);
    w.ZoomInBtn->click();
    EXPECT_NEAR(w.Edit->Scale(), 114.583333, 1e-3);
    w.ZoomOutBtn->click();
    EXPECT_NEAR(w.Edit->Scale(), 98.958333, 1e-3);
    w.WidthBtn->click();
    QApplication::processEvents();
    EXPECT_LE(w.Edit->width(), w.FormBox->viewport()->width());
    EXPECT_GT(w.Edit->width(), w.FormBox->viewport()->width() - 30);
    w.NormalBtn->click();
    EXPECT_NEAR(w.Edit->Scale(), 100, 1e-9);
    w.InstructionBtn->click();
    EXPECT_TRUE(w.Instructions->isVisible());
    w.InstructionBtn->click();
    EXPECT_FALSE(w.Instructions->isVisible());
    w.close();
}

// Every page of a filled report in both layouts, at 100% and at page width.
TEST_F(ReportWindow, PicturesOfAFilledReport)
{
    struct Case {
        const char* period;
        const char* name;
        const char* days;
        const char* first;
    };
    const Case cases[] = {{"06/30/2010", "old", "0000011", "04/02/2010"}, {"09/30/2016", "new", "0000011", "07/01/2016"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        TQRForm& w = StartWindow();
        AddOrganization(QString("10%1").arg(c.name), "Velland Bingo Club of Harbor Falls", c.days);
        w.Report.NewReport(Date(c.period));
        TDataSet& cash = data->CashQuery;
        int i = 0;
        for (cash.First(); !cash.Eof(); cash.Next(), ++i) {
            cash.Edit();
            cash.FieldByName("PlayerCount").SetAsInteger(80 + i * 3);
            cash.FieldByName("EntranceFees").SetText(QString::number(400 + i * 10));
            cash.FieldByName("PaperSales").SetText(QString::number(2500 + i * 75));
            if (QString(c.name) == "new") {
                cash.FieldByName("TEDSales").SetText(QString::number(300 + i * 5));
                cash.FieldByName("CashDeposit").SetText(QString::number(700 + i * 20));
                cash.FieldByName("CreditDeposit").SetText("150.25");
            }
            cash.FieldByName("PrizePayout").SetText(QString::number(i % 5 == 4 ? 3600 : 2400));
            cash.FieldByName("Withholding").SetText("12.50");
            cash.Post();
        }
        if (QString(c.name) == "new") {
            AddInventory(250, "0.35");
            AddInventory(1200, "0.50");
            AddPrize(c.first, "Ann Teller", "1200", "48");
            AddPrize(c.first, "Bo Pell", "1500.50", "60.02");
        }
        for (const char* field : {"Supplies", "BldgLease", "Utilities", "BankBegin", "Deposits", "ChecksCleared"})
            if (w.Report.Engine.FindField(field))
                SetFormValue(field, "1234.56");
        ASSERT_TRUE(w.Report.ApplyReport());
        Show();
        for (const char* zoom : {"100", "PW"}) {
            for (const QString& caption : TabCaptions()) {
                ShowTab(caption);
                w.Edit->SetZoom(w.FormBox, zoom);
                QApplication::processEvents();
                QString name = QString("%1-%2-%3").arg(c.name, caption, zoom == QString("100") ? "100" : "width");
                name.replace(' ', '-');
                SavePicture(&w, name.toLower());
            }
        }
        w.close();
        EXPECT_TRUE(boxes.empty());
    }
}

} // namespace
} // namespace pm::test
