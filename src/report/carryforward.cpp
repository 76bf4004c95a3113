/*
 * Finds the organization's report for the quarter before a given period and reads its closing
 * figures. Four check rules then compare those figures, rounded to cents, with the opening figures
 * on the current report's pages. All four share one table of column names, whose order is also the
 * order of TPreviousQuarterReport::Closing and of the indexes the rules pass. Each rule queries
 * the database afresh.
 */
#include "report/carryforward.h"

#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "report/reportcheck.h"


namespace pm {

const std::array<TCarriedBalance, kCarriedBalanceCount>& CarriedBalances()
{
    // The order matters: Closing[i] and the Check* rules below use index 0 for the bank, 1 for
    // inventory, 2 for accounts payable and 3 for loans.
    static const std::array<TCarriedBalance, kCarriedBalanceCount> balances = {{
        {"BankBegin", "BankEnd", "Bank balance"},
        {"InvBegin", "InvEnd", "Inventory"},
        {"APBegin", "APEnd", "Accounts payable"},
        {"LoansBeg", "LoansEnd", "Loans payable"},
    }};
    return balances;
}

bool TPreviousQuarterReport::HasClosingFigures() const
{
    for (const auto& figure : Closing)
        if (figure)
            return true;
    return false;
}

TDateTime PreviousQuarterEnd(TDateTime period)
{
    // Gives the day before the first day of the quarter holding the period, so any date in a
    // quarter yields the last day of the quarter before.
    return DateOf(StartOfQuarter(DateOf(period))) - 1;
}

std::optional<TPreviousQuarterReport> FindPreviousQuarterReport(TConnection& connection, const QString& fileNumber,
                                                                TDateTime period)
{
    const TDateTime wanted = PreviousQuarterEnd(period);
    TDataSet query(connection, QStringLiteral("PreviousQuarter"));
    // All columns, so that a database without the loan columns reads them as
    // empty instead of failing.
    query.SetSQL(QStringLiteral("SELECT * FROM QuarterlyReports WHERE OrgID = :OrgID"));
    query.ParamByName("OrgID").SetAsString(fileNumber);
    query.Open();
    std::optional<TPreviousQuarterReport> best;
    const TField& qrid = query.FieldByName("QRID");
    const TField& periodField = query.FieldByName("Period");
    const TField* filedField = query.FindField("eFiled");
    for (query.First(); !query.Eof(); query.Next()) {
        // Only rows whose Period falls on that exact day count; the time of day is ignored.
        if (periodField.IsNull() || DateOf(periodField.AsDateTime()) != wanted)
            continue;
        TPreviousQuarterReport candidate;
        candidate.QRID = qrid.AsInteger();
        candidate.Period = periodField.AsDateTime();
        candidate.Filed = filedField && filedField->AsBoolean();
        // Skips the candidate when best is filed and the candidate is not, or when both share the
        // filed state and best has the higher QRID. For example, a filed QRID 5 beats an unfiled
        // 9, but among two unfiled reports, 9 replaces 5.
        if (best && (best->Filed != candidate.Filed ? best->Filed : best->QRID > candidate.QRID))
            continue;
        // Closing figures are read only for a row that wins so far. A column missing from the
        // table, or a Null value, leaves that figure nullopt.
        for (size_t i = 0; i < CarriedBalances().size(); ++i) {
            const TField* closing = query.FindField(QString::fromLatin1(CarriedBalances()[i].closing));
            if (closing && !closing->IsNull())
                candidate.Closing[i] = closing->AsCurrency();
        }
        best = candidate;
    }
    query.Close();
    return best;
}

QString CarriedForwardMessage(TDateTime previousPeriod)
{
    return "Opening balances carried forward from the report for the quarter ending "
        + FormatDateTime("mm/dd/yyyy", previousPeriod) + ".";
}

QString FormatBalance(Currency amount)
{
    return FormatCurr(",0.00", amount);
}

namespace {

// An amount to the cent, halves away from zero.
Currency ToCents(Currency amount)
{
    // Rounds half away from zero by adding half a cent in the amount's direction before the
    // truncating division. With a Scale of 10000, 12350 units gives 12400/100 = 124 cents, and
    // −12350 gives −124.
    const int64_t units = amount.Units();
    const int64_t cent = Currency::Scale / 100;
    const int64_t cents = (units >= 0 ? units + cent / 2 : units - cent / 2) / cent;
    return Currency::FromUnits(cents * cent);
}

void CheckOpeningBalance(size_t index, const TReportFacts& facts, TCheckSink& sink)
{
    if (!facts.Data)
        return;
    const TCarriedBalance& balance = CarriedBalances()[index];
    const TCheckField* field = facts.FieldOfColumn(QString::fromLatin1(balance.opening));
    if (!field)
        return;
    const std::optional<TPreviousQuarterReport> previous =
        FindPreviousQuarterReport(facts.Data->ADOConnection, facts.OrgID, facts.Period);
    // Nothing is reported when there is no previous report or its figure for this balance is
    // empty. A stored zero is still compared.
    if (!previous || !previous->Closing[index])
        return;
    // Both sides are rounded to cents first, so an amount of 100.004 and one of 100.00 count as
    // equal.
    const Currency closing = ToCents(*previous->Closing[index]);
    // An empty field reads as zero.
    const Currency opening = ToCents(Currency::FromDoubleOrZero(field->Value));
    if (opening == closing)
        return;
    sink.Add(QString::fromLatin1(balance.caption) + " at the beginning of the quarter (" + FormatBalance(opening)
                 + ") differs from the end of the quarter ending " + FormatDateTime("mm/dd/yyyy", previous->Period)
                 + " (" + FormatBalance(closing) + ").",
             FieldLocation(*field));
}

} // namespace

void CheckOpeningBankBalance(const TReportFacts& facts, TCheckSink& sink)
{
    CheckOpeningBalance(0, facts, sink);
}

void CheckOpeningInventory(const TReportFacts& facts, TCheckSink& sink)
{
    CheckOpeningBalance(1, facts, sink);
}

void CheckOpeningAccountsPayable(const TReportFacts& facts, TCheckSink& sink)
{
    CheckOpeningBalance(2, facts, sink);
}

void CheckOpeningLoans(const TReportFacts& facts, TCheckSink& sink)
{
    CheckOpeningBalance(3, facts, sink);
}

} // namespace pm
