/*
 * Gathers the facts about one quarterly report and runs a fixed table of rules over them. The
 * facts are the form's lines, each with its recalculated formula, the schedule rows, the
 * organization's play days and its other reports for the same quarter. They come either from an
 * open report (ReportFacts, which reads the live form and the rows as the grids show them) or from
 * the database alone (StoredReportFacts, which rebuilds the pages from the stored header). Each
 * rule writes findings through a TCheckSink bound to its id and severity, and CheckReport returns
 * the errors before the warnings. Fields must be indexed with IndexFields before any rule looks a
 * line up by name or column.
 */
#include "report/reportcheck.h"

#include "base/msgbox.h"
#include "base/utils.h"
#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "report/carryforward.h"
#include "report/datasetrecord.h"
#include "report/quarterlyreport.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace pm {

namespace {

// Page amounts are shown in cents; a stored total may carry four decimals.
constexpr double kCent = 0.005;

// A difference of half a cent or more counts. For example, 100.00 against 100.01 differs by 0.01,
// which is at least 0.005, while 100.0042 against 100.00 differs by 0.0042 and is taken as equal.
bool Differs(double a, double b)
{
    return std::fabs(a - b) >= kCent;
}

QString Money(double amount)
{
    return FormatMoney(amount);
}

QString Money(Currency amount)
{
    return FormatMoney(amount);
}

QString Capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString DateText(TDateTime date)
{
    return FormatDateTime("mm/dd/yyyy", date);
}

// Sunday first, the same order as PlayDays in ReadOrganization, so one day index serves both.
const char* const kDayNames[] = {"Sundays", "Mondays", "Tuesdays", "Wednesdays", "Thursdays", "Fridays", "Saturdays"};

// The report page a page of the loaded form stands for.
int ReportPageOfFormPage(int index)
{
    // The form's four pages map to pages 1 to 3 and Schedule B, the same pages ShowsForm lists.
    // Any later page gives -1.
    switch (index) {
    case 0: return rpPage1;
    case 1: return rpPage2;
    case 2: return rpPage3;
    case 3: return rpScheduleB;
    default: return -1;
    }
}

Currency CurrencyOf(const TField* field)
{
    // A column the dataset lacks reads as a default Currency, which the rules treat as zero.
    return field ? field->AsCurrency() : Currency();
}

int64_t IntegerOf(const TField* field)
{
    // A missing or null column reads as 0.
    return field && !field->IsNull() ? field->AsInteger() : 0;
}

// ---------------------------------------------------------------- facts from a form

std::vector<TCheckField> FieldsOf(TDFEngine& engine)
{
    std::vector<TCheckField> out;
    // Pages are matched by pointer. A field whose page is not among the engine's pages gets -1,
    // which PlaceName shows as "The report".
    std::map<const TDFPage*, int> pages;
    for (int i = 0; i < engine.PageCount(); ++i)
        pages[engine.Pages(i)] = ReportPageOfFormPage(i);
    const int count = engine.FieldCount();
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TDFField* f = engine.Fields(i);
        // The walk stops at the first null field, so fields after it are not read.
        if (!f)
            break;
        TCheckField c;
        c.Name = f->FieldName();
        c.Link = f->FieldLink();
        c.Hint = f->Hint();
        const auto page = pages.find(f->Page());
        c.Page = page == pages.end() ? -1 : page->second;
        c.Format = f->Format();
        c.Text = f->Data();
        c.Value = f->AsFloat();
        c.HasFormula = !f->Expression().isEmpty();
        // Only amount lines with a formula are recalculated. The result is the formula run on the
        // lines' current values, so PageArithmetic can compare it with the value the line holds.
        if (c.HasFormula && c.IsAmount()) {
            QString result = engine.EvaluateExpression(f, engine.SubstituteFieldValues(f->Expression()));
            // Thousands separators are stripped so that a result such as "1,234.50" parses as
            // 1234.50. A result that still fails to parse leaves FormulaIsNumber false, and the
            // line is then skipped by PageArithmetic.
            result.remove(',');
            c.FormulaIsNumber = TryStrToFloat(result.trimmed(), c.FormulaValue);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// ---------------------------------------------------------------- facts from the database

void ReadOrganization(TData& data, TReportFacts& facts)
{
    // The organization is found by FileNumber equal to the report's OrgID.
    TDataSet q(data.ADOConnection, "CheckOrganization");
    q.SetSQL("SELECT * FROM Organizations WHERE FileNumber = :FileNumber");
    q.ParamByName("FileNumber").SetAsString(facts.OrgID);
    q.Open();
    // When no organization row matches, PlayDays is left as it was, and the play-day rules return
    // early on OrganizationFound.
    facts.OrganizationFound = !q.IsEmpty();
    if (facts.OrganizationFound) {
        const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
        for (int i = 0; i < 7; ++i) {
            const TField* f = q.FindField(days[i]);
            // A day column the table lacks counts as not a play day.
            facts.PlayDays[size_t(i)] = f && f->AsBoolean();
        }
    }
}

void ReadOtherReports(TData& data, TReportFacts& facts)
{
    // Every report of the organization is read. Only those with another QRID and a Period on the
    // same calendar day are kept.
    TDataSet q(data.ADOConnection, "CheckOtherReports");
    q.SetSQL("SELECT QRID, Period, eFiled, DateFiled FROM QuarterlyReports WHERE OrgID = :OrgID");
    q.ParamByName("OrgID").SetAsString(facts.OrgID);
    q.Open();
    const TField& id = q.FieldByName("QRID");
    const TField& period = q.FieldByName("Period");
    const TField& filed = q.FieldByName("eFiled");
    const TField& dateFiled = q.FieldByName("DateFiled");
    // floor drops the time of day, so two periods match by their date alone.
    const TDateTime day = std::floor(facts.Period);
    for (q.First(); !q.Eof(); q.Next()) {
        // A report with a null Period can never share the quarter and is skipped.
        if (id.AsInteger() == facts.QRID || period.IsNull() || std::floor(period.AsDateTime()) != day)
            continue;
        facts.OtherReports.push_back({id.AsInteger(), filed.AsBoolean(), dateFiled.AsDateTime()});
    }
}

// The schedule rows of the current row of each dataset walk.
TCheckCashRow CashRowOf(const TDataSet& ds)
{
    TCheckCashRow r;
    r.Id = IntegerOf(ds.FindField("DetailID"));
    // HasDate is set only when the column exists and holds a value. The rules rely on it before
    // reading SessionDate.
    if (const TField* d = ds.FindField("SessionDate"); d && !d->IsNull()) {
        r.HasDate = true;
        r.SessionDate = d->AsDateTime();
    }
    const TField* players = ds.FindField("PlayerCount");
    // HasPlayers separates a blank player count from a typed zero.
    r.HasPlayers = players && !players->IsNull();
    r.PlayerCount = CurrencyOf(players);
    r.EntranceFees = CurrencyOf(ds.FindField("EntranceFees"));
    r.GrossSales = CurrencyOf(ds.FindField("GrossSales"));
    r.PaperSales = CurrencyOf(ds.FindField("PaperSales"));
    r.TEDSales = CurrencyOf(ds.FindField("TEDSales"));
    r.PrizePayout = CurrencyOf(ds.FindField("PrizePayout"));
    r.NetProfit = CurrencyOf(ds.FindField("NetProfit"));
    r.NetLoss = CurrencyOf(ds.FindField("NetLoss"));
    r.Withholding = CurrencyOf(ds.FindField("Withholding"));
    r.Shortage = CurrencyOf(ds.FindField("Shortage"));
    r.Deposit = CurrencyOf(ds.FindField("Deposit"));
    r.CashDeposit = CurrencyOf(ds.FindField("CashDeposit"));
    r.CreditDeposit = CurrencyOf(ds.FindField("CreditDeposit"));
    return r;
}

TCheckInventoryRow InventoryRowOf(const TDataSet& ds)
{
    TCheckInventoryRow r;
    // Missing or null counts and ids read as 0.
    r.Id = IntegerOf(ds.FindField("InventoryID"));
    r.FacesOn = IntegerOf(ds.FindField("FacesOn"));
    r.FacesUp = IntegerOf(ds.FindField("FacesUp"));
    r.SheetCount = IntegerOf(ds.FindField("SheetCount"));
    r.SheetValue = CurrencyOf(ds.FindField("SheetValue"));
    r.TotalValue = CurrencyOf(ds.FindField("TotalValue"));
    return r;
}

TCheckPrizeRow PrizeRowOf(const TDataSet& ds)
{
    TCheckPrizeRow r;
    r.Id = IntegerOf(ds.FindField("PrizeID"));
    if (const TField* d = ds.FindField("SessionDate"); d && !d->IsNull()) {
        r.HasDate = true;
        r.SessionDate = d->AsDateTime();
    }
    // WinnerName stays empty when the dataset has no such column.
    if (const TField* w = ds.FindField("WinnerName"))
        r.WinnerName = w->AsString();
    r.Amount = CurrencyOf(ds.FindField("Amount"));
    r.Withholding = CurrencyOf(ds.FindField("Withholding"));
    return r;
}

// Every row of an open dataset as a grid shows it (the row being edited or
// inserted included), without moving its current row.
template <typename Row, typename Read>
std::vector<Row> ShownRows(TDataSet& ds, Read read)
{
    std::vector<Row> rows;
    // A closed dataset yields no rows rather than failing.
    if (!ds.Active())
        return rows;
    const int count = ds.DisplayCount();
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // read is handed the dataset rather than a row, so it reads whichever row shown has put in
        // place while it exists. Display rows that are not valid are left out.
        TDataSet::TDisplayRow shown(ds, i);
        if (shown.Valid())
            rows.push_back(read(ds));
    }
    return rows;
}

template <typename Row, typename Read>
std::vector<Row> StoredRows(TData& data, const QString& sql, int64_t qrid, Read read)
{
    // The schedule's SQL must take a :QReport parameter; every row it returns is read, in its
    // order.
    TDataSet q(data.ADOConnection, "CheckSchedule");
    q.SetSQL(sql);
    q.ParamByName("QReport").SetAsInteger(qrid);
    q.Open();
    std::vector<Row> rows;
    rows.reserve(size_t(q.RecordCount()));
    for (q.First(); !q.Eof(); q.Next())
        rows.push_back(read(q));
    return rows;
}

void ReadHeader(const TDataSet& qr, TReportFacts& facts)
{
    // NewLayout is derived from the stored Period here. ReportFacts then replaces it with the flag
    // of the open report.
    facts.QRID = qr.FieldByName("QRID").AsInteger();
    facts.OrgID = qr.FieldByName("OrgID").AsString();
    facts.Period = qr.FieldByName("Period").AsDateTime();
    facts.NewLayout = TQuarterlyReport::IsNewLayout(facts.Period);
    facts.eFiled = qr.FieldByName("eFiled").AsBoolean();
    facts.DateFiled = qr.FieldByName("DateFiled").AsDateTime();
}

// ---------------------------------------------------------------- rules

// The page lines carried from a schedule total, with the total as the rows give it.
struct TCarried {
    // The field name of the page line.
    const char* Field;
    const char* Total;   // in plain words, for the message
    // The sum of the schedule rows for that line.
    double Sum;
};

void CompareCarried(const TReportFacts& facts, TCheckSink& sink, const char* schedule,
                    const std::vector<TCarried>& lines)
{
    for (const TCarried& c : lines) {
        const TCheckField* f = facts.Field(c.Field);
        // A line the form lacks gives no finding, and neither does one within half a cent of the
        // sum.
        if (!f || !Differs(f->Value, c.Sum))
            continue;
        sink.Add(QStringLiteral("%1 is %2 but the %3 total of %4 is %5.")
                     .arg(Capitalized(f->LineText()), Money(f->Value), QString::fromLatin1(schedule),
                          QString::fromLatin1(c.Total), Money(c.Sum)),
                 FieldLocation(*f));
    }
}

void ScheduleATotals(const TReportFacts& facts, TCheckSink& sink)
{
    // Rows are summed in Currency and turned into double once per total, so rounding does not
    // build up row by row.
    Currency gross, paper, fees, prizes, deposits, withholding, netLoss, shortage;
    for (const TCheckCashRow& r : facts.Cash) {
        gross += r.GrossSales;
        paper += r.PaperSales;
        fees += r.EntranceFees;
        prizes += r.PrizePayout;
        deposits += r.Deposit;
        withholding += r.Withholding;
        netLoss += r.NetLoss;
        shortage += r.Shortage;
    }
    std::vector<TCarried> lines = {
        {"GrossSales", "gross sales", gross.ToDouble()},
        {"EntranceFees", "entrance fees", fees.ToDouble()},
        {"Payouts", "prizes paid", prizes.ToDouble()},
        {"BankDeposits", "deposits", deposits.ToDouble()},
    };
    if (facts.NewLayout) {
        // Page 3's copies of the gross and paper sales are not stored; only a
        // window holds them.
        if (!facts.Stored) {
            // A stored check fills these two lines from these same sums through PostUnstoredSales,
            // so they are compared only when the facts come from a window.
            lines.push_back({"f33", "gross sales", gross.ToDouble()});
            lines.push_back({"SchAPaperSales", "paper sales", paper.ToDouble()});
        }
    } else {
        lines.push_back({"Withholding", "tax withheld", withholding.ToDouble()});
        // The sign is flipped: rows whose net losses sum to 40 are compared with a line value of
        // -40.
        lines.push_back({"NetLosses", "net losses", -netLoss.ToDouble()});
        lines.push_back({"Shortages", "shortages", shortage.ToDouble()});
    }
    CompareCarried(facts, sink, "Schedule A", lines);
}

void PageArithmetic(const TReportFacts& facts, TCheckSink& sink)
{
    for (const TCheckField& f : facts.Fields) {
        // Only lines stored in a column (with a Link) are compared. An unlinked line holds its
        // formula's result, so comparing it would prove nothing.
        if (!f.HasFormula || !f.FormulaIsNumber || !f.IsAmount() || f.Link.isEmpty())
            continue;
        if (Differs(f.Value, f.FormulaValue))
            sink.Add(QStringLiteral("%1 is %2 but its calculation gives %3.")
                         .arg(Capitalized(f.LineText()), Money(f.Value), Money(f.FormulaValue)),
                     FieldLocation(f));
    }
}

void ScheduleCTotal(const TReportFacts& facts, TCheckSink& sink)
{
    // Schedule C's total is carried to page 3 line f31 only in the new layout.
    if (!facts.NewLayout)
        return;
    Currency total;
    for (const TCheckInventoryRow& r : facts.Inventory)
        total += r.TotalValue;
    // f31 is compared with the sum of TotalValue over every inventory row.
    CompareCarried(facts, sink, "Schedule C", {{"f31", "inventory value", total.ToDouble()}});
}

void ScheduleDWithholding(const TReportFacts& facts, TCheckSink& sink)
{
    if (!facts.NewLayout)
        return;
    Currency total;
    for (const TCheckPrizeRow& r : facts.Prizes)
        total += r.Withholding;
    // f5 is compared with the sum of Schedule D's withholding in the new layout only.
    CompareCarried(facts, sink, "Schedule D", {{"f5", "amount withheld", total.ToDouble()}});
}

void UnexplainedDifference(const TReportFacts& facts, TCheckSink& sink)
{
    // The line is found by its column link, falling back to a line of that name. A difference
    // under half a cent needs no explanation.
    const TCheckField* difference = facts.FieldOfColumn("Difference");
    if (!difference || !Differs(difference->Value, 0))
        return;
    const TCheckField* explanation = facts.FieldOfColumn("Explanation");
    // An explanation of only blanks counts as missing.
    if (explanation && !explanation->Text.trimmed().isEmpty())
        return;
    sink.Add(QStringLiteral("The inventory difference of %1 (%2) is not explained.")
                 .arg(Money(difference->Value), difference->LineText()),
             explanation ? FieldLocation(*explanation) : FieldLocation(*difference));
}

void SessionOutsideQuarter(const TReportFacts& facts, TCheckSink& sink)
{
    // The bounds are the first and last day of the quarter holding Period. DateOf drops the time
    // on both sides, so a session late on the quarter's last day still counts as inside.
    const TDateTime first = DateOf(StartOfQuarter(facts.Period));
    const TDateTime last = DateOf(EndOfQuarter(facts.Period));
    for (size_t i = 0; i < facts.Cash.size(); ++i) {
        const TCheckCashRow& r = facts.Cash[i];
        const TCheckLocation where = ScheduleLocation(rpScheduleA, int(i), r.Id, "SessionDate");
        // A row without a date is reported here, and the other date rules skip it.
        if (!r.HasDate)
            sink.Add("A session has no date.", where);
        else if (DateOf(r.SessionDate) < first || DateOf(r.SessionDate) > last)
            sink.Add(QStringLiteral("The session of %1 is outside the quarter (%2 to %3).")
                         .arg(DateText(r.SessionDate), DateText(first), DateText(last)),
                     where);
    }
}

void SessionDateTwice(const TReportFacts& facts, TCheckSink& sink)
{
    // The first row of each day is remembered, and every later row on that day is reported. Three
    // sessions on one day give two findings.
    QHash<qint64, int> seen;
    for (size_t i = 0; i < facts.Cash.size(); ++i) {
        const TCheckCashRow& r = facts.Cash[i];
        if (!r.HasDate)
            continue;
        const qint64 day = qint64(std::floor(r.SessionDate));
        if (seen.contains(day))
            sink.Add(QStringLiteral("The session date %1 is listed twice.").arg(DateText(r.SessionDate)),
                     ScheduleLocation(rpScheduleA, int(i), r.Id, "SessionDate"));
        else
            seen.insert(day, int(i));
    }
}

void SessionNotPlayDay(const TReportFacts& facts, TCheckSink& sink)
{
    // Without the organization's record the play days are unknown, so nothing is reported.
    if (!facts.OrganizationFound)
        return;
    for (size_t i = 0; i < facts.Cash.size(); ++i) {
        const TCheckCashRow& r = facts.Cash[i];
        if (!r.HasDate)
            continue;
        // DayOfWeek is taken as 1 for Sunday through 7 for Saturday, so subtracting one indexes
        // PlayDays and kDayNames. A value outside 0..6 is skipped.
        const int day = DayOfWeek(r.SessionDate) - 1;
        if (day >= 0 && day < 7 && !facts.PlayDays[size_t(day)])
            sink.Add(QStringLiteral("The session of %1 is on a day the organization does not play (%2).")
                         .arg(DateText(r.SessionDate), QString::fromLatin1(kDayNames[day])),
                     ScheduleLocation(rpScheduleA, int(i), r.Id, "SessionDate"));
    }
}

void NoSessions(const TReportFacts& facts, TCheckSink& sink)
{
    // The rule fires only for an empty Schedule A of a known organization that has at least one
    // play day.
    if (!facts.Cash.empty() || !facts.OrganizationFound)
        return;
    if (std::none_of(facts.PlayDays.begin(), facts.PlayDays.end(), [](bool d) { return d; }))
        return;
    // Row -1 makes the location name the schedule alone, without a row.
    TCheckLocation where = ScheduleLocation(rpScheduleA, -1, 0);
    sink.Add("Schedule A has no sessions, but the organization plays during the quarter.", where);
}

void SessionWithoutPlayersOrSales(const TReportFacts& facts, TCheckSink& sink)
{
    const Currency zero;
    for (size_t i = 0; i < facts.Cash.size(); ++i) {
        const TCheckCashRow& r = facts.Cash[i];
        const QString date = r.HasDate ? DateText(r.SessionDate) : QStringLiteral("a session");
        if (r.PlayerCount == zero)
            sink.Add(QStringLiteral("The session of %1 has no players.").arg(date),
                     ScheduleLocation(rpScheduleA, int(i), r.Id, "PlayerCount"));
        // The new layout counts paper plus TED sales and the old one gross sales. A session is
        // reported only when that sum and GrossSales are both zero.
        const Currency sales = facts.NewLayout ? r.PaperSales + r.TEDSales : r.GrossSales;
        if (sales == zero && r.GrossSales == zero)
            sink.Add(QStringLiteral("The session of %1 has no sales.").arg(date),
                     ScheduleLocation(rpScheduleA, int(i), r.Id, facts.NewLayout ? "PaperSales" : "GrossSales"));
    }
}

// Page lines typed by the bookkeeper that are never below zero: sales,
// payouts, fees, inventory and prizes, where a negative amount is an error,
// and the others, where it is unusual.
const char* const kNeverNegativeLines[] = {
    "PromoterFees", "TEDExpense", "ProfessionalFees", "InvBegin", "Purchases", "InvReturned",
    "EPGross1", "EPGross2", "EPGross3", "EPPrize1", "EPPrize2", "EPPrize3",
};
// Lines where a negative amount is unusual but possible; they are reported as warnings by
// OtherNegativeAmounts.
const char* const kRarelyNegativeLines[] = {
    "IncomeAdditions", "Supplies", "BldgLease", "EqptLease", "Utilities", "Payroll", "OtherExpenses", "TaxPaid",
    "Deposits", "OtherDeposit1", "OtherDeposit2", "ChecksCleared", "OtherDebit1", "OtherDebit2", "OtherDebit3",
    "DepositsInTransit", "ChecksOutstanding", "APBegin", "APEnd", "LoansBeg", "LoansEnd", "InvAdj1", "InvAdj2",
    "LastVoucherAmount", "ProfitPaid", "PayrollTaxes", "Advertising", "ServiceCharges", "Maintenance",
    "OEAmount1", "OEAmount2", "OEAmount3", "OEAmount4", "OEAmount5", "OEAmount6", "OEAmount7", "OEAmount8",
    "OEAmount9",
};

// The negative amounts of one kind. A negative over/under (Shortage) is a
// session that came up short, which is no fault.
void Negatives(const TReportFacts& facts, TCheckSink& sink, bool salesPayoutsFeesInventoryPrizes)
{
    // Each call reports only one severity. The page lines come from the matching list, and each
    // schedule column is reported only by the call whose flag equals its own, so no column is
    // reported twice across the two rules.
    const bool errors = salesPayoutsFeesInventoryPrizes;
    auto lines = [&](const auto& names) {
        for (const char* name : names) {
            const TCheckField* f = facts.Field(name);
            if (f && f->IsAmount() && f->Value < 0)
                sink.Add(QStringLiteral("%1 is negative: %2.").arg(Capitalized(f->LineText()), Money(f->Value)),
                         FieldLocation(*f));
        }
    };
    if (errors)
        lines(kNeverNegativeLines);
    else
        lines(kRarelyNegativeLines);
    // Shortage is not checked at all, since a negative over/under is a normal short session.
    const Currency zero;
    auto row = [&](bool error, int page, size_t i, int64_t id, const char* column, const char* what, Currency value) {
        // A row value below zero is reported only when its error flag matches this call.
        if (error == errors && value < zero)
            sink.Add(QStringLiteral("%1 is negative: %2.").arg(Capitalized(QString::fromLatin1(what)), Money(value)),
                     ScheduleLocation(page, int(i), id, column));
    };
    for (size_t i = 0; i < facts.Cash.size(); ++i) {
        const TCheckCashRow& r = facts.Cash[i];
        row(false, rpScheduleA, i, r.Id, "PlayerCount", "the player count", r.PlayerCount);
        row(true, rpScheduleA, i, r.Id, "EntranceFees", "the entrance fees", r.EntranceFees);
        row(true, rpScheduleA, i, r.Id, "PaperSales", "the paper sales", r.PaperSales);
        row(true, rpScheduleA, i, r.Id, "TEDSales", "the TED sales", r.TEDSales);
        row(true, rpScheduleA, i, r.Id, "PrizePayout", "the prize payout", r.PrizePayout);
        row(false, rpScheduleA, i, r.Id, "Withholding", "the withholding", r.Withholding);
        row(false, rpScheduleA, i, r.Id, "CashDeposit", "the cash deposit", r.CashDeposit);
        row(false, rpScheduleA, i, r.Id, "CreditDeposit", "the credit card deposit", r.CreditDeposit);
        // The per-session Deposit column is checked only in the old layout.
        if (!facts.NewLayout)
            row(false, rpScheduleA, i, r.Id, "Deposit", "the deposit", r.Deposit);
    }
    for (size_t i = 0; i < facts.Inventory.size(); ++i) {
        const TCheckInventoryRow& r = facts.Inventory[i];
        // The integer sheet count is turned into a Currency so that the same comparison with zero
        // serves it.
        row(true, rpScheduleC, i, r.Id, "SheetCount", "the sheet count", Currency::FromUnits(r.SheetCount));
        row(true, rpScheduleC, i, r.Id, "SheetValue", "the sheet value", r.SheetValue);
    }
    for (size_t i = 0; i < facts.Prizes.size(); ++i) {
        const TCheckPrizeRow& r = facts.Prizes[i];
        row(true, rpScheduleD, i, r.Id, "Amount", "the amount won", r.Amount);
        row(false, rpScheduleD, i, r.Id, "Withholding", "the amount withheld", r.Withholding);
    }
}

void NegativeAmounts(const TReportFacts& facts, TCheckSink& sink)
{
    Negatives(facts, sink, true);
}

void OtherNegativeAmounts(const TReportFacts& facts, TCheckSink& sink)
{
    Negatives(facts, sink, false);
}

void WithholdingOverPrize(const TReportFacts& facts, TCheckSink& sink)
{
    for (size_t i = 0; i < facts.Prizes.size(); ++i) {
        const TCheckPrizeRow& r = facts.Prizes[i];
        // Both conditions must hold, so a prize of 100 with 120 withheld is reported, while
        // nothing withheld on a negative prize is not.
        if (r.Withholding > r.Amount && r.Withholding > Currency())
            sink.Add(QStringLiteral("The amount withheld (%1) is larger than the prize (%2).")
                         .arg(Money(r.Withholding), Money(r.Amount)),
                     ScheduleLocation(rpScheduleD, int(i), r.Id, "Withholding"));
    }
}

void Signature(const TReportFacts& facts, TCheckSink& sink)
{
    struct TLine {
        const char* Column;
        const char* Message;
    } const lines[] = {
        {"Signed", "The report is not signed: the name of the signing officer is empty."},
        {"Title", "The title of the signing officer is empty."},
    };
    // Each line is found by column, then by name. A form without the line gives no finding; one
    // holding only blanks counts as empty.
    for (const TLine& l : lines) {
        const TCheckField* f = facts.FieldOfColumn(l.Column);
        if (f && f->Text.trimmed().isEmpty())
            sink.Add(l.Message, FieldLocation(*f));
    }
}

TCheckLocation PeriodLocation(const TReportFacts& facts)
{
    // Findings about the quarter point at the Period line, or at no place when the form has none.
    if (const TCheckField* f = facts.FieldOfColumn("Period"))
        return FieldLocation(*f);
    return {};
}

void SamePeriodReport(const TReportFacts& facts, TCheckSink& sink)
{
    // Only unfiled reports are reported here, one finding each. Filed ones are left to
    // PeriodFiled.
    for (const TCheckOtherReport& o : facts.OtherReports)
        if (!o.eFiled)
            sink.Add(QStringLiteral("Another report of this organization for the quarter ending %1 exists.")
                         .arg(DateText(facts.Period)),
                     PeriodLocation(facts));
}

void PeriodFiled(const TReportFacts& facts, TCheckSink& sink)
{
    // This report counts too when it is marked filed, so reopening a filed report warns about its
    // own filing.
    std::vector<TDateTime> filed;
    if (facts.eFiled)
        filed.push_back(facts.DateFiled);
    for (const TCheckOtherReport& o : facts.OtherReports)
        if (o.eFiled)
            filed.push_back(o.DateFiled);
    for (TDateTime when : filed)
        sink.Add(QStringLiteral("The quarter ending %1 was already filed%2; this would file a second report for "
                                "the quarter.")
                     .arg(DateText(facts.Period), when > 0 ? " on " + DateText(when) : QString()),
                 PeriodLocation(facts));
}

// What the department lists among common errors: the withholding of
// Schedule A against the prizes it was withheld from on Schedule D.
void WithholdingSchedulesAgree(const TReportFacts& facts, TCheckSink& sink)
{
    if (!facts.NewLayout)
        return;
    Currency cash, prizes;
    for (const TCheckCashRow& r : facts.Cash)
        cash += r.Withholding;
    for (const TCheckPrizeRow& r : facts.Prizes)
        prizes += r.Withholding;
    // The totals are compared exactly in Currency, without the half-cent allowance the page lines
    // get.
    if (cash != prizes)
        sink.Add(QStringLiteral("The withholding of Schedule A (%1) differs from the amount withheld on Schedule D (%2).")
                     .arg(Money(cash), Money(prizes)),
                 ScheduleLocation(rpScheduleD, -1, 0, "Withholding"));
}

// The deposits the bank credited against the deposits of the sessions.
void DepositsAgree(const TReportFacts& facts, TCheckSink& sink)
{
    const TCheckField* credited = facts.FieldOfColumn("Deposits");
    // The credited line must exist and hold an amount. The rows' Deposit values are summed and
    // compared within half a cent.
    if (!credited || !credited->IsAmount())
        return;
    Currency deposits;
    for (const TCheckCashRow& r : facts.Cash)
        deposits += r.Deposit;
    if (Differs(credited->Value, deposits.ToDouble()))
        sink.Add(QStringLiteral("The deposits credited (%1, %2) differ from the deposits of Schedule A (%3); deposits "
                                "in transit may explain it.")
                     .arg(Money(credited->Value), credited->LineText(), Money(deposits)),
                 FieldLocation(*credited));
}

void UnappliedChanges(const TReportFacts& facts, TCheckSink& sink)
{
    // Set only by callers of CheckStoredReport. The finding has no location.
    if (facts.UnappliedChanges)
        sink.Add("Changes not applied will not be filed.");
}

} // namespace

// ---------------------------------------------------------------- the table

const std::vector<TCheckRule>& ReportCheckRules()
{
    using S = TCheckSeverity;
    // Built once on first use. The order here is the order of the findings within each severity.
    static const std::vector<TCheckRule> rules = {
        {"schedule-a-totals", S::Error, "Schedule A totals agree with the page lines that carry them", ScheduleATotals},
        {"page-arithmetic", S::Error, "Computed page lines agree with their calculation", PageArithmetic},
        {"schedule-c-total", S::Error, "The Schedule C total agrees with the ending inventory on page 3", ScheduleCTotal},
        {"schedule-d-withholding", S::Error, "The Schedule D withholding agrees with page 3", ScheduleDWithholding},
        {"unexplained-difference", S::Error, "An inventory difference has an explanation", UnexplainedDifference},
        {"session-outside-quarter", S::Error, "Every session date lies in the quarter", SessionOutsideQuarter},
        {"no-sessions", S::Error, "A quarter with play days has sessions", NoSessions},
        {"negative-amount", S::Error, "No sales, payout, fee, inventory or prize is negative", NegativeAmounts},
        {"withholding-over-prize", S::Error, "No prize has more withheld than was won", WithholdingOverPrize},
        {"signature", S::Error, "The signing officer's name and title are given", Signature},
        // Halls hold afternoon and evening sessions on one day.
        {"session-date-twice", S::Warning, "No session date is listed twice", SessionDateTwice},
        {"negative-other-amount", S::Warning, "No other amount is negative", OtherNegativeAmounts},
        {"withholding-schedules-agree", S::Warning, "The withholding of Schedule A agrees with Schedule D",
         WithholdingSchedulesAgree},
        {"deposits-agree", S::Warning, "The deposits credited agree with Schedule A's deposits", DepositsAgree},
        {"session-not-play-day", S::Warning, "Sessions fall on the organization's play days", SessionNotPlayDay},
        {"session-without-players-or-sales", S::Warning, "Every session has players and sales",
         SessionWithoutPlayersOrSales},
        {"same-period-report", S::Warning, "No other report of the organization covers the quarter", SamePeriodReport},
        {"period-filed", S::Warning, "The quarter has not been filed yet", PeriodFiled},
        {"opening-bank-balance", S::Warning, "The opening bank balance is last quarter's closing one",
         CheckOpeningBankBalance},
        {"opening-inventory", S::Warning, "The opening inventory is last quarter's closing one", CheckOpeningInventory},
        {"opening-accounts-payable", S::Warning, "The opening accounts payable are last quarter's closing ones",
         CheckOpeningAccountsPayable},
        {"opening-loans", S::Warning, "The opening loans payable are last quarter's closing ones", CheckOpeningLoans},
        {"unapplied-changes", S::Warning, "The window holds no changes that filing would leave out", UnappliedChanges},
    };
    return rules;
}

// ---------------------------------------------------------------- pieces

QString TCheckField::LineText() const
{
    static const QRegularExpression line(QStringLiteral("^Line (\\w+):"));
    const QRegularExpressionMatch m = line.match(Hint);
    if (m.hasMatch())
        return "line " + m.captured(1);
    return Name;
}

const TCheckField* TReportFacts::Field(const QString& name) const
{
    // Lookups ignore case by upper-casing both sides. The index must be rebuilt after Fields
    // changes, or these positions point at the wrong lines.
    const auto it = byName_.constFind(name.toUpper());
    return it == byName_.constEnd() ? nullptr : &Fields[size_t(*it)];
}

const TCheckField* TReportFacts::FieldOfColumn(const QString& column) const
{
    const auto it = byLink_.constFind(column.toUpper());
    // A column that no line links to falls back to a line of that name.
    return it == byLink_.constEnd() ? Field(column) : &Fields[size_t(*it)];
}

void TReportFacts::IndexFields()
{
    byName_.clear();
    byLink_.clear();
    for (size_t i = 0; i < Fields.size(); ++i) {
        // With two lines of one name, insert replaces the earlier entry, so the last line wins.
        byName_.insert(Fields[i].Name.toUpper(), int(i));
        // With two lines linked to one column, the first one wins, because later ones are skipped.
        if (!Fields[i].Link.isEmpty() && !byLink_.contains(Fields[i].Link.toUpper()))
            byLink_.insert(Fields[i].Link.toUpper(), int(i));
    }
}

void TCheckSink::Add(const QString& message, const TCheckLocation& where)
{
    // The rule's id and severity come from the sink's construction, so a rule cannot file a
    // finding under another rule.
    out_.push_back({QString::fromLatin1(rule_), severity_, message, where});
}

QString PlaceName(int page)
{
    switch (page) {
    case rpPage1: return "Page 1";
    case rpPage2: return "Page 2";
    case rpPage3: return "Page 3";
    case rpScheduleA: return "Schedule A";
    case rpScheduleB: return "Schedule B";
    case rpScheduleC: return "Schedule C";
    case rpScheduleD: return "Schedule D";
    default: return "The report";
    }
}

TCheckLocation FieldLocation(const TCheckField& field)
{
    TCheckLocation l;
    l.Page = field.Page;
    l.Field = field.Name;
    l.Text = PlaceName(field.Page) + ", " + field.LineText();
    return l;
}

TCheckLocation ScheduleLocation(int page, int row, int64_t rowId, const QString& column)
{
    TCheckLocation l;
    l.Page = page;
    l.Row = row;
    l.RowId = rowId;
    l.Column = column;
    // Rows are counted from zero and shown from one, so row 2 reads "Schedule A, row 3". A
    // negative row gives the schedule's name alone.
    l.Text = row >= 0 ? PlaceName(page) + ", row " + QString::number(row + 1) : PlaceName(page);
    return l;
}

// ---------------------------------------------------------------- checking

std::vector<TCheckFinding> CheckReport(const TReportFacts& facts)
{
    std::vector<TCheckFinding> errors, warnings;
    for (const TCheckRule& rule : ReportCheckRules()) {
        // Each rule's sink writes straight into the errors or the warnings list according to its
        // severity.
        TCheckSink sink(rule.Severity == TCheckSeverity::Error ? errors : warnings, rule.Id, rule.Severity);
        rule.Run(facts, sink);
    }
    // Warnings are appended after all errors, and each list keeps the table's order.
    errors.insert(errors.end(), std::make_move_iterator(warnings.begin()), std::make_move_iterator(warnings.end()));
    return errors;
}

TReportFacts ReportFacts(TQuarterlyReport& report)
{
    TData& data = report.Data;
    TReportFacts facts;
    facts.Data = &data;
    // The header is the data module's current QRQuery row.
    ReadHeader(data.QRQuery, facts);
    // The flag of the open report replaces the one derived from its Period.
    facts.NewLayout = report.NewLayout;
    // The live form is read, so edits not yet applied are checked too.
    facts.Fields = FieldsOf(report.Engine);
    facts.IndexFields();
    // The schedules are read as the grids show them, including a row being typed or inserted.
    facts.Cash = ShownRows<TCheckCashRow>(data.CashQuery, CashRowOf);
    facts.Inventory = ShownRows<TCheckInventoryRow>(data.InvQuery, InventoryRowOf);
    facts.Prizes = ShownRows<TCheckPrizeRow>(data.PrizeQuery, PrizeRowOf);
    ReadOrganization(data, facts);
    ReadOtherReports(data, facts);
    return facts;
}

TReportFacts StoredReportFacts(TData& data, int64_t qrid)
{
    TReportFacts facts;
    facts.Data = &data;
    facts.Stored = true;
    TDataSet header(data.ADOConnection, "CheckHeader");
    header.SetSQL("SELECT * FROM QuarterlyReports WHERE QRID = :QRID");
    header.ParamByName("QRID").SetAsInteger(qrid);
    header.Open();
    // An unknown QRID throws EDatabaseError, and no facts are returned.
    if (header.IsEmpty())
        throw EDatabaseError(QStringLiteral("There is no quarterly report %1.").arg(qrid));
    ReadHeader(header, facts);

    facts.Cash = StoredRows<TCheckCashRow>(data, TData::CashSQL, qrid, CashRowOf);
    facts.Inventory = StoredRows<TCheckInventoryRow>(data, TData::InvSQL, qrid, InventoryRowOf);
    facts.Prizes = StoredRows<TCheckPrizeRow>(data, TData::PrizeSQL, qrid, PrizeRowOf);

    // The pages as the stored header fills them. Page 3's copies of the
    // gross and paper sales are not stored: they take the Schedule A totals,
    // as the window gives them; the other unlinked lines compute from the
    // stored ones.
    TDFEngine engine;
    // WantExceptions makes a failing definition or formula throw into the catch below, instead of
    // reporting in some other way.
    engine.WantExceptions = true;
    engine.OnEvaluateFunction = &TQuarterlyReport::EngineEvaluateFunction;
    // The definition is chosen by the stored Period, as the window chooses it when opening the
    // report.
    const QString file = AppFile(TQuarterlyReport::DefinitionFileName(facts.Period));
    try {
        engine.NewForm();
        engine.Form()->LoadFromFile(file);
        engine.ClearFields();
        TDataSetRecord record(header);
        engine.LoadFromDataset(record, false);
        Currency gross, paper;
        for (const TCheckCashRow& r : facts.Cash) {
            gross += r.GrossSales;
            paper += r.PaperSales;
        }
        // The sales lines are filled before the calculation, so the lines computed from them see
        // the Schedule A sums.
        TQuarterlyReport::PostUnstoredSales(engine, gross.ToDouble(), paper.ToDouble());
        engine.BuildCalcOrder();
        // Only unlinked lines are calculated, in the engine's calculation order. Linked lines keep
        // their stored values, so PageArithmetic can still compare them with their formulas.
        for (const auto& entry : std::vector(engine.CalcOrder))
            if (entry.second->FieldLink().isEmpty())
                engine.CalculateField(entry.second);
        facts.Fields = FieldsOf(engine);
    } catch (const std::exception&) {
        // Without its definition the report is checked on its schedules.
        facts.Fields.clear();
    }
    facts.IndexFields();
    ReadOrganization(data, facts);
    ReadOtherReports(data, facts);
    return facts;
}

std::vector<TCheckFinding> CheckQuarterlyReport(TQuarterlyReport& report)
{
    return CheckReport(ReportFacts(report));
}

std::vector<TCheckFinding> CheckStoredReport(TData& data, int64_t qrid, bool unappliedChanges)
{
    // Throws as StoredReportFacts does when no report has this QRID.
    TReportFacts facts = StoredReportFacts(data, qrid);
    facts.UnappliedChanges = unappliedChanges;
    return CheckReport(facts);
}

TFilingCheck CheckBeforeFiling(TData& data, int64_t qrid, bool unappliedChanges)
{
    TFilingCheck check;
    // The check runs on the stored report, so pending edits are covered only by the
    // unapplied-changes finding.
    check.Findings = CheckStoredReport(data, qrid, unappliedChanges);
    std::vector<TCheckFinding> errors, warnings;
    for (const TCheckFinding& f : check.Findings)
        (f.Severity == TCheckSeverity::Error ? errors : warnings).push_back(f);
    if (!errors.empty()) {
        const QString text = "The check found errors in this report:\n\n" + FindingsText(errors) + "\n\nFile anyway?";
        // The question defaults to No. With no errors, Proceed keeps the value TFilingCheck starts
        // with.
        check.Proceed = ShowMessageBox(TMsgKind::Warning, mbYesNo, text, mbNo) == mbYes;
    }
    if (check.Proceed && !warnings.empty())
        check.ConfirmationNote = "\r\n\r\nPlease note:\r\n" + FindingsText(warnings).replace('\n', "\r\n");
    return check;
}

bool HasErrors(const std::vector<TCheckFinding>& findings)
{
    // True as soon as one finding is an error; an empty list gives false.
    return std::any_of(findings.begin(), findings.end(),
                       [](const TCheckFinding& f) { return f.Severity == TCheckSeverity::Error; });
}

QString SeverityText(TCheckSeverity severity)
{
    return severity == TCheckSeverity::Error ? "Error" : "Warning";
}

QString FindingsText(const std::vector<TCheckFinding>& findings)
{
    QStringList lines;
    // A finding whose location has no text gets no location prefix, as in "Warning: Changes not
    // applied will not be filed.".
    for (const TCheckFinding& f : findings)
        lines << SeverityText(f.Severity) + ": " + (f.Where.Text.isEmpty() ? QString() : f.Where.Text + ": ")
                + f.Message;
    // Findings are joined by plain newlines, with no line break after the last one.
    return lines.join('\n');
}

} // namespace pm
