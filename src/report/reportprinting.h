#pragma once
// Printing the report open in its window: the report is applied first, then
// its form pages and schedules go to the printer or into one PDF file.

#include "forms/dfprint.h"

namespace pm {

class TQuarterlyReport;
struct TPrintOutput;

// What a PDF of the report says it is: "Quarterly report, quarter ending
// 09/30/2016, Harbor Falls Bingo Club".
QString ReportPdfTitle(const TQuarterlyReport& report);

// The report window's Print: commits an open editor, applies the report
// (a failure has shown its message and printing goes on), then prints the
// form pages and the schedules on the preferences' printer, or offers a
// PDF when the desktop has none. False when nothing was printed.
bool PrintQuarterlyReport(TQuarterlyReport& report, const TPrintOutput& output,
                          TDFFormPrinter::TPagePainter paintPage = {});

// File > "Save as PDF...": applies the report as Print does and writes the
// whole report, form pages then schedules, into one PDF file.
bool SaveQuarterlyReportPdf(TQuarterlyReport& report, const QString& fileName,
                            TDFFormPrinter::TPagePainter paintPage = {});

} // namespace pm
