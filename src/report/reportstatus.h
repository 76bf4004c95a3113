#pragma once
// Where each quarterly report stands: its due date and its state (draft, has
// errors, filed, sent without confirmation, overdue), worked out when a list
// is shown from the report, its check and its filing history. Nothing of it
// is stored: the QuarterlyReports columns are what the department is sent.

#include "components/datetime.h"
#include "components/duedate.h"
#include "session/filinghistory.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pm {

class TData;

enum class TReportState { NotCreated, Draft, HasErrors, Overdue, SentUnconfirmed, Filed };

// What the state is decided from.
struct TReportStateFacts {
    bool eFiled = false;                                  // the header's e-Filed
    std::vector<TFilingResult> attempts;                  // the filing history, newest first
    bool hasErrors = false;                               // the check of the stored report found errors
    TDateTime dueDate = 0;
    TDateTime today = 0;
};

// Filed: e-Filed is set or an attempt was confirmed. Sent without
// confirmation: the newest attempt that reached the department (confirmed,
// refused or not confirmed) was not confirmed. Otherwise overdue after the
// due date, else has errors, else draft.
TReportState ReportStateOf(const TReportStateFacts& facts);

struct TReportStatus {
    int64_t qrid = 0;                  // 0: no report for the quarter yet
    TDateTime period = 0;              // the quarter's ending date
    TDateTime dueDate = 0;
    TReportState state = TReportState::NotCreated;
    bool hasErrors = false;            // the check found errors (not run on an overdue report)
    bool late = false;                 // not yet created, and past its due date
    // "Draft", "Has errors", "Filed", "Sent without confirmation", "Overdue",
    // "Overdue, has errors", "Not yet created", "Not yet created, overdue".
    QString StateText() const;
    bool Done() const { return state == TReportState::Filed; }
};

// The status of every report of the organization, by period; the check runs
// only on the reports not filed, not sent and not yet overdue.
std::vector<TReportStatus> ReportStatuses(TData& data, const QString& orgId, TDateTime today);

// The report to see to next: the oldest report not filed, or else the quarter
// after the newest report (the quarter whose report is due next when there is
// none yet), not yet created.
TReportStatus NextReportDue(const std::vector<TReportStatus>& reports, TDateTime today);
// "Report for the quarter ending 12/31/2016 due by 01/31/2017: not yet created"
QString NextReportDueText(const TReportStatus& next);

// A report the organization already has for a quarter, with whether it is
// filed (from e-Filed and its filing history; its check does not run).
struct TExistingReport {
    int64_t qrid = 0;
    TReportState state = TReportState::Draft;   // Filed, SentUnconfirmed, or not sent
    TDateTime dateFiled = 0;
};
std::vector<TExistingReport> ReportsOfQuarter(TData& data, const QString& orgId, TDateTime period);
// The question "Add New" asks before a second report of a quarter:
// "The quarter ending 12/31/2016 already has a report (number 12), filed on
// 02/01/2017.\n\nAdd another report for the same quarter?"
QString DuplicateQuarterQuestion(const std::vector<TExistingReport>& existing, TDateTime period);

} // namespace pm
