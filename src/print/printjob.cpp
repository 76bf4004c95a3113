#include "print/printjob.h"

#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QPrinter>

namespace pm {

TPrintJob::TPrintJob(QPagedPaintDevice& device, const QString& title) : device_(device), title_(title) {}

TPrintJob::~TPrintJob()
{
    if (painter_.isActive()) painter_.end();
}

QPageLayout TPrintJob::LetterLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::Letter), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

bool TPrintJob::NewPage(const QPageLayout& layout)
{
    if (!painter_.isActive()) {
        if (auto* printer = dynamic_cast<QPrinter*>(&device_)) printer->setDocName(title_);
        else if (auto* writer = dynamic_cast<QPdfWriter*>(&device_)) writer->setTitle(title_);
        device_.setPageLayout(layout);
        if (!painter_.begin(&device_)) return false;
    } else {
        device_.setPageLayout(layout);
        if (!device_.newPage()) return false;
    }
    ++pages_;
    ResetTransform();
    return true;
}

bool TPrintJob::End()
{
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
}

} // namespace pm
