#pragma once
// Where a printout goes: the printer chosen in the preferences through the
// desktop's printing system, or, when the desktop has no printer, a PDF file
// the user names instead.

#include <QString>
#include <QStringList>

#include <functional>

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

// Prints on the chosen printer. With no printer installed it says so and
// offers to save a PDF instead. Returns false when nothing was printed or
// saved (no printer and the offer declined, or an error shown).
bool PrintOrOfferPdf(const TPrintOutput& output, const std::function<void(QPrinter&)>& print,
                     const std::function<bool(const QString& fileName)>& savePdf, QWidget* parent = nullptr);

extern const QString kNoPrinterText;   // the question asked when no printer is installed

} // namespace pm
