#include "print/printoutput.h"

#include "base/msgbox.h"
#include "forms/dferror.h"
#include "print/reportprint.h"

#include <QFileDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace pm {

const QString kNoPrinterText = "No printer is installed. Save the printout as a PDF file instead?";

QString ResolvePrinterName(const QString& choice, const QStringList& available, const QString& systemDefault)
{
    if (available.isEmpty()) return QString();
    if (!choice.isEmpty() && choice != kDefaultPrinterChoice && choice != kLegacyDefaultPrinterChoice &&
        available.contains(choice))
        return choice;
    if (!systemDefault.isEmpty() && available.contains(systemDefault)) return systemDefault;
    return available.first();
}

bool PrintOrOfferPdf(const TPrintOutput& output, const std::function<void(QPrinter&)>& print,
                     const std::function<bool(const QString& fileName)>& savePdf, QWidget* parent)
{
    const QStringList printers =
        output.AvailablePrinters ? output.AvailablePrinters() : QPrinterInfo::availablePrinterNames();
    const QString name = ResolvePrinterName(output.PrinterChoice, printers, QPrinterInfo::defaultPrinterName());
    if (name.isEmpty()) {
        if (!ConfirmYesNo(kNoPrinterText)) return false;
        const QString file = output.AskPdfFile
            ? output.AskPdfFile(output.SuggestedPdfName)
            : QFileDialog::getSaveFileName(parent, "Save as PDF", output.SuggestedPdfName, "PDF files (*.pdf)");
        if (file.isEmpty()) return false;
        if (!savePdf(file)) {
            ShowError("The PDF file " + file + " could not be written.");
            return false;
        }
        return true;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    try {
        print(printer);
    } catch (const EDFError& e) {
        ShowError(e.Message());
        return false;
    }
    return true;
}

} // namespace pm
