#pragma once
// One print job on a paged device (a QPrinter going to a printer or a PDF
// file, or a QPdfWriter): pages of their own size and orientation follow one
// another in one document; drawing is in form pixels, 96 per inch, measured
// from the paper's top left corner. A job can be told to send only a range
// of the printout's pages: the others are laid out as usual (so the pages
// sent are those the whole printout has there) and drawn on nothing.

#include <QImage>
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

    // Only the pages numbered first..last reach the device, the job's first
    // page being number `numberOfFirst` (a printout of several jobs numbers
    // its pages on). first <= 0: from the first; last <= 0: to the end.
    void SetPageRange(int first, int last, int numberOfFirst = 1);

    // Starts the next page with this layout (the first page sent begins the
    // document). The painter then draws in 96-per-inch pixels from the paper
    // corner. False when the device refuses to start the document or the page.
    bool NewPage(const QPageLayout& layout);
    // Ends the document; false when the device reports a failure.
    bool End();

    // Draws the current page: on the device, or on nothing when the page is
    // outside the range sent.
    QPainter& Painter() { return sending_ ? painter_ : scratch_; }
    QPagedPaintDevice& Device() { return device_; }
    int PageCount() const { return pages_; }    // pages laid out
    int PagesSent() const { return sent_; }     // pages that reached the device
    bool Sending() const { return sending_; }   // the current page reaches the device
    // The device kept the running document's orientation: the current page
    // is drawn a quarter turned (clockwise) on the sheet.
    bool Turned() const { return turned_; }
    bool Active() const { return painter_.isActive(); }

    // Letter paper without margins, in the orientation given.
    static QPageLayout LetterLayout(QPageLayout::Orientation orientation);

private:
    void ResetTransform();
    bool Sends(int number) const;

    QPagedPaintDevice& device_;
    QString title_;
    QPainter painter_;
    QImage nothing_;      // where the pages not sent are drawn
    QPainter scratch_;
    int pages_ = 0;
    int sent_ = 0;
    int first_ = 0, last_ = 0, numberOfFirst_ = 1;
    bool sending_ = true;
    bool turned_ = false;   // the page is drawn a quarter turned on the sheet
};

} // namespace pm
