// Page and object painting on a QPainter, written once for the screen, images,
// printers and PDF files. Coordinates handed in are device pixels; form
// coordinates are scaled by s and truncated toward zero.

#include "forms/dfpaint.h"

#include "base/fittedtext.h"
#include "forms/dfcontinue.h"
#include "forms/dfengine.h"
#include "forms/dferror.h"
#include "forms/dfinteract.h"

#include <QBitmap>
#include <QCache>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTransform>
#include <cmath>

namespace pm {

// ---------------------------------------------------------------------------
// Helpers

qint32 OutlineCount(double s, qint32 w)
{
    // The count of 1-pixel outlines that stand for a pen of width w at scale s. The scaled width
    // is truncated, but a pen that would vanish still gets one outline when s * w is above 0.249.
    // For example, s = 0.5 and w = 1 gives 0.5, which truncates to 0 and is raised to 1, while s =
    // 0.2 and w = 1 gives 0 outlines.
    const qint32 n = ScaleTrunc(s, w);
    if (n == 0 && s * w > 0.249)
        return 1;
    return n;
}

QColor ColorToQColor(TColor color)
{
    // Taken as unsigned so that the high-byte tests below also work for TColor values that are
    // negative as qint32.
    const quint32 c = quint32(color);
    if (c == 0x1FFFFFFF)   // clNone
        return QColor(Qt::transparent);
    // A high byte of 0xFF selects an entry of the table below by the low byte; any other high byte
    // is read as a plain RGB value further down.
    if ((c & 0xFF000000u) == 0xFF000000u) {
        // classic desktop colours, indexed by the low byte
        static const quint32 system[] = {
            0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
            0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
            0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1};
        const quint32 i = c & 0xFF;
        // A low byte past the end of the table gives black instead of reading out of range.
        const quint32 rgb = i < sizeof(system) / sizeof(system[0]) ? system[i] : 0;
        return QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    }
    // The low byte is red, the next byte green and the third blue. For example, 0x0000FF gives
    // QColor(255, 0, 0).
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QPen MakePen(TColor color, TPenStyle style, qint32 width)
{
    QPen pen(ColorToQColor(color));
    // Widths below 1 are raised to 1. Only widths above 1 get round caps and joins; a 1-pixel pen
    // keeps flat caps and miter joins.
    pen.setWidth(qMax(1, width));
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
    // the dash lengths of the desktop's cosmetic pens
    switch (style) {
    case psClear:
        pen.setStyle(Qt::NoPen);
        break;
    case psDash:
        pen.setDashPattern({18, 6});
        break;
    case psDot:
        pen.setDashPattern({3, 3});
        break;
    case psDashDot:
        pen.setDashPattern({9, 6, 3, 6});
        break;
    case psDashDotDot:
        pen.setDashPattern({9, 3, 3, 3, 3, 3});
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

QBrush MakeBrush(TColor color, TBrushStyle style)
{
    const QColor c = ColorToQColor(color);
    switch (style) {
    case bsSolid:
        return QBrush(c, Qt::SolidPattern);
    case bsHorizontal:
        return QBrush(c, Qt::HorPattern);
    case bsVertical:
        return QBrush(c, Qt::VerPattern);
    case bsFDiagonal:
        return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal:
        return QBrush(c, Qt::BDiagPattern);
    case bsCross:
        return QBrush(c, Qt::CrossPattern);
    case bsDiagCross:
        return QBrush(c, Qt::DiagCrossPattern);
    // bsClear and any value outside the enumeration give no brush, whatever the colour.
    default:
        return QBrush(Qt::NoBrush);
    }
}

QFont MakeFormFont(const QString& name, qint32 height, TFontStyles style)
{
    QFont font(MapFontFamily(name));
    // A negative height is the character height, so it becomes the pixel size directly; -11 gives
    // 11 pixels.
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // a positive height is the cell height, leading included
        font.setPixelSize(height);
        QFontMetrics fm(font);
        // The pixel size is rescaled by height / metrics height so that the cell matches. For
        // example, height 20 with a metrics height of 23 gives round(400 / 23) = 17 pixels. The
        // guard avoids a division by zero.
        if (fm.height() > 0)
            font.setPixelSize(qMax(1, int(std::lround(double(height) * height / fm.height()))));
    } else {
        // A height of 0 falls back to 13 pixels.
        font.setPixelSize(13);
    }
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

// Every line height in this file comes from here: the metrics height of the font handed in.
qint32 TextHeightXy(const QFontMetrics& metrics) { return metrics.height(); }

QStringList SplitLines(const QString& text)
{
    QString t = text;
    // CRLF and lone CR both become LF first. One trailing break is then dropped, so "a\r\n" gives
    // ["a"] rather than ["a", ""]. An empty text gives one empty line.
    t.replace("\r\n", "\n").replace('\r', '\n');
    if (t.endsWith('\n'))
        t.chop(1);
    return t.split('\n');
}

namespace {

bool IsBreakChar(QChar c)
{
    // The characters after which BreakIntoLines may end a line; the break character stays on the
    // line it ends.
    return c == '\t' || c == ' ' || c == '-' || c == '.' || c == ':' || c == ';';
}

// Lines of at most c characters, broken after break characters outside
// double quotation marks; a line without a break opportunity stays longer.
QStringList BreakIntoLines(const QString& text, qsizetype c)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0, lastBreak = -1, i = 0;
    bool quoted = false;
    while (i < n) {
        const QChar ch = text[i];
        // A hard break ends the line at once, CRLF counting as one break, and forgets any earlier
        // break opportunity.
        if (ch == '\r' || ch == '\n') {
            lines << text.mid(start, i - start);
            ++i;
            if (ch == '\r' && i < n && text[i] == '\n')
                ++i;
            start = i;
            lastBreak = -1;
            continue;
        }
        // Break characters between double quotation marks are ignored, so quoted text is never
        // split.
        if (ch == '"')
            quoted = !quoted;
        else if (!quoted && IsBreakChar(ch))
            lastBreak = i;
        ++i;
        // Once the line passes c characters and a break was seen since its start, the line is cut
        // after that break and the break characters that follow are skipped. For example, "ab cd
        // ef" with c = 4 gives "ab ", "cd ", "ef".
        if (!quoted && i - start > c && lastBreak >= start) {
            lines << text.mid(start, lastBreak - start + 1);
            qsizetype j = lastBreak + 1;
            while (j < n && IsBreakChar(text[j]))
                ++j;
            start = i = j;
            lastBreak = -1;
        }
    }
    // Picks up the tail of the text. An empty text still yields one empty line, and text ending in
    // a break adds no empty line.
    if (start < n || lines.isEmpty())
        lines << text.mid(start);
    return lines;
}

} // namespace

QStringList WrapText(const QString& text, const QFontMetrics& metrics, qint32 width)
{
    const qint32 textWidth = metrics.horizontalAdvance(text);
    // Text narrower than the width, a width of 0 or less, or text with no advance is only split at
    // its own line breaks.
    if (width <= 0 || textWidth == 0 || textWidth < width)
        return SplitLines(text);
    // The first guess at characters per line is the size divided by how many widths the text
    // spans. For example, 100 characters 600 pixels wide into 200 pixels gives 100 / 3 = 33.
    qsizetype c = text.size() / qMax<qint32>(1, textWidth / width);
    QStringList lines = BreakIntoLines(text, c);
    auto tooWide = [&](const QStringList& l) {
        for (const QString& line : l)
            if (metrics.horizontalAdvance(line) > width)
                return true;
        return false;
    };
    // Shrinks the limit one character at a time and breaks again until every line fits or the
    // limit reaches 1.
    while (tooWide(lines) && c > 1) {
        --c;
        lines = BreakIntoLines(text, c);
    }
    return lines;
}

namespace {
// Memo print layout is measured with the unscaled form font, so it is the same whatever device is
// painted on.
QFont UnscaledFont(const TDFField& f) { return MakeFormFont(f.FontName(), f.FontHeight(), f.FontStyle()); }
qint32 UnscaledAdvance(const TDFField& f, const QFontMetrics& fm)
{
    // A LineSpacing of at least 1 is the advance in form pixels; otherwise the line height plus 2.
    return f.LineSpacing() >= 1 ? f.LineSpacing() : TextHeightXy(fm) + 2;
}
} // namespace

QStringList PrintedMemoLines(const TDFField& field)
{
    const QFontMetrics fm(UnscaledFont(field));
    // 3 % to spare: a printer's metrics may run a little wider than these
    const qint32 width = qint32((field.Width() + 2) * 0.97);
    // The trailing space matches the text the field paints outside design, FData + " ".
    return WrapText(field.Data() + " ", fm, width);
}

int PrintedMemoCapacity(const TDFField& field)
{
    const QFontMetrics fm(UnscaledFont(field));
    const qint32 advance = qMax<qint32>(1, UnscaledAdvance(field, fm));
    const qint32 height = field.Height() + 2;
    int n = 0;
    // Counts the lines whose top, n * advance, plus one line height still fit in Height + 2. For
    // example, height 48, advance 16 and line height 14 give a limit of 50 and lines at 0, 16 and
    // 32, so 3. The result is at least 1 even if none fits.
    while (n * advance + TextHeightXy(fm) <= height)
        ++n;
    return qMax(1, n);
}

double NormalizeScale(double percent)
{
    double p = percent;
    // !(p > 0) also catches NaN. Zero, negative, NaN and 1001 or more all become 100 %.
    if (!(p > 0) || p >= 1001)
        p = 100;
    else
        p = std::trunc(p * 1000) / 1000;
    // Snaps the percent so that it maps 96 to a whole number. For example, 150 gives 144 and stays
    // 150, while 33.3 gives 31.968, which rounds to 32, so 33.333… %.
    return std::nearbyint(p * 96 / 100) * 100 / 96;   // the default rounding mode is half to even
}

QRect ScaledPageRect(const TDFPage* page, double percent, const QPoint& topLeft)
{
    // A null page gives an empty rectangle.
    if (!page)
        return QRect();
    return QRect(topLeft, QSize(TruncScaled(page->Width() * percent / 100), TruncScaled(page->Height() * percent / 100)));
}

QImage PageImage(const TDFPage* page, double percent, TdfPaintMode mode)
{
    const QRect rect = ScaledPageRect(page, percent);
    // The image is at least 1 x 1 even for an empty rectangle. It is filled white under whatever
    // the page paints.
    QImage image(qMax(1, rect.width()), qMax(1, rect.height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    page->Paint(painter, rect, mode);
    return image;
}

qint32 PaintOptionsOf(const TDFForm* form)
{
    if (form && form->Engine())
        return form->Engine()->PaintOptions;
    // Without an engine this default set applies. It lacks dfPrintBackground, so pmPrint then
    // leaves page backgrounds out.
    return dfShowForm | dfShowFields | dfShowBackground | dfPrintShading;
}

namespace {

// The rectangle (left, top, right, bottom) of GDI drawing as a QRect.
QRect Ltrb(qint32 l, qint32 t, qint32 r, qint32 b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// The shape DrawOutlines repeats; the frame type maps onto it in TDFFrame::Paint.
enum class TShape { Rectangle, Round, Ellipse };

// n outlines of the shape, each 1 pixel inside the previous, with the
// painter's pen and brush; r is the outer rectangle (right and bottom
// exclusive).
void DrawOutlines(QPainter& p, const QRect& r, qint32 n, TShape shape = TShape::Rectangle, qint32 corner = 0)
{
    for (qint32 i = 0; i < n; ++i) {
        // Each outline is inset by i on every side, and drawing stops once the inset rectangle is
        // empty. For example, a 10-pixel square with n = 3 gives squares of 10, 8 and 6 pixels.
        const QRect q = r.adjusted(i, i, -i, -i);
        if (q.width() <= 0 || q.height() <= 0)
            break;
        // a 1-pixel pen covers left..right-1 as the desktop's Rectangle does
        const QRect g(q.left(), q.top(), q.width() - 1, q.height() - 1);
        switch (shape) {
        case TShape::Rectangle:
            // A rectangle only 1 pixel wide or high is drawn as a line, with 1 added to its end so
            // that its last pixel is covered.
            if (g.width() == 0 || g.height() == 0) {
                p.drawLine(g.topLeft(), g.bottomRight() + QPoint(1, 1));
                break;
            }
            p.drawRect(g);
            break;
        case TShape::Round:
            // Corner is treated as the diameter of the rounding, so it is halved to the radius Qt
            // expects.
            p.drawRoundedRect(QRectF(g), corner / 2.0, corner / 2.0);
            break;
        case TShape::Ellipse:
            p.drawEllipse(g);
            break;
        }
    }
}

// The object's common pen and brush.
void SetObjectPenBrush(QPainter& p, const TDFObject& o, qint32 options, qint32 penWidth = 1)
{
    // Without dfPrintShading the fill is bsClear, which MakeBrush turns into no brush.
    const TBrushStyle bs = (options & dfPrintShading) ? o.BrushStyle() : bsClear;
    QBrush brush = MakeBrush(o.BrushColor(), bs);
    QPen pen = MakePen(o.PenColor(), o.PenStyle(), penWidth);
    // A pen the same colour as a visible fill is dropped.
    if (o.PenColor() == o.BrushColor() && bs != bsClear)
        pen.setStyle(Qt::NoPen);
    p.setPen(pen);
    p.setBrush(brush);
}

QRect ObjectRect(const TDFObject& o, const QPoint& origin, double s)
{
    // The far edges scale Left + Width rather than adding a scaled Width, so objects that touch in
    // the form still touch. For example, at s = 0.5, Left 3 and Width 3 give left 1 and right
    // trunc(3) = 3.
    return Ltrb(origin.x() + ScaleTrunc(s, o.Left()), origin.y() + ScaleTrunc(s, o.Top()),
                origin.x() + ScaleTrunc(s, o.Left() + o.Width()), origin.y() + ScaleTrunc(s, o.Top() + o.Height()));
}

// The height is scaled before conversion, so -11 at s = 0.5 becomes -5 (truncated toward zero) and
// a 5-pixel font.
QFont ScaledFont(const TDFObject& o, double s) { return MakeFormFont(o.FontName(), ScaleTrunc(s, o.FontHeight()), o.FontStyle()); }

// One line of text at (x, y) (top of the character cell), spreading the
// surplus over its spaces when it is justified.
void DrawLine(QPainter& p, const QFontMetrics& fm, qint32 x, qint32 y, const QString& line, qint32 surplus)
{
    const qint32 baseline = y + fm.ascent();
    const qsizetype spaces = line.count(' ');
    if (surplus <= 0 || spaces == 0) {
        p.drawText(QPoint(x, baseline), line);
        return;
    }
    // the desktop's text justification: each space widened by surplus div
    // spaces, the first surplus mod spaces by one pixel more
    const qint32 each = qint32(surplus / spaces), extra = qint32(surplus % spaces);
    qint32 cx = x;
    qsizetype start = 0, k = 0;
    // The loop runs to i == size so that the last word, which has no space after it, is drawn too.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != ' ')
            continue;
        const QString word = line.mid(start, i - start);
        p.drawText(QPoint(cx, baseline), word);
        cx += fm.horizontalAdvance(word);
        if (i < line.size()) {
            cx += fm.horizontalAdvance(' ') + each + (k < extra ? 1 : 0);
            ++k;
        }
        start = i + 1;
    }
}

struct TTextLayout {
    QRect R;                // the object's rectangle widened by 1 pixel
    TdfAlignment Alignment = dfLeft;
    // Autosized objects draw their text without clipping to R.
    bool Unclipped = false; // Autosize
};

qint32 LineOffset(const TTextLayout& l, qint32 textWidth)
{
    // The left inset is 1 pixel; right and centred text keep 2 pixels on the right. For example,
    // with an R width of 102 and a text width of 60, right gives x = 40 and centred gives x = 20.
    // Text wider than R always starts at 1.
    qint32 x = 1;
    switch (l.Alignment) {
    case dfRight:
        x = l.R.width() - textWidth - 2;
        break;
    case dfCentered:
        x = (l.R.width() - textWidth - 2) / 2;
        break;
    default:
        break;
    }
    return qMax(1, x);
}

void DrawOneLine(QPainter& p, const QFontMetrics& fm, const TTextLayout& l, qint32 y, const QString& line,
                 bool justify)
{
    const qint32 tw = fm.horizontalAdvance(line);
    const qint32 x = LineOffset(l, tw);
    qint32 surplus = 0;
    // Only justified lines asked to justify get a surplus. For example, an R width of 102 and a
    // text width of 80 give 20 pixels for the spaces.
    if (justify && l.Alignment == dfJustified && l.R.width() > tw + 2)
        surplus = l.R.width() - tw - 2;
    // The clip is saved and restored for each line, so it never outlives the line.
    if (!l.Unclipped) {
        p.save();
        p.setClipRect(l.R, Qt::IntersectClip);
    }
    DrawLine(p, fm, l.R.left() + x, y, line, surplus);
    if (!l.Unclipped)
        p.restore();
}

// Lines one under the other: each advances by lineSpacing (scaled) when it is
// at least 1, else by the line height.
void DrawLines(QPainter& p, const QFontMetrics& fm, const TTextLayout& l, const QStringList& lines, qint32 advance)
{
    qint32 y = l.R.top();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Every line but the last may be justified, so a paragraph's final line stays ragged.
        DrawOneLine(p, fm, l, y, lines[i], i < lines.size() - 1);
        y += advance;
    }
}

qint32 LineAdvance(const QFontMetrics& fm, double s, qint32 lineSpacing)
{
    // A LineSpacing of at least 1 is scaled like any coordinate. Otherwise the metrics are already
    // those of the scaled font, and only the 2 pixels added stay unscaled.
    if (lineSpacing >= 1)
        return ScaleTrunc(s, lineSpacing);
    return TextHeightXy(fm) + 2;
}

QImage TransparentImage(const QImage& image)
{
    // a bitmap's transparent colour is its bottom-left pixel
    static QCache<qint64, QImage> cache(16);
    if (QImage* hit = cache.object(image.cacheKey()))
        return *hit;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (!out.isNull() && out.height() > 0) {
        const QRgb key = out.pixel(0, out.height() - 1);
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if (line[x] == key)
                    line[x] = 0;
        }
    }
    cache.insert(image.cacheKey(), new QImage(out));
    return out;
}

void DrawCross(QPainter& p, const QRect& r, const QPen& pen)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QPen cross = pen;
    // The cross uses a 2-pixel pen with flat ends and the colour and style of the pen given. Its
    // two diagonals run corner to corner.
    cross.setWidth(2);
    cross.setCapStyle(Qt::FlatCap);
    p.setPen(cross);
    p.setBrush(Qt::NoBrush);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// Amount comparison of hybrid fields: "(" or a "CR" suffix marks a negative.
double AmountOf(const QString& text)
{
    QString digits;
    // Only digits and dots are kept. For example, "$1,234.50" gives 1234.50, and "(1,234.50)" is
    // then made negative. Text that does not parse, such as one with two dots, counts as 0.
    for (QChar c : text)
        if ((c >= '0' && c <= '9') || c == '.')
            digits += c;
    bool ok = false;
    double x = digits.toDouble(&ok);
    if (!ok)
        x = 0;
    const QString t = text.trimmed();
    // A "-" anywhere also makes the amount negative.
    if (t.contains('(') || t.contains('-') || t.endsWith("CR", Qt::CaseInsensitive))
        x = -x;
    return x;
}

} // namespace

// ---------------------------------------------------------------------------
// Page

void TDFPage::Paint(QPainter& canvas, const QRect& rect, TdfPaintMode mode) const
{
    // Checked before the scale is computed, since the width is its divisor.
    if (FWidth == 0)
        throw EDFError("Page width is zero");
    // The scale comes from the rectangle's width alone; the drawn height is FHeight * s whatever
    // rect's height is.
    const double s = double(rect.width()) / FWidth;
    const TDFForm* form = Form();
    const qint32 options = PaintOptionsOf(form);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);

    // The page colour fills only when there is no background or it sits at natural size and may
    // not cover the page. Stretched and tiled backgrounds cover the rectangle themselves.
    if (FBackground.IsEmpty() || FBackgroundAlign == dfNormal)
        canvas.fillRect(Ltrb(rect.left(), rect.top(), rect.left() + ScaleTrunc(s, FWidth),
                             rect.top() + ScaleTrunc(s, FHeight)),
                        ColorToQColor(FColor));

    const QImage& bg = FBackground.Image();
    // pmPrint draws the background only with dfPrintBackground; pmPrintDesign and the screen modes
    // always draw it.
    if (!bg.isNull() && (mode != pmPrint || (options & dfPrintBackground))) {
        const qint32 w = ScaleTrunc(s, bg.width()), h = ScaleTrunc(s, bg.height());
        switch (FBackgroundAlign) {
        case dfNormal:
            if (w > 0 && h > 0)
                canvas.drawImage(QRect(rect.left(), rect.top(), w, h), bg);
            break;
        case dfStretch:
            canvas.drawImage(rect, bg);
            break;
        case dfTile:
            if (w > 0 && h > 0) {
                canvas.save();
                canvas.setClipRect(rect, Qt::IntersectClip);
                // The tile is scaled once, then repeated from the top-left corner and clipped to
                // the page rectangle.
                const QImage cell = bg.scaled(w, h);
                for (qint32 y = rect.top(); y <= rect.bottom(); y += h)
                    for (qint32 x = rect.left(); x <= rect.right(); x += w)
                        canvas.drawImage(QPoint(x, y), cell);
                canvas.restore();
            }
            break;
        }
    }
    // An external PDF background would be drawn here; no form of this
    // system names one, and the PDF library is optional.

    const QPoint origin = rect.topLeft();
    const bool design = mode == pmDesign || mode == pmPrintDesign;
    const bool printing = mode == pmPrint || mode == pmPrintDesign;
    // Children are drawn in child order, so later objects cover earlier ones. Children that are
    // not TDFObject are skipped.
    for (int i = 0; i < ChildCount(); ++i) {
        const auto* o = dynamic_cast<const TDFObject*>(Children(i));
        if (!o)
            continue;
        // Hidden objects appear only in the design modes, and objects without Prints are left out
        // of both print modes.
        if (!o->Visible() && !design)
            continue;
        if (!o->Prints() && printing)
            continue;
        const bool isField = dynamic_cast<const TDFField*>(o) != nullptr;
        // Fields are governed by dfShowFields, and every other object by dfShowForm.
        if (isField ? !(options & dfShowFields) : !(options & dfShowForm))
            continue;
        o->Paint(canvas, origin, mode, s);
    }
    canvas.restore();
}

// ---------------------------------------------------------------------------
// Objects

void TDFObject::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode, double s) const
{
    // The base object draws only its outlines and fill.
    SetObjectPenBrush(canvas, *this, PaintOptionsOf(Form()));
    DrawOutlines(canvas, ObjectRect(*this, origin, s), OutlineCount(s, FPenWidth));
}

void TDFLine::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode, double s) const
{
    // A line is one stroke, so the thin-pen rule of OutlineCount is applied to the pen width
    // itself.
    qint32 w = ScaleTrunc(s, FPenWidth);
    if (w == 0 && s * FPenWidth > 0.249)
        w = 1;
    QPen pen = MakePen(FPenColor, FPenStyle, w);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawLine(origin + QPoint(ScaleTrunc(s, FX1), ScaleTrunc(s, FY1)),
                    origin + QPoint(ScaleTrunc(s, FX2), ScaleTrunc(s, FY2)));
}

void TDFFrame::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode, double s) const
{
    SetObjectPenBrush(canvas, *this, PaintOptionsOf(Form()));
    const TShape shape = FFrameType == dfRound ? TShape::Round
                         : FFrameType == dfEllipse ? TShape::Ellipse
                                                   : TShape::Rectangle;
    DrawOutlines(canvas, ObjectRect(*this, origin, s), OutlineCount(s, FPenWidth), shape, ScaleTrunc(s, FCorner));
}

void TDFLogo::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode mode, double s) const
{
    const QRect r = ObjectRect(*this, origin, s);
    canvas.setBrush(Qt::NoBrush);
    // A dashed pen for the placeholder outline of a logo without an image.
    canvas.setPen(MakePen(0x808000, psDash));
    const QImage& image = FPicture.Image();
    if (image.isNull()) {
        // Without an image, only the design modes show an outline; other modes draw nothing.
        if (mode == pmDesign || mode == pmPrintDesign)
            DrawOutlines(canvas, r, 1);
        return;
    }
    // Transparency applies only to "TBitmap" pictures; other decoded classes are drawn as they
    // are.
    const QImage shown = FTransparent && FPicture.GraphicClass() == "TBitmap" ? TransparentImage(image) : image;
    if (FStretch) {
        canvas.drawImage(r, shown);
    } else {
        // An unstretched picture is drawn at its scaled natural size from the top-left corner,
        // without clipping to the object's rectangle.
        const qint32 w = ScaleTrunc(s, image.width()), h = ScaleTrunc(s, image.height());
        if (w > 0 && h > 0)
            canvas.drawImage(QRect(r.left(), r.top(), w, h), shown);
    }
}

void TDFButton::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode, double s) const
{
    SetObjectPenBrush(canvas, *this, PaintOptionsOf(Form()));
    const QRect r = ObjectRect(*this, origin, s);
    DrawOutlines(canvas, r, OutlineCount(s, FPenWidth));
    const QFont font = ScaledFont(*this, s);
    const QFontMetrics fm(font, canvas.device());
    canvas.save();
    canvas.setFont(font);
    canvas.setPen(ColorToQColor(FFontColor));
    canvas.setBrush(Qt::NoBrush);
    canvas.setClipRect(r, Qt::IntersectClip);
    // The caption is centred horizontally with a 2-pixel allowance and vertically on the line
    // height plus 2, and clipped to the rectangle.
    const qint32 x = r.left() + (r.width() - fm.horizontalAdvance(FCaption) - 2) / 2;
    const qint32 y = r.top() + (r.height() - (TextHeightXy(fm) + 2)) / 2;
    canvas.drawText(QPoint(x, y + fm.ascent()), FCaption);
    canvas.restore();
}

void TDFText::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode, double s) const
{
    SetObjectPenBrush(canvas, *this, PaintOptionsOf(Form()));
    const QRect r = ObjectRect(*this, origin, s);
    DrawOutlines(canvas, r, OutlineCount(s, FPenWidth));

    const QFont font = ScaledFont(*this, s);
    const QFontMetrics fm(font, canvas.device());
    TTextLayout layout;
    // The text area is the object's rectangle grown by one pixel on each side.
    layout.R = r.adjusted(-1, -1, 1, 1);
    layout.Alignment = FAlignment;
    layout.Unclipped = FAutosize;
    canvas.save();
    canvas.setFont(font);
    canvas.setPen(ColorToQColor(FFontColor));
    canvas.setBrush(Qt::NoBrush);
    // Only a CR in the text starts the multi-line path here; SplitLines then also honours LF
    // within it. The angle applies only to single-line text.
    if (FWordwrap || FText.contains('\r')) {
        const QStringList lines = FWordwrap ? WrapText(FText, fm, layout.R.width()) : SplitLines(FText);
        DrawLines(canvas, fm, layout, lines, LineAdvance(fm, s, FLineSpacing));
    } else if (FAngle != 0) {
        if (!layout.Unclipped)
            canvas.setClipRect(layout.R, Qt::IntersectClip);
        canvas.translate(layout.R.topLeft());
        // A positive angle turns the text counter-clockwise on the y-down page, around the
        // top-left corner of R.
        canvas.rotate(-FAngle);
        canvas.drawText(QPoint(0, fm.ascent()), FText);
    } else {
        DrawOneLine(canvas, fm, layout, layout.R.top(), FText, true);
    }
    canvas.restore();
}

void TDFField::Paint(QPainter& canvas, const QPoint& origin, TdfPaintMode mode, double s) const
{
    const TDFForm* form = Form();
    const qint32 options = PaintOptionsOf(form);
    const bool design = mode == pmDesign || mode == pmPrintDesign;
    const bool editing = mode == pmDesign || mode == pmActive;
    const QRect r = ObjectRect(*this, origin, s);

    TColor borderColor = FPenColor;
    TPenStyle borderStyle = FPenStyle;
    const qint32 w = 1;
    bool red = false;
    // Hybrid fields compare the current data with the original; an unchecked check box is never
    // marked. Number formats compare amounts, so "1,234.50" equals "1234.5", and other formats
    // compare the text exactly.
    if (FHybrid && !(FFormat == dfCheckbox && !Checked())) {
        bool differs;
        if (FFormat == dfInteger || FFormat == dfFloat || FFormat == dfPercent)
            differs = AmountOf(FOriginalData) != AmountOf(FData);
        else
            differs = FOriginalData != FData;
        if (differs) {
            // 0x0000FF is red in ColorToQColor's byte order.
            borderColor = 0x0000FF;
            borderStyle = psDashDotDot;
            red = true;
        }
    }
    // The field under the mouse in pmActive gets a grey border unless it is already red. It is
    // drawn solid when reviewed or inactive.
    if (mode == pmActive && form && form->MouseField() == this) {
        if (!red)
            borderColor = 0xC0C0C0;
        if (FReviewed || !FActive)
            borderStyle = psSolid;
    }

    // Active fields, while designing or editing, use the form's active fill instead of their own
    // brush. A field with a DefaultLink uses the overridden or default-linked colour instead.
    if (FActive && editing && form) {
        TColor fill = form->ActiveBrushColor();
        TBrushStyle fillStyle = form->ActiveBrushStyle();
        if (!FDefaultLink.isEmpty())
            fill = IsOverridden(this) ? form->OverriddenColor() : form->DefaultLinkedColor();
        if (!(options & dfPrintShading))
            fillStyle = bsClear;
        qint32 penWidth = w;
        // With ActiveCheckboxBorder a check box gets a solid border at least two outlines thick.
        if (FFormat == dfCheckbox && form->ActiveCheckboxBorder()) {
            borderStyle = psSolid;
            penWidth = 2;
        }
        QPen pen = MakePen(borderColor, borderStyle);
        if (borderColor == fill && fillStyle != bsClear)
            pen.setStyle(Qt::NoPen);
        canvas.setPen(pen);
        canvas.setBrush(MakeBrush(fill, fillStyle));
        // a wider pen is drawn as that many outlines
        DrawOutlines(canvas, r, qMax(OutlineCount(s, form->ActivePenWidth()), penWidth));
        // A link expression adds a red 6-pixel triangle in the top-left corner.
        if (IsLinkExpression(FExpression)) {
            canvas.setPen(QPen(Qt::red));
            canvas.setBrush(QBrush(Qt::red));
            canvas.drawPolygon(QPolygon({r.topLeft(), r.topLeft() + QPoint(0, 6), r.topLeft() + QPoint(6, 0)}));
        }
    } else {
        // Otherwise the field uses its own brush and border colour, with one outline whatever its
        // PenWidth.
        const TBrushStyle fillStyle = (options & dfPrintShading) ? FBrushStyle : bsClear;
        QPen pen = MakePen(borderColor, borderStyle);
        if (borderColor == FBrushColor && fillStyle != bsClear)
            pen.setStyle(Qt::NoPen);
        canvas.setPen(pen);
        canvas.setBrush(MakeBrush(FBrushColor, fillStyle));
        DrawOutlines(canvas, r, OutlineCount(s, w));
    }

    // While editing, a comment or attachment adds a green triangle in the top-right corner.
    if (editing && (!FComment.isEmpty() || !FAttachment.isEmpty())) {
        const QColor green(0x00, 0x80, 0x00);
        canvas.setPen(QPen(green));
        canvas.setBrush(QBrush(green));
        const qint32 right = r.right();   // R.right - 1
        canvas.drawPolygon(QPolygon({QPoint(right, r.top()), QPoint(right, r.top() + 6), QPoint(right - 6, r.top())}));
    }

    QFont font = ScaledFont(*this, s);
    TTextLayout layout;
    layout.R = r.adjusted(-1, -1, 1, 1);
    layout.Alignment = FAlignment;
    layout.Unclipped = FAutosize;
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    // Outside the design modes a check box shows only a cross when checked and no text. In design
    // it shows its name like any field.
    if (FFormat == dfCheckbox && !design) {
        if (Checked())
            DrawCross(canvas, r.adjusted(0, 0, -1, -1), MakePen(FPenColor, FPenStyle));
        canvas.restore();
        return;
    }
    canvas.setPen(ColorToQColor(FFontColor));
    // Design shows the field's reference name; other modes show the data with a trailing space.
    const QString shown = design ? "<" + FFieldName + ">" : FData + " ";
    QFontMetrics fm(font, canvas.device());
    canvas.setFont(font);
    // Printed word-wrapped memos are laid out with the unscaled metrics of PrintedMemoLines and
    // cut to PrintedMemoCapacity. They are then drawn with the scaled font.
    if (FFormat == dfMemo && FWordwrap && mode == pmPrint) {
        // The whole lines the box holds, broken as the continuation sheets
        // break them: what does not fit prints there, never half here.
        const QStringList lines = PrintedMemoLines(*this).mid(0, PrintedMemoCapacity(*this));
        DrawLines(canvas, fm, layout, lines, LineAdvance(fm, s, FLineSpacing));
    } else if (FFormat == dfMemo || shown.contains('\r') || shown.contains('\n')) {
        // Only word-wrapped memos outside design are wrapped to R's width; other multi-line text
        // keeps its own breaks.
        const QStringList lines = FFormat == dfMemo && FWordwrap && !design ? WrapText(shown, fm, layout.R.width())
                                                                            : SplitLines(shown);
        DrawLines(canvas, fm, layout, lines, LineAdvance(fm, s, FLineSpacing));
    } else {
        // Inside R the text keeps 1 pixel on the left and 2 on the right.
        const QRect inner = layout.R.adjusted(1, 0, -2, 0);
        // Design text, autosized fields and text that fits inside the inner box are drawn as one
        // plain line.
        if (design || layout.Unclipped || fm.horizontalAdvance(shown) <= inner.width()) {
            DrawOneLine(canvas, fm, layout, layout.R.top(), shown, true);
        } else {
            // A value too wide for its box never loses a character (an
            // amount its leading digits or sign): it is drawn narrower, then
            // smaller, down to 8 pixels of the form, and past that runs out
            // of the box on its free side.
            TTextFit fit;
            // The smallest size and the gap are given in form pixels and scaled like the rest of
            // the drawing.
            fit.MinPixelSize = 8 * s;
            fit.Gap = 2 * s;
            const Qt::Alignment align = FAlignment == dfRight ? Qt::AlignRight
                                        : FAlignment == dfCentered ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
            DrawFittedText(canvas, QRectF(inner), align, font, shown, fit);
        }
    }
    canvas.restore();
}

} // namespace pm
