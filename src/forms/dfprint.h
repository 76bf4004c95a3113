#pragma once
// Form printing: the pages of an engine's form as one print job, each page
// with its own paper size, orientation, duplex and colour, placed at true
// size or stretched to the printable width.

#include "forms/dferror.h"

#include <QPageLayout>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QPagedPaintDevice;

namespace pm {

class TDFEngine;
class TDFPage;

// The print state shared by every engine of the process.
struct TDFPrintState {
    qint32 ResolutionX = 0, ResolutionY = 0;   // device pixels per inch; 0 until a page is set up
    qint32 OffsetX = 0, OffsetY = 0;           // unprintable margin at the left and top, device pixels
    bool PageResetWorks = true;                // the printer took new settings in the running document
};
TDFPrintState& PrintState();

// The printer's device settings of one page, with the Windows codes.
struct TDFDeviceMode {
    int PaperSize = 1;     // 1 Letter, 5 Legal, 8 A3, 9 A4, 11 A5
    int Orientation = 1;   // 1 portrait, 2 landscape
    int Copies = 1;
    int Duplex = 1;        // 1 simplex, 2 vertical duplex
    int Color = 1;         // 1 monochrome, 2 colour
    bool operator==(const TDFDeviceMode&) const = default;
};
TDFDeviceMode DeviceModeFor(const TDFPage& page);
QPageSize PageSizeForPaperCode(int paperCode);

// The printer as form printing drives it. The base class prints on any paged
// device (a PDF writer: no duplex, no colour mode); the printer adapter of the
// program adds what a real printer has.
class TDFPrinterDevice {
public:
    explicit TDFPrinterDevice(QPagedPaintDevice* device) : device_(device) {}
    virtual ~TDFPrinterDevice() = default;

    // Null when the printer has no device (no device mode).
    QPagedPaintDevice* Device() const { return device_; }
    virtual void SetJobTitle(const QString& title);
    // Takes the settings for the next page; false when the device refuses them.
    virtual bool SetDeviceMode(const TDFDeviceMode& mode);
    // Resolution and unprintable margin (left, top) in device pixels.
    virtual QPoint Resolution() const;
    virtual QPoint PhysicalOffset() const;
    const TDFDeviceMode& DeviceMode() const { return mode_; }

protected:
    QPagedPaintDevice* device_;
    TDFDeviceMode mode_;
};

// Where a page lands on the printer canvas (device pixels, from the corner
// of the printable area): at true size when the page does not stretch and
// the printer's resolution and offsets are known, else its width fitted to
// the printable width with the height at the same scale.
QRect PrintTargetRect(const TDFPrintState& state, QSize printable, int pixelsPerInch, int pageWidth,
                      int pageHeight, bool stretch);

// The page's own painting in print mode, scaled into the target.
void PaintPageForPrinting(TDFPage& page, QPainter& painter, const QRect& target);

class TDFFormPrinter {
public:
    // Draws a page into the rectangle on the printer canvas; without one,
    // PaintPageForPrinting.
    using TPagePainter = std::function<void(TDFPage& page, QPainter& painter, const QRect& target)>;

    TDFFormPrinter(TDFEngine& engine, TDFPrinterDevice& printer, TPagePainter painter = {});
    ~TDFFormPrinter();

    void Print();
    void PrintRange(int first, int last);
    void PrintPage(int page, bool startsJob, bool endsJob);
    bool SetupPrinter(int page);
    void RestartPrinterPage(int page);

    QPainter& Canvas() { return painter_; }
    // Documents begun (more than one when the printer could not take new
    // settings in a running document) and pages printed.
    int Documents() const { return documents_; }
    int Pages() const { return pages_; }

private:
    TDFPage& PageAt(int page) const;
    bool BeginDocument();

    TDFEngine& engine_;
    TDFPrinterDevice& printer_;
    TPagePainter paintPage_;
    QPainter painter_;
    int documents_ = 0;
    int pages_ = 0;
};

} // namespace pm
