#include "print/printjob.h"

#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QPrinter>

namespace pm {

TPrintJob::TPrintJob(QPagedPaintDevice& device, const QString& title) : device_(device), title_(title) {}

TPrintJob::~TPrintJob()
{
    if (painter_.isActive()) painter_.end();
    if (scratch_.isActive()) scratch_.end();
}

void TPrintJob::SetPageRange(int first, int last, int numberOfFirst)
{
    first_ = first;
    last_ = last;
    numberOfFirst_ = numberOfFirst;
}

bool TPrintJob::Sends(int number) const
{
    return (first_ <= 0 || number >= first_) && (last_ <= 0 || number <= last_);
}

QPageLayout TPrintJob::LetterLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::Letter), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

bool TPrintJob::NewPage(const QPageLayout& layout)
{
    sending_ = Sends(numberOfFirst_ + pages_);
    if (!sending_) {
        ++pages_;
        if (!scratch_.isActive()) {
            nothing_ = QImage(1, 1, QImage::Format_RGB32);
            if (!scratch_.begin(&nothing_)) return false;
        }
        scratch_.resetTransform();
        scratch_.setClipRect(QRect(), Qt::NoClip);
        return true;
    }
    if (!painter_.isActive()) {
        turned_ = false;
        if (auto* printer = dynamic_cast<QPrinter*>(&device_)) printer->setDocName(title_);
        else if (auto* writer = dynamic_cast<QPdfWriter*>(&device_)) writer->setTitle(title_);
        device_.setPageLayout(layout);
        if (!painter_.begin(&device_)) return false;
    } else {
        // A printer takes no new layout in a running document (only a PDF
        // does): a page of the other orientation is then drawn turned a
        // quarter, as it lies on the sheet.
        const QPageLayout current = device_.pageLayout();
        const bool laidOut = current.isEquivalentTo(layout) || device_.setPageLayout(layout);
        turned_ = !laidOut && current.orientation() != layout.orientation();
        if (!device_.newPage()) return false;
    }
    ++pages_;
    ++sent_;
    ResetTransform();
    return true;
}

bool TPrintJob::End()
{
    if (scratch_.isActive()) scratch_.end();
    if (!painter_.isActive()) return true;
    return painter_.end();
}

void TPrintJob::ResetTransform()
{
    // Printers keep an unprintable margin, and the device's origin is the
    // corner of the printable area; the layouts are measured from the paper.
    const QPageLayout layout = device_.pageLayout();
    const int resX = device_.logicalDpiX(), resY = device_.logicalDpiY();
    QPoint offset;
    if (layout.mode() != QPageLayout::FullPageMode) offset = layout.paintRectPixels(resX).topLeft();
    painter_.resetTransform();
    painter_.translate(-offset.x(), -offset.y() * double(resY) / resX);
    painter_.scale(double(resX) / kReportPixelsPerInch, double(resY) / kReportPixelsPerInch);
    if (turned_) {
        // Clockwise: the page's top runs down the sheet's right edge.
        const QSizeF sheet = layout.fullRect(QPageLayout::Inch).size() * kReportPixelsPerInch;
        painter_.translate(sheet.width(), 0);
        painter_.rotate(90);
    }
}

} // namespace pm
