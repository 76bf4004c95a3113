/*
 * Prints a form engine's pages through a paged paint device, such as a printer or a PDF writer.
 * TDFFormPrinter walks a page range. The first page configures the device from that page's paper
 * settings and begins the document; each later page reconfigures the device and starts either a
 * new page or a new document. Each setup stores the device's resolution, margin offset and whether
 * layout changes succeeded in the shared PrintState, which PrintTargetRect reads to place each
 * page. Memo fields whose text overflows get extra sheets, built by TDFContinuations before
 * printing and printed right after their page.
 */
#include "forms/dfprint.h"

#include "forms/dfcontinue.h"
#include "forms/dfengine.h"
#include "forms/dfpaint.h"

#include <QPagedPaintDevice>
#include <QPdfWriter>

namespace pm {

// One print state for the whole process; each SetupPrinter call overwrites it, so it always
// describes the most recent device setup.
TDFPrintState& PrintState()
{
    static TDFPrintState state;
    return state;
}

// Maps the page's paper settings to numeric codes that PageSizeForPaperCode turns back into Qt
// page sizes; custom paper gets the Letter code, and landscape, duplex and colour use 2 for on and
// 1 for off.
TDFDeviceMode DeviceModeFor(const TDFPage& page)
{
    TDFDeviceMode mode;
    switch (page.PaperSize()) {
    case dfLegal: mode.PaperSize = 5; break;
    case dfA3: mode.PaperSize = 8; break;
    case dfA4: mode.PaperSize = 9; break;
    case dfA5: mode.PaperSize = 11; break;
    case dfLetter:
    case dfCustomPaper: mode.PaperSize = 1; break;
    }
    mode.Orientation = page.Orientation() == dfLandscape ? 2 : 1;
    mode.Copies = 1;
    mode.Duplex = page.PrinterDuplex() ? 2 : 1;
    mode.Color = page.PrinterColor() ? 2 : 1;
    return mode;
}

// Any code outside the four listed, including the Letter code 1, gives Letter.
QPageSize PageSizeForPaperCode(int paperCode)
{
    switch (paperCode) {
    case 5: return QPageSize(QPageSize::Legal);
    case 8: return QPageSize(QPageSize::A3);
    case 9: return QPageSize(QPageSize::A4);
    case 11: return QPageSize(QPageSize::A5);
    default: return QPageSize(QPageSize::Letter);
    }
}

// ------------------------------------------------------ TDFPrinterDevice

void TDFPrinterDevice::SetJobTitle(const QString& title)
{
    // Only a PDF writer takes a title; other devices ignore it.
    if (auto* writer = dynamic_cast<QPdfWriter*>(device_)) writer->setTitle(title);
}

// The mode is stored even without a device. Margins are kept, and the result (whether the device
// accepted the layout) is what SetupPrinter records as PageResetWorks.
bool TDFPrinterDevice::SetDeviceMode(const TDFDeviceMode& mode)
{
    mode_ = mode;
    if (!device_) return false;
    QPageLayout layout = device_->pageLayout();
    layout.setPageSize(PageSizeForPaperCode(mode.PaperSize), layout.margins());
    layout.setOrientation(mode.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    return device_->setPageLayout(layout);
}

QPoint TDFPrinterDevice::Resolution() const
{
    if (!device_) return {};
    return {device_->logicalDpiX(), device_->logicalDpiY()};
}

QPoint TDFPrinterDevice::PhysicalOffset() const
{
    if (!device_) return {};
    const QPageLayout layout = device_->pageLayout();
    // In full-page mode the painting origin is the paper corner, so there is no offset.
    if (layout.mode() == QPageLayout::FullPageMode) return {};
    const QPoint res = Resolution();
    // The paint rectangle's left and top in device pixels, which is the unprintable margin between
    // the paper corner and the painter's origin.
    return {layout.paintRectPixels(res.x()).left(), layout.paintRectPixels(res.y()).top()};
}

// ------------------------------------------------------------- placement

QRect PrintTargetRect(const TDFPrintState& state, QSize printable, int pixelsPerInch, int pageWidth,
                      int pageHeight, bool stretch)
{
    // Unstretched, the page prints at real size when the last setup found a resolution and
    // positive margins: the rectangle starts at minus the margin so form coordinates count from
    // the paper corner, and scales by printer dpi over form ppi. At 300 dpi and 96 ppi, a page 816
    // wide becomes int(300 / 96 x 816) = 2550 pixels.
    if (!stretch) {
        if (state.ResolutionX > 0 && state.ResolutionY > 0 && state.OffsetX > 0 && state.OffsetY > 0
            && pixelsPerInch > 0) {
            const int left = -state.OffsetX, top = -state.OffsetY;
            const int width = int(double(state.ResolutionX) / pixelsPerInch * pageWidth);
            const int height = int(double(state.ResolutionY) / pixelsPerInch * pageHeight);
            return QRect(left, top, width, height);
        }
        // Without that information, or with zero margins, the page fills the printable area.
        return QRect(QPoint(0, 0), printable);
    }
    // Stretched, the page fills the printable width and keeps its aspect ratio: a printable width
    // of 2400 and a page of 816 by 1056 give a height of int(2400 / 816 x 1056) = 3105.
    if (pageWidth <= 0) return QRect(QPoint(0, 0), printable);
    const int height = int(double(printable.width()) / pageWidth * pageHeight);
    return QRect(0, 0, printable.width(), height);
}

// -------------------------------------------------------- TDFFormPrinter

void PaintPageForPrinting(TDFPage& page, QPainter& painter, const QRect& target)
{
    page.Paint(painter, target, pmPrint);
}

namespace {
// The continuation sheets of the range PrintRange is printing.
const TDFContinuations* runningContinuations = nullptr;
} // namespace

// Before anything prints, cuts the lines that each visible, printing, word-wrapped memo cannot
// hold (trailing blank ones dropped) into sheet-sized pieces. The sheets live in a private engine
// created on the first overflow.
TDFContinuations::TDFContinuations(const TDFEngine& engine)
{
    for (int p = 0; p < engine.PageCount(); ++p) {
        const TDFPage* page = engine.Pages(p);
        for (int i = 0; i < page->ChildCount(); ++i) {
            const auto* memo = dynamic_cast<const TDFField*>(page->Children(i));
            if (!memo || memo->Format() != dfMemo || !memo->Wordwrap() || !memo->Visible() || !memo->Prints())
                continue;
            QStringList rest = PrintedMemoLines(*memo).mid(PrintedMemoCapacity(*memo));
            while (!rest.isEmpty() && rest.last().trimmed().isEmpty())
                rest.removeLast();
            while (!rest.isEmpty()) {
                if (!sheets_) {
                    sheets_ = std::make_unique<TDFEngine>();
                    sheets_->NewForm();
                    sheets_->PaintOptions = engine.PaintOptions;
                }
                // NewForm leaves one page, which serves as the first sheet; later sheets are
                // added.
                TDFPage* sheet = after_.empty() ? sheets_->Pages(0) : sheets_->AddPage();
                sheet->SetPaperSize(page->PaperSize());
                sheet->SetOrientation(page->Orientation());
                sheet->SetWidth(page->Width());
                sheet->SetHeight(page->Height());
                sheet->SetPageName(memo->FieldName() + " (continued)");
                // Half an inch in from the edges, as the pages keep.
                const int margin = 48, top = margin + 44;
                // Adds a fixed-size text object spanning the sheet between the margins, starting
                // at height y.
                auto text = [&](int y, int h, const QString& t, qint32 fontHeight, TFontStyles style) {
                    auto* o = sheet->AddNew<TDFText>();
                    o->SetAutosize(false);
                    o->SetLeft(margin);
                    o->SetTop(y);
                    o->SetWidth(page->Width() - 2 * margin);
                    o->SetHeight(h);
                    o->SetFontHeight(fontHeight);
                    o->SetFontStyle(style);
                    o->SetText(t);
                };
                // A bold heading, then a line naming the form (when it has a name) and the
                // original page; together they are 40 pixels tall, and the body starts 4 below
                // them.
                text(margin, 24, memo->FieldName() + " (continued)", -17, fsBold);
                const TDFForm* form = engine.Form();
                text(margin + 24, 16, (form && !form->FormName().isEmpty() ? form->FormName() + ", " : QString()) +
                                          page->PageName(), -11, 0);
                // The body copies the memo's font, spacing, left edge and width so lines wrap as
                // they did on the page, and it reaches down to one margin above the bottom.
                auto* body = sheet->AddNew<TDFField>();
                body->SetFieldName(QString("Continued%1").arg(after_.size() + 1));
                body->SetFormat(dfMemo);
                body->SetAutosize(false);
                body->SetWordwrap(true);
                body->SetAlignment(dfLeft);
                body->SetFontName(memo->FontName());
                body->SetFontHeight(memo->FontHeight());
                body->SetFontStyle(memo->FontStyle());
                body->SetLineSpacing(memo->LineSpacing());
                body->SetLeft(memo->Left());
                body->SetTop(top);
                body->SetWidth(memo->Width());
                body->SetHeight(page->Height() - margin - top);
                // The body's capacity decides how many remaining lines this sheet takes; the rest
                // go to the next sheet.
                const int n = PrintedMemoCapacity(*body);
                body->SetData(rest.mid(0, n).join("\r\n"));
                rest = rest.mid(n);
                // Records the sheet under the zero-based index of the page it follows.
                after_.emplace_back(p, sheet);
            }
        }
    }
}

TDFContinuations::~TDFContinuations() = default;

// The sheets of one zero-based page, in creation order.
std::vector<TDFPage*> TDFContinuations::After(int pageIndex) const
{
    std::vector<TDFPage*> sheets;
    for (const auto& [page, sheet] : after_)
        if (page == pageIndex)
            sheets.push_back(sheet);
    return sheets;
}

// An empty painter function falls back to PaintPageForPrinting.
TDFFormPrinter::TDFFormPrinter(TDFEngine& engine, TDFPrinterDevice& printer, TPagePainter painter)
    : engine_(engine), printer_(printer), paintPage_(painter ? std::move(painter) : PaintPageForPrinting)
{
}

TDFFormPrinter::~TDFFormPrinter()
{
    // Ends a document left open, such as after a failed page.
    if (painter_.isActive()) painter_.end();
}

TDFPage& TDFFormPrinter::PageAt(int page) const
{
    // Page numbers are one-based; a number the engine has no page for throws.
    TDFPage* p = engine_.Pages(page - 1);
    if (!p) throw EDFError("Printing page range out of bounds");
    return *p;
}

void TDFFormPrinter::Print()
{
    PrintRange(1, engine_.PageCount());
}

void TDFFormPrinter::PrintRange(int first, int last)
{
    // Zero or negative bounds mean the first and last page, so PrintRange(0, 0) on a three-page
    // form prints pages 1 to 3.
    if (first <= 0) first = 1;
    if (last <= 0) last = engine_.PageCount();
    if (first <= 0 || last > engine_.PageCount() || last < first)
        throw EDFError("Printing page range out of bounds");
    // Print runs on the user-interface thread, one job at a time.
    const TDFContinuations continued(engine_);
    // Makes this range's continuations visible to PrintPage and restores the earlier pointer on
    // every exit, exceptions included.
    struct TRunning {
        const TDFContinuations* before = runningContinuations;
        ~TRunning() { runningContinuations = before; }
    } running;
    runningContinuations = &continued;
    // The first page opens the job and the last closes it; a one-page range does both.
    for (int i = first; i <= last; ++i) PrintPage(i, i == first, i == last);
}

bool TDFFormPrinter::BeginDocument()
{
    // Each successful begin starts a new document on the device and is counted.
    if (!printer_.Device() || !painter_.begin(printer_.Device())) return false;
    ++documents_;
    return true;
}

void TDFFormPrinter::PrintPage(int page, bool startsJob, bool endsJob)
{
    try {
        TDFPage& p = PageAt(page);
        if (startsJob) {
            if (!SetupPrinter(page)) throw EDFError("Unable to initialize printer");
            printer_.SetJobTitle(engine_.PrintJob);
            if (!BeginDocument()) throw EDFError("Unable to initialize printer");
        } else {
            RestartPrinterPage(page);
        }
        ++pages_;

        const TDFPrintState& state = PrintState();
        const QSize printable(printer_.Device()->width(), printer_.Device()->height());
        // Forms without a pixel density are taken as 96 ppi.
        const int ppi = p.Form() ? p.Form()->PixelsPerInch() : 96;
        const QRect target = PrintTargetRect(state, printable, ppi, p.Width(), p.Height(), p.PrinterStretch());
        // Resetting the transform makes the page painter start from device pixels; restoring it
        // keeps the painter's changes from carrying over.
        painter_.save();
        painter_.resetTransform();
        paintPage_(p, painter_, target);
        painter_.restore();

        // The sheets that continue a memo of the page, on the page's paper.
        for (TDFPage* sheet : runningContinuations ? runningContinuations->After(page - 1) : std::vector<TDFPage*>()) {
            // Each sheet is set up from its own page's paper settings and printed on a separate
            // page right after it.
            RestartPrinterPage(page);
            ++pages_;
            const QSize area(printer_.Device()->width(), printer_.Device()->height());
            const QRect to = PrintTargetRect(PrintState(), area, ppi, sheet->Width(), sheet->Height(),
                                             sheet->PrinterStretch());
            painter_.save();
            painter_.resetTransform();
            paintPage_(*sheet, painter_, to);
            painter_.restore();
        }

        // The document ends only after the last page's continuation sheets.
        if (endsJob && !painter_.end()) throw EDFError("Error printing page");
    } catch (...) {
        // Every failure, including the more specific messages above, surfaces as this one.
        throw EDFError("Error printing page");
    }
}

bool TDFFormPrinter::SetupPrinter(int page)
{
    try {
        // An out-of-range page throws before the device is checked.
        const TDFDeviceMode mode = DeviceModeFor(PageAt(page));
        if (!printer_.Device()) return false;
        const bool reset = printer_.SetDeviceMode(mode);
        TDFPrintState& state = PrintState();
        const QPoint res = printer_.Resolution(), offset = printer_.PhysicalOffset();
        state.ResolutionX = res.x();
        state.ResolutionY = res.y();
        state.OffsetX = offset.x();
        state.OffsetY = offset.y();
        state.PageResetWorks = reset;
        return true;
    } catch (...) {
        throw EDFError("Error initializing printer");
    }
}

void TDFFormPrinter::RestartPrinterPage(int page)
{
    try {
        TDFPrintState& state = PrintState();
        // Without working resets every page is a document of its own.
        if (!state.PageResetWorks && painter_.isActive()) painter_.end();
        // PageResetWorks as tested above came from the previous setup; from here on it reflects
        // this page's setup.
        if (SetupPrinter(page)) {
            // With working resets and an open document, a new page is enough; otherwise the
            // document is ended and a fresh one is begun, counting another document.
            if (state.PageResetWorks && painter_.isActive()) {
                if (!printer_.Device()->newPage()) throw EDFError("Error re-initializing printer");
            } else {
                if (painter_.isActive()) painter_.end();
                if (!BeginDocument()) throw EDFError("Error re-initializing printer");
            }
        } else if (painter_.isActive()) {
            // The job cannot go on with these settings: it is given up.
            painter_.end();
            throw EDFError("Error re-initializing printer");
        }
    } catch (...) {
        // Every error here, including newPage and begin failures, is reported as a
        // re-initialization failure.
        throw EDFError("Error re-initializing printer");
    }
}

} // namespace pm
