#include "print/reportprint.h"

#include "forms/dfcontinue.h"
#include "forms/dfengine.h"
#include "base/wholefile.h"
#include "print/printoutput.h"
#include "print/schedules.h"

#include <QFile>
#include <QPdfWriter>
#include <QPrinter>

namespace pm {

const QString kDefaultPrinterChoice = "System default printer";
const QString kLegacyDefaultPrinterChoice = "Windows Default";

TQPrinterDevice::TQPrinterDevice(QPrinter& printer) : TDFPrinterDevice(&printer), printer_(printer) {}

void TQPrinterDevice::SetJobTitle(const QString& title)
{
    printer_.setDocName(title);
}

bool TQPrinterDevice::SetDeviceMode(const TDFDeviceMode& mode)
{
    const bool applied = TDFPrinterDevice::SetDeviceMode(mode);
    // Duplex and colour are job options of the printing system: they are
    // taken when the job starts, and stay for its pages. The copies are the
    // print dialog's.
    if (printer_.printerState() != QPrinter::Active) {
        printer_.setDuplex(mode.Duplex == 2 ? QPrinter::DuplexLongSide : QPrinter::DuplexNone);
        printer_.setColorMode(mode.Color == 2 ? QPrinter::Color : QPrinter::GrayScale);
    }
    return applied;
}

void DrawPageStamp(QPainter& painter, const QSizeF& page, const QString& stamp)
{
    if (stamp.isEmpty())
        return;
    // Half an inch from the top and the right edge: printers leave up to a
    // quarter of an inch unprinted.
    constexpr double kInset = kReportPixelsPerInch / 2.0;
    painter.save();
    QFont font("Liberation Sans");
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QRectF(kInset, kInset - 16, page.width() - 2 * kInset, 20), Qt::AlignRight | Qt::AlignTop,
                     stamp);
    painter.restore();
}

namespace {

// The page painting of the form pages with the stamp over it, drawn on the
// canvas's target rectangle of the page.
TDFFormPrinter::TPagePainter StampedPainter(const TReportPrintout& report)
{
    TDFFormPrinter::TPagePainter paint = report.PaintPage ? report.PaintPage : PaintPageForPrinting;
    if (report.Stamp.isEmpty())
        return paint;
    const QString stamp = report.Stamp;
    return [paint, stamp](TDFPage& page, QPainter& painter, const QRect& target) {
        paint(page, painter, target);
        // The target holds the page at its true size: 96 pixels to the inch
        // of the page, whatever the device.
        const double scale = double(target.width()) / page.Width();
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(scale, scale);
        DrawPageStamp(painter, QSizeF(page.Width(), page.Height()), stamp);
        painter.restore();
    };
}

void StampSchedule(TPrtScheduleForm& schedule, const QString& stamp)
{
    if (stamp.isEmpty())
        return;
    schedule.PageStarted = [&schedule, stamp](QPainter& painter) {
        const QSizeF inches = schedule.PageLayout().fullRect(QPageLayout::Inch).size();
        DrawPageStamp(painter, inches * kReportPixelsPerInch, stamp);
    };
}

} // namespace

int PrintReport(const TReportPrintout& report, QPrinter& printer, int first, int last)
{
    int sent = 0;
    const int formPages = report.Engine.PageCount();
    if (formPages > 0) {
        const int from = std::max(first, 1), to = last <= 0 ? formPages : std::min(last, formPages);
        if (from <= to) {
            TQPrinterDevice device(printer);
            TDFFormPrinter forms(report.Engine, device, StampedPainter(report));
            forms.PrintRange(from, to);
            sent += forms.Pages();
        }
    }
    int number = formPages + 1;   // the number of the schedule's first page in the printout
    for (const auto& schedule : SchedulesFor(report.Data, report.NewLayout)) {
        StampSchedule(*schedule, report.Stamp);
        TPrintJob job(printer, schedule->ReportTitle);
        job.SetPageRange(first, last, number);
        const bool printed = schedule->PrintTo(job) > 0;
        if (!job.End() || !printed) throw EDFError("Error printing page");
        sent += job.PagesSent();
        number += job.PageCount();
    }
    return sent;
}

bool PdfFileComplete(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 64)
        return false;
    if (!file.read(5).startsWith("%PDF-"))
        return false;
    // A PDF ends with its trailer: "startxref", the offset and "%%EOF".
    file.seek(std::max<qint64>(0, file.size() - 1024));
    const QByteArray tail = file.readAll().trimmed();
    return tail.endsWith("%%EOF") && tail.contains("startxref");
}

int PrintReportDocument(const TReportPrintout& report, QPagedPaintDevice& device, int first, int last)
{
    TPrintJob job(device, report.DocumentTitle.isEmpty() ? report.Engine.PrintJob : report.DocumentTitle);
    job.SetPageRange(first, last);
    const TDFFormPrinter::TPagePainter paint = StampedPainter(report);
    const int ppi = report.Engine.Form() ? report.Engine.Form()->PixelsPerInch() : 96;
    // Each page, then the sheets that continue a memo of it.
    const TDFContinuations continued(report.Engine);
    std::vector<TDFPage*> sheets;
    for (int i = 0; i < report.Engine.PageCount(); ++i) {
        sheets.push_back(report.Engine.Pages(i));
        for (TDFPage* sheet : continued.After(i)) sheets.push_back(sheet);
    }
    for (TDFPage* printed : sheets) {
        TDFPage& page = *printed;
        const TDFDeviceMode mode = DeviceModeFor(page);
        const QPageLayout layout(PageSizeForPaperCode(mode.PaperSize),
                                 mode.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0));
        if (!job.NewPage(layout)) return -1;
        if (!job.Sending()) continue;
        // The page fills the paper as it would on a printer, its origin on
        // the paper's corner.
        const int resX = device.logicalDpiX(), resY = device.logicalDpiY();
        const TDFPrintState state{resX, resY, 0, 0, true};
        const QPageLayout placed = device.pageLayout();
        const QPoint offset =
            placed.mode() == QPageLayout::FullPageMode ? QPoint() : placed.paintRectPixels(resX).topLeft();
        QSize sheet(device.width(), device.height());
        if (job.Turned()) sheet.transpose();
        const QRect target =
            PrintTargetRect(state, sheet, ppi, page.Width(), page.Height(), page.PrinterStretch()).translated(-offset);
        QPainter& painter = job.Painter();
        painter.save();
        painter.resetTransform();
        if (job.Turned()) {
            painter.translate(device.width(), 0);
            painter.rotate(90);
        }
        paint(page, painter, target);
        painter.restore();
    }
    for (const auto& schedule : SchedulesFor(report.Data, report.NewLayout)) {
        StampSchedule(*schedule, report.Stamp);
        if (schedule->PrintTo(job) == 0) return -1;
    }
    return job.End() ? job.PagesSent() : -1;
}

int ReportPageCount(const TReportPrintout& report)
{
    int pages = report.Engine.PageCount();
    const TDFContinuations continued(report.Engine);
    for (int i = 0; i < report.Engine.PageCount(); ++i) pages += int(continued.After(i).size());
    for (const auto& schedule : SchedulesFor(report.Data, report.NewLayout)) pages += schedule->CountPages();
    return pages;
}

static bool WriteReportPdf(const TReportPrintout& report, const QString& fileName)
{
    QPdfWriter writer(fileName);
    writer.setResolution(1200);
    writer.setCreator("Pellmark");
    return PrintReportDocument(report, writer) > 0;
}

bool SaveReportPdf(const TReportPrintout& report, const QString& fileName, QFileDevice::Permissions permissions,
                   QString* error)
{
    // The PDF gets its name only when it is whole: a full disk or a killed
    // program never leaves a truncated file under it.
    const QString partial = PartialFileName(fileName);
    bool written = false;
    try {
        written = WriteReportPdf(report, partial);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    QString why;
    if (!written) {
        QFile::remove(partial);
        why = QStringLiteral("%1 could not be written").arg(fileName);
    } else if (CommitPartialFile(partial, fileName, permissions, PdfFileComplete, why)) {
        return true;
    }
    if (error)
        *error = why;
    return false;
}

} // namespace pm
