#pragma once
// The drawing helpers shared by page and object painting, the display and
// its editors: colours, the fonts of form objects, text measuring and word
// wrapping. Widget-free; the same code draws into images, widgets, printers
// and PDF files.

#include "forms/dfobjects.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QStringList>

class QFontMetrics;
class QPaintDevice;

namespace pm {

class TDFEngine;

// Trunc(x) of a scaled form coordinate: toward zero, but a product that
// misses a whole number only by floating-point noise (935 / 816 x 816) is
// that number.
inline qint32 TruncScaled(double x) { return qint32(x + (x >= 0 ? 1e-7 : -1e-7)); }
// Trunc(s x v): every scaling of form coordinates truncates toward zero.
inline qint32 ScaleTrunc(double s, qint32 v) { return TruncScaled(s * v); }

// The number of outlines of a border of width w at scale s: Trunc(s x w),
// but 1 when that is 0 and s x w is above 0.249.
qint32 OutlineCount(double s, qint32 w);

// A form colour (low byte red; FF0000xx a system colour) as a QColor; the
// system colours are the classic desktop defaults, the same everywhere.
QColor ColorToQColor(TColor color);

QPen MakePen(TColor color, TPenStyle style, qint32 width = 1);
QBrush MakeBrush(TColor color, TBrushStyle style);

// A font of the definition files: the mapped Liberation family, the style
// bits, and a height in the stream's convention (negative: character height
// in pixels; positive: cell height; 0: the default 13 pixels).
QFont MakeFormFont(const QString& name, qint32 height, TFontStyles style);

// TextHeight("Xy") of the font on the device.
qint32 TextHeightXy(const QFontMetrics& metrics);

// The text split at its line breaks (CR LF, CR or LF); a final break adds no
// empty line.
QStringList SplitLines(const QString& text);

// Word wrapping of a text to a width: lines of at most c characters broken
// after tab, space, "-", ".", ":" or ";" outside double quotation marks
// (break characters after a break are dropped, existing line breaks
// count), c starting at length div (text width div width) and lowered
// while a line is wider than width. A text narrower than width, or a zero
// width, gives the text as one line.
QStringList WrapText(const QString& text, const QFontMetrics& metrics, qint32 width);

// A display scale in percent as the display keeps it: 100 for P <= 0 or
// P >= 1001, else Trunc(P x 1000) / 1000 moved to the nearest multiple of
// 100/96 (halves to even), so that a form pixel is a whole number of 96ths.
double NormalizeScale(double percent);

// The page's rectangle in device pixels at a scale in percent, from topLeft.
QRect ScaledPageRect(const TDFPage* page, double percent, const QPoint& topLeft = QPoint());

// The page drawn alone into a new image of its scaled size (white behind it).
QImage PageImage(const TDFPage* page, double percent, TdfPaintMode mode);

// The paint options of the engine that owns the form of a node (the
// engine's defaults when there is none).
qint32 PaintOptionsOf(const TDFForm* form);

} // namespace pm
