/*
 * Holds the program's datasets over one connection together with their behaviour. Connecting takes
 * a backup when the newest upgrade step is missing, then runs the upgrade steps. Parameters chain
 * the datasets: organization, then report, then its schedules, and voucher, then its detail.
 * Derived amounts are computed exactly as __int128 counts of 1/10000 and go back into currency
 * fields only when they fit. Running schedule totals follow every edit through event handlers
 * chained onto each dataset. The constructor wires every dataset before calling Connect, so the
 * AfterConnect handler and all the hooks are in place when the first data is read.
 */
#include "data/datamodule.h"

#include "data/backup.h"
#include "data/sharedfile.h"

#include "base/msgbox.h"
#include "base/utils.h"
#include "components/entry.h"
#include "components/formatting.h"
#include "data/vouchercodes.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace pm {

namespace {

// Schedule rows use MoneyFormat; the report header's totals use HeaderMoneyFormat, which lacks
// MoneyFormat's third section, a blank.
const QString MoneyFormat = QStringLiteral(",##.00;(,##.00); ");
const QString HeaderMoneyFormat = QStringLiteral(",.00;(,.00)");

// Sums are kept in __int128 so that adding or multiplying int64 amounts cannot overflow; this
// decides whether a result can go back into a currency field.
bool FitsInt64(__int128 v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

__int128 Units(const TField* f) { return f->AsCurrency().Units(); }

// Sets a currency field from an exact sum; a sum beyond the currency range
// leaves the field empty (the row is then refused when saved).
void SetUnits(TField* f, __int128 v)
{
    // A sum of 2^63 units, one past the int64 maximum, leaves the field null. The BeforePost
    // handlers test for that null and refuse the row.
    if (FitsInt64(v)) f->SetAsCurrency(Currency::FromUnits(int64_t(v)));
    else f->Clear();
}


// The derived amounts of a Schedule A session, exact.
struct TCashDerived {
    // Counts of 1/10000. A loss is kept negative, and profit and loss are never both non-zero.
    __int128 gross, profitLoss, profit, loss, deposit, depositNew;
};

TCashDerived CashDerived(const TField* paper, const TField* ted, const TField* fees, const TField* prizes,
                         const TField* withholding, const TField* shortage, const TField* cash, const TField* credit)
{
    TCashDerived a{};
    a.gross = Units(paper) + Units(ted);
    a.profitLoss = a.gross + Units(fees) - Units(prizes);
    a.profit = a.profitLoss >= 0 ? a.profitLoss : 0;
    a.loss = a.profitLoss >= 0 ? 0 : a.profitLoss;
    a.deposit = a.profit + Units(withholding) + Units(shortage);
    // The new layout's deposit depends only on the cash and credit deposits.
    a.depositNew = Units(cash) + Units(credit);
    return a;
}

// What a Schedule C row adds: its total value, as stored or as saving
// computes it.
std::function<TScheduleSums(bool)> InventoryRowSums(TDataSet& q)
{
    // The field pointers are taken once. The returned function reads whichever row is current,
    // putting the row count in slot 0 and the value in slot 1: count times value when derived, the
    // stored TotalValue otherwise.
    TField* count = &q.FieldByName("SheetCount");
    TField* value = &q.FieldByName("SheetValue");
    TField* total = &q.FieldByName("TotalValue");
    return [=](bool derived) {
        TScheduleSums s{};
        s[0] = 1;
        s[1] = derived ? __int128(count->AsInteger()) * Units(value) : Units(total);
        return s;
    };
}

// Prize rows have no derived amounts, so the flag is ignored; slot 1 holds the amount and slot 2
// the withholding.
std::function<TScheduleSums(bool)> PrizeRowSums(TDataSet& q)
{
    TField* amount = &q.FieldByName("Amount");
    TField* withheld = &q.FieldByName("Withholding");
    return [=](bool) {
        TScheduleSums s{};
        s[0] = 1;
        s[1] = Units(amount);
        s[2] = Units(withheld);
        return s;
    };
}

// Walks every row of a dataset with its display suspended, returning to the
// row that was current.
template <typename Fn>
void WalkRows(TDataSet& ds, Fn&& fn)
{
    // Controls are disabled so the display is not redrawn for every row. On a throw they are
    // enabled again, but the earlier row is not restored.
    ds.DisableControls();
    try {
        const TBookmark bm = ds.GetBookmark();
        ds.First();
        while (!ds.Eof()) {
            fn();
            ds.Next();
        }
        // The bookmark is used only if still valid, since fn may have removed that row.
        if (ds.BookmarkValid(bm)) ds.GotoBookmark(bm);
    } catch (...) {
        ds.EnableControls();
        throw;
    }
    ds.EnableControls();
}

// Joins the lines with CR LF.
QString Lines(std::initializer_list<const char*> lines)
{
    QStringList l;
    for (const char* s : lines) l << QString::fromLatin1(s);
    return l.join("\r\n");
}

} // namespace

const QString TData::OrgSQL = Lines({"SELECT * FROM Organizations", "  ORDER BY FullName"});
// OrganizationChanged fills OrgIDParam from the current organization's FileNumber.
const QString TData::QRSQL = Lines({"SELECT * FROM QuarterlyReports", "    WHERE (OrgID = :OrgIDParam)"});
const QString TData::CashSQL = Lines({"SELECT * FROM QRCashDetail", "  WHERE QRID = :QReport", "  ORDER BY SessionDate"});
const QString TData::InvSQL = Lines({"SELECT * FROM QRInventoryDetail", "  WHERE QRID = :QReport", "  ORDER BY InventoryID"});
const QString TData::PrizeSQL =
    Lines({"SELECT * FROM QRPrizeDetail", "  WHERE QRID = :QReport", "  ORDER BY SessionDate, WinnerName"});
const QString TData::VouSQL = QStringLiteral("SELECT * FROM Vouchers");
const QString TData::DetSQL = Lines({"SELECT * FROM VoucherDetail", "  WHERE VoucherID = :Voucher"});
// Status 'N' is what a new voucher gets (OnNewRecord in SetUpVouchers); the history query takes
// every status other than 'N' and 'A', newest issue first.
const QString TData::VouSQLNotNew = QStringLiteral("SELECT * FROM Vouchers WHERE VoucherStatus <> 'N' ");
const QString TData::VouSQLNew = QStringLiteral("SELECT * FROM Vouchers WHERE VoucherStatus = 'N' ");
const QString TData::VouSQLAwaitingPayment = QStringLiteral("SELECT * FROM Vouchers WHERE VoucherStatus = 'A' ");
const QString TData::VouSQLHistory =
    QStringLiteral("SELECT * FROM Vouchers WHERE VoucherStatus <> 'N' AND VoucherStatus <> 'A' ORDER BY IssueDate DESC");

// UpgradeSchema runs these steps from the first until one fails, so each step must fail on a
// database that already has it: a CREATE of an existing table, or an ADD of an existing column. A
// later step therefore runs only when every step before it succeeded.
const QStringList& TData::UpgradeCommands()
{
    // Built once, on first use, and shared afterwards.
    static const QStringList commands = [] {
        QStringList u2 = {"ALTER TABLE QuarterlyReports", "  ADD ProfitPaid CURRENCY,"};
        for (const char* c : {"TEDExpense", "PayrollTaxes", "ProfessionalFees", "Advertising", "ServiceCharges", "Maintenance"})
            u2 << QString("      %1 CURRENCY,").arg(c);
        for (int i = 1; i <= 3; ++i) u2 << QString("      EPDate%1 DATETIME,").arg(i);
        for (int i = 1; i <= 3; ++i) u2 << QString("      EPGross%1 CURRENCY,").arg(i);
        for (int i = 1; i <= 3; ++i) u2 << QString("      EPPrize%1 CURRENCY,").arg(i);
        for (int i = 1; i <= 9; ++i) u2 << QString("      OEAmount%1 CURRENCY,").arg(i);
        // Only the ninth column has no trailing comma: i = 9 gives "OEDescription9 VARCHAR(45)",
        // which ends the ALTER statement.
        for (int i = 1; i <= 9; ++i) u2 << QString("      OEDescription%1 VARCHAR(45)%2").arg(i).arg(i < 9 ? "," : "");
        return QStringList{
            // Filings in progress, one a report, so that two desks never file
            // the same report at once (newest step first, as every step is added).
            Lines({"CREATE TABLE FilingLocks", "(", "  LockID IDENTITY PRIMARY KEY,", "  QRID INTEGER NOT NULL,",
                   "  UserName VARCHAR(64),", "  Computer VARCHAR(64),", "  ProcessID INTEGER,", "  TakenOn DATETIME,",
                   "  CONSTRAINT FilingLockReport UNIQUE (QRID)", ")"}),
            // The reports open in a report window, and at which desk.
            Lines({"CREATE TABLE OpenReports", "(", "  MarkerID IDENTITY PRIMARY KEY,", "  QRID INTEGER NOT NULL,",
                   "  UserName VARCHAR(64),", "  Computer VARCHAR(64),", "  ProcessID INTEGER,", "  OpenedOn DATETIME,",
                   "  SeenOn DATETIME", ")"}),
            // The filing history.
            Lines({"CREATE TABLE FilingHistory", "(", "  FilingID IDENTITY PRIMARY KEY,", "  QRID INTEGER NOT NULL,",
                   "  OrgID VARCHAR(10),", "  StartedOn DATETIME,", "  EndedOn DATETIME,", "  Outcome VARCHAR(30),",
                   "  OutcomeText MEMO,", "  ServerTexts MEMO", ")"}),
            // U1 (ADOCommand6)
            Lines({"ALTER TABLE QuarterlyReports", "  ADD LoansBeg MONEY,", "      LoansEnd MONEY,", "      LoansNet MONEY"}),
            // U2 (ADOCommand1)
            u2.join("\r\n"),
            // U3 (ADOCommand2)
            Lines({"ALTER TABLE QRCashDetail", "  ADD PaperSales CURRENCY,", "      TEDSales CURRENCY,",
                   "      CashDeposit CURRENCY,", "      CreditDeposit CURRENCY"}),
            // U4 (ADOCommand3)
            Lines({"CREATE TABLE QRPrizeDetail", "(", "  PrizeID IDENTITY PRIMARY KEY,", "  QRID INTEGER NOT NULL,",
                   "  SessionDate DATETIME,", "  WinnerName VARCHAR(35),", "  WinnerSSN VARCHAR(4),",
                   "  Amount CURRENCY,", "  Withholding CURRENCY,", "  DateSubmitted DATETIME", ")"}),
            // U5 (ADOCommand4)
            Lines({"CREATE TABLE QRInventoryDetail", "(", "  InventoryID IDENTITY PRIMARY KEY,", "  QRID INTEGER NOT NULL,",
                   "  FacesOn INTEGER,", "  FacesUp INTEGER,", "  Serial VARCHAR(12),", "  SheetCount INTEGER,",
                   "  SheetValue CURRENCY,", "  TotalValue CURRENCY", ")"}),
            // U6 (ADOCommand5)
            Lines({"UPDATE QRCashDetail", "  SET PaperSales = GrossSales"}),
        };
    }();
    return commands;
}

QString TData::DefaultDatabasePath()
{
    return AppFile("Pellmark.db");
}

// AfterConnect runs on every Open, including the one in Connect at the end. AutoBackUp never
// throws, so a failed copy does not stop the upgrade.
TData::TData(PathProvider databasePath, int busyTimeoutMs)
    : QRQuery(ADOConnection, "QRQuery"),
      CashQuery(ADOConnection, "CashQuery"),
      OrgQuery(ADOConnection, "OrgQuery"),
      VouQuery(ADOConnection, "VouQuery"),
      DetQuery(ADOConnection, "DetQuery"),
      InvQuery(ADOConnection, "InvQuery"),
      PrizeQuery(ADOConnection, "PrizeQuery"),
      databasePath_(std::move(databasePath))
{
    ADOConnection.SetBusyTimeout(busyTimeoutMs);
    ADOConnection.AfterConnect = [this] {
        if (NewestUpgradeStepMissing(ADOConnection, UpgradeCommands().constFirst()))
            TBackups(ADOConnection).AutoBackUp(TBackupReason::BeforeUpgrade);
        UpgradeSchema();
    };
    SetUpOrganizations();
    SetUpReports();
    SetUpCash();
    SetUpInventory();
    SetUpPrizes();
    SetUpVouchers();
    // Called last, after every dataset and hook is set up.
    Connect();
}

TData::~TData() = default;

void TData::Connect()
{
    // An unset provider, or one that returns an empty path, falls back to the default file.
    QString path = databasePath_ ? databasePath_() : QString();
    if (path.isEmpty()) path = DefaultDatabasePath();
    // Cleared before Open so that if Open throws, no stale value from an earlier file remains.
    NetworkFileSystem.clear();
    ADOConnection.Open(path);
    // Only a file has a folder (a server's address is no path).
    if (QFileInfo(path).isFile()) NetworkFileSystem = NetworkFileSystemOf(path);
}

QString TData::NetworkFileSystemWarning() const
{
    // Empty when the file is not on a network file system, or when the connection is not to a
    // file.
    return NetworkFileSystem.isEmpty() ? QString() : pm::NetworkFileSystemWarning(ADOConnection.Path(), NetworkFileSystem);
}

// Returns how many steps ran. A database that lacks only FilingLocks runs step 1, is refused at
// step 2, and returns 1. An up-to-date database returns 0.
int TData::UpgradeSchema()
{
    int ran = 0;
    try {
        for (const QString& command : UpgradeCommands()) {
            ADOConnection.Execute(command);
            ++ran;
        }
    } catch (const EDatabaseError&) {
        // The need for a step shows only by its failure: an up-to-date
        // database refuses the first one. Nothing is reported.
    }
    return ran;
}

// ---------------------------------------------------------------- organizations

void TData::SetUpOrganizations()
{
    OrgQuery.SetSQL(OrgSQL);
    OrgQuery.OnNewRecord = [](TDataSet& ds) {
        // OrgQueryNewRecord
        for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat", "AllowEFW"})
            ds.FieldByName(day).SetAsBoolean(false);
    };
    // DayGetText: "X" for a day that is played, one blank otherwise.
    for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"}) {
        OrgQuery.DefineField(day).OnGetText = [](TField& f, QString& text, bool) {
            text = f.AsBoolean() ? QStringLiteral("X") : QStringLiteral(" ");
        };
    }
    for (const char* name : {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat", "AllowEFW"}) OrgQuery.DefineField(name);
    OrgQuery.DefineField("FileNumber");
    // Every move to another organization row runs OrganizationChanged.
    OrgQuery.AfterScroll = [this](TDataSet&) { OrganizationChanged(); };
}

// ClearVouchers runs first, and a throw there skips the report query. With no organizations, the
// report query is left as it was.
void TData::OrganizationChanged()
{
    ClearVouchers();
    if (!OrgQuery.IsEmpty()) {
        QRQuery.ParamByName("OrgIDParam").SetAsString(OrgQuery.FieldByName("FileNumber").AsString());
        if (QRQuery.Active()) QRQuery.Requery();
        else QRQuery.Open();
    }
    // The navigator is shown only when there is more than one organization.
    if (SetNavigatorVisible) SetNavigatorVisible(OrgQuery.RecordCount() > 1);
}

// ---------------------------------------------------------------- report header

void TData::SetUpReports()
{
    QRQuery.SetSQL(QRSQL);
    QRQuery.ParamByName("OrgIDParam").SetDataType(TParamType::String);
    QRQuery.SetPrepared(true);
    QRQuery.DefineField("QRID");
    QRQuery.DefineField("Period").SetDisplayFormat("mmmm yyyy");
    QRQuery.DefineField("eFiled").SetDisplayLabel("e-Filed");
    QRQuery.DefineField("DateFiled").SetDisplayLabel("Date Filed");
    for (const char* name : {"GrossSales", "EntranceFees", "GrossIncome", "Payouts", "GrossProceeds", "Withholding",
                             "NetLosses", "IncomeAdditions", "BankDeposits", "NetProceeds"})
        QRQuery.DefineField(name).SetDisplayFormat(HeaderMoneyFormat);
    QRQuery.FieldByName("GrossSales").SetDisplayLabel("Gross Sales");
    QRQuery.FieldByName("NetProceeds").SetDisplayLabel("Net Proceeds");
    // A new report starts as not e-filed.
    QRQuery.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("eFiled").SetAsBoolean(false); };
}

// ---------------------------------------------------------------- Schedule A

QString CleanAmountText(const QString& text)
{
    // Only blanks, dollar signs and commas go: "$1, 234.50" becomes "1234.50", while "(12)" or
    // "-12" stay as typed for AmountEntryProblem to judge.
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c != ' ' && c != '$' && c != ',') s += c;
    return s;
}

// Text that is empty after cleaning makes the field null, not zero. AmountEntryProblem sees both
// the typed and the cleaned text; any problem it reports is thrown and the field is not changed.
void SetAmountText(TField& field, const QString& text)
{
    const QString cleaned = CleanAmountText(text);
    if (cleaned.isEmpty()) {
        field.Clear();
        return;
    }
    const QString problem = AmountEntryProblem(text, cleaned);
    if (!problem.isEmpty()) throw EDatabaseError(problem);
    field.SetAsString(cleaned);
}

void TData::SetUpCash()
{
    TDataSet& q = CashQuery;
    q.SetSQL(CashSQL);
    q.ParamByName("QReport").SetDataType(TParamType::FixedChar);
    q.SetPrepared(true);
    q.DefineField("SessionDate").SetDisplayFormat("mm/dd ddd");
    q.FieldByName("SessionDate").SetDisplayLabel("Session Date");
    // Each helper returns the field's pointer, which is kept in cash_ for the handlers below.
    auto money = [&](const char* name, const char* label = nullptr) {
        TField& f = q.DefineField(name);
        f.SetDisplayFormat(MoneyFormat);
        if (label) f.SetDisplayLabel(label);
        return &f;
    };
    cash_.QRID = &q.DefineField("QRID");
    cash_.PlayerCount = &q.DefineField("PlayerCount");
    cash_.PlayerCount->SetDisplayLabel("Player Count");
    cash_.EntranceFees = money("EntranceFees", "Entrance Fees");
    cash_.GrossSales = money("GrossSales", "Gross Sales");
    cash_.PrizePayout = money("PrizePayout", "Prize Payout");
    cash_.NetProfit = money("NetProfit", "Net Profit");
    cash_.NetLoss = money("NetLoss", "Net Loss");
    cash_.Withholding = money("Withholding");
    cash_.Shortage = money("Shortage");
    cash_.Deposit = money("Deposit");
    cash_.ExcessProceeds = money("ExcessProceeds", "Excess Proceeds");
    cash_.PaperSales = money("PaperSales");
    cash_.TEDSales = money("TEDSales");
    cash_.CashDeposit = money("CashDeposit");
    cash_.CreditDeposit = money("CreditDeposit");
    cash_.GrossSalesCalc = &q.AddCalcField("GrossSalesCalc", TFieldKind::Currency, MoneyFormat);
    cash_.ProfitLossCalc = &q.AddCalcField("ProfitLossCalc", TFieldKind::Currency, MoneyFormat);
    cash_.NetProfitCalc = &q.AddCalcField("NetProfitCalc", TFieldKind::Currency, MoneyFormat);
    cash_.NetLossCalc = &q.AddCalcField("NetLossCalc", TFieldKind::Currency, MoneyFormat);
    cash_.DepositCalc = &q.AddCalcField("DepositCalc", TFieldKind::Currency, MoneyFormat);
    cash_.DepositNewCalc = &q.AddCalcField("DepositNewCalc", TFieldKind::Currency, MoneyFormat);
    cash_.ExcessProceedsCalc = &q.AddCalcField("ExcessProceedsCalc", TFieldKind::Currency, MoneyFormat);

    // CashDetailSetText: blanks, dollar signs and commas are dropped before
    // the amount is read, in every amount column alike.
    for (TField* f : {cash_.PlayerCount, cash_.EntranceFees, cash_.GrossSales, cash_.PrizePayout, cash_.NetProfit,
                      cash_.NetLoss, cash_.Withholding, cash_.Shortage, cash_.Deposit, cash_.ExcessProceeds,
                      cash_.PaperSales, cash_.TEDSales, cash_.CashDeposit, cash_.CreditDeposit})
        f->OnSetText = SetAmountText;

    // A new session row takes the QRID of the current report.
    q.OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName("QRID").SetValue(QRQuery.FieldByName("QRID").Value());
    };
    // Recomputed for the current row; any result that overflows the currency range leaves its calc
    // field null.
    q.OnCalcFields = [this](TDataSet&) {
        const CashFields& c = cash_;
        const TCashDerived a = CashDerived(c.PaperSales, c.TEDSales, c.EntranceFees, c.PrizePayout, c.Withholding,
                                           c.Shortage, c.CashDeposit, c.CreditDeposit);
        SetUnits(c.GrossSalesCalc, a.gross);
        SetUnits(c.ProfitLossCalc, a.profitLoss);
        SetUnits(c.NetLossCalc, a.loss);
        SetUnits(c.NetProfitCalc, a.profit);
        SetUnits(c.DepositCalc, a.deposit);
        SetUnits(c.DepositNewCalc, a.depositNew);
    };
    // A null calc field means an overflow, so the row is refused. Otherwise the computed values
    // are copied into the stored columns, so the saved row matches what was shown. Example: cash
    // 300.00 plus credit 200.00 stores a deposit of 500.00 under the new layout.
    q.BeforePost = [this](TDataSet&) {
        const CashFields& c = cash_;
        for (TField* f : {c.GrossSalesCalc, c.ProfitLossCalc, c.DepositCalc, c.DepositNewCalc})
            if (f->IsNull())
                throw EDatabaseError("The amounts of this session are too large to add up; the row was not saved.");
        const bool newLayout = NewLayout && NewLayout();
        c.Deposit->SetAsCurrency(newLayout ? c.DepositNewCalc->AsCurrency() : c.DepositCalc->AsCurrency());
        c.NetProfit->SetAsCurrency(c.NetProfitCalc->AsCurrency());
        c.NetLoss->SetAsCurrency(c.NetLossCalc->AsCurrency());
        c.ExcessProceeds->SetAsCurrency(c.ExcessProceedsCalc->AsCurrency());
        c.GrossSales->SetAsCurrency(c.GrossSalesCalc->AsCurrency());
    };
    // The footer is refreshed only when the report window is showing and the callback is set.
    q.AfterDelete = [this](TDataSet&) {
        if (IsReportWindowShowing() && RefreshCashFooter) RefreshCashFooter();
    };
    TrackTotals(q, cash_.run, [this](bool derived) { return CashRowSums(derived); }, [this] { PublishCashTotals(); });
}

// With derived true the row counts what BeforePost will store, so the totals shown during an edit
// match the row as it will be saved. With false it counts the stored columns.
TScheduleSums TData::CashRowSums(bool derived) const
{
    const CashFields& c = cash_;
    TScheduleSums s{};
    s[csRows] = 1;
    s[csPlayers] = c.PlayerCount->AsInteger();   // rounded, halves to even
    s[csEntranceFees] = Units(c.EntranceFees);
    s[csPaperSales] = Units(c.PaperSales);
    s[csTEDSales] = Units(c.TEDSales);
    s[csPrizePayout] = Units(c.PrizePayout);
    s[csWithholding] = Units(c.Withholding);
    s[csCashDeposit] = Units(c.CashDeposit);
    s[csCreditDeposit] = Units(c.CreditDeposit);
    s[csShortage] = Units(c.Shortage);
    if (derived) {
        // What saving the row will store (CashQueryBeforePost).
        const TCashDerived a = CashDerived(c.PaperSales, c.TEDSales, c.EntranceFees, c.PrizePayout, c.Withholding,
                                           c.Shortage, c.CashDeposit, c.CreditDeposit);
        s[csGrossSales] = a.gross;
        s[csNetProfit] = a.profit;
        s[csNetLoss] = a.loss;
        // NewLayout is asked at each call, so the deposit counted follows the layout in force at
        // that moment.
        s[csDeposit] = NewLayout && NewLayout() ? a.depositNew : a.deposit;
    } else {
        s[csGrossSales] = Units(c.GrossSales);
        s[csNetProfit] = Units(c.NetProfit);
        s[csNetLoss] = Units(c.NetLoss);
        s[csDeposit] = Units(c.Deposit);
    }
    return s;
}

// run.sums holds the dataset's totals and run.counted what the current row already adds to them.
// Example: taking a row with a stored gross of 100 into edit sets counted to 100. Typing a figure
// that makes the derived gross 150 adds 50 and sets counted to 150. Cancelling then adjusts back
// to the stored 100, which subtracts 50.
void TData::TrackTotals(TDataSet& ds, TRunning& run, RowSums rowSums, std::function<void()> publish)
{
    // Moves the sums by what the current row adds now less what it added.
    auto adjust = [this, &ds, &run, publish](const TScheduleSums& now) {
        bool moved = false;
        for (size_t i = 0; i < now.size(); ++i) {
            const __int128 difference = now[i] - run.counted[i];
            moved = moved || difference != 0;
            run.sums[i] += difference;
        }
        run.counted = now;
        // Publishing, and the ScheduleTotalsChanged callback, happen only when some slot actually
        // moved.
        if (!moved) return;
        publish();
        if (ScheduleTotalsChanged) ScheduleTotalsChanged(ds);
    };
    // Wraps the handler already set, so it still runs first. TrackTotals must therefore come after
    // the dataset's own handlers, such as AfterDelete, since a later plain assignment would
    // replace the chain.
    auto chain = [](TDataSet::Event& event, TDataSet::Event after) {
        event = [own = event, after](TDataSet& sender) {
            if (own) own(sender);
            after(sender);
        };
    };
    auto editing = [](const TDataSet& d) {
        return d.State() == TDataSetState::Edit || d.State() == TDataSetState::Insert;
    };
    // A row taken into edit adds what it stores; a new one nothing yet.
    chain(ds.AfterEdit, [&run, rowSums](TDataSet&) { run.counted = rowSums(false); });
    chain(ds.BeforeInsert, [&run](TDataSet&) { run.counted = TScheduleSums{}; });
    // Its defaults are no entry of the user's: they count with the first.
    chain(ds.AfterInsert, [adjust](TDataSet&) { adjust(TScheduleSums{}); });
    // Each committed cell: the row with its derived amounts (a new row counts
    // from its first entry, whichever column it is in). The columns are
    // known once the dataset is open.
    auto hookFields = [&run, &ds, editing, adjust, rowSums](TDataSet&) {
        for (TField* f : ds.Fields()) {
            if (f->Calculated() || !run.hooked.insert(f).second) continue;
            f->OnChange = [own = f->OnChange, &ds, editing, adjust, rowSums](TField& sender) {
                if (own) own(sender);
                if (editing(ds)) adjust(rowSums(true));
            };
        }
    };
    // Chained before the recount below, so the fields are hooked before the rows are counted.
    chain(ds.AfterOpen, hookFields);
    // The rows read are counted once; from then on each change moves the sums.
    // (A re-read is counted by the one who asks for it: Calc*Totals.)
    chain(ds.AfterOpen, [this, &run, rowSums, publish](TDataSet& d) {
        Recount(d, run, rowSums);
        publish();
    });
    // Once saved, the row counts what it stores.
    chain(ds.AfterPost, [adjust, rowSums](TDataSet&) { adjust(rowSums(false)); });
    // Recorded before the cancel because afterwards the state no longer shows whether the row was
    // new.
    chain(ds.BeforeCancel, [&run](TDataSet& d) { run.cancellingInsert = d.State() == TDataSetState::Insert; });
    chain(ds.AfterCancel, [&run, adjust, rowSums](TDataSet& d) {
        // A cancelled new row, or an empty dataset, adds nothing; otherwise the row is back to
        // what it stores.
        adjust(run.cancellingInsert || d.IsEmpty() ? TScheduleSums{} : rowSums(false));
    });
    // When browsing, the row has not yet been counted as current, so its stored sums are taken
    // now; AfterDelete then subtracts them by adjusting to zero.
    chain(ds.BeforeDelete, [&run, editing, rowSums](TDataSet& d) {
        // A row being edited takes what it adds now with it.
        if (!editing(d)) run.counted = rowSums(false);
    });
    chain(ds.AfterDelete, [adjust](TDataSet&) { adjust(TScheduleSums{}); });
    // A save another user's change refused: the typed figures are gone and
    // the row is as stored (or gone), so the sums are counted again.
    chain(ds.AfterRowReread, [this, &run, rowSums, publish](TDataSet& d) {
        Recount(d, run, rowSums);
        publish();
    });
}

// An inactive dataset counts as zero. counted is reset because after a full count no row is held
// as current until the next AfterEdit.
void TData::Recount(TDataSet& ds, TRunning& run, const RowSums& rowSums)
{
    TScheduleSums sums{};
    if (ds.Active()) {
        WalkRows(ds, [&] {
            const TScheduleSums row = rowSums(false);
            for (size_t i = 0; i < sums.size(); ++i) sums[i] += row[i];
        });
    }
    run.sums = sums;
    run.counted = TScheduleSums{};
}

namespace {

// Used only for the published display totals; the exact sums stay in run.sums. Example: 1,234,500
// units gives 123.45.
long double Money(__int128 units) { return static_cast<long double>(units) / 10000.0L; }

} // namespace

void TData::PublishCashTotals()
{
    const TScheduleSums& s = cash_.run.sums;
    TotRows = int(s[csRows]);
    TotPlayers = int64_t(s[csPlayers]);
    TotEntranceFees = Money(s[csEntranceFees]);
    TotGrossSales = Money(s[csGrossSales]);
    TotPaperSales = Money(s[csPaperSales]);
    TotTEDSales = Money(s[csTEDSales]);
    TotPrizePayout = Money(s[csPrizePayout]);
    TotNetProfit = Money(s[csNetProfit]);
    TotNetLoss = Money(s[csNetLoss]);
    TotWithholding = Money(s[csWithholding]);
    TotDeposit = Money(s[csDeposit]);
    TotCashDeposit = Money(s[csCashDeposit]);
    TotCreditDeposit = Money(s[csCreditDeposit]);
    TotShortage = Money(s[csShortage]);
}

void TData::PublishInventoryTotals()
{
    TotInventoryValue = Money(inventoryRun_.sums[1]);
}

void TData::PublishPrizeTotals()
{
    TotPrizeAmount = Money(prizeRun_.sums[1]);
    TotPrizeWithholding = Money(prizeRun_.sums[2]);
}

// For a re-read of the rows: the totals are counted from scratch and published.
void TData::CalcCashTotals()
{
    Recount(CashQuery, cash_.run, [this](bool derived) { return CashRowSums(derived); });
    PublishCashTotals();
}

// ---------------------------------------------------------------- Schedules C and D

void TData::SetUpInventory()
{
    TDataSet& q = InvQuery;
    q.SetSQL(InvSQL);
    q.ParamByName("QReport").SetDataType(TParamType::WideString);
    q.SetPrepared(true);
    // The key column cannot be typed into.
    q.DefineField("InventoryID").SetReadOnly(true);
    q.DefineField("QRID");
    q.DefineField("SheetCount");
    q.DefineField("SheetValue").SetDisplayFormat(MoneyFormat);
    q.FieldByName("SheetValue").OnSetText = SetAmountText;
    q.DefineField("TotalValue").SetDisplayFormat(MoneyFormat);
    q.AddCalcField("TotalValueCalc", TFieldKind::Currency, MoneyFormat);
    // A new inventory row takes the QRID of the current report.
    q.OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName("QRID").SetValue(QRQuery.FieldByName("QRID").Value());
    };
    q.OnCalcFields = [](TDataSet& ds) {
        // An integer count times a currency value is exact; empty counts as 0.
        const __int128 v = __int128(ds.FieldByName("SheetCount").AsInteger()) * Units(&ds.FieldByName("SheetValue"));
        SetUnits(&ds.FieldByName("TotalValueCalc"), v);
    };
    // A null calc field means the product overflowed; otherwise the exact product becomes the
    // stored TotalValue.
    q.BeforePost = [](TDataSet& ds) {
        TField& calc = ds.FieldByName("TotalValueCalc");
        if (calc.IsNull())
            throw EDatabaseError("The total value of this inventory row is too large; the row was not saved.");
        ds.FieldByName("TotalValue").SetAsCurrency(calc.AsCurrency());
    };
    q.AfterDelete = [this](TDataSet&) {
        if (IsReportWindowShowing() && RefreshInventoryFooter) RefreshInventoryFooter();
    };
    TrackTotals(q, inventoryRun_, InventoryRowSums(q), [this] { PublishInventoryTotals(); });
}

void TData::SetUpPrizes()
{
    TDataSet& q = PrizeQuery;
    q.SetSQL(PrizeSQL);
    q.ParamByName("QReport").SetDataType(TParamType::WideString);
    q.SetPrepared(true);
    q.DefineField("PrizeID").SetReadOnly(true);
    q.DefineField("QRID");
    q.DefineField("Amount").SetDisplayFormat(MoneyFormat);
    q.DefineField("Withholding").SetDisplayFormat(MoneyFormat);
    for (const char* name : {"Amount", "Withholding"})
        q.FieldByName(name).OnSetText = SetAmountText;
    q.DefineField("WinnerSSN").SetDisplayLabel("Last Four Digits SSN");
    q.FieldByName("WinnerSSN").SetEditMask("0000");   // the last four digits, nothing else
    // A new prize row takes the QRID of the current report.
    q.OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName("QRID").SetValue(QRQuery.FieldByName("QRID").Value());
    };
    q.AfterDelete = [this](TDataSet&) {
        if (IsReportWindowShowing() && RefreshPrizeFooter) RefreshPrizeFooter();
    };
    TrackTotals(q, prizeRun_, PrizeRowSums(q), [this] { PublishPrizeTotals(); });
}

void TData::CalcInventoryTotals()
{
    Recount(InvQuery, inventoryRun_, InventoryRowSums(InvQuery));
    PublishInventoryTotals();
}

void TData::CalcPrizeTotals()
{
    Recount(PrizeQuery, prizeRun_, PrizeRowSums(PrizeQuery));
    PublishPrizeTotals();
}

// ---------------------------------------------------------------- vouchers

void TData::SetUpVouchers()
{
    TDataSet& v = VouQuery;
    v.SetSQL(VouSQL);
    v.SetPrepared(true);
    for (const char* name : {"VoucherID", "BookletFaces", "LooseFaces"}) v.DefineField(name);
    v.DefineField("VoucherTotal").SetDisplayFormat(",#.00");
    v.DefineField("TaxAmount").SetDisplayFormat(",#.00");
    v.DefineField("TotalFaces").SetDisplayFormat(",0");
    v.DefineField("TotalSheets").SetDisplayFormat(",0");
    TField& status = v.DefineField("VoucherStatus");
    // The code is stored and its text is shown; entering text stores the code that
    // VoucherStatusCode gives for it.
    status.OnGetText = [](TField& f, QString& text, bool) { text = VoucherStatusText(f.AsString()); };
    status.OnSetText = [](TField& f, const QString& text) { f.SetAsString(VoucherStatusCode(text)); };
    // New vouchers get status "N", the status VouSQLNew selects.
    v.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("VoucherStatus").SetAsString("N"); };

    TDataSet& d = DetQuery;
    d.SetSQL(DetSQL);
    d.ParamByName("Voucher").SetDataType(TParamType::Integer);
    det_.VoucherID = &d.DefineField("VoucherID");
    det_.UpCount = &d.DefineField("UpCount");
    det_.OnCount = &d.DefineField("OnCount");
    det_.Price = &d.DefineField("Price");
    det_.Price->SetDisplayFormat("#.00");
    det_.Color = &d.DefineField("Color");
    det_.Style = &d.DefineField("Style");
    d.DefineField("Series").SetDisplayFormat("#");
    det_.Total = &d.AddCalcField("Total", TFieldKind::Currency, ",#.00");
    det_.Sheets = &d.AddCalcField("Sheets", TFieldKind::Integer, ",#");
    det_.FaceCount = &d.AddCalcField("FaceCount", TFieldKind::Integer);
    det_.Color->OnGetText = [](TField& f, QString& text, bool) { text = ColorText(f.AsString()); };
    det_.Style->OnGetText = [](TField& f, QString& text, bool) { text = StyleText(f.AsString()); };
    // Only the display text shows LotText for a lot; the edit text keeps the number.
    det_.OnCount->OnGetText = [](TField& f, QString& text, bool displayText) {
        text = f.IsNull() ? QString() : QString::number(f.AsInteger());
        if (displayText && !f.IsNull() && f.AsInteger() == LotOnCount) text = LotText;
    };
    // A new detail row takes the VoucherID of the current voucher.
    d.OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName("VoucherID").SetValue(VouQuery.FieldByName("VoucherID").Value());
    };
    // Faces come from the voucher's LooseFaces when UpCount is at most 1, else from BookletFaces.
    // Sheets are UpCount times (faces / OnCount), with integer division. Example: up 3, faces 100,
    // on 6 gives 100 / 6 = 16, so 48 sheets; at a price of 1.50 (15,000 units) the total is
    // 720,000 units, 72.00. An OnCount of 0 leaves sheets and total at 0 without dividing.
    d.OnCalcFields = [this](TDataSet&) {
        const DetFields& f = det_;
        const int64_t u = f.UpCount->AsInteger();
        const int64_t o = f.OnCount->AsInteger();
        const __int128 p = Units(f.Price);
        int64_t faces = (u <= 1 ? VouQuery.FieldByName("LooseFaces") : VouQuery.FieldByName("BookletFaces")).AsInteger();
        __int128 sheets = 0;
        __int128 total = 0;
        if (o != 0) {
            sheets = __int128(u) * (__int128(faces) / o);
            total = sheets * p;
        }
        if (o == LotOnCount) {
            // A lot of tickets: one lot of 100, electronic tickets.
            if (u != 1) f.UpCount->SetAsInteger(1);
            faces = 0;
            sheets = 100;
            total = 100 * p;
            if (f.Color->AsString() != "Z") f.Color->SetAsString("Z");
            if (f.Style->AsString() != "Z") f.Style->SetAsString("Z");
        }
        SetUnits(f.Total, total);
        // Outside the int32 range Sheets is not set; CalcVoucherTotals refuses a row whose Sheets
        // or Total is null.
        if (sheets >= std::numeric_limits<int32_t>::min() && sheets <= std::numeric_limits<int32_t>::max())
            f.Sheets->SetAsInteger(int64_t(sheets));
        f.FaceCount->SetAsInteger(faces);
    };
    // Any saved or deleted detail row recomputes the voucher's totals.
    d.AfterPost = [this](TDataSet&) { CalcVoucherTotals(); };
    d.AfterDelete = [this](TDataSet&) { CalcVoucherTotals(); };
}

void TData::OpenVoucherDetail()
{
    // BeginDbBusy is matched by EndBusy on both the normal path and the throw path.
    BeginDbBusy();
    try {
        // The detail query follows the current voucher's VoucherID.
        DetQuery.ParamByName("Voucher").SetAsInteger(VouQuery.FieldByName("VoucherID").AsInteger());
        if (DetQuery.Active()) DetQuery.Requery();
        else DetQuery.Open();
    } catch (...) {
        EndBusy();
        throw;
    }
    EndBusy();
}

void TData::CalcVoucherTotals()
{
    __int128 total = 0;
    __int128 sheets = 0;
    __int128 faces = 0;
    if (DetQuery.Active()) {
        const DetFields& f = det_;
        WalkRows(DetQuery, [&] {
            // A row with OnCount 0 adds nothing, so a null figure there is allowed.
            if ((f.Total->IsNull() || f.Sheets->IsNull()) && f.OnCount->AsInteger() != 0)
                throw EDatabaseError("The figures of a voucher detail row are too large to add up.");
            total += Units(f.Total);
            sheets += f.Sheets->AsInteger();
            // A row's faces count once for each of its UpCount.
            faces += __int128(f.FaceCount->AsInteger()) * f.UpCount->AsInteger();
        });
    }
    // Without a voucher to hold them there is nothing to set.
    if (!VouQuery.Active() || VouQuery.IsEmpty()) return;
    // The voucher is put into edit if browsing; the totals are set but not posted here.
    if (VouQuery.State() == TDataSetState::Browse) VouQuery.Edit();
    if (!FitsInt64(total))
        throw EDatabaseError("The voucher total is too large.");
    VouQuery.FieldByName("VoucherTotal").SetAsCurrency(Currency::FromUnits(int64_t(total)));
    // Face and sheet totals too large for int64 are held at the int64 maximum; only an overflowing
    // money total is refused.
    VouQuery.FieldByName("TotalFaces").SetAsInteger(FitsInt64(faces) ? int64_t(faces) : std::numeric_limits<int64_t>::max());
    VouQuery.FieldByName("TotalSheets").SetAsInteger(FitsInt64(sheets) ? int64_t(sheets) : std::numeric_limits<int64_t>::max());
}

void TData::ClearVouchers()
{
    // One transaction: a crash midway leaves the vouchers as they were,
    // never a voucher without its detail rows.
    ADOConnection.BeginTrans();
    try {
        VouQuery.Close();
        VouQuery.SetSQL(VouSQL);
        VouQuery.Open();
        // Each pass deletes the current voucher's detail rows and then the voucher itself; the
        // loop ends only when no voucher remains.
        while (!VouQuery.IsEmpty()) {
            OpenVoucherDetail();
            while (!DetQuery.IsEmpty()) DetQuery.Delete();
            VouQuery.Delete();
        }
        VouQuery.Close();
        ADOConnection.CommitTrans();
    } catch (...) {
        ADOConnection.RollbackTrans();
        // After a rollback the detail query is read again to show the stored rows; if that read
        // fails, it is closed.
        VouQuery.Close();
        try {
            if (DetQuery.Active()) DetQuery.Requery();
        } catch (const EDatabaseError&) {
            DetQuery.Close();
        }
        throw;
    }
}

// ---------------------------------------------------------------- shared routines

bool CopyMatchingFields(TDataSet& source, TDataSet& target, const QString& excludedNames)
{
    QStringList excluded;
    // Names are separated by semicolons, trimmed and compared without case: "VoucherID; Status"
    // excludes voucherid and status.
    for (const QString& n : excludedNames.split(';', Qt::SkipEmptyParts)) excluded << n.trimmed().toLower();
    if (target.State() == TDataSetState::Browse) target.Edit();
    int failed = 0;
    const std::vector<TField*> fields = target.Fields();
    for (TField* f : fields) {
        if (excluded.contains(f->FieldName().toLower())) continue;
        try {
            TField& src = source.FieldByName(f->FieldName());
            // Boolean fields are copied as booleans; every other field copies its value as it
            // stands.
            if (src.Kind() == TFieldKind::Boolean) {
                f->SetAsBoolean(src.AsBoolean());
            } else {
                f->SetValue(src.Value());
            }
        } catch (const EDatabaseError&) {
            // A target field that the source lacks makes FieldByName throw, and it counts as a
            // failure.
            ++failed;
        }
    }
    // False only when every target field failed; excluded fields do not count as failures.
    return failed < target.FieldCount();
}

std::unique_ptr<TData> CreateDataModule(TData::PathProvider databasePath)
{
    // A database error while constructing, which includes the first Connect, is shown to the user
    // and gives null; other exception types pass through.
    try {
        return std::make_unique<TData>(std::move(databasePath));
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
        return nullptr;
    }
}

} // namespace pm
