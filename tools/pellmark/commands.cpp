// The commands that work on the database alone: listing, adding a report and
// writing its PDF.
#include "cli.h"

#include "app/orgforms.h"
#include "components/entry.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "report/reportprinting.h"
#include "report/quarterlyreport.h"
#include "report/reportstatus.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace pm::cli {

namespace {

// Formats a date field with a FormatDateTime pattern; a null field gives an empty string, so the
// tab-separated column stays in place but blank.
QString DateText(const TField& field, const QString& pattern = QStringLiteral("mm/dd/yyyy"))
{
    return field.IsNull() ? QString() : FormatDateTime(pattern, field.AsDateTime());
}

// An organization's file number as typed: hyphens and blanks dropped.
QString FileNumberArgument(const QString& text)
{
    // The text is trimmed and cleaned first; text that cleans to nothing, such as hyphens or
    // blanks alone, is a usage error rather than a lookup that finds no row.
    const QString cleaned = CleanFileNumber(text.trimmed());
    if (cleaned.isEmpty())
        throw TUsageError{"\"" + text + "\" is not a file number: \"pellmark orgs\" lists them"};
    return cleaned;
}

} // namespace

int CmdOrgs(TContext& context, const QStringList&)
{
    TData& data = context.Data();
    TDataSet orgs(data.ADOConnection, QStringLiteral("CliOrgs"));
    orgs.SetSQL(TData::OrgSQL);
    orgs.Open();
    // Each pair is an Organizations column and the name printed for it; the Thursday column is
    // read as Thr but printed as Thu.
    const std::pair<const char*, const char*> days[] = {{"Sun", "Sun"}, {"Mon", "Mon"}, {"Tue", "Tue"}, {"Wed", "Wed"},
                                                        {"Thr", "Thu"}, {"Fri", "Fri"}, {"Sat", "Sat"}};
    for (orgs.First(); !orgs.Eof(); orgs.Next()) {
        QStringList plays;
        for (const auto& [column, name] : days)
            if (orgs.FieldByName(column).AsBoolean())
                plays << QString::fromLatin1(name);
        // One line per organization: file number, full name and the days whose column is true,
        // separated by spaces and possibly empty.
        Out(orgs.FieldByName("FileNumber").AsString() + '\t' + orgs.FieldByName("FullName").AsString() + '\t' +
            plays.join(' '));
    }
    return kExitOk;
}

int CmdReports(TContext& context, const QStringList& args)
{
    const QString fileNumber = FileNumberArgument(args[0]);
    TData& data = context.Data();
    QString stored;
    {
        // This lookup yields the file number as spelled in the row, which then keys both the
        // status list and the OrgID query below.
        TDataSet org(data.ADOConnection, QStringLiteral("CliOrg"));
        org.SetSQL(QStringLiteral("SELECT FileNumber FROM Organizations WHERE FileNumber = :FileNumber"));
        org.ParamByName("FileNumber").SetAsString(fileNumber);
        org.Open();
        if (org.IsEmpty())
            throw TFailure{"there is no organization with the file number " + fileNumber +
                           ": \"pellmark orgs\" lists them, \"pellmark add-org\" adds one"};
        stored = org.FieldByName("FileNumber").AsString();
    }
    // The due dates and states as the main window's list shows them.
    QHash<int64_t, TReportStatus> statuses;
    // Statuses are indexed by QRID so each report row below finds its own; a report missing from
    // the list gets a default-constructed status.
    for (const TReportStatus& s : ReportStatuses(data, stored, Today()))
        statuses.insert(s.qrid, s);
    TDataSet reports(data.ADOConnection, QStringLiteral("CliReports"));
    reports.SetSQL(QStringLiteral("SELECT * FROM QuarterlyReports WHERE OrgID = :OrgID ORDER BY Period, QRID"));
    reports.ParamByName("OrgID").SetAsString(stored);
    reports.Open();
    for (reports.First(); !reports.Eof(); reports.Next()) {
        const int64_t qrid = reports.FieldByName("QRID").AsInteger();
        const TReportStatus status = statuses.value(qrid);
        // Columns: QRID, period, eFiled as yes or no, filing time with seconds, due date (blank
        // unless dueDate is positive) and the state in lower case.
        Out(QString::number(qrid) + '\t' + DateText(reports.FieldByName("Period")) +
            '\t' + (reports.FieldByName("eFiled").AsBoolean() ? "yes" : "no") + '\t' +
            DateText(reports.FieldByName("DateFiled"), QStringLiteral("mm/dd/yyyy hh:nn:ss")) + '\t' +
            (status.dueDate > 0 ? FormatDateTime("mm/dd/yyyy", status.dueDate) : QString()) + '\t' +
            status.StateText().toLower());
    }
    return kExitOk;
}

int CmdNewReport(TContext& context, const QStringList& args)
{
    const QString fileNumber = FileNumberArgument(args[0]);
    TDateTime date = 0;
    // A date that does not parse is a usage error, raised before this command touches the
    // database.
    if (!ParseDate(args[1], date))
        throw TUsageError{"\"" + args[1] + "\" is not a valid date: give a date of the quarter, for instance its "
                          "ending date 09/30/2016"};
    TData& data = context.Data();
    LocateOrganization(data, fileNumber);
    TQuarterlyReport report(data);
    // "Add New" makes the report of the quarter ending on the date's quarter end.
    report.NewReport(EndOfQuarter(date));
    // The new QRID is read from data.QRQuery, so this relies on NewReport leaving the new report
    // as its current row; it is the only text on standard output, so a script can capture it.
    Out(QString::number(data.QRQuery.FieldByName("QRID").AsInteger()));
    // What the report window's status bar says about the opening balances.
    if (const QString carried = report.CarriedForwardText(); !carried.isEmpty())
        Err(carried);
    return kExitOk;
}

int CmdPdf(TContext& context, const QStringList& args)
{
    const int64_t qrid = ParseQrid(args[0]);
    // The output path is made absolute first, so the folder checks and every message name a full
    // path.
    const QString out = QFileInfo(args[1]).absoluteFilePath();
    if (QFileInfo(out).isDir())
        throw TUsageError{out + " is a folder: give the name of the PDF file to write"};
    // The parent folder is only checked, never created; a missing folder fails before the report
    // is located or opened.
    if (!QFileInfo(QFileInfo(out).absolutePath()).isDir())
        throw TFailure{"cannot write " + out + ": the folder " + QFileInfo(out).absolutePath() +
                       " does not exist; make it or choose another"};
    TData& data = context.Data();
    LocateReport(data, qrid);
    TQuarterlyReport report(data);
    report.Open();
    // A null Form means the form definition did not load; its file name is derived from the
    // report's Period through DefinitionFileName.
    if (!report.Engine.Form())
        throw TFailure{"the form definition " + TQuarterlyReport::DefinitionFileName(data.QRQuery.FieldByName("Period").AsDateTime()) +
                       " could not be read: it belongs next to the program"};
    if (!SaveQuarterlyReportPdf(report, out))
        throw TFailure{"the PDF " + out + " was not written (no part of it was left under that name): check that "
                       "the folder is writable and the disk not full"};
    return kExitOk;
}

} // namespace pm::cli
