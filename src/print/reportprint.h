#pragma once
// Printing the whole quarterly report: its form pages (one job), then the
// schedules of its layout (a job each) on the chosen printer, or everything
// into one PDF file; and the printer the program prints on.

#include "forms/dfprint.h"

#include <QFileDevice>
#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace pm {

class TData;
class TDFEngine;

// The preferences' first printer entry: the system's default printer.
extern const QString kDefaultPrinterChoice;   // "System default printer"
// What settings files of earlier versions hold for the default printer.
extern const QString kLegacyDefaultPrinterChoice;   // "Windows Default"

// A QPrinter as form printing drives it: page size and orientation per page,
// duplex, colour mode and a single copy.
class TQPrinterDevice : public TDFPrinterDevice {
public:
    explicit TQPrinterDevice(QPrinter& printer);
    void SetJobTitle(const QString& title) override;
    bool SetDeviceMode(const TDFDeviceMode& mode) override;

private:
    QPrinter& printer_;
};

struct TReportPrintout {
    TDFEngine& Engine;
    TData& Data;
    bool NewLayout;
    // Draws one form page on the printer canvas; without one, the page's
    // own painting in print mode.
    TDFFormPrinter::TPagePainter PaintPage = {};
    // A mark at the top right of every page, form pages and schedules alike,
    // inside the area any printer prints ("Filed Electronically ...").
    QString Stamp = {};
    // What the PDF's title says the file is; empty: the print job's name.
    QString DocumentTitle = {};
};

// Draws a stamp at the top right of a page of the given size (in pixels at
// 96 per inch, the painter drawing in those pixels), clear of any printer's
// unprintable margin.
void DrawPageStamp(QPainter& painter, const QSizeF& page, const QString& stamp);

// The report window's Print: the form pages as one job titled with the
// engine's PrintJob, then each schedule as a job of its own. Only the pages
// first..last of the whole printout (form pages first, the schedules' pages
// numbered on; 0: from the first, to the last) are sent, and a job none of
// whose pages are in the range is not started. Returns the pages sent.
// Throws EDFError with the form printing's texts.
int PrintReport(const TReportPrintout& report, QPrinter& printer, int first = 0, int last = 0);

// The whole printout as one document on any paged device (a print preview,
// a printer printing into a file), pages first..last as PrintReport numbers
// them. Returns the pages drawn, or -1 when the device refused a page.
int PrintReportDocument(const TReportPrintout& report, QPagedPaintDevice& device, int first = 0, int last = 0);

// The pages the printout has: the form pages and every schedule's pages.
int ReportPageCount(const TReportPrintout& report);

// "Save as PDF...": form pages, then the schedules, in one PDF file. The
// file appears only when it was written whole (with `permissions` when they
// are given); false, with the reason in `error`, when it could not be.
bool SaveReportPdf(const TReportPrintout& report, const QString& fileName,
                   QFileDevice::Permissions permissions = {}, QString* error = nullptr);

// Whether the file is a PDF with its trailer (not cut short).
bool PdfFileComplete(const QString& fileName);

} // namespace pm
