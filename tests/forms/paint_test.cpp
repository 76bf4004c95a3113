// Page and object painting, checked with pixel probes at known coordinates
// rather than whole pictures (font rendering differs between versions).

#include "forms/dfengine.h"
#include "forms/dferror.h"
#include "forms/dfpaint.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>

using namespace pm;

namespace {

// Probes compare against this exact value, so it only matches pixels that nothing was drawn on.
const QRgb kWhite = qRgb(255, 255, 255);

// qGray weighs red, green and blue into a 0 to 255 grey, and anything below 128 counts as ink.
// Pure red gives (255 x 11) / 32 = 87, so red marks count as dark, while light anti-aliased
// fringes do not.
bool IsDark(QRgb c) { return qGray(c) < 128; }

// The columns [from, to) of row band [top, bottom) that hold a dark pixel.
int LastDarkColumn(const QImage& image, const QRect& area)
{
    // Scans the rectangle inclusively: QRect right() and bottom() are left + width - 1 and top +
    // height - 1. The result is the largest x of any dark pixel, or -1 when none is dark. For
    // example, QRect(100, 101, 120, 18) scans x 100..219 and y 101..118.
    int last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsDark(image.pixel(x, y)))
                last = qMax(last, x);
    return last;
}

int FirstDarkColumn(const QImage& image, const QRect& area)
{
    // INT_MAX stays the result when nothing is dark. The inner loop stops once x reaches the best
    // column found so far, since later rows can only lower it.
    int first = INT_MAX;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right() && x < first; ++x)
            if (IsDark(image.pixel(x, y)))
                first = x;
    return first;
}

// Gives the height from the first to the last row holding ink, with blank rows between them
// included, or 0 when nothing is dark. For example, ink on rows 105 and 112 gives 8.
int DarkRows(const QImage& image, const QRect& area)
{
    int top = INT_MAX, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsDark(image.pixel(x, y))) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    return bottom < 0 ? 0 : bottom - top + 1;
}

// Each test gets a fresh engine whose NewForm supplies page 0, and every probe reads that page
// alone.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override { engine.NewForm(); }
    TDFPage* Page() { return engine.Pages(0); }
    // Autosize is switched off so the box keeps the given size, and a fixed font keeps probe
    // coordinates independent of any default font.
    TDFField* AddField(const QString& name, int left, int top, int width, int height)
    {
        auto* f = Page()->AddNew<TDFField>();
        f->SetFieldName(name);
        f->SetAutosize(false);
        f->SetLeft(left);
        f->SetTop(top);
        f->SetWidth(width);
        f->SetHeight(height);
        f->SetFontName("Arial");
        f->SetFontHeight(-13);
        return f;
    }
    QImage Draw(double percent, TdfPaintMode mode) { return PageImage(Page(), percent, mode); }
    TDFEngine engine;
};

} // namespace

TEST(PaintScale, LetterPageAndScaleSteps)
{
    TDFEngine engine;
    engine.NewForm();
    // At 100% a Letter page is 816 x 1056 pixels, that is 8.5 x 11 inches at 96 pixels per inch.
    EXPECT_EQ(ScaledPageRect(engine.Pages(0), NormalizeScale(100)), QRect(0, 0, 816, 1056));
    EXPECT_NEAR(NormalizeScale(115), 114.58333333, 1e-6);
    // At 114.58333%, 816 and 1056 scale to exactly 935 and 1210.
    EXPECT_EQ(ScaledPageRect(engine.Pages(0), NormalizeScale(115)).size(), QSize(935, 1210));
    // zooming out by 15 from there: 99 becomes 98.958...
    EXPECT_NEAR(NormalizeScale(int(NormalizeScale(115)) - 15), 98.95833333, 1e-6);
    // Zero, negative and over-1000 requests fall back to 100, while 1000 itself is kept.
    EXPECT_EQ(NormalizeScale(0), 100);
    EXPECT_EQ(NormalizeScale(-5), 100);
    EXPECT_EQ(NormalizeScale(1001), 100);
    EXPECT_NEAR(NormalizeScale(1000), 1000, 1e-9);
}

TEST(PaintScale, OutlineCountFollowsTheQuarterPixelRule)
{
    struct Case {
        double s;
        int width, outlines;
    } cases[] = {{1.0, 1, 1}, {0.25, 1, 1}, {0.24, 1, 0}, {2.0, 1, 2}, {1.5, 3, 4}, {1.0, 0, 0}, {0.5, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(OutlineCount(c.s, c.width), c.outlines) << c.s << " x " << c.width;
}

TEST_F(PaintTest, PageWidthZeroFails)
{
    // With custom paper the page keeps SetWidth(0), so Paint meets a zero width and must throw.
    Page()->SetPaperSize(dfCustomPaper);
    Page()->SetWidth(0);
    // The image is only a surface for the painter, and its content is never checked.
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter p(&image);
    try {
        Page()->Paint(p, QRect(0, 0, 10, 10), pmDisplay);
        FAIL() << "no error";
    } catch (const EDFError& e) {
        EXPECT_EQ(e.Message(), "Page width is zero");
    }
}

TEST_F(PaintTest, FrameBorderLiesAtTruncatedScaledPosition)
{
    auto* frame = Page()->AddNew<TDFFrame>();
    frame->SetLeft(101);
    frame->SetTop(51);
    frame->SetWidth(61);
    frame->SetHeight(41);
    frame->SetPenWidth(2);
    // 150%: Trunc(1.5 x 101) = 151, right edge Trunc(1.5 x 162) = 243
    const QImage image = Draw(150, pmDisplay);
    // Row 100 lies inside the frame at 150%: the top is Trunc(1.5 x 51) = 76 and the bottom is
    // Trunc(1.5 x 92) = 138.
    const int y = 100;
    EXPECT_EQ(image.pixel(150, y), kWhite);
    EXPECT_TRUE(IsDark(image.pixel(151, y)));
    EXPECT_TRUE(IsDark(image.pixel(152, y)));   // Trunc(1.5 x 2) = 3 outlines
    EXPECT_TRUE(IsDark(image.pixel(153, y)));
    EXPECT_EQ(image.pixel(154, y), kWhite);
    // The right edge 243 is exclusive, so the last dark column is 242.
    EXPECT_TRUE(IsDark(image.pixel(242, y)));
    EXPECT_EQ(image.pixel(243, y), kWhite);
}

TEST_F(PaintTest, FilterByVisibilityPrintingAndOptions)
{
    auto* hidden = Page()->AddNew<TDFFrame>();
    hidden->SetLeft(10);
    hidden->SetTop(10);
    hidden->SetWidth(20);
    hidden->SetHeight(20);
    hidden->SetVisible(false);
    auto* screenOnly = Page()->AddNew<TDFFrame>();
    screenOnly->SetLeft(50);
    screenOnly->SetTop(10);
    screenOnly->SetWidth(20);
    screenOnly->SetHeight(20);
    screenOnly->SetPrints(false);
    QImage image = Draw(100, pmDisplay);
    // Column 10 is the hidden frame's left border, which would be dark if the frame were drawn.
    EXPECT_EQ(image.pixel(10, 15), kWhite);
    EXPECT_TRUE(IsDark(image.pixel(50, 15)));
    // A frame with Prints off shows on screen but is left out in print mode.
    image = Draw(100, pmPrint);
    EXPECT_EQ(image.pixel(50, 15), kWhite);
    // Clearing dfShowForm in the engine's paint options also hides the frame in display mode.
    engine.PaintOptions &= ~dfShowForm;
    image = Draw(100, pmDisplay);
    EXPECT_EQ(image.pixel(50, 15), kWhite);
}

TEST_F(PaintTest, CornerTrianglesMarkCommentsAndLinks)
{
    auto* commented = AddField("Commented", 100, 100, 80, 20);
    commented->SetComment("See line 4");
    auto* linked = AddField("Linked", 100, 200, 80, 20);
    linked->SetActive(true);
    linked->SetExpression("@COLUMNTOTAL(\"Schedule A\", Gross)");
    QImage image = Draw(100, pmActive);
    // Both probes sit one pixel inside a box corner: the first box spans x 100..179, and the
    // second has its top edge at 200.
    EXPECT_EQ(image.pixel(178, 101), qRgb(0, 0x80, 0));   // green at the top right
    EXPECT_EQ(image.pixel(101, 201), qRgb(255, 0, 0));    // red at the top left
    image = Draw(100, pmPrint);
    EXPECT_NE(image.pixel(178, 101), qRgb(0, 0x80, 0));
    EXPECT_NE(image.pixel(101, 201), qRgb(255, 0, 0));
}

TEST_F(PaintTest, ActiveFieldsAreFilledOnlyWhenEditing)
{
    auto* f = AddField("Amount", 100, 100, 80, 20);
    f->SetActive(true);
    // The expected fill is read from the form, so the test follows the form's colour settings.
    const QColor fill = ColorToQColor(engine.Form()->ActiveBrushColor());
    EXPECT_EQ(Draw(100, pmActive).pixel(150, 110), fill.rgb());
    EXPECT_EQ(Draw(100, pmPrint).pixel(150, 110), kWhite);
    f->SetDefaultLink("@FORMFIELD(\"Other\", Total)");
    EXPECT_EQ(Draw(100, pmActive).pixel(150, 110), ColorToQColor(engine.Form()->DefaultLinkedColor()).rgb());
    f->SetData("12");   // a value that the link would not give: overridden
    // An overridden value is marked at the top-right corner pixel rather than by the fill.
    EXPECT_EQ(Draw(100, pmActive).pixel(178, 101), ColorToQColor(engine.Form()->OverriddenColor()).rgb());
}

TEST_F(PaintTest, HybridAndHoverBorders)
{
    auto* f = AddField("Gross", 100, 100, 80, 20);
    f->SetFormat(dfFloat);
    f->SetHybrid(true);
    f->SetOriginalData("(1,234.50)");
    f->SetData("-1234.5");
    // Counts exact pure-red pixels along the box's top edge, row 100, x 100..179.
    auto redOnTopEdge = [&](const QImage& image) {
        int n = 0;
        for (int x = 100; x < 180; ++x)
            n += image.pixel(x, 100) == qRgb(255, 0, 0);
        return n;
    };
    // "(1,234.50)" and -1234.5 are the same amount, so no red border is drawn.
    EXPECT_EQ(redOnTopEdge(Draw(100, pmDisplay)), 0);   // the same amount
    f->SetData("1234.5");
    // More than 20 red pixels out of 80 shows a drawn pattern rather than a stray pixel.
    EXPECT_GT(redOnTopEdge(Draw(100, pmDisplay)), 20);  // dash-dot-dot
    f->SetHybrid(false);
    f->SetData("");
    f->SetActive(true);
    f->SetReviewed(true);   // reviewed: a solid grey border
    engine.Form()->SetMouseField(f);
    // The grey border on the left edge column 100 is drawn only in active mode, not in display
    // mode.
    EXPECT_EQ(Draw(100, pmActive).pixel(100, 110), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_NE(Draw(100, pmDisplay).pixel(100, 110), qRgb(0xC0, 0xC0, 0xC0));
}

TEST_F(PaintTest, CheckBoxCross)
{
    // The box spans 100..112, so (106, 106) is its centre, where a cross passes.
    auto* box = AddField("Yes", 100, 100, 13, 13);
    box->SetFormat(dfCheckbox);
    box->SetAutosize(false);
    box->SetChecked(false);
    EXPECT_FALSE(IsDark(Draw(100, pmPrint).pixel(106, 106)));
    box->SetChecked(true);
    EXPECT_TRUE(IsDark(Draw(100, pmPrint).pixel(106, 106)));
}

TEST_F(PaintTest, RightAlignedValueKeepsOneSpaceOfMargin)
{
    auto* f = AddField("Total", 100, 100, 120, 20);
    f->SetAlignment(dfRight);
    f->SetData("8888");
    const QImage image = Draw(100, pmPrint);
    const QFontMetrics fm(MakeFormFont("Arial", -13, 0));
    // The band is inset one row from the top and bottom edges so the border rows are skipped.
    const int last = LastDarkColumn(image, QRect(100, 101, 120, 18));
    // This guards against -1, meaning no text was found, or text left in the box's left half.
    ASSERT_GT(last, 150);
    // R (widened by 1) ends at 221: text ends at 221 - 2, less the space
    EXPECT_LE(last, 221 - 2 - fm.horizontalAdvance(' '));
    // A 3-pixel tolerance below the bound accepts the last glyph's ink stopping short of its
    // advance.
    EXPECT_GE(last, 221 - 2 - fm.horizontalAdvance(' ') - 3);
}

// A value too wide for its box is drawn narrower and smaller, down to a
// floor of 8 pixels of the form at any scale (screen or printer), and past
// that floor runs out of its box on the free side: never cut.
TEST_F(PaintTest, LongValueShrinksToALegibleFloorAndIsNeverCut)
{
    auto* wide = AddField("Wide", 100, 100, 300, 24);
    auto* narrow = AddField("Narrow", 100, 200, 60, 24);
    auto* tiny = AddField("Tiny", 300, 300, 10, 24);
    for (TDFField* f : {wide, narrow, tiny}) {
        f->SetFontHeight(-20);
        f->SetData("(8,888,888.88)");
    }
    // Right alignment makes the left the free side, so the tiny box's text overflows leftwards.
    tiny->SetAlignment(dfRight);
    for (const double percent : {100.0, 400.0}) {
        SCOPED_TRACE(percent);
        const double s = percent / 100;
        // Scales form coordinates to image pixels by truncation. For example, at 400% at(101, 101,
        // 298, 22) is QRect(404, 404, 1192, 88).
        auto at = [s](int x, int y, int w, int h) { return QRect(int(x * s), int(y * s), int(w * s), int(h * s)); };
        const QImage image = Draw(percent, pmPrint);
        // Each band is inset one pixel inside its box, so DarkRows measures the text's ink height,
        // not the border.
        const int big = DarkRows(image, at(101, 101, 298, 22));
        const int small = DarkRows(image, at(101, 201, 58, 22));
        // The band for the tiny box starts at x 60 so that it still catches text overflowing far
        // to the left.
        const int smallest = DarkRows(image, at(60, 301, 260, 22));
        EXPECT_GT(big, small + 3 * s);
        EXPECT_LE(smallest, small);
        // the floor: digits of an 8-pixel font are about 6 high
        const QFontMetrics fm8(MakeFormFont("Arial", int(-8 * s), 0));
        // The 8-pixel floor is scaled with the page, with one row of tolerance.
        EXPECT_GE(smallest, fm8.tightBoundingRect("8").height() - 1);
        // the whole text, its parenthesis first, stands left of the narrow box
        EXPECT_LT(FirstDarkColumn(image, at(0, 301, 320, 22)), int(290 * s));
        EXPECT_LE(LastDarkColumn(image, at(0, 301, 400, 22)), int(311 * s));
    }
    // design marks show the name, as before
    EXPECT_GT(DarkRows(Draw(100, pmDesign), QRect(101, 201, 58, 22)), 0);
}

TEST_F(PaintTest, TextsWrapAndAlign)
{
    auto* text = Page()->AddNew<TDFText>();
    text->SetAutosize(false);
    text->SetLeft(100);
    text->SetTop(100);
    text->SetWidth(120);
    text->SetHeight(100);
    text->SetFontHeight(-13);
    text->SetWordwrap(true);
    text->SetText("Gross receipts from all bingo sessions held in the quarter");
    const QImage image = Draw(100, pmDisplay);
    // several lines, none beyond the box
    EXPECT_GT(DarkRows(image, QRect(100, 99, 121, 101)), 40);
    // The box spans 100..219, so ink may reach column 220 but not pass it.
    EXPECT_LE(LastDarkColumn(image, QRect(100, 99, 200, 101)), 220);
}

TEST(PaintText, WordWrapBreaksAfterBreakCharactersOutsideQuotes)
{
    const QFontMetrics fm(MakeFormFont("Courier New", -10, 0));
    // The font is fixed-pitch, so columns x ch is exactly the width of that many characters.
    const int ch = fm.horizontalAdvance('x');
    struct Case {
        QString text;
        int columns;
        QStringList lines;
    } cases[] = {
        {"short", 20, {"short"}},
        {"one two three four", 10, {"one two ", "three four"}},
        {"pay-as-you-go now", 8, {"pay-as-", "you-go ", "now"}},
        {"say \"a b c d\" end", 6, {"say ", "\"a b c d\" ", "end"}},
        {"first\r\nsecond", 40, {"first", "second"}},
        {"unbreakableword", 5, {"unbreakableword"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapText(c.text, fm, c.columns * ch), c.lines) << qPrintable(c.text);
    // CR LF, CR and LF all split lines, and a trailing separator adds no empty last line.
    EXPECT_EQ(SplitLines("a\r\nb\rc\n"), QStringList({"a", "b", "c"}));
}

TEST(PaintColor, FormColoursAndSystemColours)
{
    // Form colours hold red in the low byte and blue in the high byte, so 0x0000FF is red and
    // 0x808000 is (0, 0x80, 0x80).
    EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(0x808000), QColor(0, 0x80, 0x80));
    // Values with a top byte of 0xFF name system colours; 5 and 8 map to white and black.
    EXPECT_EQ(ColorToQColor(qint32(0xFF000005)), QColor(255, 255, 255));   // clWindow
    EXPECT_EQ(ColorToQColor(qint32(0xFF000008)), QColor(0, 0, 0));         // clWindowText
    EXPECT_EQ(ColorToQColor(0x1FFFFFFF).alpha(), 0);                       // clNone
}
