#pragma once
// One print job on a paged device (a QPrinter going to a printer or a PDF
// file, or a QPdfWriter): pages of their own size and orientation follow one
// another in one document; drawing is in form pixels, 96 per inch, measured
// from the paper's top left corner.

#include <QPageLayout>
#include <QPainter>
#include <QString>

class QPagedPaintDevice;

namespace pm {

constexpr int kReportPixelsPerInch = 96;

class TPrintJob {
public:
    // The title names the job (the printer queue's job name, the PDF's title).
    TPrintJob(QPagedPaintDevice& device, const QString& title);
    ~TPrintJob();
    TPrintJob(const TPrintJob&) = delete;
    TPrintJob& operator=(const TPrintJob&) = delete;

    // Starts the next page with this layout (the first call begins the
    // document). The painter then draws in 96-per-inch pixels from the paper
    // corner. False when the device refuses to start the document or the page.
    bool NewPage(const QPageLayout& layout);
    // Ends the document; false when the device reports a failure.
    bool End();

    QPainter& Painter() { return painter_; }
    QPagedPaintDevice& Device() { return device_; }
    int PageCount() const { return pages_; }
    bool Active() const { return painter_.isActive(); }

    // Letter paper without margins, in the orientation given.
    static QPageLayout LetterLayout(QPageLayout::Orientation orientation);

private:
    void ResetTransform();

    QPagedPaintDevice& device_;
    QString title_;
    QPainter painter_;
    int pages_ = 0;
};

} // namespace pm
