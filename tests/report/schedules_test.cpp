// The schedule grids' columns per layout and the texts of their totals rows.
#include "reporttest.h"

#include "report/schedules.h"

namespace pm::test {
namespace {

using Schedules = ReportFixture;

// Keeps the titles of the columns shown in the given layout, in column order.
QStringList VisibleTitles(const std::vector<TScheduleColumn>& columns, bool newLayout)
{
    QStringList titles;
    for (const TScheduleColumn& c : columns)
        if (c.VisibleIn(newLayout))
            titles << c.title;
    return titles;
}

TEST_F(Schedules, ScheduleAShowsTheColumnsOfItsLayout)
{
    EXPECT_EQ(VisibleTitles(ScheduleAColumns(true), true),
              QStringList({"Session Date", "#Players", "Entrance Fees", "Paper Sales", "TED Sales", "Gross Sales",
                           "Prize Payout", "Net Profit", "Withholding", "Deposit", "Cash/Checks", "Credit Cards"}));
    EXPECT_EQ(VisibleTitles(ScheduleAColumns(false), false),
              QStringList({"Session Date", "#Players", "Entrance Fees", "Gross Sales", "Prize Payout", "Net Profit",
                           "Net Loss", "Withholding", "Shortage", "Deposit"}));
    // Hidden columns keep their place, so the footer has one more column than the grid.
    EXPECT_EQ(ScheduleAColumns(false).size() + 1, size_t(kScheduleAFooterColumns));
    EXPECT_EQ(ScheduleCColumns().size() + 1, size_t(kScheduleCDFooterColumns));
    EXPECT_EQ(ScheduleDColumns().size() + 1, size_t(kScheduleCDFooterColumns));
    EXPECT_EQ(ScheduleCColumns()[0].title, "Face/Sheet \"On\"");
    EXPECT_EQ(ScheduleDColumns()[5].title, "Date Submitted to QUELM");
}

TEST_F(Schedules, AnEmptyScheduleAFooterReadsZero)
{
    // A fresh database with no organization or report, so every total is zero.
    Start();
    data->CalcCashTotals();
    // One text per footer column: a blank first cell, then the session count, the player count,
    // and money with two decimals for the rest.
    const QStringList expected = {"", "0 Sessions", "0", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00",
                                  "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"};
    QStringList cells;
    for (int col = 0; col < kScheduleAFooterColumns; ++col)
        cells << ScheduleAFooterCell(*data, col);
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(ScheduleAFooterText(*data, "NoSuchField"), "??");
}

TEST_F(Schedules, ProfitAndLossFootersPerLayout)
{
    // Start runs once per layout over the same database, so the organization is added only in the
    // first pass.
    for (bool newLayout : {false, true}) {
        SCOPED_TRACE(newLayout);
        TQuarterlyReport& r = Start();
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        r.NewReport(Date(newLayout ? "09/30/2012" : "06/30/2010"));
        // A session that lost 40.00 and one that made 100.00.
        AddSession(newLayout ? "07/07/2012" : "04/03/2010",
                   {{"PlayerCount", "1200"}, {"PaperSales", "60"}, {"PrizePayout", "100"}});
        AddSession(newLayout ? "07/14/2012" : "04/10/2010", {{"PlayerCount", "34"}, {"PaperSales", "300"},
                                                              {"PrizePayout", "200"}});
        data->CalcCashTotals();
        EXPECT_EQ(ScheduleAFooterText(*data, "SessionDate"), "2 Sessions");
        EXPECT_EQ(ScheduleAFooterText(*data, "PlayerCount"), "1,234");
        // 60 - 100 = -40 and 300 - 200 = 100: the new layout nets them to 60.00, while the old one
        // keeps profit and loss apart, showing the loss in parentheses.
        if (newLayout) {
            EXPECT_EQ(ScheduleAFooterText(*data, "ProfitLossCalc"), "60.00");
        } else {
            EXPECT_EQ(ScheduleAFooterText(*data, "NetProfitCalc"), "100.00");
            EXPECT_EQ(ScheduleAFooterText(*data, "NetLossCalc"), "(40.00)");
        }
    }
}

TEST_F(Schedules, FooterMoneyAndTheScheduleCAndDTotals)
{
    // Negatives are shown in parentheses, and values are rounded to cents with thousands
    // separators.
    EXPECT_EQ(FooterMoney(-1234.5L), "(1,234.50)");
    EXPECT_EQ(FooterMoney(0.0L), "0.00");
    EXPECT_EQ(FooterMoney(1234567.891L), "1,234,567.89");

    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    r.NewReport(Date("09/30/2012"));
    AddInventory(250, "0.35");
    AddPrize("07/07/2012", "Ann Teller", "1200", "48");
    AddPrize("07/14/2012", "Bo Pell", "600.5", "24.02");
    data->CalcInventoryTotals();
    data->CalcPrizeTotals();
    QStringList c, d;
    for (int col = 0; col < kScheduleCDFooterColumns; ++col) {
        c << ScheduleCFooterCell(*data, col);
        d << ScheduleDFooterCell(*data, col);
    }
    // 250 sheets at 0.35 make 87.50 in Schedule C's last column; Schedule D totals the amounts,
    // 1,200 + 600.50, and the withholding, 48 + 24.02.
    EXPECT_EQ(c, QStringList({"", "", "", "", "", "", "87.50"}));
    EXPECT_EQ(d, QStringList({"", "", "", "", "1,800.50", "72.02", ""}));
    // Deleting the last Schedule C row empties its total at once while the window shows.
    data->ReportWindowShowing = [] { return true; };
    data->InvQuery.Delete();
    EXPECT_EQ(ScheduleCFooterCell(*data, 6), "0.00");
}

} // namespace
} // namespace pm::test
