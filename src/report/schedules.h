#pragma once
// The columns of the Schedule A, C and D grids per report layout, and the
// texts of their totals rows, read from the data module's schedule totals.
// The report window lays its grids out from these tables.

#include <QString>

#include <vector>

namespace pm {

class TData;
class TDataSet;

enum class TTitleAlign { Left, Right };

struct TScheduleColumn {
    QString field;
    QString title;
    TTitleAlign titleAlign;
    int width;            // pixels; 0 = the platform's width for the field
    bool inOldLayout;     // shown in reports before 09/30/2010
    bool inNewLayout;
    bool readOnly;        // a calculated column
    bool VisibleIn(bool newLayout) const { return newLayout ? inNewLayout : inOldLayout; }
};

// Every column, hidden ones included, in grid order. Schedule A's column 3
// is titled for the layout (ScheduleAColumns(newLayout)).
std::vector<TScheduleColumn> ScheduleAColumns(bool newLayout);
const std::vector<TScheduleColumn>& ScheduleCColumns();
const std::vector<TScheduleColumn>& ScheduleDColumns();

// A Schedule A session that carries no figure: every column typed into
// (either layout's, hidden ones too) is empty or zero; the session date does
// not count. `cash` stands on the row.
bool ScheduleASessionEmpty(const TDataSet& cash);

// Footer columns: one under the grid's indicator, then one per grid column.
constexpr int kScheduleAFooterColumns = 17;
constexpr int kScheduleCDFooterColumns = 7;

// The text of the totals row under a grid column showing `field`.
QString ScheduleAFooterText(const TData& data, const QString& field);
QString ScheduleCFooterText(const TData& data, const QString& field);
QString ScheduleDFooterText(const TData& data, const QString& field);
// The same by footer column (0 lies under the indicator and stays empty).
QString ScheduleAFooterCell(const TData& data, int footerColumn);
QString ScheduleCFooterCell(const TData& data, int footerColumn);
QString ScheduleDFooterCell(const TData& data, int footerColumn);

// A schedule total as the footers show it: rounded to four decimals, then
// ",0.00;(,0.00)".
QString FooterMoney(long double total);

} // namespace pm
