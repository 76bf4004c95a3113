// The owner-drawn grid and the totals footer: default texts and alignment,
// the link to its data grid (widths, scrolling, font and row height), the
// edge it lies on, and the copy, find and go-to-row commands.
#include "gridtest.h"

#include <QClipboard>
#include <QImage>
#include <QScrollBar>

using namespace pm;
using namespace pm::test;

namespace {

class Footer : public GridFixture {};

TEST_F(Footer, WithoutAFooterSyncAndRefreshDoNothing)
{
    // Passes only if none of the calls below fails on a grid with no footer.
    AddSessions(2);
    TkvDBGrid alone;
    alone.SetDataSet(&d->CashQuery);
    alone.SetColumns(ScheduleAColumns());
    EXPECT_EQ(alone.Footer(), nullptr);
    alone.SyncFooter();
    alone.RefreshFooter();
    // A width change and a scroll would also reach a footer; with none they must do nothing.
    alone.setColumnWidth(0, 120);
    alone.horizontalScrollBar()->setValue(2);
}

TEST_F(Footer, FollowsTheGridsColumnsScrollingFontAndRowHeight)
{
    AddSessions(12);
    MakeGrid();
    // One footer column over the grid's indicator, then one per grid column, so footer column c +
    // 1 lies under grid column c.
    EXPECT_EQ(footer->ColCount(), 17);
    // Footer column 0 spans the grid's frame plus the indicator, so the next footer column starts
    // where the grid's cells start.
    EXPECT_EQ(footer->ColWidths(0), grid->frameWidth() + TGridIndicator::Width);
    for (int c = 0; c < grid->ColumnCount(); ++c)
        EXPECT_EQ(footer->ColWidths(c + 1), grid->Column(c).Visible ? grid->columnWidth(c) : 0) << c;
    // Grid column 7 is hidden; footer column 8 keeps width 0, so the c + 1 mapping still holds.
    EXPECT_EQ(footer->ColWidths(8), 0) << "a hidden column keeps its place with no width";
    EXPECT_EQ(footer->DefaultRowHeight(), grid->verticalHeader()->defaultSectionSize());
    // The footer is one row high plus 4 pixels.
    EXPECT_EQ(footer->height(), footer->DefaultRowHeight() + 4);
    // The uniform look: selection and focus colours are the footer's own.
    EXPECT_EQ(footer->SelectedColor, footer->Color);
    EXPECT_EQ(footer->EvenRowColor, footer->Color);
    EXPECT_EQ(footer->FocusedFontColor, footer->FontColor);

    grid->setColumnWidth(2, 140);
    // Grid column 2 widened to 140: footer column 3 follows.
    EXPECT_EQ(footer->ColWidths(3), 140);
    grid->SetColumnVisible(4, false);
    EXPECT_EQ(footer->ColWidths(5), 0);
    grid->SetColumnVisible(4, true);
    // Shown again, grid column 4 gets back its width, 84 here.
    EXPECT_EQ(footer->ColWidths(5), 84);

    QFont big = grid->font();
    big.setPixelSize(18);
    grid->setFont(big);
    // The grid's font passes to the footer, and the footer's row height and height follow the
    // grid's new section size.
    EXPECT_EQ(footer->font().pixelSize(), 18);
    EXPECT_EQ(footer->DefaultRowHeight(), grid->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(footer->height(), footer->DefaultRowHeight() + 4);

    // Scrolling sideways: the same column leads in both, at the same place.
    grid->horizontalScrollBar()->setValue(3);
    QApplication::processEvents();
    const int left = grid->horizontalHeader()->logicalIndexAt(0);
    ASSERT_GT(left, 0);
    EXPECT_EQ(footer->LeftCol(), left + 1);
    const QPoint gridCell = grid->viewport()->mapTo(window.get(), QPoint(grid->columnViewportPosition(left), 0));
    const QPoint footerCell = footer->mapTo(window.get(), footer->CellRect(left + 1, 0).topLeft());
    // The leading column's left edge, mapped into the window, is the same in both widgets, and so
    // is its width.
    EXPECT_EQ(footerCell.x(), gridCell.x());
    EXPECT_EQ(footer->CellRect(left + 1, 0).width(), grid->columnWidth(left));
}

TEST_F(Footer, ShowsTheNewTotalsAfterAStoredCellAndTheSameAfterThePost)
{
    AddSessions(3);
    MakeGrid();
    footer->hide();
    // Refreshing a hidden footer does no work; shown again, it still holds the totals.
    grid->RefreshFooter();   // hidden: nothing to do
    footer->show();
    const int players = ColumnOf("PlayerCount");
    // 40 + 41 + 42 = 123 players over the three sessions, in footer column players + 1.
    EXPECT_EQ(footer->CellText(players + 1, 0), "123");
    grid->MoveToCell(0, players);
    Type("1000");
    Key(Qt::Key_Return);
    // Row 0's 40 replaced by 1000: 1000 + 41 + 42 = 1,083, shown as soon as Return stores the
    // cell.
    EXPECT_EQ(footer->CellText(players + 1, 0), "1,083") << "the committed cell counts at once";
    Key(Qt::Key_Down);
    EXPECT_EQ(footer->CellText(players + 1, 0), "1,083");
    // Footer column 1, under grid column 0, counts the rows.
    EXPECT_EQ(footer->CellText(1, 0), "3 Sessions");
}

TEST(DrawGrid, DefaultTextsAndAlignmentWithAndWithoutAHandler)
{
    // A bare footer: one row, five columns, no fixed rows, row select on.
    TkvGridFooter footer;
    EXPECT_EQ(footer.RowCount(), 1);
    EXPECT_EQ(footer.ColCount(), 5);
    EXPECT_EQ(footer.FixedRows(), 0);
    EXPECT_TRUE(footer.Options() & goRowSelect);
    EXPECT_FALSE(footer.Options() & goDrawFocusSelected);
    EXPECT_EQ(footer.height(), footer.DefaultRowHeight() + 4);
    // Without a handler, column 0 is blank and the others show their column letters.
    EXPECT_EQ(footer.CellText(0, 0), "");
    EXPECT_EQ(footer.CellText(1, 0), "A");
    EXPECT_EQ(footer.CellText(4, 0), "D");

    QFont font;
    // Column 0 centred, the data columns right-aligned.
    EXPECT_EQ(footer.CellAttributes(0, 0, font).Alignment, TCellAttributes::AlignCenter);
    EXPECT_EQ(footer.CellAttributes(1, 0, font).Alignment, TCellAttributes::AlignRight);
    EXPECT_EQ(footer.CellAttributes(3, 0, font).Alignment, TCellAttributes::AlignRight);
    // The handler sets column 1 to the left; column 3, which it leaves alone, then comes out
    // centred instead of right-aligned.
    footer.OnGetCellAttributes = [](TkvDrawGrid*, int col, int, TCellAttributes& attr) {
        if (col == 1) attr.Alignment = TCellAttributes::AlignLeft;
    };
    EXPECT_EQ(footer.CellAttributes(1, 0, font).Alignment, TCellAttributes::AlignLeft);
    EXPECT_EQ(footer.CellAttributes(3, 0, font).Alignment, TCellAttributes::AlignCenter);

    // A plain draw grid: column 0 shows the row numbers, row 0 the column letters.
    TkvDrawGrid grid;
    grid.SetColCount(4);
    grid.SetRowCount(4);
    EXPECT_EQ(grid.CellText(0, 3), "3");
    EXPECT_EQ(grid.CellText(2, 0), "B");
    EXPECT_EQ(grid.CellAttributes(0, 2, font).Alignment, TCellAttributes::AlignCenter);
    EXPECT_EQ(grid.CellAttributes(2, 2, font).Alignment, TCellAttributes::AlignLeft);
    // OnGetEditText gets the default text and may change it: "B" becomes "B/2,0".
    grid.OnGetEditText = [](TkvDrawGrid*, int col, int row, QString& value) { value += QString("/%1,%2").arg(col).arg(row); };
    EXPECT_EQ(grid.CellText(2, 0), "B/2,0");

    // Letters run A to Z, then AA to ZZ: 27 is AA, 52 AZ, 702 ZZ, and 703 comes round to AA.
    const std::pair<int, const char*> letters[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AA"}};
    for (const auto& [col, text] : letters) EXPECT_EQ(TkvDrawGrid::ColumnLetters(col), text) << col;
}

TEST(DrawGrid, DoubleClickMovesTheFooterToTheOtherEdgeWithItsLine)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    // Zero margins, so the footer's y can be checked against 0 once it is on top.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(&parent);
    layout->addWidget(body, 1);
    auto* footer = new TkvGridFooter(&parent);
    layout->addWidget(footer);
    // White cells, so the black line along the footer's edge stands out.
    footer->Color = Qt::white;
    footer->EvenRowColor = Qt::white;
    footer->SetDefaultColWidth(60);
    parent.resize(300, 120);
    parent.show();
    QApplication::processEvents();
    const int bottomAt = footer->y();
    EXPECT_GT(bottomAt, 50);
    QImage image = footer->grab().toImage();
    // Docked at the bottom, the line runs along the footer's top edge.
    EXPECT_EQ(QColor(image.pixel(10, 1)), QColor(Qt::black)) << "the line along the top edge";
    EXPECT_NE(QColor(image.pixel(10, image.height() - 2)), QColor(Qt::black));

    int raised = 0;
    footer->OnDblClick = [&](QObject*) { ++raised; };
    // A double-click near the lower edge moves the footer to the top, raises OnDblClick once and
    // puts it at layout index 0.
    QTest::mouseDClick(footer, Qt::LeftButton, {}, QPoint(10, footer->height() - 4));
    QApplication::processEvents();
    EXPECT_EQ(footer->Align(), TGridAlign::Top);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(layout->indexOf(footer), 0);
    // The layout is activated so the new position is applied before y is read.
    parent.layout()->activate();
    EXPECT_EQ(footer->y(), 0);
    image = footer->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(10, image.height() - 2)), QColor(Qt::black)) << "the line along the lower edge";
    EXPECT_NE(QColor(image.pixel(10, 1)), QColor(Qt::black));

    // A second double-click puts it back at the bottom, at index 1.
    QTest::mouseDClick(footer, Qt::LeftButton, {}, QPoint(10, 4));
    EXPECT_EQ(footer->Align(), TGridAlign::Bottom);
    EXPECT_EQ(layout->indexOf(footer), 1);
}

class DrawGridCommands : public GridFixture {
protected:
    TkvDrawGrid sheet;
    void SetUp() override
    {
        GridFixture::SetUp();
        // Four columns and ten rows; row 0 and column 0 keep their default texts.
        sheet.SetColCount(4);
        sheet.SetRowCount(10);
        sheet.OnGetEditText = [](TkvDrawGrid*, int col, int row, QString& value) {
            // Data cells read r<row>c<col>; row 7, column 2 gets " Velland" added for the Find
            // test.
            if (col > 0 && row > 0) value = QString("r%1c%2").arg(row).arg(col) + (row == 7 && col == 2 ? " Velland" : "");
        };
    }
    void AnswerInput(const QString& text)
    {
        // Queues an answer for the next dialog: checks its title, puts the text in its line edit
        // named Edit, and accepts.
        dialogAnswers.push_back([text](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Goto Row");
            dialog.findChild<QLineEdit*>("Edit")->setText(text);
            return true;
        });
    }
};

TEST_F(DrawGridCommands, GotoRowTakesOnlyAWholeNumberInsideTheGrid)
{
    // Only "9" and " 4 " move the row; 0, 10 past the last row, negatives, fractions and letters
    // leave it at 1, and no box is shown.
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"abc", 1}, {"10", 1}, {"-3", 1}, {"2.5", 1}, {"9", 9}, {" 4 ", 4}};
    for (const auto& [text, row] : cases) {
        sheet.SetRow(1);
        AnswerInput(text);
        QTest::keyClick(&sheet, Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(sheet.Row(), row) << text;
    }
    EXPECT_TRUE(boxes.empty());

    // The footer's one row: nothing to go to.
    TkvGridFooter footer;
    AnswerInput("1");
    QTest::keyClick(&footer, Qt::Key_G, Qt::ControlModifier);
    // The footer's one row leaves nothing to go to: the row stays 0.
    EXPECT_EQ(footer.Row(), 0);
}

TEST_F(DrawGridCommands, CopyAndFind)
{
    // MoveTo takes the column, then the row: column 2, row 3 copies "r3c2".
    sheet.MoveTo(2, 3);
    QTest::keyClick(&sheet, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "r3c2");
    sheet.SetOptions(sheet.Options() | goRowSelect);
    // With row select, Ctrl+C copies the row's data cells joined by tabs, leaving out column 0.
    QTest::keyClick(&sheet, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "r3c1\tr3c2\tr3c3");

    // Found while typed, in the current column; Find closes quietly.
    sheet.MoveTo(2, 1);
    dialogAnswers.push_back([](QDialog& dialog) {
        auto& find = static_cast<TFindDialog&>(dialog);
        EXPECT_EQ(dialog.windowTitle(), "Find");
        // "VELL" matches "Velland" in the current column, 2, whatever the case, and moves to row
        // 7.
        find.FindEdit->setText("VELL");
        return true;
    });
    QTest::keyClick(&sheet, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(sheet.Row(), 7);
    EXPECT_EQ(sheet.Col(), 2);
    EXPECT_TRUE(boxes.empty());

    // Not in the current column; the last column is never searched.
    sheet.MoveTo(1, 1);
    dialogAnswers.push_back([](QDialog& dialog) {
        static_cast<TFindDialog&>(dialog).FindEdit->setText("r5c3");
        return true;
    });
    // Column 1 holds no "r5c3": the row stays 1 and one box says so.
    QTest::keyClick(&sheet, Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No matches were found.");
    EXPECT_EQ(sheet.Row(), 1);

    // All columns: column by column, from row 1; Ctrl+N goes on down the column.
    dialogAnswers.push_back([](QDialog& dialog) {
        auto& find = static_cast<TFindDialog&>(dialog);
        // Across all columns from row 1: column 1 holds no "c2", so the first match is row 1 of
        // column 2.
        find.AllColumnsBtn->setChecked(true);
        find.FindEdit->setText("c2");
        return true;
    });
    QTest::keyClick(&sheet, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(sheet.Col(), 2);
    EXPECT_EQ(sheet.Row(), 1);
    // Ctrl+N finds the next match lower down the same column.
    QTest::keyClick(&sheet, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(sheet.Row(), 2);
    sheet.SetRow(9);
    // From row 9, the last, nothing is left below: a second box, and the row is unchanged.
    QTest::keyClick(&sheet, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "No more matches were found.");
    EXPECT_EQ(sheet.Row(), 9);
}

} // namespace
