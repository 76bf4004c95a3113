#pragma once
// One line of text drawn into its box without ever losing a character, for
// everything that prints figures and names into fixed boxes: the banded
// reports (schedules, voucher) and the fields of the form pages.

#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>

class QPainter;

namespace pm {

// How far a text may be squeezed, in the painter's units.
struct TTextFit {
    double MinStretch = 0.6;   // letters down to 60 % of their width
    double MinPixelSize = 8;   // sizes down to 8 pixels (6 points at 96 per inch); never larger than the font
    double Gap = 4;            // kept free on the open side of a text that fills its box
};

// Draws text into box with the font (a pixel size) and the horizontal part of
// align, top-aligned. A text that fits is drawn as it is; a wider one is
// drawn narrower and then smaller, to the floor of fit, with its baseline
// where it was; past that floor it runs out of the box on its free side (left
// of a right-aligned text, both sides of a centred one), never cut. A box of
// width 0 takes the text's width.
void DrawFittedText(QPainter& painter, QRectF box, Qt::Alignment align, const QFont& font, const QString& text,
                    const TTextFit& fit = TTextFit());

} // namespace pm
