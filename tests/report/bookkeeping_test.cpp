// The report window as a bookkeeper works in it: several schedule rows at
// once, the empty pre-filled sessions removed in one go.
#include "windowtest.h"

#include "base/dialogs.h"

#include <QRegularExpression>
#include <QScrollBar>

namespace pm::test {
namespace {

using Bookkeeping = WindowFixture;

TEST_F(Bookkeeping, SeveralSessionsGoWithOneQuestionAndEmptyOnesInOneCommand)
{
    TQRForm& w = StartWindow();
    // Fridays and Saturdays: 26 pre-filled sessions in the quarter.
    AddOrganization("1001", "Velland Bingo Club", "0000011");
    w.Report.NewReport(Date("09/30/2012"));
    Show();
    ShowTab("Sch A");
    const int sessions = w.Data.CashQuery.RecordCount();
    ASSERT_GT(sessions, 20);
    ASSERT_TRUE(w.Grid->Options() & dgMultiSelect);
    // Two sessions with figures.
    TypeRow(w.Grid, 0, {{"PaperSales", "500"}});
    TypeRow(w.Grid, 2, {{"PlayerCount", "12"}});
    PostRow(w.Grid);

    // Rows 3 to 5 picked with a click and a Shift+click, deleted with one question.
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(w.Grid->viewport(), Qt::LeftButton, mods,
                          w.Grid->visualRect(w.Grid->DataLink()->index(row, 0)).center());
    };
    click(3, {});
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(w.Grid->SelectedRows().size(), 3u);
    SavePicture(&w, "schedule-a-rows-selected");
    boxes.clear();
    Key(w.Grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(BoxTexts(), std::vector<QString>({"Delete all selected records?"}));
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), sessions - 3);
    EXPECT_TRUE(w.SaveBtn->isEnabled()) << "the deletions count as a change";

    // The rest of the empty sessions in one command; the two with figures stay.
    boxes.clear();
    w.DisableMenuItemsClick();
    ASSERT_TRUE(w.DeleteEmptyItem->isEnabled());
    w.DeleteEmptyItem->trigger();
    ASSERT_EQ(BoxTexts(), std::vector<QString>({"Delete every Schedule A session that has no figures?"}));
    EXPECT_EQ(boxes[0].buttons, mbOKCancel);
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 2);
    EXPECT_EQ(w.AStatusBar->currentMessage(), QString("%1 empty sessions deleted from Schedule A.").arg(sessions - 5));
    EXPECT_EQ(w.Footer->CellText(1, 0), "2 Sessions");
    SavePicture(&w, "schedule-a-empty-sessions-deleted");
    ASSERT_TRUE(w.Report.ApplyReport());
    EXPECT_EQ(Count("SELECT count(*) FROM QRCashDetail"), 2);

    // Again: nothing to delete, and it says so; Cancel to the question does nothing.
    w.DeleteEmptyItem->trigger();
    EXPECT_EQ(w.AStatusBar->currentMessage(), "Schedule A has no empty sessions; nothing was deleted.");
    AddSession("07/20/2012", {});
    answers = {mbCancel};
    w.DeleteEmptyItem->trigger();
    EXPECT_EQ(w.Data.CashQuery.RecordCount(), 3);
    w.Report.CancelReport();
    w.close();
}


TEST_F(Bookkeeping, TheKeyboardReachesEveryCommand)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000011");
    w.Report.NewReport(Date("09/30/2012"));
    int printed = 0;
    std::vector<QString> topics;
    w.OnPrint = [&] { ++printed; };
    w.OnHelp = [&](const QString& topic) { topics.push_back(topic); };
    Show();
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        QTest::keyClick(target, Qt::Key(k), mods);
        QApplication::processEvents();
    };

    // Ctrl+S applies what was typed.
    TypeField("Supplies", "77");
    ASSERT_TRUE(w.SaveBtn->isEnabled());
    w.Edit->EditField(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), &w);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w.SaveBtn->isEnabled());
    EXPECT_EQ(Stored("SELECT Supplies FROM QuarterlyReports"), "77");
    // Ctrl+P prints, F1 opens the guide at the page shown.
    key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printed, 1);
    key(Qt::Key_F1);
    // Ctrl+Page Down and Up go through the pages, also from inside a grid.
    key(Qt::Key_PageDown, Qt::ControlModifier);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.CurrentPage(), int(rpScheduleA));
    w.Grid->setFocus();
    key(Qt::Key_F1);
    EXPECT_EQ(topics, std::vector<QString>({"report", "schedules"}));
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.CurrentPage(), int(rpScheduleB));
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.CurrentPage(), int(rpScheduleA));

    // Ctrl+F finds in the schedule shown.
    std::vector<QString> asked;
    SetDialogAnswerer([&](QDialog& d) {
        asked.push_back(d.windowTitle());
        auto* edit = d.findChild<QLineEdit*>();
        if (!edit)
            return false;
        edit->setText("08/17");
        return true;
    });
    w.Grid->setFocus();
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(asked, std::vector<QString>({"Find"}));
    EXPECT_EQ(w.Data.CashQuery.FieldByName("SessionDate").AsDateTime(), Date("08/17/2012"));
    SetDialogAnswerer({});

    // Every tool bar command is in a menu, most with a short cut.
    const std::pair<QToolButton*, TMenuItem*> commands[] = {
        {w.SaveBtn, w.ApplyItem}, {w.CancelBtn, w.CancelItem}, {w.InstructionBtn, w.InstructionsItem},
        {w.NormalBtn, w.NormalItem}, {w.FullBtn, w.FullItem}, {w.WidthBtn, w.WidthItem},
        {w.ZoomInBtn, w.ZoomInItem}, {w.ZoomOutBtn, w.ZoomOutItem}, {w.PrintBtn, w.PrintItem},
        {w.CloseBtn, w.CloseItem}, {w.CheckBtn, w.CheckItem}, {w.eFileBtn, w.eFileItem}, {w.ImportBtn, w.ImportItem}};
    int buttons = 0;
    for (QToolButton* b : w.AToolBar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        buttons += b->objectName().endsWith("Btn") ? 1 : 0;
    EXPECT_EQ(buttons, int(std::size(commands)));
    for (const auto& [button, menuItem] : commands) {
        ASSERT_NE(menuItem, nullptr) << button->objectName().toStdString();
        EXPECT_TRUE(menuItem->OnClick) << button->objectName().toStdString();
    }
    w.InstructionsItem->trigger();
    EXPECT_TRUE(w.InstructionBtn->isChecked());
    EXPECT_TRUE(w.Instructions->isVisible());
    w.InstructionsItem->trigger();
    EXPECT_FALSE(w.Instructions->isVisible());
    SavePicture(&w, "keyboard");

    // Escape closes, asking first when something changed.
    ShowTab("Page 1");
    TypeField("Supplies", "78");
    w.Edit->EditField(nullptr);
    w.Edit->setFocus();
    answers = {mbCancel};
    boxes.clear();
    key(Qt::Key_Escape);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(w.isVisible());
    answers = {mbNo};
    key(Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// Tab and Shift+Tab on every form page of each layout go through the page's
// fields as the page is read: line by line from the top, left to right
// within a line, the numbered lines in the order of their numbers, each
// field brought into view, and round from the last to the first.
TEST_F(Bookkeeping, TabGoesThroughEachPageAsItIsRead)
{
    TQRForm& w = StartWindow();
    AddOrganization("1001", "Velland Bingo Club", "0000011");
    const QRegularExpression lineNumber("^Line (\\d+)([a-z]?):");
    for (const char* period : {"06/30/2010", "09/30/2012", "09/30/2016"}) {
        w.Report.NewReport(Date(period));
        Show();
        for (const QString& tab : TabCaptions()) {
            const int pageNumber = TQuarterlyReport::PageOfTab(tab);
            if (!TQuarterlyReport::ShowsForm(pageNumber))
                continue;
            SCOPED_TRACE((period + QString(" ") + tab).toStdString());
            ShowTab(tab);
            TDFPage* page = w.Edit->CurrentPage();
            ASSERT_NE(page, nullptr);
            int reachable = 0;
            for (int i = 0; i < page->ChildCount(); ++i)
                if (auto* f = dynamic_cast<TDFField*>(page->Children(i)); f && f->Active() && f->Visible())
                    ++reachable;
            ASSERT_GT(reachable, 5);

            // From the page with no field open, Tab by Tab until it comes round.
            w.Edit->setFocus();
            std::vector<TDFField*> forward;
            QTest::keyClick(w.Edit, Qt::Key_Tab);
            for (int n = 0; n <= reachable && w.Edit->ActiveField(); ++n) {
                TDFField* f = w.Edit->ActiveField();
                if (!forward.empty() && f == forward.front())
                    break;
                forward.push_back(f);
                // In view in the scroll box.
                const QRect shown(w.FormBox->widget()->mapFrom(w.FormBox->viewport(), QPoint(0, 0)),
                                  w.FormBox->viewport()->size());
                EXPECT_TRUE(shown.contains(w.Edit->ActiveEditor()->geometry())) << f->FieldName().toStdString();
                QTest::keyClick(w.Edit->ActiveEditor(), Qt::Key_Tab);
            }
            ASSERT_FALSE(forward.empty());
            EXPECT_EQ(w.Edit->ActiveField(), forward.front()) << "Tab on the last field goes round to the first";
            EXPECT_EQ(int(forward.size()), reachable) << "every field the bookkeeper types into, once";

            QStringList numbers;
            for (size_t i = 1; i < forward.size(); ++i) {
                const TDFField* a = forward[i - 1];
                const TDFField* b = forward[i];
                const bool lowerLine = b->Top() >= a->Top() + a->Height() / 2;
                const bool sameLineRightward = std::abs(b->Top() - a->Top()) < a->Height() / 2 && b->Left() > a->Left();
                EXPECT_TRUE(lowerLine || sameLineRightward)
                    << a->FieldName().toStdString() << " then " << b->FieldName().toStdString();
            }
            std::pair<int, QString> previous{0, QString()};
            for (const TDFField* f : forward) {
                const QRegularExpressionMatch m = lineNumber.match(f->Hint());
                if (!m.hasMatch())
                    continue;
                const std::pair<int, QString> number{m.captured(1).toInt(), m.captured(2)};
                EXPECT_LE(previous, number) << f->FieldName().toStdString();
                previous = number;
                numbers << m.captured(1) + m.captured(2);
            }
            EXPECT_FALSE(numbers.isEmpty());

            // Shift+Tab: the same fields backwards, round from the first to the last.
            std::vector<TDFField*> backward{w.Edit->ActiveField()};
            for (size_t n = 1; n < forward.size(); ++n) {
                QTest::keyClick(w.Edit->ActiveEditor(), Qt::Key_Tab, Qt::ShiftModifier);
                backward.push_back(w.Edit->ActiveField());
            }
            std::reverse(backward.begin() + 1, backward.end());
            EXPECT_EQ(backward, forward);
            w.Edit->EditField(nullptr);
            // Shift+Tab with no field open starts at the last line.
            w.Edit->SetPageIndex(w.Edit->PageIndex());
            w.Edit->setFocus();
            QTest::keyClick(w.Edit, Qt::Key_Backtab);
            EXPECT_EQ(w.Edit->ActiveField(), forward.back());
            if (period == std::string("09/30/2016") && tab == "Page 2")
                SavePicture(&w, "tab-to-the-last-line");
            w.Edit->EditField(nullptr);
        }
        w.Report.CancelReport();
        w.hide();
    }
}

} // namespace
} // namespace pm::test
