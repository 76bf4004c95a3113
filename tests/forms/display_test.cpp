// The display and the active display: scale and zoom, hit testing, clicks,
// the editors and their commit rules, keyboard navigation.

#include "base/msgbox.h"
#include "forms/dfactivedisplay.h"
#include "forms/dfeditmask.h"
#include "forms/dfeditors.h"
#include "forms/dfengine.h"
#include "forms/dfinteract.h"
#include "forms/dfpaint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QStyle>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace pm;

namespace {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.NewForm();
        // Answers @COUNT with a number that rises by one on each evaluation, so recalcs counts how
        // often a formula using it was recalculated.
        engine.OnEvaluateFunction = [this](TDFEngine*, TDFField*, const QString& func, QStringList&, QString& value) {
            if (func.compare("@COUNT", Qt::CaseInsensitive) == 0)
                value = QString::number(++recalcs);
        };
        display.SetFormEngine(&engine);
        display.SetAutosize(true);
        display.SetTickSource([this] { return ticks += 1000; });   // no accidental double clicks
        display.show();
        // Names are appended in order, so tests compare the exact sequence of closes and changes.
        display.OnDestroyControl = [this](TDFActiveDisplay*, TDFField* f, QWidget*) { closed << f->FieldName(); };
        display.OnFieldChange = [this](TDFActiveDisplay*, TDFField* f, bool&) { changed << f->FieldName(); };
    }
    TDFPage* Page() { return engine.Pages(0); }
    // Adds an active field with a fixed size, 13×13 for a checkbox and 100×20 otherwise. Autosize
    // is off so the size stays as set and a click 3 pixels in lands inside it. A tabOrder of -1
    // gives a field only the mouse reaches, as later tests use.
    TDFField* AddField(const QString& name, int left, int top, int tabOrder, TdfFieldformat format = dfText)
    {
        auto* f = Page()->AddNew<TDFField>();
        f->SetFieldName(name);
        f->SetFormat(format);
        f->SetAutosize(false);
        f->SetLeft(left);
        f->SetTop(top);
        f->SetWidth(format == dfCheckbox ? 13 : 100);
        f->SetHeight(format == dfCheckbox ? 13 : 20);
        f->SetActive(true);
        f->SetTabOrder(tabOrder);
        return f;
    }
    // A formula that counts the recalculations.
    void AddCounter() { AddField("Counter", 600, 900, -1)->SetExpression("@COUNT()"); }
    // Clicks 3 pixels inside the field's top-left corner, shifted by where the page sits in the
    // display, so it still hits when the page is centred or moved.
    void Click(TDFField* f)
    {
        const QRect r = display.PageRect();
        QTest::mouseClick(&display, Qt::LeftButton, {}, r.topLeft() + QPoint(f->Left() + 3, f->Top() + 3));
    }
    // Keys go to the open editor, not the display. The assertion in this void helper only returns
    // from the helper when no editor is open.
    void Key(int key, Qt::KeyboardModifiers mods = {})
    {
        ASSERT_TRUE(display.ActiveEditor());
        QTest::keyClick(display.ActiveEditor(), Qt::Key(key), mods);
    }

    TDFEngine engine;
    TDFActiveDisplay display;
    int recalcs = 0;
    qint64 ticks = 0;
    QStringList closed, changed;
};

} // namespace

// At scale 100 the page is 816×1056. SetScale(115) lands on 114.583333, and the autosized display
// follows it: 816 × 1.14583333 = 935 and 1056 × 1.14583333 = 1210.
TEST_F(DisplayTest, ScaleAndPageRectangle)
{
    EXPECT_EQ(display.PageRect(), QRect(0, 0, 816, 1056));
    EXPECT_EQ(display.size(), QSize(816, 1056));   // Autosize
    display.SetScale(115);
    EXPECT_NEAR(display.Scale(), 114.583333, 1e-5);
    EXPECT_EQ(display.size(), QSize(935, 1210));
    display.SetAutosize(false);
    display.resize(1200, 1300);
    display.SetCenter(true);
    // With centring, the 935×1210 page in a 1200×1300 display starts at (132, 45).
    EXPECT_EQ(display.PageRect().topLeft(), QPoint((1200 - 935) / 2, (1300 - 1210) / 2));
    // the area around the page has the display's colour
    const QImage& image = display.DisplayImage();
    // (5,5) lies left of and above the page at (132,45), so it shows the display colour; (600,650)
    // lies inside the page, which paints white.
    EXPECT_EQ(image.pixel(5, 5), ColorToQColor(0x808080).rgb());
    EXPECT_EQ(image.pixel(600, 650), qRgb(255, 255, 255));
}

// The display image is a cache: reading it or repainting must not mark it stale, while a change of
// the form or of the colour must.
TEST_F(DisplayTest, ImageIsRebuiltOnlyWhenStale)
{
    display.DisplayImage();
    EXPECT_FALSE(display.DisplayImageStale());
    display.repaint();
    EXPECT_FALSE(display.DisplayImageStale());
    AddField("Gross", 100, 100, 0)->SetData("12");   // any change of the form
    EXPECT_TRUE(display.DisplayImageStale());
    display.DisplayImage();
    display.SetColor(0x00FF00);
    EXPECT_TRUE(display.DisplayImageStale());
}

// Zoom works through the scroll area holding the display. A percent zoom lands on the same values
// as SetScale: int(114.58) - 15 = 99 gives 98.958333.
TEST_F(DisplayTest, ZoomInScrollBox)
{
    QScrollArea box;
    box.resize(700, 600);
    box.setWidget(&display);
    box.show();
    display.SetZoomPercent(&box, 115);
    EXPECT_NEAR(display.Scale(), 114.583333, 1e-5);
    display.SetZoomPercent(&box, int(display.Scale()) - 15);   // zoom out by 15
    EXPECT_NEAR(display.Scale(), 98.958333, 1e-5);
    EXPECT_FALSE(display.Stretch());

    // PW turns stretching on and fits the page width into the box, less 4 pixels and the vertical
    // scroll bar's width; the page may fall up to 10 pixels short of the display width.
    display.SetZoom(&box, "PW");
    EXPECT_TRUE(display.Stretch());
    const int v = display.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(display.width(), 700 - 4 - v);   // the page is taller than the box
    EXPECT_LE(display.PageRect().width(), display.width());
    EXPECT_GE(display.PageRect().width(), display.width() - 10);

    // PH fits the page height into the box's 600 less 4, within 10 pixels.
    display.SetZoom(&box, "PH");
    EXPECT_LE(display.PageRect().height(), 600 - 4);
    EXPECT_GE(display.PageRect().height(), 600 - 4 - 10);
    // Takes the display back out of the scroll area, which would otherwise delete it as its child
    // when the box is destroyed at the end of the test, though it is the fixture's member.
    box.takeWidget();
}

// The page sits at the display's top-left here, so the raw click points below are page points too.
TEST_F(DisplayTest, HitTestingAndClicks)
{
    auto* line = Page()->AddNew<TDFLine>();
    line->SetX1(100);
    line->SetY1(500);
    line->SetX2(300);
    line->SetY2(500);
    auto* button = Page()->AddNew<TDFButton>();
    button->SetLeft(400);
    button->SetTop(400);
    auto* hidden = AddField("Hidden", 400, 400, 5);
    hidden->SetVisible(false);
    // The horizontal line at y 500 from x 100 to 300 is hit within 4 pixels: y 504 and x 97 hit, y
    // 505 misses.
    EXPECT_EQ(display.ObjectAt(200, 504), line);
    EXPECT_EQ(display.ObjectAt(97, 500), line);    // beyond the end
    EXPECT_EQ(display.ObjectAt(200, 505), nullptr);
    EXPECT_EQ(display.ObjectAt(410, 410), button);  // the hidden field on top is not hit

    // The tick source now reads a local counter, so the gap between clicks is exact.
    qint64 now = 1000;
    display.SetTickSource([&now] { return now; });
    QStringList events;
    display.OnClickObject = [&](TDFDisplay*, TDFObject* o) { events << (o ? "click line" : "click none"); };
    display.OnDblClickObject = [&](TDFDisplay*, TDFObject*) { events << "double"; };
    display.OnClickButton = [&](TDFDisplay*, TDFButton*) { events << "button"; };
    // The first click reports the line. The second, 399 ticks later on the same point, must come
    // as a double click and not a second click. The click 400 ticks after that reports only the
    // button, and the click on empty page passes null to OnClickObject.
    QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(200, 500));
    now += 399;
    QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(200, 500));
    now += 400;
    QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(410, 410));
    now += 1000;
    QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(events, QStringList({"click line", "double", "button", "click none"}));
}

// A lone checkbox recalculates on every click. Checkboxes sharing a nonzero check index form a
// group, in which checking one clears the others without a recalculation.
TEST_F(DisplayTest, CheckBoxTogglesWithOneClickAndGroupsDoNotRecalculate)
{
    AddCounter();
    auto* alone = AddField("Alone", 100, 100, 1, dfCheckbox);
    auto* a = AddField("A", 100, 200, 2, dfCheckbox);
    auto* b = AddField("B", 100, 220, 3, dfCheckbox);
    a->SetCheckIndex(1);
    b->SetCheckIndex(1);
    a->SetChecked(true);
    // The recalculation before the clicks evaluates the counter; recalcs and the log are then
    // reset so only the clicks count.
    engine.Recalculate();
    recalcs = 0;
    engine.ChangeLog.clear();

    Click(alone);
    EXPECT_TRUE(alone->Checked());
    EXPECT_EQ(recalcs, 1);
    Click(alone);
    EXPECT_FALSE(alone->Checked());
    EXPECT_EQ(recalcs, 2);
    EXPECT_TRUE(display.Modified());

    changed.clear();
    Click(b);
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(recalcs, 2);                        // not until the next recalculation
    // The change log gets a single entry, for A, and none for the clicked B.
    EXPECT_EQ(engine.ChangeLog, QStringList({"A=true"}));
    EXPECT_EQ(changed, QStringList({"A", "B"}));  // every member of the group
    display.EditField(nullptr);
    EXPECT_TRUE(b->Checked());                    // closing keeps the value
}

// A click on an inactive field opens no editor and leaves the display unmodified.
TEST_F(DisplayTest, InactiveFieldsOpenNothing)
{
    auto* f = AddField("Fixed", 100, 100, 1);
    f->SetActive(false);
    Click(f);
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_FALSE(display.Modified());
}

// The cycle follows TabOrder values, not the order of adding: F2 is added after F3 and still comes
// between F1 and F3. The inactive field with 0 and the mouse-only field with -1 stay out of it.
TEST_F(DisplayTest, TabWrapsBothWaysAndSkipsWhatCannotBeReached)
{
    auto* f1 = AddField("F1", 100, 100, 1);
    auto* f3 = AddField("F3", 100, 140, 3);
    auto* f2 = AddField("F2", 100, 120, 2);
    AddField("Off", 100, 160, 0)->SetActive(false);
    auto* mouseOnly = AddField("MouseOnly", 100, 180, -1);
    // From 1 the next is 2, and from 3 it wraps to 1; the prior of 1 wraps to 3; a start of -1 has
    // no next.
    EXPECT_EQ(NextField(Page(), 1), f2);
    EXPECT_EQ(NextField(Page(), 3), f1);
    EXPECT_EQ(PriorField(Page(), 1), f3);
    EXPECT_EQ(NextField(Page(), -1), nullptr);

    display.show();
    display.EditField(f3);
    Key(Qt::Key_Tab);
    EXPECT_EQ(display.ActiveField(), f1);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(display.ActiveField(), f3);
    // In a single-line editor Return moves on as Tab does.
    Key(Qt::Key_Return);
    EXPECT_EQ(display.ActiveField(), f1);
    Key(Qt::Key_Return);
    EXPECT_EQ(display.ActiveField(), f2);
    // Tab from a field outside the cycle closes its editor and opens nothing.
    display.EditField(mouseOnly);
    Key(Qt::Key_Tab);
    EXPECT_EQ(display.ActiveField(), nullptr);
}

// NumberTabsByLines renumbers the fields in reading order. Fields whose tops differ by a few
// pixels count as one line, read left to right.
TEST_F(DisplayTest, TabsNumberedByTheLinesOfThePageAndTabWithNoFieldOpen)
{
    // Laid out in another order than read: a line's amount before its
    // description, a caption box's field a few pixels lower than the amount
    // beside it, a field hidden for now, one only the mouse reaches.
    auto* amount2 = AddField("Amount2", 600, 124, 0);
    auto* desc2 = AddField("Desc2", 200, 126, 1);
    auto* box = AddField("Box", 100, 100, 2);
    auto* beside = AddField("Beside", 600, 96, 3);
    auto* hidden = AddField("Hidden", 300, 150, 4);
    hidden->SetVisible(false);
    auto* last = AddField("Last", 100, 300, 5);
    auto* mouseOnly = AddField("MouseOnly", 100, 200, -1);
    NumberTabsByLines(Page());
    // Box at top 100 and Beside at 96 are one line, in that order by x. So are Desc2 at 126 and
    // Amount2 at 124. Last at 300 ends the list. The hidden and mouse-only fields are not listed.
    const std::vector<TDFField*> read = {box, beside, desc2, amount2, last};
    EXPECT_EQ(FieldsByLines(Page()), read);
    // Each field's next by tab number is the one after it in reading order, the last wrapping to
    // the first.
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(NextField(Page(), read[i]->TabOrder()), read[(i + 1) % read.size()]) << i;
    // Hidden, at top 150 between the Desc2 line and Last, gets 4 between their numbers.
    EXPECT_EQ(hidden->TabOrder(), 4) << "between the lines above and below it";
    EXPECT_EQ(mouseOnly->TabOrder(), -1);

    // With no field open, Tab on the display opens the first field and
    // Shift+Tab the last; after a field was closed they go on from it.
    display.setFocus();
    // Sent to the display itself, since no editor is open to take it.
    QTest::keyClick(&display, Qt::Key_Tab);
    EXPECT_EQ(display.ActiveField(), box);
    Key(Qt::Key_Tab);
    EXPECT_EQ(display.ActiveField(), beside);
    Key(Qt::Key_Escape);
    ASSERT_EQ(display.ActiveField(), nullptr);
    QTest::keyClick(&display, Qt::Key_Tab);
    EXPECT_EQ(display.ActiveField(), desc2);
    Key(Qt::Key_Escape);
    QTest::keyClick(&display, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(display.ActiveField(), beside);
    display.EditField(nullptr);
    display.SetPageIndex(0);   // a page shown afresh starts over
    // Backtab acts as Shift+Tab. With no closed field remembered after SetPageIndex, it opens the
    // last field in reading order.
    QTest::keyClick(&display, Qt::Key_Backtab);
    EXPECT_EQ(display.ActiveField(), last);
}

// Escape closes the editor yet keeps the typed text. The commit brings one log entry, one change
// notice, one close notice and one recalculation.
TEST_F(DisplayTest, EscapeKeepsTheTypedValueAndCommitsOnce)
{
    AddCounter();
    auto* f = AddField("Name", 100, 100, 1);
    engine.Recalculate();
    recalcs = 0;
    display.show();
    display.EditField(f);
    QTest::keyClicks(display.ActiveEditor(), "Velland");
    Key(Qt::Key_Escape);
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_EQ(f->Data(), "Velland");
    EXPECT_EQ(engine.ChangeLog, QStringList({"Name="}));
    EXPECT_EQ(changed, QStringList({"Name"}));
    EXPECT_EQ(closed, QStringList({"Name"}));
    EXPECT_EQ(recalcs, 1);
}

// Opening a field marks it reviewed and, the first time only, marks the display modified. Closing
// it with its value unchanged fires only the close hook: no log entry, no change notice, no
// recalculation.
TEST_F(DisplayTest, LeavingAnUnchangedFieldOnlyReportsTheClose)
{
    AddCounter();
    auto* f = AddField("Name", 100, 100, 1);
    f->SetData("Same");
    engine.Recalculate();
    recalcs = 0;
    display.SetModified(false);
    display.EditField(f);
    EXPECT_TRUE(display.Modified());   // never reviewed before
    EXPECT_TRUE(f->Reviewed());
    display.SetModified(false);
    display.EditField(nullptr);
    EXPECT_EQ(closed, QStringList({"Name"}));
    EXPECT_TRUE(engine.ChangeLog.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(recalcs, 0);
    EXPECT_FALSE(display.Modified());
    display.EditField(f);   // reviewed now: opening alone is no change
    display.EditField(nullptr);
    EXPECT_FALSE(display.Modified());
}

// A percent field gets the default format "#.00". Typed text is read as a percentage, with or
// without a trailing %, so 12.5 stores "12.50" and is worth 0.125.
TEST_F(DisplayTest, PercentFieldTakesPercentages)
{
    struct Case {
        const char* typed;
        const char* data;
        double value;
    } cases[] = {{"12.5", "12.50", 0.125}, {"12.5%", "12.50", 0.125}, {"100", "100.00", 1.0}};
    for (const Case& c : cases) {
        // The name is built from the value times 1000, so two cases both use Pct125; Release at
        // the end of each pass removes the field before the name comes again.
        auto* f = AddField(QString("Pct%1").arg(int(c.value * 1000)), 100, 100, 1, dfPercent);
        ASSERT_EQ(f->DisplayFormat(), "#.00");
        display.EditField(f);
        // setText fills the editor without key events; closing with EditField(nullptr) commits
        // what it holds.
        display.Edit()->setText(c.typed);
        display.EditField(nullptr);
        EXPECT_EQ(f->Data(), c.data) << c.typed;
        EXPECT_DOUBLE_EQ(f->AsFloat(), c.value) << c.typed;
        f->Release();
    }
}

// A text the field cannot take is never dropped without a word: the editor
// keeps it and says once, in plain words led by the field's title, what is
// wrong; the field keeps its value until a text it takes is typed.
TEST_F(DisplayTest, ARefusedTextStaysInTheEditorAndIsToldOnce)
{
    // Collects each message text and answers OK, so no dialog waits for a user.
    QStringList told;
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        told << call.text;
        return int(mbOK);
    });
    auto* amount = AddField("Supplies", 100, 100, 1, dfFloat);
    amount->SetHint("Line 7: Bingo supplies");
    amount->SetDisplayFormat("#,##0.00;(#,##0.00)");
    auto* date = AddField("VoucherDate", 100, 200, 2, dfDate);
    auto* number = AddField("VoucherNumber", 100, 300, 3, dfInteger);
    // Amounts are bounded at 999,999,999.99 on either side of zero. -999,999,999.99 is taken and
    // shown in parentheses by the format's negative part, while -999,999,999.995 is refused with
    // the same message as the large positive amount. A dollar sign and separators are taken.
    struct Case {
        TDFField* field;
        const char* typed;
        const char* told;   // empty: taken
        const char* data;   // the field's value afterwards
    } const cases[] = {
        {amount, "abc", "Line 7: Bingo supplies: \"abc\" is not a number.", "12.00"},
        {amount, "12abc", "Line 7: Bingo supplies: \"12abc\" is not a number.", "12.00"},
        {amount, "1,000,000,000", "Line 7: Bingo supplies: 1,000,000,000 is more than the largest amount an entry "
                                  "takes, 999,999,999.99.", "12.00"},
        {amount, "-999,999,999.995", "Line 7: Bingo supplies: -999,999,999.995 is more than the largest amount an "
                                     "entry takes, 999,999,999.99.", "12.00"},
        {amount, "$1,234.50", "", "1,234.50"},
        {amount, "(999,999,999.99)", "", "(999,999,999.99)"},
        {amount, "-999,999,999.99", "", "(999,999,999.99)"},
        {date, "13/45/2016", "VoucherDate: \"13/45/2016\" is not a date; type it as month/day/year, for example "
                             "09/30/2016.", "08/01/2016"},
        {date, "9/30/2016", "", "09/30/2016"},
        {number, "12a", "VoucherNumber: \"12a\" is not a whole number.", "7"},
        {number, "1234", "", "1234"},
    };
    // Each pass restores all three fields' values, so every case starts from the same data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        amount->SetData("12.00");
        date->SetEditMask(QString());
        date->SetData("08/01/2016");
        number->SetData("7");
        told.clear();
        display.EditField(c.field);
        display.Edit()->setText(c.typed);
        // Tab tries to commit: a taken text moves the editor to another field, and a refused one
        // keeps it where it is.
        Key(Qt::Key_Tab);
        if (QString(c.told).isEmpty()) {
            EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
            EXPECT_NE(display.ActiveField(), c.field);
        } else {
            EXPECT_EQ(told, QStringList({c.told}));
            // the editor stays on its field with the text as typed
            ASSERT_EQ(display.ActiveField(), c.field);
            EXPECT_EQ(display.Edit()->text(), c.typed);
            // Enter, a click elsewhere: told once only
            Key(Qt::Key_Return);
            display.EditField(nullptr);
            EXPECT_EQ(told.size(), 1);
            EXPECT_EQ(display.ActiveField(), c.field);
            // Escape gives the text up
            Key(Qt::Key_Escape);
            EXPECT_EQ(display.ActiveField(), nullptr);
        }
        EXPECT_EQ(c.field->Data(), c.data);
        display.EditField(nullptr);
    }
    // A page change takes the editor away: the field keeps its value, and
    // says so when nothing was said yet.
    engine.AddPage();
    told.clear();
    display.EditField(amount);
    display.Edit()->setText("abc");
    // Leaving the page with refused text closes the editor without committing, and the message
    // gains a sentence that the old value stays.
    display.SetPageIndex(1);
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_EQ(amount->Data(), "12.00");
    EXPECT_EQ(told, QStringList({"Line 7: Bingo supplies: \"abc\" is not a number. The field keeps its value of "
                                 "before."}));
    // What a field already holds is never refused: nothing was typed.
    display.SetPageIndex(0);
    // This stored value is over the entry limit refused above, yet opening and closing without
    // typing tells nothing and leaves it.
    amount->SetData("1,000,000,000.00");
    told.clear();
    display.EditField(amount);
    ASSERT_EQ(display.ActiveField(), amount);
    display.EditField(nullptr);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_EQ(amount->Data(), "1,000,000,000.00");
    // Clears the answerer so later message boxes do not write to this test's list, which goes out
    // of scope here.
    SetMessageBoxAnswerer({});
}

// The editor follows the field. A calculated field opens read-only with two buttons, a date gets
// its mask, a list field gets a read-only combobox, and a memo gets a multi-line editor.
TEST_F(DisplayTest, EditorsTakeTheFieldsSettings)
{
    auto* calc = AddField("Calc", 100, 100, 1, dfFloat);
    calc->SetExpression("@FORMFIELD(\"Other\", Total)");
    calc->SetAttachment("receipt.pdf");
    auto* date = AddField("When", 100, 200, 2, dfDate);
    auto* list = AddField("Kind", 100, 300, 3, dfCombolist);
    list->SetComboItems("Regular\r\nSpecial\r\nHoliday");
    auto* memo = AddField("Notes", 100, 400, 4, dfMemo);
    memo->SetData("one\r\ntwo");

    display.SetScale(150);
    display.EditField(calc);
    TDFEdit* edit = display.Edit();
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->ButtonVisible(0));
    EXPECT_TRUE(edit->ButtonVisible(1));
    // placed over the field, grown by two buttons as wide as it is high
    EXPECT_EQ(edit->geometry(), QRect(150 - 2, 150 - 2, 150 + 4 + 2 * 34, 34));
    int link = -2, attachment = -2;
    display.OnLinkButtonClick = [&](TDFField*, int index) { link = index; };
    display.OnAttachmentButtonClick = [&](TDFField*, int index) { attachment = index; };
    // Button 0 reports to the attachment hook with index -1, and button 1 reports to the link hook
    // with index 0.
    edit->Button(0)->click();
    edit->Button(1)->click();
    EXPECT_EQ(attachment, -1);
    EXPECT_EQ(link, 0);

    display.EditField(date);
    EXPECT_FALSE(display.Edit()->isReadOnly());
    EXPECT_FALSE(display.Edit()->ButtonVisible(0));
    // The date mask supplies the slashes, so eight digits show as 09/30/2010 and are stored so.
    QTest::keyClicks(display.Edit(), "09302010");
    EXPECT_EQ(display.Edit()->EditText(), "09/30/2010");
    display.EditField(nullptr);
    EXPECT_EQ(date->Data(), "09/30/2010");

    // The combolist text can only be picked: from the empty value two Down keys end on the second
    // item, Special.
    display.EditField(list);
    TDFCombobox* combo = display.Combobox();
    EXPECT_TRUE(combo->isReadOnly());
    EXPECT_EQ(combo->Items(), QStringList({"Regular", "Special", "Holiday"}));
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->text(), "Special");
    display.EditField(nullptr);
    EXPECT_EQ(list->Data(), "Special");

    display.EditField(memo);
    // Lines splits the stored text at CR LF; on close the lines are joined with CR LF again, the
    // appended one included.
    EXPECT_EQ(display.Memo()->Lines(), QStringList({"one", "two"}));
    display.Memo()->appendPlainText("three");
    display.EditField(nullptr);
    EXPECT_EQ(memo->Data(), "one\r\ntwo\r\nthree");
}

// Alt+Down opens the list on the current value, row 1 for Special, as wide as the box. Up in the
// list changes the text at once, and Return closes only the list.
TEST_F(DisplayTest, ComboListOpensBelowAndClosesOnEnter)
{
    auto* f = AddField("Kind", 100, 100, 1, dfCombobox);
    f->SetComboItems("Regular\r\nSpecial");
    f->SetData("Special");
    display.show();
    display.EditField(f);
    TDFCombobox* combo = display.Combobox();
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->ListOpen());
    EXPECT_EQ(combo->List()->currentRow(), 1);
    EXPECT_EQ(combo->List()->width(), combo->width());
    QTest::keyClick(combo->List(), Qt::Key_Up);
    EXPECT_EQ(combo->text(), "Regular");
    QTest::keyClick(combo->List(), Qt::Key_Return);
    EXPECT_FALSE(combo->ListOpen());
    EXPECT_EQ(display.ActiveField(), f);   // the list closing is no exit
    display.EditField(nullptr);
    EXPECT_EQ(f->Data(), "Regular");
}

// F9 puts a line with the current date, written in the field's display format (here only the
// year), above the text already there.
TEST_F(DisplayTest, MemoF9InsertsTheDateLine)
{
    auto* f = AddField("Notes", 100, 100, 1, dfMemo);
    f->SetDisplayFormat("yyyy");
    f->SetData("old note");
    display.show();
    display.EditField(f);
    Key(Qt::Key_F9);
    const QStringList lines = display.Memo()->Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::number(QDate::currentDate().year()));
    EXPECT_EQ(lines[1], "old note");
    Key(Qt::Key_Return);   // a new line in a memo, not the next field
    EXPECT_EQ(display.ActiveField(), f);
}

// Changing the page closes the editor, commits its text and fires OnChangePage once. An index past
// the pages leaves PageIndex at -1 and no current page.
TEST_F(DisplayTest, PageChangeClosesTheEditor)
{
    engine.AddPage();
    auto* f = AddField("Name", 100, 100, 1);
    display.EditField(f);
    display.Edit()->setText("typed");
    int pageChanges = 0;
    display.OnChangePage = [&](TDFDisplay*) { ++pageChanges; };
    display.SetPageIndex(1);
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_EQ(f->Data(), "typed");
    EXPECT_EQ(pageChanges, 1);
    display.SetPageIndex(7);
    EXPECT_EQ(display.PageIndex(), -1);
    EXPECT_EQ(display.CurrentPage(), nullptr);
}

// When the field is released under an open editor, the later close skips both the commit and the
// close hook. NewForm also takes any open editor away.
TEST_F(DisplayTest, AnEditorWhoseFieldIsGoneClosesWithoutCommitting)
{
    auto* f = AddField("Name", 100, 100, 1);
    display.EditField(f);
    display.Edit()->setText("typed");
    f->Release();   // the field goes away under the open editor
    display.EditField(nullptr);
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_TRUE(closed.isEmpty());

    display.EditField(AddField("Other", 100, 200, 2));
    engine.NewForm();   // a new definition is loaded
    EXPECT_EQ(display.ActiveField(), nullptr);
    EXPECT_TRUE(display.ActiveEditor() == nullptr);
}

// Deleting the engine clears the display's link to it, leaving no engine and no page, and painting
// still works.
TEST_F(DisplayTest, EngineGoingAwayDetaches)
{
    auto* other = new TDFEngine;
    other->NewForm();
    TDFDisplay plain;
    plain.SetFormEngine(other);
    EXPECT_EQ(plain.PageIndex(), 0);
    delete other;
    EXPECT_EQ(plain.FormEngine(), nullptr);
    EXPECT_EQ(plain.CurrentPage(), nullptr);
    plain.DisplayImage();
}

// FieldHint joins its parts with CR LF: the hint, a line on the link, the comment after a
// "Comment:" line, the attachment, and with true the field name and tag.
TEST(FieldHintText, HintCommentLinkAndConfiguration)
{
    TDFEngine engine;
    engine.NewForm();
    auto* sched = engine.Pages(0)->AddNew<TDFField>();
    sched->SetFieldName("SchedName");
    sched->SetData("Schedule A");
    auto* f = engine.Pages(0)->AddNew<TDFField>();
    f->SetFieldName("Gross");
    f->SetTag(7);
    f->SetHint("Gross receipts");
    f->SetComment("Check the deposit slips");
    // The schedule in @COLUMNTOTAL is a field reference, so the hint names that field's value,
    // Schedule A.
    f->SetExpression("@COLUMNTOTAL(<SchedName>, Gross)");
    EXPECT_EQ(FieldHint(f, false), "Gross receipts\r\nThis field is linked to column Gross of schedule Schedule A."
                                   "\r\nComment:\r\nCheck the deposit slips");
    f->SetHint("");
    f->SetComment("");
    f->SetAttachment("slip.pdf");
    f->SetExpression("");
    // With no expression the default link is described as one the field can be linked to. \Pack\QR
    // names package Pack and form QR.
    f->SetDefaultLink("@FORMFIELD(\\Pack\\QR, Total)");
    EXPECT_EQ(FieldHint(f, true), "This field can be linked to field <Total> of form QR in package Pack."
                                  "\r\nAttachment: slip.pdf\r\nFieldname: Gross   Tag: 7");
    f->SetDefaultLink("@LOOKUP(1, \"Schedule D\", 3, Prize)");
    EXPECT_EQ(FieldHint(f, false), "This field can be linked to column Prize of schedule \"Schedule D\"."
                                   "\r\nAttachment: slip.pdf");
    // @MIN links to nothing, so only the attachment line is left.
    f->SetDefaultLink("@MIN(1, 2)");
    EXPECT_EQ(FieldHint(f, false), "Attachment: slip.pdf");
}

// TranslateEditMask turns a form mask into a Qt input mask, and MaskedText turns the editor's text
// into what the field stores. Per the cases, 9 and 0 swap (99/99/0000 becomes 00/00/9999), L
// becomes A, a becomes n, c becomes x, <> becomes !, and a leading ! is dropped. The D of the
// literal "Dept." is escaped.
TEST(EditMaskTranslation, MasksOfTheForms)
{
    struct Case {
        const char* mask;
        const char* qtMask;
        const char* shown;   // what the editor shows
        const char* text;    // what the field receives
    } cases[] = {
        {"99/99/9999;; ", "00/00/0000; ", "09/30/2010", "09/30/2010"},
        {"99/99/9999;; ", "00/00/0000; ", "  /  /    ", ""},
        {"!99/99/0000;1;_", "00/00/9999;_", "1_/2_/2010", "1 /2 /2010"},
        {"(999) 000-0000;0;_", "(000) 999-9999;_", "(555) 123-4567", "5551234567"},
        {">LL-aaaa;1;*", ">AA-nnnn;*", "AB-12**", "AB-12  "},
        {"<>ccc\\9", "!xxx\\9;_", "ab_9", "ab 9"},
        {"Dept. 00", "\\Dept. 99;_", "Dept. 42", "Dept. 42"},
        {"", "", "free text", "free text"},
    };
    // In the stored text a blank character such as _ or * becomes a space. A middle part of 1 or
    // empty keeps the literals, while 0 drops them, so the phone number stores its digits only. A
    // mask shown empty stores "".
    for (const Case& c : cases) {
        const TEditMask m = TranslateEditMask(c.mask);
        EXPECT_EQ(m.InputMask, c.qtMask) << c.mask;
        EXPECT_EQ(MaskedText(m, c.shown), c.text) << c.mask;
    }
    // the translated mask behaves in a real editor
    TDFEdit edit;
    edit.SetEditMask("99/99/9999;; ");
    QTest::keyClicks(&edit, "12312011");
    EXPECT_EQ(edit.EditText(), "12/31/2011");
    edit.SetEditMask("(999) 000-0000;0;_");
    edit.clear();
    QTest::keyClicks(&edit, "5551234567");
    EXPECT_EQ(edit.EditText(), "5551234567");
}
