/*
 * Draws the current page of an attached engine into a cached image that each paint copies to the
 * screen, rebuilding it only after Redraw, a resize or a size change marks it stale. Scale,
 * Autosize, Stretch and Center decide where and how large the page sits: Autosize resizes the
 * control to the scaled page, Stretch derives the scale from the control's size, and turning
 * either on turns the other off. Presses and hovers are hit-tested through PageRect's offset and
 * the scale, and a tick source tells clicks from double clicks. The engine reaches the display
 * only through the change and gone callbacks registered in SetFormEngine.
 */
#include "forms/dfdisplay.h"

#include "forms/dfengine.h"
#include "forms/dfinteract.h"
#include "forms/dfpaint.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>

namespace pm {

namespace {
// Milliseconds since the first call, from one process-wide timer started lazily; the first value
// is near 0, which is why FLastClick starts far below it.
qint64 SteadyTicks()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
} // namespace

TDFDisplay::TDFDisplay(QWidget* parent) : QWidget(parent)
{
    // every pixel comes from DisplayImage: no background erase, no flicker
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    FTicks = &SteadyTicks;
}

TDFDisplay::~TDFDisplay()
{
    if (FEngine)
        FEngine->DetachDisplay(this);
}

void TDFDisplay::SetFormEngine(TDFEngine* engine)
{
    // Detaching from the old engine first stops its callbacks from reaching this display; the
    // hovered field belonged to the old form and is dropped.
    if (engine == FEngine)
        return;
    if (FEngine)
        FEngine->DetachDisplay(this);
    FEngine = engine;
    FMouseField = nullptr;
    if (FEngine) {
        FEngine->AttachDisplay(this, [this](bool isLoading) { EngineChanged(isLoading); },
                               [this] { EngineGone(); });
        if (FPageIndex == -1)
            SetPageIndex(0);
    }
    Redraw();
}

void TDFDisplay::SetPageIndex(int index)
{
    // No engine or an index past the last page leaves -1, which shows only the area colour;
    // OnChangePage is raised even when the index did not change.
    FPageIndex = FEngine && index >= -1 && index < FEngine->PageCount() ? index : -1;
    if (OnChangePage)
        OnChangePage(this);
    Redraw();
}

void TDFDisplay::SetScale(double percent)
{
    FScale = NormalizeScale(percent);
    Redraw();
}

void TDFDisplay::SetAutosize(bool on)
{
    FAutosize = on;
    if (on)
        FStretch = false;
    Redraw();
}

void TDFDisplay::SetStretch(bool on)
{
    FStretch = on;
    if (on) {
        FAutosize = false;
        StretchToSize();
    }
    Redraw();
}

void TDFDisplay::SetCenter(bool on)
{
    FCenter = on;
    Redraw();
}

void TDFDisplay::SetColor(TColor color)
{
    FColor = color;
    Redraw();
}

TDFPage* TDFDisplay::CurrentPage() const
{
    if (!FEngine || FPageIndex < 0 || FPageIndex >= FEngine->PageCount())
        return nullptr;
    return FEngine->Pages(FPageIndex);
}

QRect TDFDisplay::PageRect() const
{
    TDFPage* page = CurrentPage();
    if (!page)
        return QRect();
    QRect r = ScaledPageRect(page, FScale);
    // Centering moves the page only on an axis where it is smaller than the control; a larger page
    // stays at the top-left so scrolling starts there.
    if (FCenter) {
        if (r.width() < width())
            r.moveLeft((width() - r.width()) / 2);
        if (r.height() < height())
            r.moveTop((height() - r.height()) / 2);
    }
    return r;
}

TDFObject* TDFDisplay::ObjectAt(int x, int y) const
{
    TDFPage* page = CurrentPage();
    if (!page)
        return nullptr;
    // The scale is passed as a factor (150 percent becomes 1.5) and the point is made relative to
    // the page's corner.
    return ObjectAtPoint(page, FScale / 100, QPoint(x, y) - PageRect().topLeft());
}

TDFField* TDFDisplay::FieldAt(int x, int y) const { return dynamic_cast<TDFField*>(ObjectAt(x, y)); }

void TDFDisplay::Redraw()
{
    FStale = true;
    // Autosize is applied before update() so the paint that follows already sees the new size.
    ApplyAutosize();
    update();
}

void TDFDisplay::ApplyAutosize()
{
    if (!FAutosize)
        return;
    if (TDFPage* page = CurrentPage()) {
        const QRect r = ScaledPageRect(page, FScale);
        if (size() != r.size())
            resize(r.size());
    }
}

void TDFDisplay::StretchToSize()
{
    TDFPage* page = CurrentPage();
    if (!FStretch || !page || page->Width() <= 0 || page->Height() <= 0)
        return;
    // A 400x300 control and an 800x400 page give min(0.5, 0.75) * 100 = 50 percent, so the whole
    // page fits.
    const double scale = qMin(double(width()) / page->Width(), double(height()) / page->Height()) * 100;
    FScale = NormalizeScale(scale);
    FStale = true;
}

const QImage& TDFDisplay::DisplayImage()
{
    if (FStale || FImage.size() != size())
        RebuildImage();
    return FImage;
}

void TDFDisplay::RebuildImage()
{
    // A zero-sized control still gets a 1x1 image, never a null one.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    if (FImage.size() != size)
        FImage = QImage(size, QImage::Format_RGB32);
    const QColor around = ColorToQColor(FColor);
    TDFPage* page = CurrentPage();
    // Cleared before painting, so a page that throws leaves a plain filled image that is not
    // retried until the next Redraw or resize.
    FStale = false;
    if (!page) {
        FImage.fill(around);
        return;
    }
    const QRect r = PageRect();
    QPainter painter(&FImage);
    try {
        page->Paint(painter, r, PaintMode());
    } catch (...) {
        painter.end();
        FImage.fill(around);
        throw;
    }
    // the four bands around the page
    const QRect all(QPoint(0, 0), size);
    // Top and bottom bands span the full width, left and right only the page's rows; when the page
    // overflows the control these rectangles are empty.
    painter.fillRect(QRect(QPoint(0, 0), QPoint(all.right(), r.top() - 1)), around);
    painter.fillRect(QRect(QPoint(0, r.bottom() + 1), all.bottomRight()), around);
    painter.fillRect(QRect(QPoint(0, r.top()), QPoint(r.left() - 1, r.bottom())), around);
    painter.fillRect(QRect(QPoint(r.right() + 1, r.top()), QPoint(all.right(), r.bottom())), around);
}

void TDFDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    try {
        painter.drawImage(0, 0, DisplayImage());
    } catch (const std::exception&) {
        // a page that cannot be drawn ("Page width is zero") shows the
        // area colour; the error reached whoever drew it directly
        painter.fillRect(rect(), ColorToQColor(FColor));
    }
}

void TDFDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    StretchToSize();
    FStale = true;
    update();
}

void TDFDisplay::EngineChanged(bool) { Redraw(); }

void TDFDisplay::EngineGone()
{
    FEngine = nullptr;
    FMouseField = nullptr;
    Redraw();
}

void TDFDisplay::ClickObject(TDFObject* object)
{
    if (auto* button = dynamic_cast<TDFButton*>(object)) {
        if (OnClickButton)
            OnClickButton(this, button);
    } else if (OnClickObject) {
        OnClickObject(this, object);
    }
}

void TDFDisplay::DblClickObject(TDFObject* object)
{
    if (OnDblClickObject)
        OnDblClickObject(this, object);
}

void TDFDisplay::PressAt(const QPoint& pos)
{
    if (!FEngine || !CurrentPage())
        return;
    TDFObject* object = ObjectAt(pos.x(), pos.y());
    const qint64 now = FTicks();
    // Each press updates FLastClick, so presses at 1000, 1300 and 1500 ms give a click, then two
    // double clicks (300 and 200 ms apart).
    const bool isDouble = now - FLastClick < 400;
    FLastClick = now;
    if (isDouble)
        DblClickObject(object);
    else
        ClickObject(object);
}

void TDFDisplay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

// The second press of a quick pair arrives as a double click.
void TDFDisplay::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler is not called; the time check in PressAt alone decides whether this counts
    // as a double click.
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
}

void TDFDisplay::HoverAt(const QPoint& pos) { SetMouseField(FieldAt(pos.x(), pos.y())); }

void TDFDisplay::mouseMoveEvent(QMouseEvent* event)
{
    HoverAt(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TDFDisplay::leaveEvent(QEvent* event)
{
    SetMouseField(nullptr);
    QWidget::leaveEvent(event);
}

void TDFDisplay::SetMouseField(TDFField* field)
{
    if (field == FMouseField)
        return;
    QToolTip::hideText();
    // The hint's CRLF line breaks are turned into LF for the tooltip.
    setToolTip(field ? FieldHint(field).replace("\r\n", "\n") : QString());
    FMouseField = field;
    if (FEngine)
        FEngine->Form()->SetMouseField(field);
    Redraw();
}

void TDFDisplay::SetZoomPercent(QScrollArea* box, int percent) { SetZoom(box, QString::number(percent)); }

void TDFDisplay::SetZoom(QScrollArea* box, const QString& zoom)
{
    TDFPage* page = CurrentPage();
    if (!page || !box || page->Width() <= 0 || page->Height() <= 0)
        return;
    hide();
    SetAutosize(false);
    SetStretch(true);
    // A framed box loses 4 pixels to its frame.
    const int b = box->frameShape() == QFrame::NoFrame ? 0 : 4;
    const int v = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int h = v;   // the arrow of a horizontal bar is as wide as a vertical bar
    const int bw = box->width(), bh = box->height();
    const double pw = page->Width(), ph = page->Height();
    int w = width(), hh = height();
    bool ok = false;
    const int n = zoom.toInt(&ok);
    // For a 600-wide frameless box and an 800x1000 page the height comes from 600/800*1000 = 750;
    // if the box is shorter than that a vertical bar will show, so the width is recomputed without
    // it.
    if (zoom.compare("PW", Qt::CaseInsensitive) == 0) {
        w = bw - b;
        hh = TruncScaled(w / pw * ph);
        if (bh - b < hh) {
            w = bw - b - v;
            hh = TruncScaled(w / pw * ph);
        }
    } else if (zoom.compare("PH", Qt::CaseInsensitive) == 0) {
        hh = bh - b;
        w = TruncScaled(hh / ph * pw);
        if (bw - b < w) {
            hh = bh - b - h;
            w = TruncScaled(hh / ph * pw);
        }
    } else if (ok && n > 0) {
        // Autosize makes SetScale resize the control to the scaled page, whose size is then read;
        // turning Autosize on also clears Stretch, so the later StretchToSize keeps this scale.
        SetAutosize(true);
        SetScale(n);
        SetAutosize(false);
        w = width();
        hh = height();
    }
    // fill the box, leaving room for the scroll bars that will show
    if (bh - b < hh)
        w = qMax(w, bw - b - v);
    else if (w < bw - b)
        w = bw - b - v;
    if (bw - b < w)
        hh = qMax(hh, bh - b - h);
    else if (hh < bh - b)
        hh = bh - b - h;
    resize(qMax(1, w), qMax(1, hh));
    // The display is hidden here, so the resize event would come only when shown; the scale is
    // stretched to the new size directly.
    StretchToSize();   // a hidden display gets its resize event only when shown
    show();
}

} // namespace pm
