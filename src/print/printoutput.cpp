/*
 * Carries a printout to its destination. It resolves the queue and, with none installed, offers a
 * PDF through SavePdf. Otherwise it asks through the real dialog and preview, or through an
 * installed answerer, looping until Print or Cancel. It then clamps the printer's page range to
 * the printout and prints through PrintDocument for "Print to File" or Print for a printer. Every
 * outcome becomes a TPrintResult, which PrintResultText turns into one sentence. The answerer is
 * one function-local static shared by SetPrintDialogAnswerer and Ask.
 */
#include "print/printoutput.h"

#include "base/dialogs.h"
#include "base/msgbox.h"
#include "forms/dferror.h"
#include "print/reportprint.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QToolBar>

namespace pm {

const QString kNoPrinterText = "No printer is installed. Save the printout as a PDF file instead?";
const QString kPreviewButtonText = "Preview...";

namespace {

TPrintDialogAnswerer& Answerer()
{
    // Built on first use; while it is empty, Ask opens the real windows.
    static TPrintDialogAnswerer answerer;
    return answerer;
}

QString Pages(int n)
{
    // Pages(1) gives "1 page", Pages(7) gives "7 pages".
    return n == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(n);
}

// The print dialog with a "Preview..." button beside Print and Cancel.
TPrintAnswer ExecRealPrintDialog(TPrintDialogCall& call)
{
    QPrintDialog dialog(&call.Printer, call.Parent);
    dialog.setWindowTitle("Print " + call.Printout.Title);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // The upper bound is at least 1, so a printout counted as 0 pages still offers the range 1..1.
    dialog.setMinMax(1, std::max(1, call.Printout.PageCount));
    bool previewAsked = false;
    // Without a direct-child button box there is no Preview button, and the dialog can only answer
    // Print or Cancel.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        QPushButton* preview = buttons->addButton(kPreviewButtonText, QDialogButtonBox::ActionRole);
        preview->setObjectName("PreviewButton");
        // Accepting takes the settings chosen so far into the printer, so
        // that the preview shows them and the dialog opens with them again.
        QObject::connect(preview, &QPushButton::clicked, &dialog, [&] {
            previewAsked = true;
            dialog.accept();
        });
    }
    // Page range and copies show at once, not behind "Options >>".
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text().remove('&').startsWith("Options >>")) button->click();
    // Print and Preview both accept the dialog; previewAsked is what tells them apart.
    if (!ExecDialog(dialog)) return TPrintAnswer::Cancel;
    return previewAsked ? TPrintAnswer::Preview : TPrintAnswer::Print;
}

// The preview of the pages the printer's range holds; its Print goes on to
// the print dialog, and it can save the printout as a PDF.
TPrintAnswer ExecRealPreview(TPrintDialogCall& call)
{
    QPrinter& printer = call.Printer;
    const TPrintout& printout = call.Printout;
    QPrintPreviewDialog dialog(&printer, call.Parent);
    dialog.setWindowTitle(printout.Title + " - Print Preview");
    dialog.resize(900, 1000);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) {
        // The printer's fromPage/toPage carry the range chosen in the dialog, so the preview draws
        // only those pages; 0 means from the first or to the last.
        if (printout.PrintDocument) printout.PrintDocument(*p, p->fromPage(), p->toPage());
    });
    bool printAsked = false;
    for (QAction* action : dialog.findChildren<QAction*>()) {
        if (action->text().remove('&') != "Print") continue;
        // Dropping the preview's own handlers keeps its Print from printing: it only closes the
        // preview so the loop reopens the print dialog.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, &dialog, [&] {
            printAsked = true;
            dialog.accept();
        });
    }
    if (printout.SavePdf) {
        if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
            bar->addSeparator();
            QAction* save = bar->addAction("Save as PDF...");
            // Saves the whole printout whatever range is chosen, reports PageCount pages, and
            // leaves the preview open.
            QObject::connect(save, &QAction::triggered, &dialog, [&] {
                const QString file =
                    QFileDialog::getSaveFileName(&dialog, "Save as PDF", printout.Title + ".pdf", "PDF files (*.pdf)");
                if (file.isEmpty()) return;
                TPrintResult result;
                result.Destination = file;
                if (printout.SavePdf(file)) {
                    result.Kind = TPrintResult::WrittenToFile;
                    result.Pages = printout.PageCount;
                    ShowMessage(PrintResultText(result));
                } else {
                    result.Kind = TPrintResult::Failed;
                    result.Reason = "the file could not be written";
                    ShowError(PrintResultText(result));
                }
            });
        }
    }
    ExecDialog(dialog);
    // Any way of closing other than Print counts as Cancel; ExecDialog's own result is not used.
    return printAsked ? TPrintAnswer::Print : TPrintAnswer::Cancel;
}

TPrintAnswer Ask(TPrintDialogCall& call)
{
    // An installed answerer comes first, even without a QApplication.
    if (Answerer()) return Answerer()(call);
    // Without windows (a command-line tool) there is nobody to ask: the
    // printout goes to the printer chosen.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return TPrintAnswer::Print;
    return ExecPrintDialog(call);
}

} // namespace

void SetPrintDialogAnswerer(TPrintDialogAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

TPrintAnswer ExecPrintDialog(TPrintDialogCall& call)
{
    // Print in the preview comes back here as a Dialog call from PrintOrOfferPdf's loop.
    return call.Kind == TPrintDialogCall::Preview ? ExecRealPreview(call) : ExecRealPrintDialog(call);
}

QString PrintResultText(const TPrintResult& r)
{
    switch (r.Kind) {
    case TPrintResult::Sent:
        // Copies 2, Pages 7: "Sent 2 copies of 7 pages to printer X."
        if (r.Copies > 1)
            return QStringLiteral("Sent %1 copies of %2 to printer %3.").arg(r.Copies).arg(Pages(r.Pages), r.Destination);
        return QStringLiteral("Sent %1 to printer %2.").arg(Pages(r.Pages), r.Destination);
    case TPrintResult::WrittenToFile:
        return QStringLiteral("Wrote %1 to the file %2.").arg(Pages(r.Pages), r.Destination);
    case TPrintResult::Cancelled:
        return QStringLiteral("Nothing was printed: printing was cancelled.");
    case TPrintResult::NoPrinter:
        return QStringLiteral("Nothing was printed: no printer is installed.");
    case TPrintResult::NothingInRange:
        return QStringLiteral("Nothing was printed: the printout has %1, none of them in the pages chosen.")
            .arg(Pages(r.Pages));
    case TPrintResult::Failed:
        // With a destination known, the failure may have come midway, so the sentence warns of
        // missing pages.
        if (r.Destination.isEmpty()) return QStringLiteral("Printing failed: %1.").arg(r.Reason);
        return QStringLiteral("Printing on %1 failed, pages may be missing: %2.").arg(r.Destination, r.Reason);
    }
    // Reached only for a Kind outside the enum.
    return QString();
}

QString ResolvePrinterName(const QString& choice, const QStringList& available, const QString& systemDefault)
{
    // With no queue listed the answer is empty whatever the choice, and the caller takes that as
    // "no printer".
    if (available.isEmpty()) return QString();
    // Both default names, the current and the legacy one, and any queue not listed fall through:
    // choice "A", available {"B","C"}, default "C" gives "C"; with an empty default, "B".
    if (!choice.isEmpty() && choice != kDefaultPrinterChoice && choice != kLegacyDefaultPrinterChoice &&
        available.contains(choice))
        return choice;
    if (!systemDefault.isEmpty() && available.contains(systemDefault)) return systemDefault;
    return available.first();
}

TPrintResult PrintOrOfferPdf(const TPrintOutput& output, const TPrintout& printout, QWidget* parent)
{
    TPrintResult result;
    const QStringList printers =
        output.AvailablePrinters ? output.AvailablePrinters() : QPrinterInfo::availablePrinterNames();
    const QString name = ResolvePrinterName(output.PrinterChoice, printers, QPrinterInfo::defaultPrinterName());
    if (name.isEmpty()) {
        result.Kind = TPrintResult::NoPrinter;
        // Declining here, or cancelling the file dialog below, leaves the result NoPrinter.
        if (!ConfirmYesNo(kNoPrinterText)) return result;
        const QString file = output.AskPdfFile
            ? output.AskPdfFile(output.SuggestedPdfName)
            : QFileDialog::getSaveFileName(parent, "Save as PDF", output.SuggestedPdfName, "PDF files (*.pdf)");
        if (file.isEmpty()) return result;
        result.Destination = file;
        // A printout without SavePdf fails here as an unwritable file does.
        if (!printout.SavePdf || !printout.SavePdf(file)) {
            result.Kind = TPrintResult::Failed;
            result.Reason = "the PDF file could not be written";
            ShowError("The PDF file " + file + " could not be written.");
            return result;
        }
        result.Kind = TPrintResult::WrittenToFile;
        result.Pages = printout.PageCount;
        return result;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    printer.setDocName(printout.Title);
    // Trace: the dialog answers Preview, so preview becomes true; the preview answers Print, so
    // preview becomes false and the dialog shows again; Print there breaks out.
    for (bool preview = printout.StartWithPreview;;) {
        TPrintDialogCall call{preview ? TPrintDialogCall::Preview : TPrintDialogCall::Dialog, printer, printout, parent};
        const TPrintAnswer answer = Ask(call);
        if (answer == TPrintAnswer::Cancel) {
            result.Kind = TPrintResult::Cancelled;
            return result;
        }
        if (answer == TPrintAnswer::Print && !preview) break;
        // Print in the preview goes on to the print dialog; Preview in the
        // dialog opens the preview.
        preview = answer == TPrintAnswer::Preview;
    }

    // PageCount 5: from 3 to 0 becomes 3..5, from 2 to 9 becomes 2..5, from 7 gives
    // NothingInRange; 0..0 stays and means the whole printout.
    int first = printer.fromPage(), last = printer.toPage();
    if (first > 0 && last <= 0) last = printout.PageCount;
    if (first > printout.PageCount) {
        result.Kind = TPrintResult::NothingInRange;
        result.Pages = printout.PageCount;
        return result;
    }
    if (last > printout.PageCount) last = printout.PageCount;
    // A copy count below 1 is reported as one copy.
    result.Copies = std::max(1, printer.copyCount());
    try {
        // A file output gets one document from PrintDocument, so Copies is forced to 1.
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
            // "Print to File": one document, as a PDF of the printout is.
            result.Destination = printer.outputFileName();
            result.Kind = TPrintResult::WrittenToFile;
            result.Copies = 1;
            result.Pages = printout.PrintDocument ? printout.PrintDocument(printer, first, last) : -1;
            // A missing PrintDocument gives -1 too; throwing sends both failures through the
            // handler below.
            if (result.Pages < 0) throw EDFError("the file could not be written");
        } else {
            result.Destination = printer.printerName();
            result.Kind = TPrintResult::Sent;
            // Print may throw EDFError midway, after pages have already gone.
            result.Pages = printout.Print(printer, first, last);
        }
    } catch (const EDFError& e) {
        result.Kind = TPrintResult::Failed;
        // Pages is reset because the count reached before the throw is unknown; Destination stays,
        // so the message names the printer or file.
        result.Pages = 0;
        result.Reason = e.Message();
        ShowError(PrintResultText(result));
    }
    return result;
}

} // namespace pm
