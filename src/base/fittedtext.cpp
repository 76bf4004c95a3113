#include "base/fittedtext.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pm {

void DrawFittedText(QPainter& painter, QRectF box, Qt::Alignment align, const QFont& font, const QString& text,
                    const TTextFit& fit)
{
    const QFontMetricsF metrics(font, painter.device());
    const double natural = metrics.horizontalAdvance(text);
    if (box.height() <= 0) box.setHeight(metrics.height());
    if (box.width() <= 0) {
        // Sized to its text: anchored at the left, or at the right edge for
        // right-aligned texts.
        if (align & Qt::AlignRight) box.setLeft(box.right() - natural - 1);
        else box.setWidth(natural + 1);
    }
    const int horizontal = int(align & Qt::AlignHorizontal_Mask);
    if (natural <= box.width()) {
        painter.setFont(font);
        painter.drawText(box, horizontal | Qt::AlignTop | Qt::TextDontClip, text);
        return;
    }

    // Too wide: narrower letters first, then a smaller size, both to the
    // floor; the baseline stays where it was. A text that fills its box
    // keeps a gap on its open side, so that it does not run into the text
    // beside it.
    if (horizontal & Qt::AlignRight) box.setLeft(box.left() + fit.Gap);
    else if (horizontal & Qt::AlignHCenter) box.adjust(fit.Gap / 2, 0, -fit.Gap / 2, 0);
    else box.setRight(box.right() - fit.Gap);
    const double pixelSize = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
    const double factor = std::max(0.0, box.width()) / natural;
    const double stretch = std::max(factor, fit.MinStretch);
    const double minSize = std::min(pixelSize, fit.MinPixelSize);
    const double size = std::max(minSize, pixelSize * factor / stretch);
    QFont small = font;
    small.setPixelSize(std::max(1, int(std::floor(size))));
    const double scale = size / small.pixelSize();   // the part of the size a whole pixel size misses
    const QFontMetricsF smallMetrics(small, painter.device());
    const double sx = stretch * scale, sy = scale;
    const double width = smallMetrics.horizontalAdvance(text) * sx;
    const double drop = metrics.ascent() - smallMetrics.ascent() * sy;

    // Past the floor the text runs out of its box on its free side: over
    // the margin or the gap beside it, never cut.
    const double anchorX = horizontal & Qt::AlignRight ? box.right()
        : horizontal & Qt::AlignHCenter                ? box.center().x()
                                                       : box.left();
    const double left = horizontal & Qt::AlignRight ? -width : horizontal & Qt::AlignHCenter ? -width / 2 : 0;
    painter.save();
    painter.setFont(small);
    painter.translate(anchorX, box.top() + drop);
    painter.scale(sx, sy);
    painter.drawText(QRectF(left / sx, 0, width / sx, smallMetrics.height()), horizontal | Qt::AlignTop | Qt::TextDontClip,
                     text);
    painter.restore();
}

} // namespace pm
