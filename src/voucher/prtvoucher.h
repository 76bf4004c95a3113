#pragma once
// The printed bingo card purchase voucher ("QV-44"): a banded report over the
// data module's current voucher (VouQuery) and its detail lines (DetQuery),
// with its print preview and its PDF.

#include "components/currency.h"
#include "print/bandreport.h"
#include "print/printoutput.h"

class QWidget;

namespace pm {

class TData;

// Nine characters print as eight, a hyphen and the last one; other lengths
// print unchanged.
QString FormatFileNumber(const QString& fileNumber);

// A tax rate kept as a fraction (0.0350) as the voucher prints it: "3.5%".
QString PercentText(Currency rate);

// The department's seal ("State of Velland") printed at the voucher's top left.
QImage DepartmentLogo();

class TPrtVoucherForm : public TBandReport {
public:
    explicit TPrtVoucherForm(TData& data);

    // Prints pages first..last (0: from the first, to the last) of the
    // current voucher on a printer, a PDF or a preview as one job; returns
    // the pages sent, -1 when the device failed.
    int PrintOn(QPagedPaintDevice& device, int first = 0, int last = 0);
    // The voucher window's Print: the preview on the preferences' printer,
    // from which the user goes on to the print dialog or saves a PDF. The
    // result's PrintResultText says what was printed.
    TPrintResult Print(const TPrintOutput& output, QWidget* parent = nullptr);

private:
    void BuildPageHeader();
    void BuildTitle();
    void BuildColumns();
    void BuildSummary();
    std::function<QString()> Voucher(const QString& field, const QString& mask = QString()) const;
    std::function<QString()> Line(const QString& field) const;
    std::function<QString()> TaxRateText() const;

    TData& data_;
};

} // namespace pm
