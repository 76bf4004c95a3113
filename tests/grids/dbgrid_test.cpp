// The data grid over the data module's datasets: texts, typing and posting,
// the keys, insertion and deletion by option, refused values, check-box
// cells and the read-only row-select lists.
#include "gridtest.h"

#include <QImage>
#include <QScreen>
#include <QPainter>

using namespace pm;
using namespace pm::test;

namespace {

// Shares GridFixture's set-up; the tests below use its grid, footer, data module d, the message
// boxes it records in boxes and the reply set in answer.
class DBGrid : public GridFixture {};

TEST_F(DBGrid, ShowsTheFieldsTextsAndReadsOnlyTheRowsItPaints)
{
    AddSessions(400);
    MakeGrid();
    // The link reports every dataset row, 400 here, while the checks below show that only the
    // painted rows are read.
    EXPECT_EQ(grid->DataLink()->rowCount(), 400);
    EXPECT_EQ(Cell(0, ColumnOf("SessionDate")), "01/01 Sat");
    EXPECT_EQ(Cell(0, ColumnOf("PaperSales")), "1,234.50");
    EXPECT_EQ(Cell(2, ColumnOf("GrossSalesCalc")), "1,536.50");   // calculated, for a row not current
    EXPECT_EQ(grid->DataLink()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Paper Sales");
    // Row 2 was read without moving the dataset: the current record is still the first.
    EXPECT_EQ(d->CashQuery.RecNo(), 1);

    // A page not painted yet: its rows are read, once.
    grid->verticalScrollBar()->setValue(100);
    // Zeroed after the scroll, so only the reads caused by the next paint are counted.
    grid->DataLink()->ResetRowsRead();
    grid->grab();
    // The rows that fit in the viewport plus one partly shown, e.g. a 300-pixel viewport with
    // 20-pixel rows gives 16; the bound below allows one row more.
    const int visibleRows = grid->viewport()->height() / grid->rowHeight(0) + 1;
    EXPECT_GT(grid->DataLink()->RowsRead(), 0);
    EXPECT_LE(grid->DataLink()->RowsRead(), visibleRows + 1);
    const int read = grid->DataLink()->RowsRead();
    // A second paint of the same page must come from what was read before.
    grid->grab();
    EXPECT_EQ(grid->DataLink()->RowsRead(), read) << "the page painted again was read again";
    EXPECT_EQ(d->CashQuery.RecNo(), 1) << "painting moved the current row";

    // A row changed through the dataset shows its new values; the others are kept.
    d->CashQuery.SetRecNo(102);
    d->CashQuery.Edit();
    // FromUnits takes ten-thousandths: 77 * 10000 units shows as "77.00".
    d->CashQuery.FieldByName("PaperSales").SetAsCurrency(Currency::FromUnits(77 * 10000));
    d->CashQuery.Post();
    grid->grab();
    // RecNo counts from 1 and grid rows from 0, so record 102 is row 101; its gross of 377.00
    // against paper sales of 77.00 means the row's other parts add up to 300.00.
    EXPECT_EQ(Cell(101, ColumnOf("PaperSales")), "77.00");
    EXPECT_EQ(Cell(101, ColumnOf("GrossSalesCalc")), "377.00");
    // Only the changed row is read again.
    EXPECT_EQ(grid->DataLink()->RowsRead(), read + 1);
}

// The link keeps each column's field, check-box-ness and alignment between
// paints; whatever changes the columns or the dataset's fields is seen.
TEST_F(DBGrid, ColumnsFollowNewColumnsDatasetsAndOpens)
{
    AddSessions(3);
    MakeGrid();
    TGridDataLink& link = *grid->DataLink();
    const int fees = ColumnOf("EntranceFees");
    // Reads the alignment that the link hands the view for row 0 of a column.
    auto align = [&](int col) { return link.index(0, col).data(Qt::TextAlignmentRole).value<Qt::Alignment>(); };
    grid->grab();
    // The currency field aligns right; the date field set below aligns left.
    EXPECT_EQ(Cell(0, fees), "100.00");
    EXPECT_EQ(align(fees), Qt::AlignRight | Qt::AlignVCenter);

    // The same column, changed in place.
    link.MutableColumn(fees).FieldName = "SessionDate";
    link.ColumnChanged(fees);
    EXPECT_EQ(Cell(0, fees), "01/01 Sat");
    EXPECT_EQ(align(fees), Qt::AlignLeft | Qt::AlignVCenter);
    // An explicit horizontal alignment keeps the vertical centring, so AlignHCenter comes back as
    // AlignHCenter | AlignVCenter.
    link.MutableColumn(fees).Alignment = Qt::AlignHCenter;
    link.ColumnChanged(fees);
    EXPECT_EQ(align(fees), Qt::AlignHCenter | Qt::AlignVCenter);

    // New columns at the same places.
    auto columns = ScheduleAColumns();
    // Swaps the field names of column 0 and the fees column, so EntranceFees moves to column 0 and
    // SessionDate to the fees column.
    std::swap(columns[0].FieldName, columns[size_t(fees)].FieldName);
    grid->SetColumns(columns);
    grid->grab();
    EXPECT_EQ(Cell(0, 0), "100.00");
    EXPECT_EQ(align(0), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(Cell(0, fees), "01/01 Sat");

    // Another dataset, closed when first painted: its fields come with its open.
    TDataSet other(d->ADOConnection, "Other");
    other.SetSQL("SELECT QRID, SessionDate, PlayerCount FROM QRCashDetail ORDER BY SessionDate DESC");
    grid->SetDataSet(&other);
    grid->grab();
    // A closed dataset has no fields yet, so the column has no field until the Open.
    EXPECT_EQ(grid->ColumnField(fees), nullptr);
    other.Open();
    grid->grab();
    ASSERT_NE(grid->ColumnField(fees), nullptr);
    // The column is bound by name to the other dataset's own SessionDate field.
    EXPECT_EQ(grid->ColumnField(fees), other.FindField("SessionDate"));
    EXPECT_EQ(Cell(0, fees), "01/03/2011") << "the other dataset's own display";
    EXPECT_EQ(Cell(0, 0), "") << "the other dataset has no entrance fees";
    // The schedule's PlayerCount column now shows the other dataset's field in that field's
    // display, here a currency text.
    EXPECT_EQ(Cell(0, ColumnOf("PlayerCount")), "$42.00");

    // Back on the schedule, closed and opened again.
    grid->SetDataSet(&d->CashQuery);
    // Switching back rebinds at once, before any paint.
    EXPECT_EQ(grid->ColumnField(fees), d->CashQuery.FindField("SessionDate"));
    d->CashQuery.Close();
    // Closing the dataset empties the model.
    EXPECT_EQ(link.rowCount(), 0);
    d->CashQuery.Open();
    // After the reopen, the columns from the SetColumns call above still hold: EntranceFees at 0,
    // SessionDate at the fees column.
    EXPECT_EQ(Cell(2, 0), "102.00");
    EXPECT_EQ(Cell(2, fees), "01/03 Mon");
}

TEST_F(DBGrid, TypingEditsTheRowAndLeavingItPosts)
{
    AddSessions(3);
    MakeGrid();
    const int fees = ColumnOf("EntranceFees");
    ASSERT_TRUE(grid->MoveToCell(1, fees));
    // The currency sign and the thousands separator are taken, and the field stores 1250.75.
    Type("$1,250.75");
    EXPECT_TRUE(grid->EditorOpen());
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Edit) << "the first typed key starts editing";
    Key(Qt::Key_Return);   // as Tab: stores the text, next column
    EXPECT_EQ(grid->SelectedIndex(), fees + 1);
    EXPECT_EQ(d->CashQuery.FieldByName("EntranceFees").AsCurrency().ToString(), "1250.75");
    // Storing the cell leaves the row in Edit; only leaving the row posts it.
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Edit);
    EXPECT_DOUBLE_EQ(double(d->TotEntranceFees), 100 + 1250.75 + 102) << "the committed cell counts at once";

    Key(Qt::Key_Down);
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse);
    // Down from row 1 posts the row on the way and makes record 3 current.
    EXPECT_EQ(d->CashQuery.RecNo(), 3);
    EXPECT_EQ(Cell(1, fees), "1,250.75");
    EXPECT_DOUBLE_EQ(double(d->TotEntranceFees), 100 + 1250.75 + 102);
    // Footer column fees + 1 lies under grid column fees, since footer column 0 sits over the
    // indicator: 100 + 1250.75 + 102 = 1,452.75.
    EXPECT_EQ(footer->CellText(fees + 1, 0), "1,452.75");
    // No message box was raised along the way.
    EXPECT_TRUE(boxes.empty());
}

// Gathers what a widget paints.
class PaintedRegion : public QObject {
public:
    // Installs itself on the widget, so every event the widget gets passes eventFilter first.
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    // Union of every painted region since the last reset; the tests reset it by assigning an empty
    // QRegion.
    QRegion region;
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        // Returns false so the widget still paints; the filter only records.
        return false;
    }
};

TEST_F(DBGrid, StoringAndPostingRepaintTheRowsConcernedNotThePage)
{
    AddSessions(40);
    MakeGrid();
    const int fees = ColumnOf("EntranceFees");
    ASSERT_TRUE(grid->MoveToCell(3, fees));
    QApplication::processEvents();
    // Rows 3 and 4: the row edited and the row that Down moves to; all the repainting after the
    // keys must fall inside them.
    const QRect rows34(0, grid->rowViewportPosition(3), grid->viewport()->width(), 2 * grid->rowHeight(3));
    // Installed after processEvents, so the paints caused by moving to the cell are not counted.
    PaintedRegion painted(grid->viewport());
    Type("12");
    Key(Qt::Key_Tab);   // stores the cell
    Key(Qt::Key_Down);  // posts the row
    QApplication::processEvents();
    EXPECT_EQ(Cell(3, fees), "12.00");
    // Down from row 3 lands on row 4, which is record 5.
    EXPECT_EQ(d->CashQuery.RecNo(), 5);
    EXPECT_FALSE(painted.region.isEmpty());
    EXPECT_TRUE(rows34.contains(painted.region.boundingRect()))
        << "painted " << painted.region.boundingRect().y() << "+" << painted.region.boundingRect().height();
    // What the screen shows after these repaints is the window drawn afresh.
    auto screenIsAfresh = [this] {
        // Compares what the screen holds with a fresh grab of the window in one pixel format, so
        // stale pixels left by a partial repaint would show as a difference.
        const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
        const QImage afresh = window->grab().toImage();
        return screen.size() == afresh.size() &&
               screen.convertToFormat(QImage::Format_RGB32) == afresh.convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(screenIsAfresh());

    // Posting the last row shown: the page moves up by a row, whose rows
    // are shifted, not painted again.
    const int lastShown = grid->rowAt(grid->viewport()->height() - 1) - 1;
    // There must be rows past record 5 on screen for the scrolling case to differ from the first
    // one.
    ASSERT_GT(lastShown, 5);
    ASSERT_TRUE(grid->MoveToCell(lastShown, fees));
    QApplication::processEvents();
    const int top = grid->rowAt(0);
    painted.region = QRegion();
    Type("7");
    Key(Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(Cell(lastShown, fees), "7.00");
    // Down from that row scrolled the page by exactly one row.
    EXPECT_EQ(grid->rowAt(0), top + 1);
    // At most three rows' height is repainted: the rest of the page is shifted, not drawn again.
    EXPECT_LE(painted.region.boundingRect().height(), 3 * grid->rowHeight(0))
        << "painted " << painted.region.boundingRect().y() << "+" << painted.region.boundingRect().height();
    EXPECT_TRUE(screenIsAfresh());

    // Rows that come and go under disabled controls repaint the page.
    painted.region = QRegion();
    TDataSet& q = d->CashQuery;
    // With controls disabled the grid gets no row-by-row notices, so after the First, Delete,
    // Last, Edit and Cancel it must repaint the page once EnableControls runs.
    q.DisableControls();
    q.First();
    q.Delete();
    q.Last();
    q.Edit();
    q.Cancel();
    q.EnableControls();
    QApplication::processEvents();
    // The check leaves out one row height at the bottom of the viewport.
    EXPECT_TRUE(painted.region.contains(grid->viewport()->rect().adjusted(0, 0, 0, -grid->rowHeight(0))));
}

TEST_F(DBGrid, EscapeDropsTheTypedTextThenTheRowsEdits)
{
    AddSessions(2);
    MakeGrid();
    const int fees = ColumnOf("EntranceFees");
    grid->MoveToCell(0, fees);
    Type("7");
    // Tab stores the 7 and moves on; the 99 typed next sits only in the editor.
    Key(Qt::Key_Tab);
    Type("99");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(grid->EditorOpen());
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Edit) << "the first Escape only drops the cell's text";
    // The 99 never reached a field: the paper sales stay 1234.5.
    EXPECT_EQ(d->CashQuery.FieldByName("PaperSales").AsCurrency().ToString(), "1234.5");
    // The second Escape cancels the row, undoing the 7 that Tab stored, so the fees go back to
    // 100.
    Key(Qt::Key_Escape);
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(d->CashQuery.FieldByName("EntranceFees").AsCurrency().ToString(), "100");
}

TEST_F(DBGrid, EnterPastTheLastCellAppendsARowThatIsOnlyKeptWhenChanged)
{
    AddSessions(2);
    MakeGrid();
    // CreditDeposit is the last visible column, so Return there goes past the end of the row.
    const int lastVisible = ColumnOf("CreditDeposit");
    grid->MoveToCell(1, lastVisible);
    // Going past the end appends: Insert state, three rows, the new row current.
    Key(Qt::Key_Return);
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Insert);
    EXPECT_EQ(grid->DataLink()->rowCount(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(grid->SelectedIndex(), 0) << "the new row starts at the first column";

    // Enter walks the visible columns only; Down on the untouched new row stays.
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    // Four Returns from column 0 reach TEDSales, and three more reach ProfitLossCalc.
    EXPECT_EQ(grid->SelectedIndex(), ColumnOf("TEDSales"));
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    EXPECT_EQ(grid->SelectedIndex(), ColumnOf("ProfitLossCalc"));
    Key(Qt::Key_Down);
    // Down on the untouched appended row neither posts it nor appends another.
    EXPECT_EQ(grid->DataLink()->rowCount(), 3);

    // Up leaves the untouched row, which is cancelled: Browse, and two rows again.
    Key(Qt::Key_Up);
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(grid->DataLink()->rowCount(), 2);
    EXPECT_EQ(StoredRows(), 2) << "an unchanged appended row is not stored";

    // Typed into, the appended row is stored when left.
    grid->MoveToCell(1, lastVisible);
    // Appends again from the last visible column of row 1.
    Key(Qt::Key_Return);
    grid->MoveToCell(2, ColumnOf("PlayerCount"));
    Type("55");
    Key(Qt::Key_Up);
    EXPECT_EQ(StoredRows(), 3);
    EXPECT_EQ(d->TotRows, 3);
    // The player counts of the two stored rows, 40 and 41, plus the 55 typed.
    EXPECT_EQ(d->TotPlayers, 40 + 41 + 55);
}

TEST_F(DBGrid, AnUntouchedNewRowGoesWhenTheGridIsLeft)
{
    AddSessions(2);
    MakeGrid();
    auto* other = new QLineEdit(window.get());
    window->layout()->addWidget(other);
    // Runs the same steps with and without dgCancelOnExit; with it, focus leaving the grid cancels
    // an untouched insert, without it the insert stays.
    for (bool cancelOnExit : {true, false}) {
        SCOPED_TRACE(cancelOnExit);
        grid->SetOptions(cancelOnExit ? kDefaultDBGridOptions : kDefaultDBGridOptions & ~dgCancelOnExit);
        grid->setFocus();
        QApplication::processEvents();
        Key(Qt::Key_Insert);
        ASSERT_EQ(d->CashQuery.State(), TDataSetState::Insert);
        other->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(d->CashQuery.State() == TDataSetState::Insert, !cancelOnExit);
        // Cancels whatever is left, so the next pass starts in Browse.
        d->CashQuery.Cancel();
    }
    // A row typed into stays for the user to finish.
    grid->SetOptions(kDefaultDBGridOptions);
    grid->setFocus();
    grid->MoveToCell(1, 1);
    Key(Qt::Key_Insert);
    Type("7");
    other->setFocus();
    QApplication::processEvents();
    // With dgCancelOnExit on, a row typed into still stays in Insert when focus leaves; the 7 is
    // in PlayerCount.
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Insert);
    EXPECT_EQ(d->CashQuery.FieldByName("PlayerCount").AsInteger(), 7);
}

TEST_F(DBGrid, InsertAndDeleteFollowTheOptions)
{
    // Each case names the option taken from the defaults, or read-only, and whether Insert and
    // Ctrl+Delete are expected to act.
    struct Case {
        const char* name;
        TDBGridOptions remove;
        bool readOnly;
        bool inserts, deletes;
    } cases[] = {
        {"default", 0, false, true, true},
        {"no insert", dgAllowInsert, false, false, true},
        {"no delete", dgAllowDelete, false, true, false},
        {"no editing", dgEditing, false, false, false},
        {"read-only", 0, true, false, false},
    };
    AddSessions(3);
    MakeGrid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options are rebuilt from the defaults on each pass, so each case removes only its own
        // option.
        grid->SetOptions(kDefaultDBGridOptions & ~c.remove);
        grid->SetReadOnly(c.readOnly);
        // Cleared so that the count below holds only this case's boxes.
        boxes.clear();
        grid->MoveToCell(2, 1);
        // Down on the last of three rows appends only where inserting is allowed.
        Key(Qt::Key_Down);
        EXPECT_EQ(d->CashQuery.State() == TDataSetState::Insert, c.inserts) << "Down on the last row";
        d->CashQuery.Cancel();
        grid->MoveToCell(1, 1);
        Key(Qt::Key_Insert);
        EXPECT_EQ(d->CashQuery.State() == TDataSetState::Insert, c.inserts) << "Insert";
        if (c.inserts) {
            EXPECT_EQ(grid->currentIndex().row(), 1) << "inserted at the current row";
        }
        d->CashQuery.Cancel();

        // The confirmation is answered Cancel, so nothing is deleted even when asked: three stored
        // rows either way.
        answer = mbCancel;
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(boxes.size(), c.deletes ? 1u : 0u);
        EXPECT_EQ(StoredRows(), 3);
        if (c.deletes) {
            EXPECT_EQ(boxes[0].text, "Delete record?");
            EXPECT_EQ(boxes[0].buttons, mbOKCancel);
        }
        Key(Qt::Key_Delete);   // without Ctrl: nothing
        EXPECT_EQ(StoredRows(), 3);
    }
    grid->SetOptions(kDefaultDBGridOptions);
    grid->SetReadOnly(false);
    // Answered OK, Ctrl+Delete on row 1 deletes it: two rows stored, shown and counted.
    answer = mbOK;
    grid->MoveToCell(1, 1);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(StoredRows(), 2);
    EXPECT_EQ(grid->DataLink()->rowCount(), 2);
    EXPECT_EQ(d->TotRows, 2);

    // Without confirmation nothing is asked.
    grid->SetOptions(kDefaultDBGridOptions & ~dgConfirmDelete);
    boxes.clear();
    // Deletes one more row with no box: 2 - 1 = 1.
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(DBGrid, SeveralPickedRowsAreDeletedTogether)
{
    AddSessions(5);
    MakeGrid();
    // With dgMultiSelect, Ctrl+click picks rows instead of only moving.
    grid->SetOptions(kDefaultDBGridOptions | dgMultiSelect);
    for (int row : {1, 3}) {
        const QRect r = grid->visualRect(grid->DataLink()->index(row, 0));
        // Ctrl+clicks rows 1 and 3 at the centre of their first cells.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    EXPECT_EQ(grid->SelectedRows().size(), 2u);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delete all selected records?");
    // Both picked rows go: 5 - 2 = 3.
    EXPECT_EQ(StoredRows(), 3);
    // Row 1 now holds the row that was row 2, dated 01/03 Mon.
    EXPECT_EQ(Cell(1, 0), "01/03 Mon");

    // Shift+click takes the rows from the current one to the one clicked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->DataLink()->index(0, 0)).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->visualRect(grid->DataLink()->index(1, 0)).center());
    EXPECT_EQ(grid->SelectedRows().size(), 2u);
    boxes.clear();
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delete all selected records?");
    // 3 - 2 = 1 row left.
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(DBGrid, ARefusedValueKeepsTheTypedRowForAnotherTry)
{
    AddSessions(3);
    MakeGrid();
    const int fees = ColumnOf("EntranceFees");
    grid->MoveToCell(0, fees);
    // "12x" is not an amount; Return tries to store it and is refused with an error box.
    Type("12x");
    Key(Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_TRUE(grid->EditorOpen()) << "the refused text stays in its cell";
    EXPECT_EQ(EditorText(), "12x");
    EXPECT_EQ(grid->SelectedIndex(), fees);
    // Backspace removes the x; Return then stores 12 with no second box.
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Return);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(d->CashQuery.FieldByName("EntranceFees").AsCurrency().ToString(), "12");

    // An amount beyond the largest one is refused as it is typed.
    const int paper = ColumnOf("PaperSales");
    grid->MoveToCell(0, paper);
    // Fifteen digits, beyond the 999,999,999.99 that the message names.
    Type("900000000000000");
    Key(Qt::Key_Tab);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Paper Sales: 900000000000000 is more than the largest amount an entry takes, "
                             "999,999,999.99.");
    EXPECT_EQ(EditorText(), "900000000000000");
    EXPECT_EQ(grid->SelectedIndex(), paper);
    // The refused amount is not stored: the paper sales stay 1234.5.
    EXPECT_EQ(d->CashQuery.FieldByName("PaperSales").AsCurrency().ToString(), "1234.5");
}

// A refused entry says once, in plain words naming the column's title, what
// is wrong, and keeps the text: Enter after Tab, or the focus coming back
// from the box, says nothing more.
TEST_F(DBGrid, ARefusedEntryIsToldOnceByTheColumnTitle)
{
    AddSessions(2);
    MakeGrid();
    const int players = ColumnOf("PlayerCount");
    grid->MoveToCell(0, players);
    Type("abc");
    Key(Qt::Key_Tab);
    // Tab is refused and raises the box; Return on the same text raises nothing, so there is one
    // box.
    Key(Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "#Players: \"abc\" is not a number.");
    EXPECT_TRUE(grid->EditorOpen());
    EXPECT_EQ(EditorText(), "abc");
    // Another wrong text is told again.
    Key(Qt::Key_Backspace);
    Type("d");
    Key(Qt::Key_Tab);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "#Players: \"abd\" is not a number.");
}

TEST_F(DBGrid, CalculatedAndReadOnlyColumnsNeverOpenAnEditor)
{
    AddSessions(2);
    auto columns = ScheduleAColumns();
    // Column 1 is made read-only through its column entry.
    columns[1].ReadOnly = true;
    MakeGrid(columns);
    // One calculated column and one read-only column; neither a typed digit nor F2 may open an
    // editor or start editing.
    for (int col : {ColumnOf("GrossSalesCalc"), 1}) {
        grid->MoveToCell(0, col);
        Type("5");
        Key(Qt::Key_F2);
        EXPECT_FALSE(grid->EditorOpen()) << col;
        EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse) << col;
    }
}

class BooleanGrid : public GridFixture {
protected:
    // Asks the fixture for one more field, Checked, declared YESNO.
    QStringList ExtraColumns() const override { return {"Checked YESNO"}; }
    std::vector<TColumn> Columns()
    {
        auto columns = ScheduleAColumns();
        TColumn checked;
        checked.FieldName = "Checked";
        checked.Title = {"Checked", Qt::AlignCenter};
        checked.Width = 60;
        // Inserted at index 1, so each schedule column from index 1 on moves one place right.
        columns.insert(columns.begin() + 1, checked);
        return columns;
    }
};

TEST_F(BooleanGrid, AClickTogglesTheValueAndNoEditorOpens)
{
    AddSessions(12);
    // At 700 by 340 the columns run past the viewport, which the sideways scroll below needs.
    MakeGrid(Columns(), 700, 340);
    const QModelIndex cell = grid->DataLink()->index(2, 1);
    EXPECT_TRUE(cell.data(TGridDataLink::IsBooleanRole).toBool());
    // A boolean cell shows no text; a check box is drawn instead.
    EXPECT_EQ(cell.data().toString(), "");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    // The click on row 2 makes record 3 current, starts editing and turns Checked from false to
    // true.
    EXPECT_EQ(d->CashQuery.RecNo(), 3);
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Edit);
    EXPECT_TRUE(d->CashQuery.FieldByName("Checked").AsBoolean());
    EXPECT_FALSE(grid->EditorOpen());
    // Neither F2 nor a letter nor a digit opens an editor on a check-box cell.
    for (int key : {int(Qt::Key_F2), int(Qt::Key_A), int(Qt::Key_1)}) {
        Key(key);
        EXPECT_FALSE(grid->EditorOpen()) << key;
    }
    grid->EnterAsTab = false;
    Key(Qt::Key_Return);
    EXPECT_FALSE(grid->EditorOpen());
    // Each click flips the value: false now, then true again after the next click.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    EXPECT_FALSE(d->CashQuery.FieldByName("Checked").AsBoolean());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    // Down posts the row; the model then reports true for row 2.
    Key(Qt::Key_Down);
    EXPECT_TRUE(grid->DataLink()->index(2, 1).data(TGridDataLink::BooleanRole).toBool());
    SavePicture(window.get(), "grid-schedule-a-boolean");

    // A read-only grid does not change what it shows.
    grid->SetReadOnly(true);
    // On a read-only grid the click leaves the dataset in Browse and the value true.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse);
    EXPECT_TRUE(d->CashQuery.FieldByName("Checked").AsBoolean());
    grid->SetReadOnly(false);

    // Scrolled sideways, the footer's columns stay under the grid's.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    const int left = grid->horizontalHeader()->logicalIndexAt(0);
    EXPECT_GT(left, 0);
    // Footer columns sit one place right of the grid's, column 0 being over the indicator, so the
    // footer leads with left + 1.
    EXPECT_EQ(footer->LeftCol(), left + 1);
    // The grid column's left edge in window coordinates: the viewport's offset plus the column's
    // place in it.
    const int x = grid->mapTo(window.get(), grid->viewport()->pos()).x() + grid->columnViewportPosition(left);
    EXPECT_EQ(footer->mapTo(window.get(), footer->CellRect(left + 1, 0).topLeft()).x(), x);
    SavePicture(window.get(), "grid-schedule-a-boolean-scrolled");
}

TEST(CheckBoxCell, IsDrawnWithTheBoxAndTheTickByFocus)
{
    // A 40 x 20 cell: cx = 20, h = 10; the box spans 15..25 by 5..15.
    struct Case { bool checked, focused; QColor box, tick; };
    // Unchecked: black box and no tick, since the invalid QColor matches no pixel; checked: dark
    // green tick; focused: white box and bright green tick.
    const Case cases[] = {
        {false, false, Qt::black, QColor()},
        {true, false, Qt::black, QColor(0, 128, 0)},
        {true, true, Qt::white, QColor(0, 255, 0)},
    };
    for (const Case& c : cases) {
        QImage image(40, 20, QImage::Format_RGB32);
        // A gray ground, so the black and white boxes and both greens differ from it.
        image.fill(Qt::gray);
        {
            // The painter is scoped so it ends before the pixels are read.
            QPainter p(&image);
            TDBGrid::DrawCheckBox(p, QRect(0, 0, 40, 20), c.checked, c.focused);
        }
        EXPECT_EQ(QColor(image.pixel(15, 10)), c.box);   // left edge of the box
        EXPECT_EQ(QColor(image.pixel(20, 5)), c.box);    // top edge
        bool green = false;
        // Scans every pixel for the tick colour; an unchecked box must have none.
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 20; ++y)
                if (QColor(image.pixel(x, y)) == c.tick) green = true;
        EXPECT_EQ(green, c.checked);
        if (c.checked) {
            EXPECT_EQ(QColor(image.pixel(20, 12)), c.tick);   // the tick's corner, bottom - 8
        }
    }
}

TEST_F(DBGrid, ARowSelectListMovesTheDatasetAndEditsNothing)
{
    AddSessions(6);
    MakeGrid();
    // Row select with no dgEditing, dgAllowInsert or dgAllowDelete, and the grid read-only
    // besides.
    grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgRowSelect);
    grid->SetReadOnly(true);
    const QRect r = grid->visualRect(grid->DataLink()->index(4, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    // Clicking row 4 makes record 5 current and selects the whole row.
    EXPECT_EQ(d->CashQuery.RecNo(), 5);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(4, QModelIndex()));
    Key(Qt::Key_Up);
    EXPECT_EQ(d->CashQuery.RecNo(), 4);
    // Typing, F2, Insert and Ctrl+Delete do nothing; the three Downs go from record 4 to 6, the
    // last, and stop there without appending.
    Type("12");
    Key(Qt::Key_F2);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_FALSE(grid->EditorOpen());
    EXPECT_EQ(d->CashQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(d->CashQuery.RecNo(), 6);
    EXPECT_EQ(StoredRows(), 6);
    EXPECT_TRUE(boxes.empty());

    // The dataset moved elsewhere: the grid follows.
    d->CashQuery.First();
    // Moving the dataset moves the grid's current row.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    d->CashQuery.Close();
    EXPECT_EQ(grid->DataLink()->rowCount(), 0);
    d->CashQuery.Open();
    EXPECT_EQ(grid->DataLink()->rowCount(), 6);
    // After reopening, all six rows come back with row 0 current.
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

} // namespace

// The SSN column's editor takes the last four digits and nothing else:
// letters and a fifth digit never reach the cell.
TEST_F(DBGrid, TheSsnEditorTakesOnlyWhatItsMaskAllows)
{
    AddSessions(1);
    // The prize dataset gets one row with a winner's name and no SSN.
    TDataSet& prizes = d->PrizeQuery;
    prizes.Append();
    prizes.FieldByName("WinnerName").SetAsString("Ann Teller");
    prizes.Post();
    std::vector<TColumn> columns;
    for (const char* name : {"WinnerName", "WinnerSSN"}) {
        TColumn c;
        c.FieldName = name;
        c.Title = {name, Qt::AlignLeft};
        c.Width = 100;
        columns.push_back(c);
    }
    MakeGrid(columns);
    // The grid is made with the schedule, then pointed at the prizes and given the same columns
    // again.
    grid->SetDataSet(&prizes);
    grid->SetColumns(columns);
    grid->MoveToCell(0, 1);
    // Letters, the dash and the fifth digit are dropped as typed, leaving 1234.
    Type("1a2-b34x5");
    EXPECT_EQ(EditorText(), "1234");
    // Up posts the row with no box.
    Key(Qt::Key_Up);
    EXPECT_TRUE(boxes.empty());
    prizes.First();
    EXPECT_EQ(prizes.FieldByName("WinnerSSN").AsString(), "1234");
}
