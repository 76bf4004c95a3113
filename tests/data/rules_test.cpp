// The record rules inside the data module's datasets, on real database files:
// Schedule A sessions and totals, Schedules C and D, report headers,
// vouchers and their codes, organizations, and the field copy.
#include "datatest.h"

#include "base/utils.h"
#include "data/vouchercodes.h"

#include <random>
#include <string>

using namespace pm;
using namespace pm::test;

namespace {

// Gives the TDateTime value of a calendar date. The success flag of TryEncodeDate is ignored, so
// only valid dates may be passed; every date used in these tests is valid.
double Date(int y, int m, int d)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t;
}

// Parses an amount text and dereferences the result without checking it, so it must only be given
// texts that parse. The expected columns of every case table here are such texts.
Currency C(const char* text) { return *Currency::Parse(text); }

// Opens the data module on the fixture's fresh database and replaces its hooks with test fields. A
// test can then switch the layout between rows and count footer repaints.
class DataRules : public DataFixture {
protected:
    // Set in SetUp to the module the fixture's data pointer owns; it stays valid for the whole
    // test.
    TData* d = nullptr;
    // The NewLayout hook reads this field each time it is called, so changing it takes effect for
    // the next row that is derived.
    bool newLayout = false;
    bool showing = false;
    // One counter for all three footer refreshes, because the same lambda is assigned to each of
    // them.
    int footerRefreshes = 0;
    void SetUp() override
    {
        // The base fixture must write the database file and set path before Open builds a module
        // that reads path.
        DataFixture::SetUp();
        d = &Open();
        d->NewLayout = [this] { return newLayout; };
        d->ReportWindowShowing = [this] { return showing; };
        // The chained assignment gives the cash, inventory and prize footers the same lambda, so
        // any of them adds to footerRefreshes.
        d->RefreshCashFooter = d->RefreshInventoryFooter = d->RefreshPrizeFooter = [this] { ++footerRefreshes; };
    }
    void AddOrg(const QString& fileNumber, const QString& name)
    {
        // OrgQuery is opened only the first time, so later calls append to the dataset already
        // open instead of reopening it.
        if (!d->OrgQuery.Active()) d->OrgQuery.Open();
        d->OrgQuery.Append();
        d->OrgQuery.FieldByName("FileNumber").SetAsString(fileNumber);
        d->OrgQuery.FieldByName("FullName").SetAsString(name);
        d->OrgQuery.Post();
    }
    // Each detail is {up count, on count, price in cents}. The price becomes cents × 100 currency
    // units, so 50 gives 5000 units, which is 0.50.
    void AddVoucher(const QString& org, int booklet, int loose, std::initializer_list<std::array<int, 3>> details)
    {
        if (!d->VouQuery.Active()) d->VouQuery.Open();
        d->VouQuery.Append();
        d->VouQuery.FieldByName("OrgID").SetAsString(org);
        d->VouQuery.FieldByName("BookletFaces").SetAsInteger(booklet);
        d->VouQuery.FieldByName("LooseFaces").SetAsInteger(loose);
        // The voucher header is posted before its detail is opened, so the detail rows are added
        // under a stored voucher.
        d->VouQuery.Post();
        d->OpenVoucherDetail();
        for (const auto& [up, on, cents] : details) {
            d->DetQuery.Append();
            d->DetQuery.FieldByName("UpCount").SetAsInteger(up);
            d->DetQuery.FieldByName("OnCount").SetAsInteger(on);
            d->DetQuery.FieldByName("Price").SetAsCurrency(Currency::FromUnits(int64_t(cents) * 100));
            d->DetQuery.Post();
        }
        // Detail posts leave the header in edit mode with new sums. This call settles it, so after
        // AddVoucher the voucher is in browse mode, as VoucherTotalsSumTheDetailRows checks.
        d->VouQuery.CheckBrowseMode();
    }
    int64_t Count(const char* table)
    {
        // A dataset of its own on the module's connection, so the count never moves the cursor of
        // the datasets under test.
        TDataSet q(d->ADOConnection, "Count");
        q.SetSQL(QString("SELECT count(*) AS N FROM %1").arg(table));
        q.Open();
        return q.FieldByName("N").AsInteger();
    }
};

// ---------------------------------------------------------------- Schedule A

TEST_F(DataRules, SessionRowsStoreTheirDerivedAmounts)
{
    // Typed inputs, the layout to use, and the expected derived amounts, all as text for C.
    struct Case {
        const char *paper, *ted, *fees, *prizes, *withheld, *shortage, *cash, *credit;
        bool newLayout;
        const char *gross, *netProfit, *netLoss, *deposit;
    };
    // Old layout, first row: gross 1000 + 250 = 1250, net profit 1250 + 100 − 900 = 450, deposit
    // 450 + 20 + 5 = 475. In the new layout the deposit is cash plus credit, so 300 + 50.25 =
    // 350.25. The last row checks that four decimal places survive.
    const Case cases[] = {
        {"1000", "250", "100", "900", "20", "5", "", "", false, "1250", "450", "0", "475"},
        {"1000", "", "", "1500", "20", "5", "", "", false, "1000", "0", "-500", "25"},
        {"1000", "250", "100", "900", "20", "5", "300", "50.25", true, "1250", "450", "0", "350.25"},
        {"1000", "", "", "1500", "20", "5", "300", "", true, "1000", "0", "-500", "300"},
        {"500", "", "", "500", "", "", "", "", false, "500", "0", "0", "0"},       // break-even
        {"", "", "", "", "", "", "", "", false, "0", "0", "0", "0"},               // empty row
        {"0.0001", "0.0002", "", "", "", "", "", "", false, "0.0003", "0.0003", "0", "0.0003"},
    };
    // A report must be open so that each appended row takes its QRID.
    OpenNewReport(*d, "123", Date(2010, 9, 30));
    TDataSet& q = d->CashQuery;
    for (const Case& c : cases) {
        // Set before the row is filled and posted, because the hook decides which deposit rule
        // applies.
        newLayout = c.newLayout;
        q.Append();
        q.FieldByName("PaperSales").SetText(c.paper);
        q.FieldByName("TEDSales").SetText(c.ted);
        q.FieldByName("EntranceFees").SetText(c.fees);
        q.FieldByName("PrizePayout").SetText(c.prizes);
        q.FieldByName("Withholding").SetText(c.withheld);
        q.FieldByName("Shortage").SetText(c.shortage);
        q.FieldByName("CashDeposit").SetText(c.cash);
        q.FieldByName("CreditDeposit").SetText(c.credit);
        // Values typed into derived columns must be overwritten at post: gross becomes the
        // computed sum and excess proceeds become zero.
        q.FieldByName("GrossSales").SetText("1");       // typed values are replaced
        q.FieldByName("ExcessProceeds").SetText("99");
        q.Post();
        // Requery reads the row back from the file, so the checks see what was stored and not the
        // edit buffer. Each case deletes its row at the end, so Last lands on this case's row.
        q.Requery();
        q.Last();
        const std::string what = std::string(c.paper) + "/" + c.prizes + (c.newLayout ? " new" : " old");
        EXPECT_EQ(q.FieldByName("GrossSales").AsCurrency(), C(c.gross)) << what;
        EXPECT_EQ(q.FieldByName("NetProfit").AsCurrency(), C(c.netProfit)) << what;
        EXPECT_EQ(q.FieldByName("NetLoss").AsCurrency(), C(c.netLoss)) << what;
        EXPECT_EQ(q.FieldByName("Deposit").AsCurrency(), C(c.deposit)) << what;
        EXPECT_EQ(q.FieldByName("ExcessProceeds").AsCurrency(), Currency()) << what;
        EXPECT_FALSE(q.FieldByName("ExcessProceeds").IsNull()) << what;
        // In every case one of profit and loss is zero, so the calculated field equals their sum.
        EXPECT_EQ(q.FieldByName("ProfitLossCalc").AsCurrency(), C(c.netProfit) + C(c.netLoss)) << what;
        EXPECT_TRUE(q.FieldByName("ExcessProceedsCalc").IsNull());
        q.Delete();
    }
    // The loss keeps its sign and shows in parentheses.
    q.Append();
    // Nothing else is typed, so this gives 0 − 150 = −150. It shows as a loss in parentheses,
    // while the profit field shows a single space.
    q.FieldByName("PrizePayout").SetText("150");
    EXPECT_EQ(q.FieldByName("NetLossCalc").DisplayText(), "(150.00)");
    EXPECT_EQ(q.FieldByName("NetProfitCalc").DisplayText(), " ");
    // The unsaved row is cancelled so it leaves nothing in the table.
    q.Cancel();
}

// Every amount column reads "$1,234.50" alike, and takes amounts up to
// 999,999,999.99 either way; what it refuses it says in plain words.
TEST_F(DataRules, TypedAmountsAreCleanedAlikeAndHeldToTheLargestAmount)
{
    OpenNewReport(*d, "123", Date(2016, 12, 31));
    // A null stored text means the column is expected to end up null.
    struct Case { const char* field; const char* text; const char* stored; };   // stored null: emptied
    const Case cases[] = {
        {"EntranceFees", "$1,234.50", "1234.5"},
        {"PlayerCount", " 1,200 ", "1200"},
        {"Withholding", "-$5", "-5"},
        {"Shortage", "$ ,", nullptr},        // empty after cleaning: empties the column
        {"CashDeposit", "$1,234.50", "1234.5"},
        {"CreditDeposit", "1,234.50", "1234.5"},
        {"PaperSales", "$ 1,234.50", "1234.5"},
        {"TEDSales", "$999,999,999.99", "999999999.99"},
        {"PrizePayout", "-999,999,999.99", "-999999999.99"},
    };
    TDataSet& q = d->CashQuery;
    q.Append();
    for (const Case& c : cases) {
        TField& f = q.FieldByName(c.field);
        // Every field is set to 7 first, so a text that empties the column is seen clearing an
        // earlier value.
        f.SetAsString("7");
        f.SetText(c.text);
        if (c.stored) EXPECT_EQ(f.AsCurrency(), C(c.stored)) << c.field;
        else EXPECT_TRUE(f.IsNull()) << c.field;
    }
    q.Cancel();

    struct Refused { TDataSet* ds; const char* field; const char* text; const char* message; };
    // Parentheses are refused on input even though losses are shown that way. Amounts past
    // 999,999,999.99 are refused with the text quoted as typed, and this holds for Schedules C and
    // D as well.
    const Refused refused[] = {
        {&d->CashQuery, "PlayerCount", "abc", "\"abc\" is not a number."},
        {&d->CashQuery, "PrizePayout", "(5.00)", "\"(5.00)\" is not a number."},
        {&d->CashQuery, "PaperSales", "1,000,000,000",
         "1,000,000,000 is more than the largest amount an entry takes, 999,999,999.99."},
        {&d->CashQuery, "CashDeposit", "-$999,999,999.995",
         "-$999,999,999.995 is more than the largest amount an entry takes, 999,999,999.99."},
        {&d->CashQuery, "EntranceFees", "99999999999999",
         "99999999999999 is more than the largest amount an entry takes, 999,999,999.99."},
        {&d->InvQuery, "SheetValue", "1e12", "1e12 is more than the largest amount an entry takes, 999,999,999.99."},
        {&d->PrizeQuery, "Amount", "12,5x", "\"12,5x\" is not a number."},
        {&d->PrizeQuery, "Withholding", "1000000000",
         "1000000000 is more than the largest amount an entry takes, 999,999,999.99."},
    };
    // A new row for each refusal keeps a failed entry from spilling into the next case.
    for (const Refused& r : refused) {
        r.ds->Append();
        TField& f = r.ds->FieldByName(r.field);
        f.SetAsString("7");
        try {
            f.SetText(r.text);
            ADD_FAILURE() << r.field << " took " << r.text;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), r.message);
        }
        // After a refusal the field still holds the 7 set before it: the refused text changed
        // nothing.
        EXPECT_EQ(f.AsCurrency(), C("7")) << r.field;
        r.ds->Cancel();
    }

    // Schedules C and D read dollar signs and commas too.
    d->InvQuery.Append();
    // Dollar signs and thousands separators are removed here too: "$1,000.35" is stored as
    // 1000.35.
    d->InvQuery.FieldByName("SheetValue").SetText("$1,000.35");
    EXPECT_EQ(d->InvQuery.FieldByName("SheetValue").AsCurrency(), C("1000.35"));
    d->InvQuery.Cancel();
    d->PrizeQuery.Append();
    d->PrizeQuery.FieldByName("Amount").SetText("$1,500");
    EXPECT_EQ(d->PrizeQuery.FieldByName("Amount").AsCurrency(), C("1500"));
    d->PrizeQuery.Cancel();
}

// 922337203685477.5807 is INT64_MAX currency units, so adding 1 to it cannot be held. SetAsString
// is used, and this value is taken, unlike the 999,999,999.99 limit SetText applies above.
TEST_F(DataRules, SumsBeyondTheCurrencyRangeAreRefusedNotWrapped)
{
    OpenNewReport(*d, "123", Date(2010, 6, 30));
    TDataSet& q = d->CashQuery;
    q.Append();
    q.FieldByName("PaperSales").SetAsString("922337203685477.5807");
    q.FieldByName("TEDSales").SetAsString("1");
    // The overflowing sum leaves the calculated gross null instead of a wrapped value.
    EXPECT_TRUE(q.FieldByName("GrossSalesCalc").IsNull());
    EXPECT_THROW(q.Post(), EDatabaseError);
    // The failed post keeps the row in insert mode with its values, so the entry can be corrected
    // and saved.
    EXPECT_EQ(q.State(), TDataSetState::Insert);
    // With the second amount cleared, the gross equals the paper sales alone and fits exactly at
    // the top of the range.
    q.FieldByName("TEDSales").Clear();
    q.Post();
    EXPECT_EQ(q.FieldByName("GrossSales").AsCurrency().Units(), INT64_MAX);

    AddVoucher("1", 18, 9, {{1000, 1, 0}});
    d->DetQuery.Edit();
    // A price this large times the sheet count overflows, so the row total is left null.
    d->DetQuery.FieldByName("Price").SetAsString("922337203685477");
    EXPECT_TRUE(d->DetQuery.FieldByName("Total").IsNull());
    // The voucher total must throw rather than sum the other rows and silently skip the one that
    // overflowed.
    EXPECT_THROW(d->CalcVoucherTotals(), EDatabaseError);   // never a total that leaves the row out
    d->DetQuery.Cancel();
}

TEST_F(DataRules, CashTotalsFollowEverySavedAndDeletedRow)
{
    OpenNewReport(*d, "123", Date(2010, 6, 30));
    TDataSet& q = d->CashQuery;
    // Half player counts round to even: 2.5 becomes 2 and 3.5 becomes 4, which gives the expected
    // 2 + 4 + 10.
    const char* rows[][4] = {   // players, paper, prizes, withholding
        {"2.5", "1000", "900", "10"},
        {"3.5", "100", "300", "0.05"},
        {"10", "0.10", "", ""},
    };
    for (const auto& r : rows) {
        q.Append();
        q.FieldByName("SessionDate").SetAsDateTime(Date(2010, 4, 1));
        q.FieldByName("PlayerCount").SetText(r[0]);
        q.FieldByName("PaperSales").SetText(r[1]);
        q.FieldByName("PrizePayout").SetText(r[2]);
        q.FieldByName("Withholding").SetText(r[3]);
        q.Post();
    }
    // CashTotalsOnPost is still false here, yet TotRows already counts all three saved rows.
    EXPECT_EQ(d->TotRows, 3);   // whichever page shows, the totals follow each saved row
    q.Locate("PaperSales", "100");
    // CalcCashTotals walks every row; the bookmark shows it returns to the row that was current.
    const TBookmark here = q.GetBookmark();
    d->CalcCashTotals();
    EXPECT_EQ(q.GetBookmark(), here);   // back on the row that was current
    EXPECT_EQ(d->TotRows, 3);
    EXPECT_EQ(d->TotPlayers, 2 + 4 + 10);   // halves to even
    EXPECT_DOUBLE_EQ(double(d->TotGrossSales), 1100.10);
    EXPECT_DOUBLE_EQ(double(d->TotPaperSales), 1100.10);
    EXPECT_DOUBLE_EQ(double(d->TotNetProfit), 100.10);
    // Profit and loss are summed apart: row one adds +100 and row three +0.10 to profit, while row
    // two adds −200 to loss (100 − 300).
    EXPECT_DOUBLE_EQ(double(d->TotNetLoss), -200.0);
    EXPECT_DOUBLE_EQ(double(d->TotWithholding), 10.05);
    // Old-layout deposits add the withholding to the profit: 100.10 + 10.05.
    EXPECT_DOUBLE_EQ(double(d->TotDeposit), 100.10 + 10.05);

    d->CashTotalsOnPost = true;
    q.Append();
    q.FieldByName("PaperSales").SetText("5");
    q.Post();
    EXPECT_EQ(d->TotRows, 4);

    // Deleted rows leave the totals at once; the footer repaints while the
    // report window shows.
    q.Delete();
    EXPECT_EQ(d->TotRows, 3);
    // While the report window is not showing, a delete changes the totals but does not repaint the
    // footer.
    EXPECT_EQ(footerRefreshes, 0);
    showing = true;
    while (!q.IsEmpty()) q.Delete();
    EXPECT_EQ(d->TotRows, 0);
    EXPECT_EQ(d->TotPlayers, 0);
    EXPECT_DOUBLE_EQ(double(d->TotGrossSales), 0.0);
    EXPECT_EQ(footerRefreshes, 3);
}

// Whether the sums carried so far equal a count of every row again.
bool SameAsRecount(TData& d, TDataSet& q, const TScheduleSums& incremental, std::string& detail)
{
    if (&q == &d.CashQuery) d.CalcCashTotals();
    else if (&q == &d.InvQuery) d.CalcInventoryTotals();
    else d.CalcPrizeTotals();
    const TScheduleSums& recount = &q == &d.CashQuery ? d.CashSums() : &q == &d.InvQuery ? d.InventorySums() : d.PrizeSums();
    // The loop runs over the recount's size, so the carried sums must have at least as many
    // entries.
    for (size_t i = 0; i < recount.size(); ++i)
        if (incremental[i] != recount[i]) {
            detail = "sum " + std::to_string(i) + ": " + std::to_string(int64_t(incremental[i])) + " counted on, "
                + std::to_string(int64_t(recount[i])) + " counted again";
            return false;
        }
    return true;
}

TEST_F(DataRules, ACommittedCellMovesTheTotalsByTheRowsDifference)
{
    OpenNewReport(*d, "123", Date(2012, 9, 30));
    newLayout = true;
    TDataSet& q = d->CashQuery;
    q.Append();
    q.FieldByName("SessionDate").SetAsDateTime(Date(2012, 7, 7));
    q.FieldByName("PaperSales").SetText("500");
    q.FieldByName("PrizePayout").SetText("300");
    q.FieldByName("CashDeposit").SetText("150");
    q.Post();
    d->CalcCashTotals();
    int told = 0;
    // Counts only notifications for the cash query. The hook captures locals by reference, so it
    // is cleared at the end of the test.
    d->ScheduleTotalsChanged = [&](TDataSet& ds) { told += &ds == &q; };

    q.Edit();
    // One typed cell notifies once and moves the totals before any post: gross 500 + 100 = 600,
    // profit 600 − 300 = 300.
    q.FieldByName("TEDSales").SetText("100");   // not saved yet
    EXPECT_EQ(told, 1);
    EXPECT_DOUBLE_EQ(double(d->TotTEDSales), 100.0);
    EXPECT_DOUBLE_EQ(double(d->TotGrossSales), 600.0);    // derived at once
    EXPECT_DOUBLE_EQ(double(d->TotNetProfit), 300.0);
    // Prizes of 800 turn the row into a loss: 600 − 800 = −200, and the profit drops to 0.
    q.FieldByName("PrizePayout").SetText("800");
    EXPECT_DOUBLE_EQ(double(d->TotNetProfit), 0.0);
    EXPECT_DOUBLE_EQ(double(d->TotNetLoss), -200.0);
    q.FieldByName("CreditDeposit").SetText("25");
    // New layout: deposit = cash 150 + credit 25 = 175.
    EXPECT_DOUBLE_EQ(double(d->TotDeposit), 175.0);       // cash/checks plus credit cards
    // Cancel takes the row's pending difference back out, so the totals return to those of the
    // stored row.
    q.Cancel();                                           // the stored row again
    EXPECT_DOUBLE_EQ(double(d->TotGrossSales), 500.0);
    EXPECT_DOUBLE_EQ(double(d->TotNetLoss), 0.0);
    EXPECT_DOUBLE_EQ(double(d->TotDeposit), 150.0);
    EXPECT_EQ(d->TotRows, 1);

    q.Append();
    // A new row enters the totals only once one of its cells holds a value.
    EXPECT_EQ(d->TotRows, 1) << "an empty new row adds nothing";
    q.FieldByName("EntranceFees").SetText("40");
    EXPECT_EQ(d->TotRows, 2);
    EXPECT_DOUBLE_EQ(double(d->TotEntranceFees), 40.0);
    q.Cancel();
    EXPECT_EQ(d->TotRows, 1);
    EXPECT_DOUBLE_EQ(double(d->TotEntranceFees), 0.0);
    d->ScheduleTotalsChanged = nullptr;
}

// Random edits of all three schedules, in both layouts: the totals carried
// from row to row equal a count of every row, to the 1/10000.
TEST_F(DataRules, TotalsCarriedRowByRowEqualACountOfEveryRow)
{
    OpenNewReport(*d, "123", Date(2012, 9, 30));
    // A fixed seed, so every run makes the same edits and a failure can be repeated.
    std::mt19937 random(20261213);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Five kinds of text: empty, a whole number, a negative amount with up to two decimals, and
    // (twice as often) an amount with four decimals from 1000 to 9999.
    auto amount = [&] {
        switch (pick(5)) {
        case 0: return QString();
        case 1: return QString::number(pick(100000));
        case 2: return QString("-") + QString::number(pick(5000)) + "." + QString::number(pick(100));
        default: return QString::number(pick(1000000)) + "." + QString::number(1000 + pick(9000));
        }
    };
    struct Schedule {
        TDataSet* q;
        // A pointer to member function, so each schedule can read its own carried sums the same
        // way.
        const TScheduleSums& (TData::*sums)() const;
        // Derived columns such as Deposit, NetProfit and TotalValue are typed too, to check that
        // typing into them cannot make the carried sums drift.
        std::vector<const char*> fields;
    };
    const Schedule schedules[] = {
        {&d->CashQuery, &TData::CashSums,
         {"PlayerCount", "EntranceFees", "PaperSales", "TEDSales", "PrizePayout", "Withholding", "Shortage",
          "CashDeposit", "CreditDeposit", "Deposit", "NetProfit"}},
        {&d->InvQuery, &TData::InventorySums, {"SheetCount", "SheetValue", "TotalValue"}},
        {&d->PrizeQuery, &TData::PrizeSums, {"Amount", "Withholding"}},
    };
    for (bool layout : {false, true}) {
        newLayout = layout;
        for (const Schedule& s : schedules) {
            TDataSet& q = *s.q;
            SCOPED_TRACE(q.Name().toStdString() + (layout ? " new layout" : " old layout"));
            for (int step = 0; step < 400; ++step) {
                // Cases 4 and 5 both fall to the default, so edits come twice as often as each
                // other action.
                switch (pick(6)) {
                case 0:
                    q.Append();
                    break;
                case 1:
                    // SetRecNo counts from 1, so the pick is shifted by one.
                    if (q.RecordCount() > 0) q.SetRecNo(1 + pick(q.RecordCount()));
                    break;
                case 2:
                    // An unsaved insert row may be deleted as well, which checks that its pending
                    // amounts leave the totals.
                    if (!q.IsEmpty() || q.State() == TDataSetState::Insert) q.Delete();
                    break;
                case 3:
                    q.Cancel();
                    break;
                default: {
                    // An empty schedule gets a new row to edit, so an edit step never runs on no
                    // row.
                    if (q.IsEmpty() && q.State() != TDataSetState::Insert) q.Append();
                    q.Edit();
                    TField& f = q.FieldByName(s.fields[size_t(pick(int(s.fields.size())))]);
                    // Sheet counts are whole numbers; the other columns take any of the amount
                    // shapes.
                    const QString text = f.FieldName() == "SheetCount" ? QString::number(pick(3000)) : amount();
                    try {
                        f.SetText(text);
                    } catch (const EDatabaseError&) {
                        // refused as typed: the field keeps its value
                    }
                    // Only one edit in three is posted. The rest stay pending until a move, Cancel
                    // or CheckBrowseMode settles them.
                    if (pick(3) == 0) q.Post();
                    break;
                }
                }
                // Every 40 steps the pending row is settled before comparing, so the carried and
                // recounted sums describe the same rows.
                if (step % 40 == 39) {
                    q.CheckBrowseMode();
                    // A copy, because SameAsRecount recounts into the sums this reads.
                    const TScheduleSums carried = (d->*s.sums)();
                    std::string detail;
                    ASSERT_TRUE(SameAsRecount(*d, q, carried, detail)) << "step " << step << ": " << detail;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- Schedules C and D, headers

TEST_F(DataRules, InventoryValueIsCountTimesValue)
{
    OpenNewReport(*d, "123", Date(2010, 9, 30));
    TDataSet& q = d->InvQuery;
    struct Case { const char* count; const char* value; const char* typed; const char* total; };
    // 250 × 0.35 = 87.5, and a typed total is replaced. A missing count or value gives 0, not
    // null. 7 × 0.0001 = 0.0007 keeps four places.
    const Case cases[] = {
        {"250", "0.35", "1", "87.5"},
        {"", "0.35", "", "0"},
        {"3", "", "4", "0"},
        {"7", "0.0001", "", "0.0007"},
    };
    for (const Case& c : cases) {
        q.Append();
        q.FieldByName("SheetCount").SetText(c.count);
        q.FieldByName("SheetValue").SetText(c.value);
        q.FieldByName("TotalValue").SetText(c.typed);
        q.Post();
        EXPECT_EQ(q.FieldByName("TotalValue").AsCurrency(), C(c.total)) << c.count << " x " << c.value;
        EXPECT_FALSE(q.FieldByName("TotalValue").IsNull());
    }
    EXPECT_TRUE(q.FieldByName("InventoryID").ReadOnly());
    d->CalcInventoryTotals();
    // The sum of the four rows: 87.5 + 0 + 0 + 0.0007.
    EXPECT_DOUBLE_EQ(double(d->TotInventoryValue), 87.5007);
    d->InventoryTotalsOnPost = true;
    // This edits the last posted row, 7 × 0.0001. Changing its count to 10 gives 0.001, so the
    // total becomes 87.5 + 0.001 = 87.501.
    q.Edit();
    q.FieldByName("SheetCount").SetAsInteger(10);
    q.Post();
    EXPECT_DOUBLE_EQ(double(d->TotInventoryValue), 87.501);
}

TEST_F(DataRules, PrizeTotalsDropWithADeletedRow)
{
    OpenNewReport(*d, "123", Date(2010, 9, 30));
    TDataSet& q = d->PrizeQuery;
    for (const auto& [name, amount, withheld] : {std::tuple{"Bea", "1500", "75"}, std::tuple{"Al", "2000", "100.5"}}) {
        q.Append();
        q.FieldByName("WinnerName").SetAsString(name);
        q.FieldByName("Amount").SetText(amount);
        q.FieldByName("Withholding").SetText(withheld);
        q.Post();
    }
    d->PrizeTotalsOnPost = true;
    // After the requery Al comes first, so the delete below removes Al's 2000 and 100.5.
    q.Requery();   // ordered by date, then winner: Al first
    EXPECT_EQ(q.FieldByName("WinnerName").AsString(), "Al");
    d->CalcPrizeTotals();
    EXPECT_DOUBLE_EQ(double(d->TotPrizeAmount), 3500.0);
    showing = true;
    q.Delete();
    EXPECT_DOUBLE_EQ(double(d->TotPrizeAmount), 1500.0);
    EXPECT_DOUBLE_EQ(double(d->TotPrizeWithholding), 75.0);
    // The window is showing, so the one delete repaints the footer once.
    EXPECT_EQ(footerRefreshes, 1);
}

TEST_F(DataRules, ScheduleRowsBelongToTheOpenReportAndNeedOne)
{
    const int64_t qrid = OpenNewReport(*d, "123", Date(2010, 9, 30));
    d->InvQuery.Append();
    // New schedule rows take the QRID of the report that OpenNewReport left open.
    EXPECT_EQ(d->InvQuery.FieldByName("QRID").AsInteger(), qrid);
    d->InvQuery.Cancel();
    d->CashQuery.Append();
    EXPECT_EQ(d->CashQuery.FieldByName("QRID").AsInteger(), qrid);
    d->CashQuery.Cancel();

    // Without a current report a Schedule C row is refused (its QRID is required).
    d->QRQuery.Close();
    d->InvQuery.Append();
    d->InvQuery.FieldByName("SheetCount").SetAsInteger(1);
    EXPECT_THROW(d->InvQuery.Post(), EDatabaseError);
    d->InvQuery.Cancel();
}

TEST_F(DataRules, ANewReportHeaderIsNeverMarkedFiled)
{
    OpenNewReport(*d, "123", Date(2010, 6, 30));
    d->QRQuery.Edit();
    // Even with the open report marked filed, a header appended next starts as not filed, and the
    // flag is false rather than null.
    d->QRQuery.FieldByName("eFiled").SetAsBoolean(true);
    d->QRQuery.Post();
    d->QRQuery.Append();
    EXPECT_FALSE(d->QRQuery.FieldByName("eFiled").IsNull());
    EXPECT_FALSE(d->QRQuery.FieldByName("eFiled").AsBoolean());
    d->QRQuery.Cancel();
    // The period shows as month and year: 30 June 2010 reads "June 2010".
    EXPECT_EQ(d->QRQuery.FieldByName("Period").DisplayText(), "June 2010");
    d->QRQuery.Edit();
    d->QRQuery.FieldByName("NetProceeds").SetText("-1234.5");
    // Negative proceeds show in parentheses with thousands separators.
    EXPECT_EQ(d->QRQuery.FieldByName("NetProceeds").DisplayText(), "(1,234.50)");
    d->QRQuery.Cancel();
}

// ---------------------------------------------------------------- vouchers

TEST(DataVoucherCodes, TextsOfTheCodeTables)
{
    // Status codes are read case-insensitively ("N" and "n" give NEW, and "approved" gives
    // APPROVED). An unknown code shows as itself in capitals, and an empty code stays empty.
    const std::pair<const char*, const char*> status[] = {
        {"N", "NEW"}, {"n", "NEW"}, {"approved", "APPROVED"}, {"I", "IN TRANSIT"}, {"D", "DELIVERED"},
        {"V", "VOIDED"}, {"x", "X"}, {"", ""}};
    for (const auto& [code, text] : status) EXPECT_EQ(VoucherStatusText(code), text) << code;
    // The code keeps the first letter of the text, in lower case here.
    EXPECT_EQ(VoucherStatusCode("approved"), "a");
    EXPECT_EQ(VoucherStatusCode(""), "");

    const std::pair<const char*, const char*> colors[] = {
        {"q", "AQUA"}, {"Y", "YELLOW"}, {"H", "WHITE"}, {"Z", "ELECTRONIC"}, {"W", "RAINBOW"}, {"J", ""}, {"", ""}};
    for (const auto& [code, text] : colors) EXPECT_EQ(ColorText(code), text) << code;
    const std::pair<const char*, const char*> styles[] = {
        {"B", "BORDER"}, {"c", "TINT-ST"}, {"X", "SPECTRM"}, {"Z", "TICKETS"}, {"Q", ""}};
    for (const auto& [code, text] : styles) EXPECT_EQ(StyleText(code), text) << code;
    // Each name list has one entry per letter in its table.
    EXPECT_EQ(ColorNames().size(), ColorLetters.size());
    EXPECT_EQ(StyleNames().size(), StyleLetters.size());
}

TEST_F(DataRules, DetailRowsDeriveFacesSheetsAndTotal)
{
    struct Case { int booklet, loose, up, on, cents; int faces, sheets; const char* total; };
    // First case: 18 booklet faces × 6 up / 3 on = 36 sheets, which at 0.50 each is 18.00. Second
    // case: one up uses the 20 loose faces, and 20 × 1 / 3 = 6 with the remainder dropped. A zero
    // on-count gives no sheets.
    const Case cases[] = {
        {18, 9, 6, 3, 50, 18, 36, "18"},
        {18, 20, 1, 3, 100, 20, 6, "6"},     // one up: loose faces, remainder dropped
        {18, 20, 0, 3, 100, 20, 0, "0"},     // zero up: loose faces, no sheets
        {18, 9, 6, 0, 500, 18, 0, "0"},      // no on-count
        {18, 9, 4, 99, 25, 0, 100, "25"},    // a lot
    };
    for (const Case& c : cases) {
        AddVoucher("1", c.booklet, c.loose, {{c.up, c.on, c.cents}});
        TDataSet& q = d->DetQuery;
        q.First();
        const std::string what = std::to_string(c.up) + "x" + std::to_string(c.on);
        EXPECT_EQ(q.FieldByName("FaceCount").AsInteger(), c.faces) << what;
        EXPECT_EQ(q.FieldByName("Sheets").AsInteger(), c.sheets) << what;
        EXPECT_EQ(q.FieldByName("Total").AsCurrency(), C(c.total)) << what;
        // The header carries the sums, left in edit mode for the caller to post.
        EXPECT_EQ(d->VouQuery.FieldByName("TotalSheets").AsInteger(), c.sheets) << what;
        EXPECT_EQ(d->VouQuery.FieldByName("VoucherTotal").AsCurrency(), C(c.total)) << what;
        // Total faces are the row's faces times its up count: 18 × 6 = 108 in the first case.
        EXPECT_EQ(d->VouQuery.FieldByName("TotalFaces").AsInteger(), int64_t(c.faces) * q.FieldByName("UpCount").AsInteger()) << what;
    }
    TDataSet& q = d->DetQuery;   // the lot
    EXPECT_EQ(q.FieldByName("OnCount").DisplayText(), "LOT");
    EXPECT_EQ(q.FieldByName("OnCount").Text(), "99");
    EXPECT_EQ(q.FieldByName("UpCount").AsInteger(), 1);
    EXPECT_EQ(q.FieldByName("Color").DisplayText(), "ELECTRONIC");
    EXPECT_EQ(q.FieldByName("Style").DisplayText(), "TICKETS");
}

TEST_F(DataRules, VoucherTotalsSumTheDetailRows)
{
    // Sheets are 36 + 3 + 100 (18 × 6 / 3, 9 × 1 / 3, and the lot). Totals are 18 + 3 + 25 at
    // 0.50, 1.00 and 0.25 a sheet, for 46.00.
    AddVoucher("1", 18, 9, {{6, 3, 50}, {1, 3, 100}, {2, 99, 25}});
    EXPECT_EQ(d->VouQuery.State(), TDataSetState::Browse);
    d->CalcVoucherTotals();
    // CalcVoucherTotals writes the sums into the header and leaves it in edit mode; it does not
    // post.
    EXPECT_EQ(d->VouQuery.State(), TDataSetState::Edit);
    EXPECT_EQ(d->VouQuery.FieldByName("VoucherTotal").AsCurrency(), C("18") + C("3") + C("25"));
    EXPECT_EQ(d->VouQuery.FieldByName("TotalSheets").AsInteger(), 36 + 3 + 100);
    EXPECT_EQ(d->VouQuery.FieldByName("TotalFaces").AsInteger(), 108 + 9 + 0);
    d->VouQuery.Post();
    EXPECT_EQ(d->VouQuery.FieldByName("VoucherTotal").DisplayText(), "46.00");

    // A new voucher starts as "N"; a typed status keeps its first letter.
    d->VouQuery.Append();
    EXPECT_EQ(d->VouQuery.FieldByName("VoucherStatus").DisplayText(), "NEW");
    d->VouQuery.FieldByName("VoucherStatus").SetText("approved");
    EXPECT_EQ(d->VouQuery.FieldByName("VoucherStatus").AsString(), "a");
    EXPECT_EQ(d->VouQuery.FieldByName("VoucherStatus").DisplayText(), "APPROVED");
    d->VouQuery.Post();
    // A voucher without detail rows shows an empty detail list.
    d->OpenVoucherDetail();
    EXPECT_TRUE(d->DetQuery.IsEmpty());
    // The tab of vouchers that are not new lists the approved one only.
    d->VouQuery.SetSQL(TData::VouSQLNotNew);
    d->VouQuery.Open();
    EXPECT_EQ(d->VouQuery.RecordCount(), 1);
}

TEST_F(DataRules, ClearingVouchersEmptiesBothTablesForEveryOrganization)
{
    AddVoucher("1", 18, 9, {{6, 3, 50}, {1, 3, 100}});
    AddVoucher("2", 18, 9, {{2, 3, 50}});
    // A voucher with no detail rows adds nothing to VoucherDetail, so the count is 2 + 1 = 3.
    AddVoucher("2", 18, 9, {});
    EXPECT_EQ(Count("VoucherDetail"), 3);
    d->ClearVouchers();
    EXPECT_EQ(Count("Vouchers"), 0);
    EXPECT_EQ(Count("VoucherDetail"), 0);
    // Clearing also closes the voucher dataset and resets its SQL to the plain select.
    EXPECT_FALSE(d->VouQuery.Active());
    EXPECT_EQ(d->VouQuery.SQL(), "SELECT * FROM Vouchers");
}

TEST_F(DataRules, OpeningVoucherDetailRestoresTheCursorAlsoOnError)
{
    AddVoucher("1", 18, 9, {{6, 3, 50}});
    d->OpenVoucherDetail();
    // After a normal open the busy count is back at zero.
    EXPECT_EQ(BusyCount(), 0);
    d->DetQuery.Close();
    // With the connection closed the detail cannot open. The throw must still undo the busy count
    // and hide the busy cursor.
    d->ADOConnection.Close();
    EXPECT_THROW(d->OpenVoucherDetail(), EDatabaseError);
    EXPECT_EQ(BusyCount(), 0);
    EXPECT_FALSE(BusyCursorShown());
}

// ---------------------------------------------------------------- organizations

TEST_F(DataRules, OrganizationRowsAndTheirChange)
{
    int navigatorCalls = 0;
    bool navigatorShown = true;
    // The navigator hook shows when the organization change runs: each call is one change.
    d->SetNavigatorVisible = [&](bool on) { ++navigatorCalls; navigatorShown = on; };
    AddVoucher("x", 1, 1, {{1, 1, 1}});
    d->VouQuery.Close();

    d->OrgQuery.Open();               // empty: no change runs
    EXPECT_EQ(navigatorCalls, 0);
    // The change runs even for the new, empty row. After it the Vouchers table is empty and the
    // reports dataset is open with no rows.
    d->OrgQuery.Append();             // the change runs for the new, empty row
    EXPECT_EQ(navigatorCalls, 1);
    EXPECT_EQ(Count("Vouchers"), 0);
    EXPECT_TRUE(d->QRQuery.Active());
    EXPECT_TRUE(d->QRQuery.IsEmpty());
    TField& sun = d->OrgQuery.FieldByName("Sun");
    EXPECT_FALSE(sun.IsNull());
    // The Sun flag of a new row is false, not null, and shows as a space; true shows as X.
    EXPECT_EQ(sun.DisplayText(), " ");
    EXPECT_FALSE(d->OrgQuery.FieldByName("AllowEFW").AsBoolean());
    EXPECT_TRUE(d->OrgQuery.FieldByName("FullName").IsNull());
    sun.SetAsBoolean(true);
    EXPECT_EQ(sun.DisplayText(), "X");
    d->OrgQuery.FieldByName("FileNumber").SetAsString("E");
    d->OrgQuery.FieldByName("FullName").SetAsString("Eagles");
    d->OrgQuery.Post();
    for (const auto& [num, name] : {std::pair{"A", "Acorn"}, {"D", "Dove"}, {"C", "Cedar"}, {"B", "Birch"}}) AddOrg(num, name);
    OpenNewReport(*d, "C", Date(2010, 6, 30));
    OpenNewReport(*d, "C", Date(2010, 9, 30));

    d->OrgQuery.Close();
    navigatorCalls = 0;
    // Opening runs the change once for the first row by name (Acorn), and each Next runs it again:
    // 1 + 4 = 5 calls.
    d->OrgQuery.Open();               // ordered by name; the change runs for the first row
    EXPECT_EQ(d->OrgQuery.FieldByName("FullName").AsString(), "Acorn");
    EXPECT_TRUE(navigatorShown);
    for (int i = 0; i < 4; ++i) d->OrgQuery.Next();
    EXPECT_EQ(navigatorCalls, 5);
    EXPECT_EQ(d->OrgQuery.FieldByName("FullName").AsString(), "Eagles");
    ASSERT_TRUE(d->OrgQuery.Locate("FileNumber", "C"));
    // Making Cedar current points the reports dataset at file number C, which holds the two
    // reports added for it.
    EXPECT_EQ(d->QRQuery.RecordCount(), 2);
    EXPECT_EQ(d->QRQuery.ParamByName("OrgIDParam").Value(), TValue("C"));

    // A second row with the same file number (in any case) is refused; the
    // previous organization is current again after the cancel.
    d->OrgQuery.Append();
    // Lower-case "c" collides with "C", so file numbers are unique whatever their case, and the
    // error names the column.
    d->OrgQuery.FieldByName("FileNumber").SetAsString("c");
    try {
        d->OrgQuery.Post();
        ADD_FAILURE() << "duplicate file number stored";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("FileNumber")) << e.Message().toStdString();
    }
    // Cancelling the refused row makes the earlier organization current again, with five rows both
    // in the dataset and in the file.
    d->OrgQuery.Cancel();
    EXPECT_EQ(d->OrgQuery.FieldByName("FileNumber").AsString(), "C");
    EXPECT_EQ(d->OrgQuery.RecordCount(), 5);
    EXPECT_EQ(Count("Organizations"), 5);

    // Deleting leaves the reports in the file; the last delete leaves QRQuery as it was.
    while (d->OrgQuery.RecordCount() > 1) d->OrgQuery.Delete();
    // Deleting rows until one remains leaves the navigator hidden.
    EXPECT_FALSE(navigatorShown);
    d->OrgQuery.Delete();
    EXPECT_TRUE(d->OrgQuery.IsEmpty());
    // Deleting the last organization leaves the reports dataset active, and its reports stay in
    // the file.
    EXPECT_TRUE(d->QRQuery.Active());
    EXPECT_EQ(Count("QuarterlyReports"), 2);
    // Deleting from an empty dataset throws.
    EXPECT_THROW(d->OrgQuery.Delete(), EDatabaseError);
}

TEST_F(DataRules, CopyMatchingFieldsCopiesByNameAndCountsFailures)
{
    AddOrg("111", "Old Name");
    TConnection other;
    // A second database in the same temporary folder, to hold a source table that the module does
    // not know.
    const QString srcPath = MakeDatabase(dir.filePath("src.db"));
    other.Open(srcPath);
    other.Execute("CREATE TABLE Downloaded (FileNumber VARCHAR(10), FullName VARCHAR(40), Sun BIT, "
                  "Email VARCHAR(40), RASPassword VARCHAR(15))");
    // The e-mail is 36 characters, one more than the Email column's 35 in the organization table.
    other.Execute("INSERT INTO Downloaded VALUES ('999', 'New Name', 1, '" + QString(36, 'e') + "', 'secret')");
    TDataSet src(other, "Source");
    src.SetSQL("SELECT * FROM Downloaded");
    src.Open();

    // The skip list is separated by semicolons and matched without case, so FileNumber and
    // RASPassword keep their values. The current organization is the 111 row that AddOrg posted.
    EXPECT_TRUE(CopyMatchingFields(src, d->OrgQuery, "rasPassword;FILENUMBER"));
    EXPECT_EQ(d->OrgQuery.State(), TDataSetState::Edit);   // not posted
    EXPECT_EQ(d->OrgQuery.FieldByName("FullName").AsString(), "New Name");
    EXPECT_TRUE(d->OrgQuery.FieldByName("Sun").AsBoolean());
    // A value too long for its column is skipped, not cut. The other fields are still copied and
    // the call still returns true.
    EXPECT_TRUE(d->OrgQuery.FieldByName("Email").IsNull());   // too long for Text(35): skipped
    EXPECT_EQ(d->OrgQuery.FieldByName("FileNumber").AsString(), "111");
    EXPECT_TRUE(d->OrgQuery.FieldByName("RASPassword").IsNull());
    d->OrgQuery.Post();

    TDataSet none(other, "None");
    none.SetSQL("SELECT 1 AS Unrelated");
    none.Open();
    // With no matching column names nothing is copied and the result is false; the pending edit
    // keeps "New Name".
    EXPECT_FALSE(CopyMatchingFields(none, d->OrgQuery));
    EXPECT_EQ(d->OrgQuery.FieldByName("FullName").AsString(), "New Name");
    d->OrgQuery.Cancel();
}

} // namespace
