#pragma once
// Opening balances carried forward: a new report starts from the closing
// figures of the organization's report for the quarter just before, and the
// report check compares the two. Widget-free; reads the database only.
//
// The report for the previous quarter is the organization's report (same
// OrgID) whose Period is the last day of the quarter before; among several,
// a filed one (eFiled) wins, then the newest (highest QRID). A closing figure
// that was never stored (Null) is empty: it carries nothing and is not
// compared. A stored zero is a figure like any other.

#include "components/currency.h"
#include "components/datetime.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pm {

class TConnection;
class TCheckSink;
struct TReportFacts;

// One opening balance and the closing figure it comes from (header columns).
struct TCarriedBalance {
    const char* opening;   // "BankBegin"
    const char* closing;   // "BankEnd"
    const char* caption;   // "Bank balance": how the check names the figure
};

constexpr int kCarriedBalanceCount = 4;
const std::array<TCarriedBalance, kCarriedBalanceCount>& CarriedBalances();

struct TPreviousQuarterReport {
    int64_t QRID = 0;
    TDateTime Period = 0;
    bool Filed = false;
    // By the order of CarriedBalances(); nullopt where the figure is empty.
    std::array<std::optional<Currency>, kCarriedBalanceCount> Closing;

    bool HasClosingFigures() const;
};

// The last day of the quarter before the quarter holding `period`.
TDateTime PreviousQuarterEnd(TDateTime period);

// The organization's report for the quarter before the quarter holding
// `period`, or nullopt when there is none. Database errors are raised.
std::optional<TPreviousQuarterReport> FindPreviousQuarterReport(TConnection& connection, const QString& fileNumber,
                                                                TDateTime period);

// "Opening balances carried forward from the report for the quarter ending
// 06/30/2016."
QString CarriedForwardMessage(TDateTime previousPeriod);

// "1,250.00", "-35.10": an amount as the check names it.
QString FormatBalance(Currency amount);

// Rules of the report check, one per balance: a warning when the opening
// figure on the pages differs (in cents) from the closing figure of the
// report for the quarter before. Nothing without such a report, nor where
// its closing figure is empty or the form has no field for the balance.
void CheckOpeningBankBalance(const TReportFacts& facts, TCheckSink& sink);
void CheckOpeningInventory(const TReportFacts& facts, TCheckSink& sink);
void CheckOpeningAccountsPayable(const TReportFacts& facts, TCheckSink& sink);
void CheckOpeningLoans(const TReportFacts& facts, TCheckSink& sink);

} // namespace pm
