#pragma once
// The data module: the one database connection, the seven datasets every
// window reads and writes through, the schema upgrade run at each connect,
// the record rules inside the datasets, and the schedule totals of the open
// report.

#include "data/dataset.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace pm {

// A schedule's running sums, exact: [0] the number of rows, then the
// schedule's own columns in 1/10000 (Schedule A's players as whole numbers).
// Schedule A's columns are in the order of TCashSum; Schedule C has the total
// value at [1]; Schedule D the amount won at [1] and the amount withheld at [2].
enum TCashSum {
    csRows, csPlayers, csEntranceFees, csGrossSales, csPaperSales, csTEDSales, csPrizePayout, csNetProfit, csNetLoss,
    csWithholding, csDeposit, csCashDeposit, csCreditDeposit, csShortage, csCount
};
using TScheduleSums = std::array<__int128, csCount>;

class TData {
public:
    // Where the database is: the preference AccessFilename. Without one,
    // the file "Pellmark.db" next to the executable.
    using PathProvider = std::function<QString()>;

    // Opens the database at once (as the module's creation did); throws
    // EDatabaseError when the file is missing, not a database, or locked.
    explicit TData(PathProvider databasePath = {}, int busyTimeoutMs = 5000);
    ~TData();
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    static QString DefaultDatabasePath();   // AppFile("Pellmark.db")

    TConnection ADOConnection;
    TDataSet QRQuery;
    TDataSet CashQuery;
    TDataSet OrgQuery;
    TDataSet VouQuery;
    TDataSet DetQuery;
    TDataSet InvQuery;
    TDataSet PrizeQuery;

    // (Re)opens the connection at the current database path and upgrades it.
    void Connect();

    // The network file system the database file lies on ("NFS", "SMB/CIFS",
    // ...; see sharedfile.h), learnt at each connect; empty for a file on
    // this computer's own disk and for a server database.
    QString NetworkFileSystem;
    // The warning to tell at start for such a file; empty when there is none.
    QString NetworkFileSystemWarning() const;

    // The upgrade steps in the order they run, the newest first: the tables
    // FilingLocks, OpenReports and FilingHistory, then U1 (ADOCommand6), then
    // U2 to U6 (ADOCommand1 to ADOCommand5). Each text's lines are joined by CR LF.
    static const QStringList& UpgradeCommands();
    // Runs them in order; the first that fails ends the sequence silently.
    // Returns how many ran (for tests).
    int UpgradeSchema();

    // Schedule A totals (floating values in currency units, read from the
    // exact sums). Every schedule's totals follow each change of a row: a
    // committed cell counts with the row's derived amounts at once, a posted,
    // cancelled or deleted row by its difference; the Calc*Totals below count
    // every row again.
    int TotRows = 0;
    int64_t TotPlayers = 0;
    long double TotEntranceFees = 0, TotGrossSales = 0, TotPrizePayout = 0, TotNetProfit = 0,
                TotNetLoss = 0, TotWithholding = 0, TotDeposit = 0, TotShortage = 0,
                TotPaperSales = 0, TotTEDSales = 0, TotCashDeposit = 0, TotCreditDeposit = 0;
    // Schedules C and D.
    long double TotInventoryValue = 0, TotPrizeAmount = 0, TotPrizeWithholding = 0;

    // The exact sums behind the totals.
    const TScheduleSums& CashSums() const { return cash_.run.sums; }
    const TScheduleSums& InventorySums() const { return inventoryRun_.sums; }
    const TScheduleSums& PrizeSums() const { return prizeRun_.sums; }
    // Told after a change of one row moved a schedule's totals.
    std::function<void(TDataSet&)> ScheduleTotalsChanged;

    // Which schedule page the report window shows (the totals no longer
    // wait for them: they follow every change).
    bool CashTotalsOnPost = false;
    bool InventoryTotalsOnPost = false;
    bool PrizeTotalsOnPost = false;

    // Filled in by the windows built on this module.
    std::function<bool()> NewLayout;                 // the report editor's flag for the open report
    std::function<bool()> ReportWindowShowing;       // the report editor window is showing
    std::function<void()> RefreshCashFooter;         // footers of the Schedule A, C, D grids
    std::function<void()> RefreshInventoryFooter;
    std::function<void()> RefreshPrizeFooter;
    std::function<void(bool)> SetNavigatorVisible;   // the main window's organization navigator

    void CalcCashTotals();
    void CalcInventoryTotals();
    void CalcPrizeTotals();
    void OrganizationChanged();
    void OpenVoucherDetail();
    void CalcVoucherTotals();
    void ClearVouchers();

    // The SQL texts of the datasets.
    static const QString OrgSQL, QRSQL, CashSQL, InvSQL, PrizeSQL, VouSQL, DetSQL;
    static const QString VouSQLNotNew;   // "SELECT * FROM Vouchers WHERE VoucherStatus <> 'N' "
    static const QString VouSQLNew;      // "SELECT * FROM Vouchers WHERE VoucherStatus = 'N' "
    // The ePay list: vouchers approved and awaiting payment (status A) only.
    static const QString VouSQLAwaitingPayment;
    // The History list: the vouchers neither new nor awaiting payment (paid,
    // delivered, voided).
    static const QString VouSQLHistory;

private:
    void SetUpOrganizations();
    void SetUpReports();
    void SetUpCash();
    void SetUpInventory();
    void SetUpPrizes();
    void SetUpVouchers();
    bool IsReportWindowShowing() const { return ReportWindowShowing && ReportWindowShowing(); }

    PathProvider databasePath_;

    // What a schedule's current row adds to its sums: as stored, or with the
    // derived amounts it gets when it is saved.
    struct TRunning {
        TScheduleSums sums{};
        TScheduleSums counted{};   // what the row being edited adds now
        bool cancellingInsert = false;
        std::set<TField*> hooked;   // columns whose changes count
    };
    using RowSums = std::function<TScheduleSums(bool derived)>;
    void TrackTotals(TDataSet& ds, TRunning& run, RowSums rowSums, std::function<void()> publish);
    void Recount(TDataSet& ds, TRunning& run, const RowSums& rowSums);
    TScheduleSums CashRowSums(bool derived) const;
    void PublishCashTotals();
    void PublishInventoryTotals();
    void PublishPrizeTotals();
    TRunning inventoryRun_, prizeRun_;

    // Fields the rules use on every row.
    struct CashFields {
        TField *PlayerCount, *EntranceFees, *GrossSales, *PrizePayout, *NetProfit, *NetLoss, *Withholding,
            *Shortage, *Deposit, *ExcessProceeds, *PaperSales, *TEDSales, *CashDeposit, *CreditDeposit, *QRID;
        TField *GrossSalesCalc, *ProfitLossCalc, *NetProfitCalc, *NetLossCalc, *DepositCalc, *DepositNewCalc,
            *ExcessProceedsCalc;
        TRunning run;
    } cash_{};
    struct DetFields {
        TField *UpCount, *OnCount, *Price, *Color, *Style, *VoucherID;
        TField *Total, *Sheets, *FaceCount;
    } det_{};
};

// The Schedule A cleaning of a typed amount: blanks, dollar signs and commas
// removed.
QString CleanAmountText(const QString& text);

// What an amount typed into a schedule column does (every amount column of
// Schedules A, C and D): cleaned as above, empty empties the column; a text
// that is no number, or an amount beyond kLargestAmount, is refused with a
// message in plain words and the column keeps its value.
void SetAmountText(TField& field, const QString& text);

// Copies every field of target whose name is not excluded (a ";" list,
// without regard to case) from the same-named field of source; target is put
// into edit mode when browsing and not posted. A field that is missing in the
// source or whose copy fails counts as failed; true when fewer failed than
// target has fields.
bool CopyMatchingFields(TDataSet& source, TDataSet& target, const QString& excludedNames = QString());

// Creates the data module for the program: on failure shows the error (the
// shell then ends) and returns null.
std::unique_ptr<TData> CreateDataModule(TData::PathProvider databasePath);

} // namespace pm
