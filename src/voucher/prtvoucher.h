#pragma once
// The printed bingo card purchase voucher ("QV-44"): a banded report over the
// data module's current voucher (VouQuery) and its detail lines (DetQuery),
// with its print preview and its PDF.

#include "components/currency.h"
#include "print/bandreport.h"

class QPrinter;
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

    // Prints the current voucher on a printer (or a PDF printer) as one job.
    bool PrintOn(QPrinter& printer);
    // Opens the print preview on the preferences' printer; the user prints
    // from it or saves a PDF.
    void Preview(QWidget* parent, const QString& printerChoice = QString());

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
