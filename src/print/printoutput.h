#pragma once
// Where a printout goes and what the user is told about it: the print dialog
// (the printer chosen in the preferences preselected, page range, copies)
// with its preview, the desktop's printing system, or, when the desktop has
// no printer, a PDF file the user names instead. Every print ends in one
// sentence for the status line: how many pages went to which printer, or why
// nothing was printed.

#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace pm {

// The queue a print goes to: the chosen one when it exists, else the
// system's default, else the first listed; empty when there is none.
QString ResolvePrinterName(const QString& choice, const QStringList& available, const QString& systemDefault);

struct TPrintOutput {
    QString PrinterChoice;        // the preference "Printer" ("System default printer" or a queue)
    QString SuggestedPdfName;     // offered in the save dialog
    // Asks for the PDF file; the default is the save dialog. Empty: cancelled.
    std::function<QString(const QString& suggested)> AskPdfFile;
    // The desktop's printers; the default asks the printing system.
    std::function<QStringList()> AvailablePrinters;
};

// Something that prints: its pages are numbered 1..PageCount across all its
// print jobs, and any range of them can be sent.
struct TPrintout {
    QString Title;     // the preview window's title
    int PageCount = 0;
    // Sends pages first..last (0: from the first, to the last) to the
    // printer as the printout's print jobs; returns the pages sent. May throw
    // EDFError.
    std::function<int(QPrinter& printer, int first, int last)> Print;
    // Draws pages first..last as one document on the device (the preview, a
    // printer writing a file); returns the pages drawn, -1 on a failure.
    std::function<int(QPagedPaintDevice& device, int first, int last)> PrintDocument;
    // Writes the whole printout into a PDF file; false when it could not.
    std::function<bool(const QString& fileName)> SavePdf;
    // The voucher opens on its preview; the report on the print dialog.
    bool StartWithPreview = false;
};

// What became of a print.
struct TPrintResult {
    enum TKind { Sent, WrittenToFile, Cancelled, NoPrinter, NothingInRange, Failed } Kind = Cancelled;
    QString Destination;   // the printer's name, or the file written
    int Pages = 0;         // pages sent (each copy counted once)
    int Copies = 1;
    QString Reason;        // why it failed
    bool Printed() const { return Kind == Sent || Kind == WrittenToFile; }
};

// The status line's sentence: "Sent 7 pages to printer HP-LaserJet.",
// "Nothing was printed: printing was cancelled.", ...
QString PrintResultText(const TPrintResult& result);

// The print dialog and the preview, as a person or a test answers them.
enum class TPrintAnswer { Print, Preview, Cancel };
struct TPrintDialogCall {
    enum TKind { Dialog, Preview } Kind = Dialog;
    // The printer, page range and copies shown; a Print answer leaves the
    // choice made here (setPrinterName, setFromTo, setCopyCount).
    QPrinter& Printer;
    const TPrintout& Printout;
    QWidget* Parent = nullptr;
};
// The dialog answers Print, Preview or Cancel; the preview Print (go on to
// the print dialog) or Cancel (closed).
using TPrintDialogAnswerer = std::function<TPrintAnswer(TPrintDialogCall& call)>;
// Installs the answerer that stands for the print dialog and the preview (an
// empty function restores the real windows).
void SetPrintDialogAnswerer(TPrintDialogAnswerer answerer);

// The real windows: QPrintDialog with a "Preview..." button, and
// QPrintPreviewDialog whose Print goes back to the print dialog.
TPrintAnswer ExecPrintDialog(TPrintDialogCall& call);

// Prints through the print dialog on the chosen printer. With no printer
// installed it says so and offers to save a PDF instead. Errors are shown
// in a box too; the result says what was printed.
TPrintResult PrintOrOfferPdf(const TPrintOutput& output, const TPrintout& printout, QWidget* parent = nullptr);

extern const QString kNoPrinterText;   // the question asked when no printer is installed
extern const QString kPreviewButtonText;   // the print dialog's "Preview..." button

} // namespace pm
