#include "report/quarterlyreport.h"

#include "base/msgbox.h"
#include "base/utils.h"
#include "components/entry.h"
#include "components/formatting.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "forms/dferror.h"
#include "report/carryforward.h"
#include "report/datasetrecord.h"
#include "report/schedules.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace pm {

namespace {

const char* const kUnableToUpdate = "Unable to update Quarterly Report.";

struct TPageInfo {
    const char* caption;
    const char* text;
};

// By page number.
const std::array<TPageInfo, 8> kPages = {{
    {"Page 1", " Bingo Financial Quarterly Report - Page 1"},
    {"Page 2", " Bingo Financial Quarterly Report - Page 2"},
    {"Page 3", " Bingo Financial Quarterly Report - Page 3"},
    {"Sch A", " Schedule A - Cash Accounting Schedule"},
    {"Sch B", " Schedule B - Other Expenses"},
    {"Sch C", " Schedule C - Inventory"},
    {"Sch D", " Schedule D - Prize Withholdings"},
    {"DOR Use Only", " DOR Use Only"},
}};

TDateTime BoundaryDate(const char* text)
{
    TDateTime date = 0;
    ParseDate(QString::fromLatin1(text), date);
    return date;
}

// The first day of the new layout, and of the second form of it.
const TDateTime kNewLayoutDate = BoundaryDate("09/30/2010");
const TDateTime kSecondFormDate = BoundaryDate("09/30/2016");

bool Editing(const TDataSet& ds)
{
    return ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert;
}

// The fields the report writes from the schedule totals.
const char* const kPostedFields[] = {"GrossSales", "EntranceFees", "Payouts", "BankDeposits", "f33",
                                     "SchAPaperSales", "Withholding", "NetLosses", "Shortages", "f31", "f5"};

// The header as Apply writes the form into it. A field the bookkeeper cannot
// type into, that has no formula and that the report does not post a total
// into only shows a header column (the filing date, the period, the DLN):
// it is never written back, so nothing is lost on the way through its
// display text (a filing time, for one).
class TApplyRecord : public TDataSetRecord {
public:
    TApplyRecord(TDataSet& header, TDFEngine& engine) : TDataSetRecord(header)
    {
        for (int i = 0; i < engine.FieldCount(); ++i) {
            const TDFField* f = engine.Fields(i);
            if (!f || f->FieldLink().isEmpty() || f->Active() || !f->Expression().isEmpty())
                continue;
            const bool posted = std::any_of(std::begin(kPostedFields), std::end(kPostedFields), [&](const char* name) {
                return f->FieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            });
            if (!posted)
                readOnly_.insert(f->FieldLink().toUpper());
        }
    }
    void SetFieldText(const QString& name, const QString& value) override
    {
        if (!readOnly_.contains(name.toUpper()))
            TDataSetRecord::SetFieldText(name, value);
    }
    void SetFieldInteger(const QString& name, qint32 value) override
    {
        if (!readOnly_.contains(name.toUpper()))
            TDataSetRecord::SetFieldInteger(name, value);
    }
    void SetFieldFloat(const QString& name, double value) override
    {
        if (!readOnly_.contains(name.toUpper()))
            TDataSetRecord::SetFieldFloat(name, value);
    }

private:
    QSet<QString> readOnly_;
};

} // namespace

TQuarterlyReport::TQuarterlyReport(TData& data) : Data(data), Undo(data, Engine)
{
    Undo.NewLayout = [this] { return NewLayout; };
    Undo.PageChanged = [this] {
        SetModified(true);
        Engine.Recalculate();
        CallUpdateButtons();
    };
    Undo.RecountTotals = [this](TDataSet& schedule) {
        if (&schedule == &Data.CashQuery)
            PostCashTotals();
        else if (&schedule == &Data.InvQuery)
            PostInventoryTotal();
        else if (&schedule == &Data.PrizeQuery)
            PostPrizeTotal();
        if (StateChangedHook)
            StateChangedHook();
    };
    Engine.PaintOptions = dfShowForm | dfShowFields | dfPrintShading;
    Engine.PreviewCaption = "Tessivar Form Preview";
    Engine.PrintJob = "Tessivar 4 Form";
    Engine.PreviewZoom = "100";
    Engine.WantExceptions = true;
    Engine.StoreAllFields = false;
    Engine.OnEvaluateFunction = &TQuarterlyReport::EngineEvaluateFunction;

    Data.NewLayout = [this] { return NewLayout; };
    for (TDataSet* ds : {&Data.QRQuery, &Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery}) {
        const int id = ds->AddObserver([this](TDataSet& sender, TDataEvent event, TField* field) {
            if (event == TDataEvent::StateChange)
                StateChanged(sender);
            // The hidden department controls follow the header's DLN and eFiled.
            if (&sender == &Data.QRQuery && event == TDataEvent::FieldChange && field
                && (field->FieldName().compare("DLN", Qt::CaseInsensitive) == 0
                    || field->FieldName().compare("eFiled", Qt::CaseInsensitive) == 0))
                FollowDepartmentFields();
        });
        observers_.emplace_back(ds, id);
    }
    // The pages follow the schedules' totals as each cell is committed; a
    // batch of changes (an import) posts them once, when it is done.
    Data.ScheduleTotalsChanged = [this](TDataSet& schedule) {
        if (deletingReport_ || schedule.ControlsDisabled())
            return;
        try {
            if (&schedule == &Data.CashQuery)
                WriteCashTotals();
            else if (&schedule == &Data.InvQuery)
                WriteInventoryTotal();
            else if (&schedule == &Data.PrizeQuery)
                WritePrizeTotal();
        } catch (const std::exception&) {
            // A form that cannot take the totals says so when the page is
            // left or the report applied; the cell is stored either way.
        }
    };
    // After the data module's own rule; the data module outlives reports,
    // so a report gone leaves its link in place, asleep.
    for (TDataSet* ds : {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery}) {
        ds->AfterDelete = [this, alive = alive_, own = ds->AfterDelete](TDataSet& sender) {
            if (own)
                own(sender);
            if (*alive)
                ScheduleRowDeleted(sender);
        };
    }
}

TQuarterlyReport::~TQuarterlyReport()
{
    for (const auto& [ds, id] : observers_)
        ds->RemoveObserver(id);
    *alive_ = false;
    Data.NewLayout = nullptr;
    Data.ScheduleTotalsChanged = nullptr;
}

// ---------------------------------------------------------------- definition

bool TQuarterlyReport::IsNewLayout(TDateTime period)
{
    return period >= kNewLayoutDate;
}

QString TQuarterlyReport::DefinitionFileName(TDateTime period)
{
    if (period < kNewLayoutDate)
        return "QR.dfb";
    if (period < kSecondFormDate)
        return "QF-7.dfb";
    return "QF-7v2.dfb";
}

bool TQuarterlyReport::LoadDefinition(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    bool result = false;
    BeginBusy();
    try {
        Engine.NewForm();
        Engine.Form()->LoadFromFile(path);
        Engine.ClearFields();
        if (DefinitionLoaded)
            DefinitionLoaded();
        SetModified(false);
        result = true;
    } catch (const std::exception&) {
        // A definition that cannot be read leaves the form as far as it got;
        // nothing is shown.
    }
    EndBusy();
    return result;
}

void TQuarterlyReport::SelectDefinition()
{
    TDataSet& qr = Data.QRQuery;
    const TDateTime period = qr.FieldByName("Period").AsDateTime();
    NewLayout = IsNewLayout(period);
    LoadDefinition(AppFile(DefinitionFileName(period)));
    if (DefinitionSelected)
        DefinitionSelected();
    Engine.ClearFields();
    TDataSetRecord record(qr);
    Engine.LoadFromDataset(record, false);
    if (TDFField* efiled = Engine.FindField("efiled")) {
        efiled->SetVisible(qr.FieldByName("eFiled").AsBoolean());
        efiled->SetValue("Filed Electronically");
    }
    FollowDepartmentFields();
    SetModified(false);
    Undo.Clear();
}

void TQuarterlyReport::FollowDepartmentFields()
{
    TDataSet& qr = Data.QRQuery;
    if (!qr.Active())
        return;
    if (TDFField* dln = Engine.FindField("DLN"))
        dln->SetValue(qr.FieldByName("DLN").AsString());
    if (TDFField* efiled = Engine.FindField("eFiled"))
        efiled->SetVisible(qr.FieldByName("eFiled").AsBoolean());
}

void TQuarterlyReport::OpenSchedules()
{
    TReportUndo::TSuspend quiet(Undo);
    Undo.Clear();
    const QString qrid = QString::number(Data.QRQuery.FieldByName("QRID").AsInteger());
    const std::array<std::pair<TDataSet*, void (TQuarterlyReport::*)()>, 3> schedules = {{
        {&Data.CashQuery, &TQuarterlyReport::PostCashTotals},
        {&Data.InvQuery, &TQuarterlyReport::PostInventoryTotal},
        {&Data.PrizeQuery, &TQuarterlyReport::PostPrizeTotal},
    }};
    for (const auto& [ds, post] : schedules) {
        ds->ParamByName("QReport").SetAsString(qrid);
        if (ds->Active())
            ds->Requery();
        else
            ds->Open();
        (this->*post)();
    }
    TakeSnapshot();
}

void TQuarterlyReport::TakeSnapshot()
{
    const TDataSet& qr = Data.QRQuery;
    if (!qr.Active() || qr.IsEmpty() || qr.State() == TDataSetState::Insert) {
        snapshot_.Clear();
        return;
    }
    snapshot_.Take(Data.ADOConnection, qr.FieldByName("QRID").AsInteger());
}

bool TQuarterlyReport::SchedulesDiffer() const
{
    try {
        return snapshot_.Differs(Data.ADOConnection);
    } catch (const EDatabaseError&) {
        return true;   // unreadable: ask rather than lose a change
    }
}

void TQuarterlyReport::Open()
{
    SelectDefinition();
    PageShown(rpPage1);
    OpenSchedules();
    CallUpdateButtons();
}

// ---------------------------------------------------------------- record lifecycle

void TQuarterlyReport::NewReport(TDateTime period)
{
    TDataSet& qr = Data.QRQuery;
    TDataSet& org = Data.OrgQuery;
    carriedText_.clear();
    carriedQRID_ = 0;
    const QString fileNumber = org.FieldByName("FileNumber").AsString();
    const std::optional<TPreviousQuarterReport> previous =
        FindPreviousQuarterReport(Data.ADOConnection, fileNumber, period);
    bool carried = false;
    const int64_t current = qr.Active() && !qr.IsEmpty() ? qr.FieldByName("QRID").AsInteger() : 0;
    // The report is created whole or not at all: never a header without
    // the sessions of its quarter.
    TReportUndo::TSuspend quiet(Undo);
    TConnection& connection = Data.ADOConnection;
    connection.BeginTrans();
    try {
        qr.Append();
        try {
            qr.FieldByName("OrgID").SetAsString(fileNumber);
            qr.FieldByName("Period").SetAsDateTime(period);
            for (const char* name : {"FullName", "MailingAddr", "MailingCity", "MailingState", "MailingZip"})
                qr.FieldByName(name).SetAsString(org.FieldByName(name).Text());
            // The opening balances are the previous quarter's closing figures;
            // an empty closing figure leaves its opening balance empty.
            if (previous) {
                for (size_t i = 0; i < CarriedBalances().size(); ++i) {
                    TField* opening = qr.FindField(QString::fromLatin1(CarriedBalances()[i].opening));
                    if (opening && previous->Closing[i]) {
                        opening->SetAsCurrency(*previous->Closing[i]);
                        carried = true;
                    }
                }
            }
            qr.Post();
        } catch (...) {
            qr.Cancel();
            throw;
        }

        SelectDefinition();
        OpenSchedules();

        // One session row per playing day of the quarter.
        std::array<bool, 7> plays{};
        const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
        for (int i = 0; i < 7; ++i)
            plays[size_t(i)] = org.FieldByName(days[i]).AsBoolean();
        TDataSet& cash = Data.CashQuery;
        const TDateTime first = DateOf(StartOfQuarter(period));
        const TDateTime last = DateOf(EndOfQuarter(period));
        for (TDateTime day = first; day <= last; day += 1) {
            if (!plays[size_t(DayOfWeek(day) - 1)])
                continue;
            cash.Append();
            cash.FieldByName("SessionDate").SetAsDateTime(day);
            cash.Post();
        }
        cash.UpdateBatch();
        connection.CommitTrans();
        // The new report as made is what Cancel goes back to.
        TakeSnapshot();
    } catch (const std::exception& e) {
        connection.RollbackTrans();
        // The stored state comes back, with the report that was current.
        try {
            if (qr.Active()) {
                qr.Requery();
                if (current)
                    qr.Locate("QRID", TValue(current));
            }
            for (TDataSet* ds : {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery}) {
                if (!ds->Active())
                    continue;
                ds->ParamByName("QReport").SetAsString(QString::number(current));
                ds->Requery();
            }
        } catch (const std::exception&) {
            // The first failure is the one to tell.
        }
        const QString reason = dynamic_cast<const EDatabaseError*>(&e)
            ? static_cast<const EDatabaseError&>(e).Message()
            : QString::fromUtf8(e.what());
        throw EDatabaseError("The report for the quarter ending " + FormatDateTime("mm/dd/yyyy", EndOfQuarter(period))
                             + " was not created: " + reason);
    }
    if (carried) {
        carriedText_ = CarriedForwardMessage(previous->Period);
        carriedQRID_ = qr.FieldByName("QRID").AsInteger();
    }
}

bool TQuarterlyReport::DeleteReport()
{
    if (!ConfirmOkCancel("OK to Delete Quarterly Report?"))
        return false;
    TBackups(Data.ADOConnection).AutoBackUp(TBackupReason::BeforeDeletingReport);
    OpenSchedules();
    // The report goes whole or not at all: never a header without some of
    // its rows, nor rows without their header.
    TConnection& connection = Data.ADOConnection;
    // Its rows go with it: nothing of the report is to be posted meanwhile.
    TReportUndo::TSuspend quiet(Undo);
    Undo.Clear();
    deletingReport_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{deletingReport_};
    connection.BeginTrans();
    try {
        for (TDataSet* ds : {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery}) {
            ds->First();
            while (!ds->IsEmpty())
                ds->Delete();
            ds->UpdateBatch();
        }
        Data.QRQuery.Delete();
        connection.CommitTrans();
        snapshot_.Clear();
    } catch (...) {
        connection.RollbackTrans();
        const int64_t qrid = Data.QRQuery.FieldByName("QRID").AsInteger();
        Data.QRQuery.Requery();
        Data.QRQuery.Locate("QRID", TValue(qrid));
        for (TDataSet* ds : {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery})
            ds->Requery();
        throw;
    }
    return true;
}

bool TQuarterlyReport::ApplyReport()
{
    if (CommitEditor)
        CommitEditor();
    // Outside the protected block: an error here is the engine's own.
    PostCashTotals();
    if (NewLayout) {
        PostInventoryTotal();
        PostPrizeTotal();
    }

    TDataSet& qr = Data.QRQuery;
    const std::array<TDataSet*, 3> schedules = {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery};
    // Saved or put back as stored: either way there is nothing to undo after.
    TReportUndo::TSuspend quiet(Undo);
    bool ok = false;
    try {
        for (TDataSet* ds : schedules)
            ds->UpdateBatch();
        if (qr.State() == TDataSetState::Browse)
            qr.Edit();
        if (NewLayout)
            Engine.FieldByName("f6")->SetValue(qr.FieldByName("DateFiled").AsString());
        TApplyRecord record(qr, Engine);
        Engine.SaveToDataset(record, true);
        qr.Post();
        ok = true;
    } catch (const std::exception&) {
        if (Beep)
            Beep();
        ShowWarning(kUnableToUpdate);
        const int64_t qrid = qr.FieldByName("QRID").AsInteger();
        for (TDataSet* ds : schedules)
            if (ds->Active())
                ds->CancelBatch();
        if (qr.Active())
            qr.Cancel();
        // The stored report comes back. The header stays the current report
        // (a re-read alone would move to the organization's first one, and
        // the next Apply would write this form into it).
        if (qr.Active()) {
            qr.Requery();
            qr.Locate("QRID", TValue(qrid));
        }
        for (TDataSet* ds : schedules)
            if (ds->Active())
                ds->Requery();
    }
    Undo.Clear();
    if (ok) {
        SetModified(false);
        // What Cancel goes back to from now on. The report is saved even if
        // this read fails; Cancel then keeps the stored rows.
        try {
            TakeSnapshot();
        } catch (const EDatabaseError&) {
            snapshot_.Clear();
        }
    }
    CallUpdateButtons();
    return ok;
}

void TQuarterlyReport::CancelReport()
{
    TReportUndo::TSuspend quiet(Undo);
    Undo.Clear();
    const std::array<TDataSet*, 3> schedules = {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery};
    for (TDataSet* ds : schedules)
        if (ds->Active())
            ds->CancelBatch();
    TDataSet& qr = Data.QRQuery;
    if (qr.Active())
        qr.Cancel();
    // The schedule rows saved since the last Apply (or the opening) go back
    // to what they were then.
    QString failure;
    const bool sameReport = snapshot_.Taken() && qr.Active() && !qr.IsEmpty()
        && qr.FieldByName("QRID").AsInteger() == snapshot_.QRID();
    if (sameReport && SchedulesDiffer()) {
        try {
            snapshot_.Restore(Data.ADOConnection);
        } catch (const EDatabaseError& e) {
            failure = e.Message();
        }
        for (TDataSet* ds : schedules)
            if (ds->Active())
                ds->Requery();
    }
    SelectDefinition();
    if (sameReport) {
        PostCashTotals();
        PostInventoryTotal();
        PostPrizeTotal();
        SetModified(false);
    }
    CallUpdateButtons();
    if (!failure.isEmpty())
        throw EDatabaseError("The schedules could not be put back as they were at the last Apply, so they keep the "
                             "rows stored now: "
                             + failure);
}

QString TQuarterlyReport::UndoLast()
{
    if (CommitEditor)
        CommitEditor();
    // The row being typed is saved first, as leaving it would: its cells
    // are steps of their own.
    for (TDataSet* ds : {&Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery})
        if (ds->Active())
            ds->CheckBrowseMode();
    const QString said = Undo.UndoLast();
    CallUpdateButtons();
    return said;
}

bool TQuarterlyReport::ConfirmClose()
{
    if (CommitEditor)
        CommitEditor();
    if (!Modified() && !Editing(Data.QRQuery) && !SchedulesDiffer())
        return true;
    switch (AskSaveChanges(Subject())) {
    case mbYes:
        return ApplyReport();
    case mbNo:
        CancelReport();
        return true;
    default:
        return false;
    }
}

QString TQuarterlyReport::CarriedForwardText() const
{
    const TDataSet& qr = Data.QRQuery;
    if (carriedQRID_ == 0 || !qr.Active() || qr.IsEmpty() || qr.FieldByName("QRID").AsInteger() != carriedQRID_)
        return QString();
    return carriedText_;
}

QString TQuarterlyReport::Subject() const
{
    return "the report for the quarter ending "
        + FormatDateTime("mm/dd/yyyy", Data.QRQuery.FieldByName("Period").AsDateTime());
}

// ---------------------------------------------------------------- totals into the form

void TQuarterlyReport::SetFloat(const char* field, long double value)
{
    Engine.FieldByName(field)->SetAsFloat(double(value));
}

int TQuarterlyReport::DeleteEmptySessions()
{
    TDataSet& cash = Data.CashQuery;
    if (!cash.Active())
        return 0;
    cash.CheckBrowseMode();
    std::vector<TBookmark> empty;
    for (int i = 0; i < cash.DisplayCount(); ++i) {
        cash.GotoBookmark(cash.DisplayBookmark(i));
        if (ScheduleASessionEmpty(cash))
            empty.push_back(cash.GetBookmark());
    }
    if (empty.empty())
        return 0;
    int deleted = 0;
    cash.DisableControls();
    try {
        for (TBookmark bm : empty) {
            cash.GotoBookmark(bm);
            cash.Delete();
            ++deleted;
        }
    } catch (...) {
        cash.EnableControls();
        Data.CalcCashTotals();
        throw;
    }
    cash.EnableControls();
    Data.CalcCashTotals();
    PostCashTotals();
    if (StateChangedHook)
        StateChangedHook();
    CallUpdateButtons();
    return deleted;
}

void TQuarterlyReport::PostCashTotals()
{
    Data.CalcCashTotals();
    WriteCashTotals();
}

void TQuarterlyReport::WriteCashTotals()
{
    TData& d = Data;
    SetFloat("GrossSales", d.TotGrossSales);
    SetFloat("EntranceFees", d.TotEntranceFees);
    SetFloat("Payouts", d.TotPrizePayout);
    SetFloat("BankDeposits", d.TotDeposit);
    if (NewLayout) {
        SetFloat("f33", d.TotGrossSales);
        if (TDFField* paper = Engine.FindField("SchAPaperSales"))
            paper->SetAsFloat(double(d.TotPaperSales));
    } else {
        SetFloat("Withholding", d.TotWithholding);
        SetFloat("NetLosses", -d.TotNetLoss);
        SetFloat("Shortages", d.TotShortage);
    }
    Engine.Recalculate();
    CallUpdateButtons();
}

void TQuarterlyReport::PostUnstoredSales(TDFEngine& engine, double grossSales, double paperSales)
{
    for (const auto& [name, value] : {std::pair{"f33", grossSales}, std::pair{"SchAPaperSales", paperSales}})
        if (TDFField* f = engine.FindField(name); f && f->FieldLink().isEmpty())
            f->SetAsFloat(value);
}

void TQuarterlyReport::PostInventoryTotal()
{
    if (!NewLayout)
        return;
    Data.CalcInventoryTotals();
    WriteInventoryTotal();
}

void TQuarterlyReport::WriteInventoryTotal()
{
    if (!NewLayout)
        return;
    SetFloat("f31", Data.TotInventoryValue);
    Engine.Recalculate();
    CallUpdateButtons();
}

void TQuarterlyReport::PostPrizeTotal()
{
    if (!NewLayout)
        return;
    Data.CalcPrizeTotals();
    WritePrizeTotal();
}

void TQuarterlyReport::WritePrizeTotal()
{
    if (!NewLayout)
        return;
    SetFloat("f5", Data.TotPrizeWithholding);
    Engine.Recalculate();
    CallUpdateButtons();
}

// ---------------------------------------------------------------- state

bool TQuarterlyReport::Modified() const
{
    return DisplayModified ? DisplayModified() : modified_;
}

void TQuarterlyReport::SetModified(bool on)
{
    modified_ = on;
    if (SetDisplayModified)
        SetDisplayModified(on);
}

bool TQuarterlyReport::ChangesPending() const
{
    for (const TDataSet* ds : {&Data.QRQuery, &Data.CashQuery, &Data.InvQuery, &Data.PrizeQuery})
        if (Editing(*ds))
            return true;
    return Modified();
}

void TQuarterlyReport::CallUpdateButtons()
{
    if (UpdateButtons)
        UpdateButtons();
}

// A deleted schedule row changes the report like any edit: its totals go
// onto the pages at once and the report counts as changed, so that closing
// asks to save.
void TQuarterlyReport::ScheduleRowDeleted(TDataSet& schedule)
{
    if (deletingReport_)
        return;
    TDataSet& qr = Data.QRQuery;
    if (qr.Active() && qr.State() == TDataSetState::Browse && !qr.IsEmpty())
        qr.Edit();
    // The totals went onto the pages with the row (ScheduleTotalsChanged);
    // a batch of deletes (an import clearing the schedule) posts them once,
    // when it is done.
    if (schedule.ControlsDisabled()) {
        CallUpdateButtons();
        return;
    }
    if (StateChangedHook)
        StateChangedHook();
}

void TQuarterlyReport::StateChanged(TDataSet& changed)
{
    // Any schedule edit marks the report as changed.
    TDataSet& qr = Data.QRQuery;
    if (&changed != &qr && Editing(changed) && qr.State() == TDataSetState::Browse && !qr.IsEmpty())
        qr.Edit();
    if (StateChangedHook)
        StateChangedHook();
    CallUpdateButtons();
}

// ---------------------------------------------------------------- pages

QStringList TQuarterlyReport::OfferedTabs(bool newLayout)
{
    if (!newLayout)
        return {"Page 1", "Page 2", "Sch A"};
    return {"Page 1", "Page 2", "Page 3", "Sch A", "Sch B", "Sch C", "Sch D"};
}

int TQuarterlyReport::PageOfTab(const QString& caption)
{
    for (size_t i = 0; i < kPages.size(); ++i)
        if (caption == QLatin1String(kPages[i].caption))
            return int(i);
    return rpPage1;
}

QString TQuarterlyReport::PageCaption(int page)
{
    return page >= 0 && page < int(kPages.size()) ? QString::fromLatin1(kPages[size_t(page)].caption) : QString();
}

QString TQuarterlyReport::PageText(int page)
{
    return page >= 0 && page < int(kPages.size()) ? QString::fromLatin1(kPages[size_t(page)].text) : QString();
}

QString TQuarterlyReport::HelpTopic(int page)
{
    return page == rpScheduleA || page == rpScheduleC || page == rpScheduleD ? QStringLiteral("schedules")
                                                                             : QStringLiteral("report");
}

bool TQuarterlyReport::ShowsForm(int page)
{
    return DisplayPageIndex(page) >= 0;
}

int TQuarterlyReport::DisplayPageIndex(int page)
{
    switch (page) {
    case rpPage1: return 0;
    case rpPage2: return 1;
    case rpPage3: return 2;
    case rpScheduleB: return 3;
    default: return -1;
    }
}

bool TQuarterlyReport::ImportAllowed(int page)
{
    return page == rpScheduleA || page == rpScheduleC || page == rpScheduleD;
}

void TQuarterlyReport::PageLeaving(int page)
{
    switch (page) {
    case rpScheduleA: PostCashTotals(); break;
    case rpScheduleC: PostInventoryTotal(); break;
    case rpScheduleD: PostPrizeTotal(); break;
    default: break;
    }
}

void TQuarterlyReport::PageShown(int page)
{
    Data.CashTotalsOnPost = page == rpScheduleA;
    Data.InventoryTotalsOnPost = page == rpScheduleC;
    Data.PrizeTotalsOnPost = page == rpScheduleD;
}

// ---------------------------------------------------------------- formula functions

void TQuarterlyReport::EngineEvaluateFunction(TDFEngine*, TDFField*, const QString& func, QStringList& args,
                                              QString& value)
{
    auto number = [&](qsizetype i) {
        double x = 0;
        if (i >= args.size() || !TryStrToFloat(args[i], x))
            throw std::invalid_argument("not a number");
        return x;
    };
    const QString name = func.toUpper();
    try {
        if (name == "@MIN" || name == "@MAX") {
            const bool min = name == "@MIN";
            double result = number(0);
            for (qsizetype i = 1; i < args.size(); ++i) {
                const double x = number(i);
                if (min ? x < result : x > result)
                    result = x;
            }
            value = FloatToStr(result);
        } else if (name == "@IF") {
            const double x = number(0);
            const qsizetype branch = x > 0 ? 1 : (x == 0 ? 2 : 3);
            if (branch >= args.size())
                throw std::invalid_argument("no such branch");
            value = args[branch];
        } else if (name == "@DATE") {
            if (args.isEmpty())
                throw std::invalid_argument("no pattern");
            value = FormatDateTime(args[0], Now());
        }
    } catch (const std::exception&) {
        value = "0";
    }
}

} // namespace pm
