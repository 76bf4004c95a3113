/*
 * Holds fixed column tables for the three schedule grids and turns the data module's running
 * totals into the texts of the totals rows under them. Each column entry gives the field, title,
 * title alignment, width, whether the old and new layouts show it, and whether it is calculated.
 * Footers work in two steps: a footer column number picks a table entry, and that entry's field is
 * then matched, ignoring case, against the totals the data module holds. The tables are only read;
 * ScheduleAColumns hands out a copy so that one title can change per layout.
 */
#include "report/schedules.h"

#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"

#include <cmath>
#include <functional>

namespace pm {

namespace {

using A = TTitleAlign;

// Sixteen entries in grid order, which with the indicator make the seventeen Schedule A footer
// columns. The old layout shows net profit and net loss as two columns where the new one shows
// ProfitLossCalc alone, and DepositCalc and DepositNewCalc split the same way. A width of 0 takes
// the platform's width.
const std::vector<TScheduleColumn> kScheduleA = {
    {"SessionDate", "Session Date", A::Left, 83, true, true, false},
    {"PlayerCount", "#Players", A::Left, 48, true, true, false},
    {"EntranceFees", "Entrance Fees", A::Left, 74, true, true, false},
    {"PaperSales", "Paper Sales", A::Right, 75, true, true, false},
    {"TEDSales", "TED Sales", A::Right, 84, false, true, false},
    {"GrossSalesCalc", "Gross Sales", A::Left, 71, false, true, true},
    {"PrizePayout", "Prize Payout", A::Left, 68, true, true, false},
    {"NetProfitCalc", "Net Profit", A::Left, 0, true, false, true},
    {"NetLossCalc", "Net Loss", A::Left, 0, true, false, true},
    {"ProfitLossCalc", "Net Profit", A::Right, 0, false, true, true},
    {"Withholding", "Withholding", A::Left, 66, true, true, false},
    {"Shortage", "Shortage", A::Left, 52, true, false, false},
    {"DepositCalc", "Deposit", A::Right, 66, true, false, true},
    {"DepositNewCalc", "Deposit", A::Right, 66, false, true, true},
    {"CashDeposit", "Cash/Checks", A::Right, 72, false, true, false},
    {"CreditDeposit", "Credit Cards", A::Right, 72, false, true, false},
};

// Six entries, which with the indicator make seven footer columns. Only TotalValueCalc is
// calculated, and only it shows a total.
const std::vector<TScheduleColumn> kScheduleC = {
    {"FacesOn", "Face/Sheet \"On\"", A::Right, 119, true, true, false},
    {"FacesUp", "Sheets/Pack \"Up\"", A::Right, 116, true, true, false},
    {"Serial", "Serial Number", A::Left, 103, true, true, false},
    {"SheetCount", "Number of Sheets", A::Right, 110, true, true, false},
    {"SheetValue", "Face Value of Sheet", A::Right, 0, true, true, false},
    {"TotalValueCalc", "Total Value", A::Right, 0, true, true, true},
};

// Every entry is shown in both layouts; only Amount and Withholding show totals.
const std::vector<TScheduleColumn> kScheduleD = {
    {"SessionDate", "Session Date", A::Left, 107, true, true, false},
    {"WinnerName", "Winner's Name", A::Left, 245, true, true, false},
    {"WinnerSSN", "Last Four Digits SSN", A::Left, 105, true, true, false},
    {"Amount", "Amount Won", A::Right, 0, true, true, false},
    {"Withholding", "Amount Withheld", A::Right, 0, true, true, false},
    {"DateSubmitted", "Date Submitted to QUELM", A::Left, 135, true, true, false},
};

// Field names match without regard to case, so "sessiondate" and "SessionDate" are the same field
// here.
bool Is(const QString& field, const char* name)
{
    return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString FooterCell(const std::vector<TScheduleColumn>& columns, int footerColumn,
                   const std::function<QString(const QString&)>& text)
{
    // Footer column 0 lies under the indicator, and numbers past the table have no column; both
    // give empty text. Column 1 maps to entry 0, so Schedule A's footer column 1 shows the
    // SessionDate text, e.g. "12 Sessions".
    if (footerColumn <= 0 || footerColumn > int(columns.size()))
        return QString();
    return text(columns[size_t(footerColumn - 1)].field);
}

} // namespace

std::vector<TScheduleColumn> ScheduleAColumns(bool newLayout)
{
    // A copy, because entry 3 (PaperSales) is retitled per layout: "Paper Sales" in the new
    // layout, "Gross Sales" in the old.
    std::vector<TScheduleColumn> columns = kScheduleA;
    columns[3].title = newLayout ? "Paper Sales" : "Gross Sales";
    return columns;
}

bool ScheduleASessionEmpty(const TDataSet& cash)
{
    // Walks every Schedule A entry regardless of layout. Calculated columns are skipped because
    // their values follow from the typed ones, and a field the dataset lacks is passed over. One
    // nonzero figure, e.g. a PlayerCount of 3, makes the session non-empty.
    for (const TScheduleColumn& c : kScheduleA) {
        if (c.readOnly || Is(c.field, "SessionDate"))
            continue;
        const TField* f = cash.FindField(c.field);
        if (f && !f->IsNull() && f->AsFloat() != 0)
            return false;
    }
    return true;
}

const std::vector<TScheduleColumn>& ScheduleCColumns()
{
    return kScheduleC;
}

const std::vector<TScheduleColumn>& ScheduleDColumns()
{
    return kScheduleD;
}

QString FooterMoney(long double total)
{
    // The long double total is narrowed to double, rounded half up at the fourth decimal, and only
    // then formatted as money.
    return FormatMoney(DecimalRound(double(total), 4, rmHalfUp));
}

QString ScheduleAFooterText(const TData& d, const QString& field)
{
    if (Is(field, "SessionDate"))
        return QString::number(d.TotRows) + " Sessions";
    if (Is(field, "PlayerCount"))
        return FormatFloat(",0;;", double(d.TotPlayers));
    // The list also has GrossSales, which no grid column uses, mapped to the same total as
    // GrossSalesCalc. ProfitLossCalc shows the sum of the net profit and net loss totals, and both
    // deposit columns show the one deposit total.
    struct Money {
        const char* field;
        long double total;
    };
    const Money money[] = {
        {"EntranceFees", d.TotEntranceFees},
        {"PaperSales", d.TotPaperSales},
        {"TEDSales", d.TotTEDSales},
        {"GrossSalesCalc", d.TotGrossSales},
        {"GrossSales", d.TotGrossSales},
        {"PrizePayout", d.TotPrizePayout},
        {"NetProfitCalc", d.TotNetProfit},
        {"NetLossCalc", d.TotNetLoss},
        {"ProfitLossCalc", d.TotNetProfit + d.TotNetLoss},
        {"Withholding", d.TotWithholding},
        {"Shortage", d.TotShortage},
        {"DepositCalc", d.TotDeposit},
        {"DepositNewCalc", d.TotDeposit},
        {"CashDeposit", d.TotCashDeposit},
        {"CreditDeposit", d.TotCreditDeposit},
    };
    for (const Money& m : money)
        if (Is(field, m.field))
            return FooterMoney(m.total);
    return "??";
}

QString ScheduleCFooterText(const TData& d, const QString& field)
{
    // Only the calculated total value column has a total; every other column's footer stays empty.
    return Is(field, "TotalValueCalc") ? FooterMoney(d.TotInventoryValue) : QString();
}

QString ScheduleDFooterText(const TData& d, const QString& field)
{
    if (Is(field, "Amount"))
        return FooterMoney(d.TotPrizeAmount);
    if (Is(field, "Withholding"))
        return FooterMoney(d.TotPrizeWithholding);
    return QString();
}

QString ScheduleAFooterCell(const TData& d, int footerColumn)
{
    // The lambda captures the data module by reference, and FooterCell calls it only before this
    // function returns.
    return FooterCell(kScheduleA, footerColumn, [&](const QString& f) { return ScheduleAFooterText(d, f); });
}

QString ScheduleCFooterCell(const TData& d, int footerColumn)
{
    return FooterCell(kScheduleC, footerColumn, [&](const QString& f) { return ScheduleCFooterText(d, f); });
}

QString ScheduleDFooterCell(const TData& d, int footerColumn)
{
    return FooterCell(kScheduleD, footerColumn, [&](const QString& f) { return ScheduleDFooterText(d, f); });
}

} // namespace pm
