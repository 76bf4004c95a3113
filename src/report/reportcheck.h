#pragma once
// The report check: the common mistakes the department sends reports back
// for (schedules that disagree with the pages, broken page arithmetic,
// unexplained inventory differences, missing or doubled sessions, negative
// amounts, a missing signature, a second report for a quarter), found before
// filing. The facts of a report are gathered once, from the report as the
// window holds it or as it is stored, then every rule of one table runs on
// them. Adding a rule is one entry in that table.

#include "components/currency.h"
#include "components/datetime.h"
#include "forms/dfobjects.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace pm {

class TData;
class TDFEngine;
class TQuarterlyReport;

enum class TCheckSeverity { Error, Warning };

// Where a finding points: a field of a form page, a row of a schedule, or
// the report as a whole (Page -1).
struct TCheckLocation {
    int Page = -1;        // TReportPage: a form page (0, 1, 2, 4) or a schedule (3, 5, 6)
    QString Field;        // form field name, on a form page
    int Row = -1;         // schedule row, 0-based in the schedule's order
    int64_t RowId = 0;    // DetailID, InventoryID or PrizeID of that row (0: not saved yet)
    QString Column;       // schedule column
    QString Text;         // "Page 1, line 1", "Schedule A, row 3"
};

struct TCheckFinding {
    QString Rule;         // the rule's id
    TCheckSeverity Severity = TCheckSeverity::Error;
    QString Message;      // plain words
    TCheckLocation Where;
};

// ---------------------------------------------------------------- the facts of a report

// A field of the report pages with its value and, for a computed line, what
// its formula gives from the other values.
struct TCheckField {
    QString Name;
    QString Link;         // the QuarterlyReports column; empty for none
    QString Hint;         // "Line 1: Gross sales of bingo paper (from Schedule A)"
    int Page = -1;        // TReportPage
    TdfFieldformat Format = dfText;
    QString Text;
    double Value = 0;
    bool HasFormula = false;
    bool FormulaIsNumber = false;
    double FormulaValue = 0;
    bool IsAmount() const { return Format == dfFloat || Format == dfInteger; }
    // "line 1" from the hint, else the field's name.
    QString LineText() const;
};

struct TCheckCashRow {
    int64_t Id = 0;
    bool HasDate = false;
    TDateTime SessionDate = 0;
    bool HasPlayers = false;
    Currency PlayerCount, EntranceFees, GrossSales, PaperSales, TEDSales, PrizePayout, NetProfit, NetLoss,
        Withholding, Shortage, Deposit, CashDeposit, CreditDeposit;
};

struct TCheckInventoryRow {
    int64_t Id = 0;
    int64_t FacesOn = 0, FacesUp = 0, SheetCount = 0;
    Currency SheetValue, TotalValue;
};

struct TCheckPrizeRow {
    int64_t Id = 0;
    bool HasDate = false;
    TDateTime SessionDate = 0;
    QString WinnerName;
    Currency Amount, Withholding;
};

// Another report of the same organization for the same quarter.
struct TCheckOtherReport {
    int64_t QRID = 0;
    bool eFiled = false;
    TDateTime DateFiled = 0;
};

struct TReportFacts {
    int64_t QRID = 0;
    QString OrgID;
    TDateTime Period = 0;
    bool NewLayout = false;
    bool eFiled = false;
    TDateTime DateFiled = 0;
    // Checking the report as stored (what filing sends) rather than what a
    // window shows.
    bool Stored = false;
    // The window holds changes that are not applied (only said of a stored check).
    bool UnappliedChanges = false;

    std::vector<TCheckField> Fields;
    std::vector<TCheckCashRow> Cash;                 // Schedule A, by session date
    std::vector<TCheckInventoryRow> Inventory;       // Schedule C, by InventoryID
    std::vector<TCheckPrizeRow> Prizes;              // Schedule D, by session date and winner

    bool OrganizationFound = false;
    std::array<bool, 7> PlayDays{};                  // Sunday first
    std::vector<TCheckOtherReport> OtherReports;

    // The data module the facts came from, for rules that look further
    // (an earlier quarter); may be null in tests built by hand.
    TData* Data = nullptr;

    // A page field by name (case ignored); null when the form has none.
    const TCheckField* Field(const QString& name) const;
    // The field linked to a header column (case ignored), else the field of that name.
    const TCheckField* FieldOfColumn(const QString& column) const;
    void IndexFields();

private:
    QHash<QString, int> byName_, byLink_;
};

// ---------------------------------------------------------------- the rules

// What a rule reports into: each call adds one finding with the rule's id
// and severity.
class TCheckSink {
public:
    TCheckSink(std::vector<TCheckFinding>& out, const char* rule, TCheckSeverity severity)
        : out_(out), rule_(rule), severity_(severity) {}
    void Add(const QString& message, const TCheckLocation& where = {});

private:
    std::vector<TCheckFinding>& out_;
    const char* rule_;
    TCheckSeverity severity_;
};

struct TCheckRule {
    const char* Id;
    TCheckSeverity Severity;
    const char* Description;
    void (*Run)(const TReportFacts& facts, TCheckSink& sink);
};

// The one table of rules, in the order their findings are listed.
const std::vector<TCheckRule>& ReportCheckRules();

// Locations for findings.
TCheckLocation FieldLocation(const TCheckField& field);
TCheckLocation ScheduleLocation(int page, int row, int64_t rowId, const QString& column = QString());
// "Schedule A", "Page 1", ...
QString PlaceName(int page);

// ---------------------------------------------------------------- checking

// Runs every rule on the facts: errors first, then warnings, each in rule order.
std::vector<TCheckFinding> CheckReport(const TReportFacts& facts);

// The facts of the report a window holds: its form as shown (applied or
// not), its schedules with the row being edited, its header.
TReportFacts ReportFacts(TQuarterlyReport& report);
// The facts of report `qrid` as stored, which is what filing sends: the
// header, the form loaded from it with its layout's definition, the stored
// schedule rows. Throws EDatabaseError when there is no such report.
TReportFacts StoredReportFacts(TData& data, int64_t qrid);

// The check of what the report window shows.
std::vector<TCheckFinding> CheckQuarterlyReport(TQuarterlyReport& report);
// The check of the stored report; `unappliedChanges` adds the warning
// "Changes not applied will not be filed.".
std::vector<TCheckFinding> CheckStoredReport(TData& data, int64_t qrid, bool unappliedChanges = false);

// What eFile does before the confirmation, on the stored report: errors are
// shown with the question "File anyway?" (Yes/No, No preselected), and a No
// stops the filing; warnings are told in the confirmation; without findings
// the confirmation stays as it is.
struct TFilingCheck {
    bool Proceed = true;
    QString ConfirmationNote;   // appended to the confirmation's text
    std::vector<TCheckFinding> Findings;
};
TFilingCheck CheckBeforeFiling(TData& data, int64_t qrid, bool unappliedChanges);

bool HasErrors(const std::vector<TCheckFinding>& findings);
// "Error" / "Warning"
QString SeverityText(TCheckSeverity severity);
// One line per finding: "Error: Page 1, line 1: ..." (for boxes and the command line).
QString FindingsText(const std::vector<TCheckFinding>& findings);

} // namespace pm
