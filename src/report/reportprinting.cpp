/*
 * Sends the report open in a window to a printer or into a PDF file. Both entry points first
 * commit any open editor and apply the report, so what prints is what the window currently holds.
 * They then build a TReportPrintout from the report's engine, data, layout flag, page painter and
 * PDF title. Printing wraps that printout in a TPrintout whose callbacks PrintOrOfferPdf calls for
 * a page range, a paged device or a PDF file.
 */
#include "report/reportprinting.h"

#include "components/datetime.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "print/printoutput.h"
#include "print/reportprint.h"
#include "report/quarterlyreport.h"

namespace pm {

namespace {

void ApplyBeforePrinting(TQuarterlyReport& report)
{
    // The editor is committed before ApplyReport so a value still being typed reaches the applied
    // report; the preview caption is set only when the engine has a form loaded.
    if (report.CommitEditor) report.CommitEditor();
    report.ApplyReport();
    if (const TDFForm* form = report.Engine.Form()) report.Engine.PreviewCaption = form->FormName() + " Preview";
}

} // namespace

QString ReportPdfTitle(const TQuarterlyReport& report)
{
    const TDataSet& qr = report.Data.QRQuery;
    QString title = "Quarterly report, quarter ending " + FormatDateTime("mm/dd/yyyy", qr.FieldByName("Period").AsDateTime());
    const QString name = qr.FieldByName("FullName").AsString().trimmed();
    // The organization's name is appended only when it is not blank after trimming, so a missing
    // name leaves just the quarter.
    if (!name.isEmpty())
        title += ", " + name;
    return title;
}

TPrintResult PrintQuarterlyReport(TQuarterlyReport& report, const TPrintOutput& output,
                                  TDFFormPrinter::TPagePainter paintPage, QWidget* parent)
{
    ApplyBeforePrinting(report);
    const TReportPrintout printout{report.Engine, report.Data, report.NewLayout, std::move(paintPage), QString(),
                                   ReportPdfTitle(report)};
    TPrintout pages;
    pages.Title = printout.DocumentTitle;
    pages.PageCount = ReportPageCount(printout);
    // These lambdas hold printout and pages by reference, so they may be called only while this
    // function runs, as PrintOrOfferPdf below does.
    pages.Print = [&](QPrinter& printer, int first, int last) { return PrintReport(printout, printer, first, last); };
    pages.PrintDocument = [&](QPagedPaintDevice& device, int first, int last) {
        return PrintReportDocument(printout, device, first, last);
    };
    pages.SavePdf = [&](const QString& file) { return SaveReportPdf(printout, file); };
    return PrintOrOfferPdf(output, pages, parent);
}

bool SaveQuarterlyReportPdf(TQuarterlyReport& report, const QString& fileName,
                            TDFFormPrinter::TPagePainter paintPage)
{
    ApplyBeforePrinting(report);
    return SaveReportPdf(
        {report.Engine, report.Data, report.NewLayout, std::move(paintPage), QString(), ReportPdfTitle(report)}, fileName);
}

} // namespace pm
