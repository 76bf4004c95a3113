// Ctrl+Z in the report window: the changes since the report was opened or
// last applied are taken back one at a time, most recent first, the stored
// rows, the totals rows and the page lines following as for a typed change.
#include "windowtest.h"

namespace pm::test {
namespace {

// Fixture for the report window's undo list. NewReport opens a fresh quarter before each test's
// edits.
class Undo : public WindowFixture {
public:
    // What the table of edits below does, as a person would.
    using WindowFixture::Key;
    using WindowFixture::PostRow;
    using WindowFixture::ShowTab;
    using WindowFixture::TypeField;
    using WindowFixture::TypeRow;
    using WindowFixture::W;
    void Click(TDBGrid* grid, int row, Qt::KeyboardModifiers mods = {})
    {
        // Clicks the centre of the row's first cell; with Qt::ShiftModifier it extends the
        // selection, as in the three-row deletion.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods,
                          grid->visualRect(grid->DataLink()->index(row, 0)).center());
    }

protected:
    // What a step must bring back: the stored schedule rows (with their
    // keys), the three totals rows and the page lines fed from them and typed.
    std::string State()
    {
        // Two snapshots are equal only if the stored rows, the three footers and the eight page
        // lines all match.
        QStringList s;
        TConnection c;
        c.Open(DbPath());
        const std::pair<const char*, const char*> tables[] = {
            {"QRCashDetail", "DetailID, SessionDate, PlayerCount, EntranceFees, PaperSales, TEDSales, PrizePayout, "
                             "Withholding, CashDeposit, CreditDeposit, GrossSales, NetProfit, NetLoss, Deposit"},
            {"QRInventoryDetail", "InventoryID, FacesOn, FacesUp, Serial, SheetCount, SheetValue, TotalValue"},
            {"QRPrizeDetail", "PrizeID, SessionDate, WinnerName, WinnerSSN, Amount, Withholding"},
        };
        for (const auto& [table, columns] : tables) {
            TDataSet q(c, "State");
            // ORDER BY 1 sorts on the key column, so the same rows always give the same text
            // whatever order they were written in.
            q.SetSQL(QString("SELECT %1 FROM %2 ORDER BY 1").arg(columns, table));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                QStringList row;
                for (int i = 0; i < q.FieldCount(); ++i)
                    row << q.Field(i).AsString();
                s << QString(table) + ": " + row.join("|");
            }
        }
        s << FooterTexts(W().Footer).join("|") << FooterTexts(W().FooterC).join("|")
          << FooterTexts(W().FooterD).join("|");
        for (const char* line : {"GrossSales", "Payouts", "BankDeposits", "f31", "f5", "Supplies", "TotalExpenses",
                                 "OEAmount1"})
            s << QString(line) + "=" + FormValue(line);
        return s.join("\n").toStdString();
    }

    // Ctrl+Z as a person presses it: to the control that has the focus.
    void CtrlZ()
    {
        // With no focused widget the key goes to the window itself; processEvents lets the window
        // act on it before the test reads the result.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &W();
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
    void NewReport()
    {
        StartWindow();
        // Saturdays: 13 sessions in the quarter.
        AddOrganization("1001", "Velland Bingo Club", "0000001");
        W().Report.NewReport(Date("09/30/2012"));
        Show();
    }
};

// One edit of the table below: what it does, how many undo steps it adds, and the Undo item's text
// when only its first step is left.
struct TEdit {
    const char* what;
    int steps;                       // undo steps the edit makes
    const char* undoText;            // the Undo item before its last step is undone
    std::function<void(Undo&)> make;
};

TEST_F(Undo, EachEditComesBackOutStepByStepMostRecentFirst)
{
    NewReport();
    TQRForm& w = W();
    // The steps add up to 15 (1, 1, 2, 1, 3, 3, 1, 1, 1, 1). A new row counts its creation and
    // each typed cell, so "New Row" is the last of its steps to be undone.
    const std::vector<TEdit> edits = {
        {"a page line", 1, "&Undo Line 7",
         [](Undo& t) {
             t.ShowTab("Page 1");
             t.TypeField("Supplies", "77");
         }},
        {"a Schedule A cell", 1, "&Undo Paper Sales in Schedule A",
         [](Undo& t) {
             t.ShowTab("Sch A");
             t.TypeRow(t.W().Grid, 1, {{"PaperSales", "500"}});
             t.PostRow(t.W().Grid);
         }},
        {"two more cells of the row", 2, "&Undo #Players in Schedule A",
         [](Undo& t) {
             // One step per cell; PlayerCount is typed first, so "#Players" is the last of the two
             // to be undone.
             t.TypeRow(t.W().Grid, 1, {{"PlayerCount", "40"}, {"PrizePayout", "120"}});
             t.PostRow(t.W().Grid);
         }},
        {"the same cell again", 1, "&Undo Paper Sales in Schedule A",
         [](Undo& t) {
             t.TypeRow(t.W().Grid, 1, {{"PaperSales", "650"}});
             t.PostRow(t.W().Grid);
         }},
        {"a Schedule C row added", 3, "&Undo New Row in Schedule C",
         [](Undo& t) {
             t.ShowTab("Sch C");
             TkvDBGrid* g = t.W().GridC;
             g->setFocus();
             t.Key(g, Qt::Key_Insert);
             t.TypeRow(g, 0, {{"SheetCount", "10"}, {"SheetValue", "2.50"}});
             t.PostRow(g);
         }},
        {"a Schedule D row added", 3, "&Undo New Row in Schedule D",
         [](Undo& t) {
             t.ShowTab("Sch D");
             TkvDBGrid* g = t.W().GridD;
             g->setFocus();
             t.Key(g, Qt::Key_Insert);
             t.TypeRow(g, 0, {{"WinnerName", "Ada Marsh"}, {"Amount", "1500"}});
             t.PostRow(g);
         }},
        {"a Schedule A row deleted", 1, "&Undo Deleted Row of Schedule A",
         [](Undo& t) {
             t.ShowTab("Sch A");
             TkvDBGrid* g = t.W().Grid;
             t.Click(g, 1);
             t.Key(g, Qt::Key_Delete, Qt::ControlModifier);
         }},
        {"three Schedule A rows deleted together", 1, "&Undo 3 Deleted Rows of Schedule A",
         [](Undo& t) {
             TkvDBGrid* g = t.W().Grid;
             // Rows 3 to 5, selected with Shift, are deleted together as one step.
             t.Click(g, 3);
             t.Click(g, 5, Qt::ShiftModifier);
             t.Key(g, Qt::Key_Delete, Qt::ControlModifier);
         }},
        {"a Schedule B line", 1, "&Undo Line 1",
         [](Undo& t) {
             t.ShowTab("Sch B");
             t.TypeField("OEAmount1", "45.10");
         }},
        {"the page line again", 1, "&Undo Line 7",
         [](Undo& t) {
             t.ShowTab("Page 1");
             t.TypeField("Supplies", "88");
         }},
    };

    std::vector<std::string> before;   // the state before each edit
    int steps = 0;
    EXPECT_FALSE(w.UndoItem->isEnabled());
    for (const TEdit& e : edits) {
        SCOPED_TRACE(e.what);
        // before[i] is taken just before edit i, so undoing that edit's steps must restore it
        // exactly.
        before.push_back(State());
        e.make(*this);
        steps += e.steps;
        ASSERT_EQ(w.Report.Undo.Count(), steps);
        ASSERT_NE(State(), before.back()) << "the edit changed something";
    }
    // Each Ctrl+Delete asks one question, answered by the fixture's default.
    EXPECT_TRUE(boxes.size() == 2) << "one question per deletion";
    SavePicture(&w, "undo-before");
    w.EditMenu->popup(w.mapToGlobal(QPoint(40, 20)));
    QApplication::processEvents();
    SavePicture(w.EditMenu, "undo-menu");
    w.EditMenu->hide();

    // Undone from the last: after an edit's steps, the state before it.
    for (size_t i = edits.size(); i-- > 0;) {
        const TEdit& e = edits[i];
        SCOPED_TRACE(e.what);
        for (int n = 0; n < e.steps; ++n) {
            ASSERT_TRUE(w.UndoItem->isEnabled());
            if (n == e.steps - 1) {
                EXPECT_EQ(w.UndoItem->text().toStdString(), e.undoText);
            }
            const QString text = w.UndoItem->text().mid(6);
            CtrlZ();
            EXPECT_EQ(w.AStatusBar->currentMessage().toStdString(), ("Undone: " + text + ".").toStdString());
            EXPECT_EQ(w.Report.Undo.Count(), --steps);
        }
        EXPECT_EQ(State(), before[i]);
        // The window shows where the step was undone.
        if (i == 7) {
            EXPECT_EQ(w.CurrentPage(), int(rpScheduleA));
            SavePicture(&w, "undo-after-rows-deleted");
        }
        if (i == 4) {
            EXPECT_EQ(w.CurrentPage(), int(rpScheduleC));
        }
        if (i == 0) {
            EXPECT_EQ(w.CurrentPage(), int(rpPage1));
        }
    }
    EXPECT_FALSE(w.UndoItem->isEnabled());
    EXPECT_EQ(w.UndoItem->text(), "&Undo");
    // What remains pending is the report as it was opened: Apply asks for nothing more.
    EXPECT_EQ(FormValue("Supplies"), "");
    // Ends the report without Apply.
    w.Report.CancelReport();
    w.close();
}

TEST_F(Undo, ApplyAndCancelEmptyTheListAndAnOpenEditorKeepsCtrlZ)
{
    NewReport();
    TQRForm& w = W();
    ShowTab("Sch A");
    TypeRow(w.Grid, 0, {{"PaperSales", "500"}});
    PostRow(w.Grid);
    ASSERT_TRUE(w.UndoItem->isEnabled());
    // Apply empties the list, so the Ctrl+Z below has nothing to take back and 500 stays stored.
    w.SaveBtn->click();
    EXPECT_EQ(w.Report.Undo.Count(), 0);
    EXPECT_FALSE(w.UndoItem->isEnabled());
    w.Grid->setFocus();
    CtrlZ();
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail WHERE PaperSales IS NOT NULL"), "500");

    // In an open cell editor Ctrl+Z is the editor's own: the typing goes,
    // nothing stored changes and the list keeps what it had.
    TypeRow(w.Grid, 1, {{"PrizePayout", "70"}});
    PostRow(w.Grid);
    ASSERT_EQ(w.Report.Undo.Count(), 1);
    // Moves to row 2's EntranceFees and types there, leaving the cell editor open.
    ASSERT_TRUE(w.Grid->MoveToCell(2, ColumnOf(w.Grid, "EntranceFees")));
    Type(w.Grid, "33");
    ASSERT_TRUE(w.Grid->EditorOpen());
    QTest::keyClick(w.Grid->Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.Grid->Editor())->text(), "");
    EXPECT_EQ(w.Report.Undo.Count(), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail WHERE PrizePayout IS NOT NULL"), 1);
    // Escape closes the editor without posting, leaving CashQuery browsing.
    Key(w.Grid, Qt::Key_Escape);
    EXPECT_EQ(w.Data.CashQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(w.Report.Undo.Count(), 1);
    // The same in a page field's editor.
    ShowTab("Page 1");
    TDFField* supplies = w.Engine.FieldByName("Supplies");
    // Opens the Supplies editor, types and presses Ctrl+Z in it; EditField(nullptr) closes it with
    // the field still empty.
    w.Edit->EditField(supplies);
    QTest::keyClicks(w.Edit->ActiveEditor(), "12");
    QTest::keyClick(w.Edit->ActiveEditor(), Qt::Key_Z, Qt::ControlModifier);
    w.Edit->EditField(nullptr);
    EXPECT_EQ(supplies->Data(), "");
    EXPECT_EQ(w.Report.Undo.Count(), 1);

    // Cancel puts everything back as applied, and leaves nothing to undo.
    TypeField("Supplies", "5");
    // The PrizePayout cell and this line: two steps.
    ASSERT_EQ(w.Report.Undo.Count(), 2);
    // Cancel goes back to the applied state, so the PrizePayout row is gone from the database.
    w.CancelBtn->click();
    EXPECT_EQ(w.Report.Undo.Count(), 0);
    EXPECT_FALSE(w.UndoItem->isEnabled());
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail WHERE PrizePayout IS NOT NULL"), 0);
    w.close();
}

TEST_F(Undo, AStepWhoseRowSomethingElseChangedOrRemovedIsDroppedWithAMessage)
{
    NewReport();
    TQRForm& w = W();
    ShowTab("Sch A");
    TypeRow(w.Grid, 0, {{"PaperSales", "500"}});
    // Three steps, one for each row's cell.
    TypeRow(w.Grid, 1, {{"PaperSales", "300"}});
    TypeRow(w.Grid, 2, {{"PaperSales", "200"}});
    PostRow(w.Grid);
    ASSERT_EQ(w.Report.Undo.Count(), 3);
    // An import (here one that takes the third session away and adds one)
    // is no step of its own; nor is a change made by something else.
    TDataSet& cash = w.Data.CashQuery;
    // Edits CashQuery directly with its controls disabled: the third session, holding 200, is
    // deleted and a session with 50 is added.
    w.OnImport = [&](int) {
        cash.DisableControls();
        cash.SetRecNo(3);
        cash.Delete();
        cash.Append();
        cash.FieldByName("SessionDate").SetAsDateTime(Date("09/30/2012"));
        cash.FieldByName("PaperSales").SetText("50");
        cash.Post();
        cash.EnableControls();
        return std::optional<TImportResult>(TImportResult{1, 1, QString(), false});
    };
    w.ImportBtn->click();
    ASSERT_TRUE(boxes.empty());
    {
        // While elsewhere exists, changes to the dataset add no steps; the suspension ends with
        // the block.
        TReportUndo::TSuspend elsewhere(w.Report.Undo);
        cash.SetRecNo(2);
        cash.Edit();
        cash.FieldByName("PaperSales").SetText("999");
        cash.Post();
    }
    ASSERT_EQ(w.Report.Undo.Count(), 3);
    // Kept to show that the two dropped steps write nothing.
    const QString footer = w.Footer->CellText(4, 0);

    w.Grid->setFocus();
    // Steps are undone latest first. The third row's step finds its row deleted by the import, and
    // the second row's finds 999 where it left 300; both are dropped with a status message.
    CtrlZ();
    EXPECT_EQ(w.AStatusBar->currentMessage().toStdString(),
              "Not undone: Paper Sales in Schedule A, because its row is no longer in the schedule.");
    CtrlZ();
    EXPECT_EQ(w.AStatusBar->currentMessage().toStdString(), "Not undone: Paper Sales in Schedule A, because the cell was changed "
                                              "since by something else (an import?).");
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail WHERE DetailID = 2"), "999");
    EXPECT_EQ(w.Footer->CellText(4, 0), footer) << "nothing was written";
    // The first is undone as usual.
    CtrlZ();
    EXPECT_EQ(w.AStatusBar->currentMessage(), "Undone: Paper Sales in Schedule A.");
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail WHERE DetailID = 1"), "");
    // The first row's 500 is taken back, leaving 999 + 50 = 1,049.00 in the footer and in
    // GrossSales.
    EXPECT_EQ(w.Footer->CellText(4, 0), "1,049.00");
    EXPECT_EQ(FormValue("GrossSales"), "1,049.00");
    EXPECT_FALSE(w.UndoItem->isEnabled());
    SavePicture(&w, "undo-skipped");
    w.Report.CancelReport();
    w.close();
}

TEST_F(Undo, ARowAnotherDeskChangedMeanwhileKeepsWhatThatDeskStored)
{
    NewReport();
    TQRForm& w = W();
    ShowTab("Sch A");
    TypeRow(w.Grid, 0, {{"PaperSales", "500"}});
    PostRow(w.Grid);
    // The row's key, used by the second connection below to change the stored row outside the
    // window.
    const QString id = Stored("SELECT DetailID FROM QRCashDetail WHERE PaperSales IS NOT NULL");
    {
        // Another connection, as another desk, stores 650 where the window stored 500.
        TConnection other;
        other.Open(DbPath());
        TDataSet q(other, "OtherDesk");
        q.SetSQL("SELECT * FROM QRCashDetail WHERE DetailID = " + id);
        q.Open();
        q.Edit();
        q.FieldByName("PaperSales").SetText("650");
        q.Post();
    }
    boxes.clear();
    w.Grid->setFocus();
    CtrlZ();
    // The write fails with ERowChanged: the box names the step, the stored 650 stays, and the
    // footer shows the row as re-read.
    ASSERT_EQ(BoxTexts(), std::vector<QString>({"Not undone: Paper Sales in Schedule A. " + ERowChanged::Text}));
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail WHERE DetailID = " + id), "650");
    EXPECT_EQ(w.Footer->CellText(4, 0).toStdString(), "650.00") << "the row as stored";
    // Again: the step finds the row changed and goes.
    CtrlZ();
    EXPECT_EQ(w.AStatusBar->currentMessage().toStdString(), "Not undone: Paper Sales in Schedule A, because the cell "
                                                            "was changed since by something else (an import?).");
    EXPECT_EQ(Stored("SELECT PaperSales FROM QRCashDetail WHERE DetailID = " + id), "650");
    // The second try dropped the only step, so the list is empty.
    EXPECT_FALSE(w.UndoItem->isEnabled());
    w.Report.CancelReport();
    w.close();
}

} // namespace
} // namespace pm::test
