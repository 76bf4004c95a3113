#pragma once
// Printing the report open in its window: the report is applied first, then
// its form pages and schedules go to the printer or into one PDF file.

#include "forms/dfprint.h"
#include "print/printoutput.h"

namespace pm {

class TQuarterlyReport;

// What a PDF of the report says it is: "Quarterly report, quarter ending
// 09/30/2016, Harbor Falls Bingo Club".
QString ReportPdfTitle(const TQuarterlyReport& report);

// The report window's Print: commits an open editor, applies the report
// (a failure has shown its message and printing goes on), then shows the
// print dialog on the preferences' printer (page range, copies, a preview)
// and prints the chosen pages of the form pages and schedules, or offers a
// PDF when the desktop has none. The result's PrintResultText is the status
// line's sentence.
TPrintResult PrintQuarterlyReport(TQuarterlyReport& report, const TPrintOutput& output,
                                  TDFFormPrinter::TPagePainter paintPage = {}, QWidget* parent = nullptr);

// File > "Save as PDF...": applies the report as Print does and writes the
// whole report, form pages then schedules, into one PDF file.
bool SaveQuarterlyReportPdf(TQuarterlyReport& report, const QString& fileName,
                            TDFFormPrinter::TPagePainter paintPage = {});

} // namespace pm
