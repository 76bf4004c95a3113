// The pages of the quarterly report forms, line by line. Field names are the
// QuarterlyReports columns they are linked to, except the names the report
// window writes by itself ("f31", "f33", "SchAPaperSales", "f5", "f6", "efiled") and the
// unlinked helper lines (totals of Schedule B, the reconciled balance, the
// copies of file number and quarter at the top of the later pages).

#include "quarterly.h"

#include "formbuilder.h"

#include "forms/dfinteract.h"

namespace pm::formdefs {

namespace {

// Maps each layout to its FileBase, which is the name formgen accepts and LayoutFromName matches,
// and to the form number and revision printed on the pages. QF-7v2 prints the same form number as
// QF-7, so only FileBase tells them apart by name.
struct TLayoutInfo {
    TQuarterlyLayout Layout;
    const char* FileBase;
    const char* FormNumber;
    const char* Revision;
};

const TLayoutInfo kLayouts[] = {
    {lyQR, "QR", "QR", "Rev. 01/2006"},
    {lyQF7, "QF-7", "QF-7", "Rev. 09/2010"},
    {lyQF7v2, "QF-7v2", "QF-7", "Rev. 09/2016"},
};

// Linear search of kLayouts. A layout not in the table falls back to the first entry, the QR form.
const TLayoutInfo& Info(TQuarterlyLayout layout)
{
    for (const TLayoutInfo& i : kLayouts)
        if (i.Layout == layout)
            return i;
    return kLayouts[0];
}

// Used as the form name's start, the page 1 title and the title of the page 2 and page 3 headers.
const QString kTitle = "Bingo Financial Quarterly Report";

// The organization block of page 1: name, file number, quarter, addresses,
// and a box for the department's use.
void OrganizationBlock(TFormBuilder& b)
{
    // Every box in the block is 36 pixels tall. The department box starts at 768 - 150 = 618 and
    // runs to the right margin.
    const int top = b.Y + 4, h = 36;
    const int right = kRight - 150;   // the department box takes the rest
    // The first row is the name (48 to 378), the file number (378 to 488) and the quarter (488 to
    // 618). Only the name is typed: the file number and quarter are inactive.
    b.CaptionBox("Name of organization", "FullName", dfText, kLeft, top, 330, h, true, 35);
    b.CaptionBox("File number", "OrgID", dfText, kLeft + 330, top, 110, h, false, 10);
    TDFField* period = b.CaptionBox("Quarter ending", "Period", dfDate, kLeft + 440, top, right - kLeft - 440, h,
                                    false, 10);
    period->SetEditMask(QString());
    struct TAddress {
        const char* Caption;
        const char* Prefix;
    } const rows[] = {
        {"Mailing address", "Mailing"},
        {"Location of bingo games (street address)", "Location"},
    };
    // The two address rows follow directly under the first row. The ZIP box takes what is left
    // before the department box: 618 - 48 - 460 = 110 pixels.
    int y = top + h;
    for (const TAddress& r : rows) {
        const QString p = r.Prefix;
        b.CaptionBox(r.Caption, p + "Addr", dfText, kLeft, y, 250, h, true, 35);
        b.CaptionBox("City", p + "City", dfText, kLeft + 250, y, 160, h, true, 20);
        b.CaptionBox("State", p + "State", dfText, kLeft + 410, y, 50, h, true, 2);
        b.CaptionBox("ZIP code", p + "Zip", dfText, kLeft + 460, y, right - kLeft - 460, h, true, 10);
        y += h;
    }
    // Department use: the document locator number and the e-filed mark.
    b.Box(right, top, kRight - right, 3 * h, kBlack, kShade);
    b.Text(right + 4, top + 3, kRight - right - 8, 14, "For department use only", -10, fsItalic, dfCentered,
           kCaption);
    b.Text(right + 6, top + 24, 30, 16, "DLN", -11, fsBold);
    TDFField* dln = b.Field("DLN", dfText, right + 36, top + 22, kRight - right - 42, 18, false);
    dln->SetAlignment(dfLeft);
    dln->SetMaxlength(12);
    b.Rule(right + 36, top + 40, kRight - 6, top + 40, kBlack);
    // Unlinked ("-"), starting hidden, with fixed text. It sits 68 pixels below the block's top,
    // inside the department box.
    TDFField* efiled = b.Field("efiled", dfText, right + 4, top + 3 * h - 40, kRight - right - 8, 18, false, "-");
    efiled->SetAlignment(dfCentered);
    efiled->SetFontStyle(fsBold);
    efiled->SetFontColor(0x800000);   // navy
    efiled->SetData("Filed Electronically");
    efiled->SetVisible(false);
    // The cursor moves to 4 pixels below the department box, which is also the bottom of the last
    // address row.
    b.Y = top + 3 * h + 4;
}

// The top of pages 2, 3 and Schedule B: the page's title, and the file
// number and quarter copied from page 1.
void PageHeader(TFormBuilder& b, const QString& title, const QString& subtitle, const QString& prefix)
{
    // The file number box (518 to 638) and quarter box (638 to 768) sit at the right beside the
    // title. The prefix keeps their names apart from page 1's OrgID and Period and from the other
    // pages' copies, as in P2OrgID, P3OrgID and SBOrgID.
    b.Text(kLeft, b.Y, 460, 22, title, -17, fsBold);
    b.Text(kLeft, b.Y + 24, 460, 16, subtitle, -12);
    TDFField* id = b.CaptionBox("File number", prefix + "OrgID", dfText, kRight - 250, b.Y, 120, 36, false, 10, "-");
    // Each copy is inactive and unlinked. Its value comes from an expression naming the page 1
    // field, and the quarter copy is a text field, not a date.
    id->SetExpression("'<OrgID>'");
    TDFField* q = b.CaptionBox("Quarter ending", prefix + "Period", dfText, kRight - 130, b.Y, 130, 36, false, 10,
                               "-");
    q->SetExpression("'<Period>'");
    // The header takes 42 pixels, then a 3-pixel rule, then 4 more.
    b.Y += 42;
    b.Rule(kLeft, b.Y, kRight, b.Y, kBlack, 3);
    b.Y += 4;
}

void Page1(TFormBuilder& b, TQuarterlyLayout layout)
{
    const bool old = layout == lyQR;
    b.NewPage("Page 1", old ? "Page 1 of 2" : "Page 1 of 3");
    b.TitleBlock(kTitle, "Licensed bingo organizations: file for every calendar quarter");
    OrganizationBlock(b);

    b.Heading("Part I", "Gross Receipts");
    b.Amount("1", "GrossSales",
             old ? "Gross sales of bingo paper (from Schedule A)"
                 : "Gross sales of bingo paper and electronic bingo (TED) (from Schedule A)",
             lkSchedule);
    b.Amount("2", "EntranceFees", "Entrance fees collected (from Schedule A)", lkSchedule);
    // Expressions name fields in angle brackets. GrossIncome is simply the sum of the GrossSales
    // and EntranceFees fields.
    b.Amount("3", "GrossIncome", "Gross income (add lines 1 and 2)", lkTotal, "<GrossSales>+<EntranceFees>");
    b.Amount("4", "Payouts", "Prizes paid out (from Schedule A)", lkSchedule);
    b.Amount("5", "GrossProceeds", "Gross proceeds (line 3 minus line 4)", lkTotal, "<GrossIncome>-<Payouts>");
    if (old)
        b.Amount("6", "Withholding", "Tax withheld from prizes and retained (from Schedule A)", lkSchedule);
    else
        b.Amount("6", "IncomeAdditions", "Other bingo income (interest, refunds, rebates)", lkTyped);

    b.Heading("Part II", "Expenses");
    b.Amount("7", "Supplies", "Bingo supplies (daubers, cards, equipment parts)", lkTyped);
    b.Amount("8", "BldgLease", "Building rent or lease", lkTyped);
    b.Amount("9", "EqptLease", "Equipment rent or lease", lkTyped);
    b.Amount("10", "Utilities", "Utilities", lkTyped);
    b.Amount("11", "PromoterFees", "Promoter and management fees", lkTyped);
    b.Amount("12", "Payroll", "Wages and salaries", lkTyped);
    if (old)
        b.Amount("13", "OtherExpenses", "Other expenses (attach a list)", lkTyped);
    else
        b.Amount("13", "OtherExpenses", "Other expenses (total from Schedule B, line " +
                 QString(layout == lyQF7v2 ? "17" : "10") + ")", lkComputed, "<SchBTotal>");
    b.Amount("14", "TotalExpenses", "Total expenses (add lines 7 through 13)", lkTotal,
             "<Supplies>+<BldgLease>+<EqptLease>+<Utilities>+<PromoterFees>+<Payroll>+<OtherExpenses>");

    b.Heading("Part III", "Net Proceeds and Deposits");
    b.Amount("15", "NetProceeds", "Net proceeds (line 5 plus line 6 minus line 14)", lkTotal,
             old ? "<GrossProceeds>+<Withholding>-<TotalExpenses>"
                 : "<GrossProceeds>+<IncomeAdditions>-<TotalExpenses>");
    b.Amount("16", "TaxPaid", "Bingo tax paid with this report", lkTyped);
    b.Amount("17", "BankDeposits", "Bingo receipts deposited in the bingo account (from Schedule A)", lkSchedule);
    if (old) {
        b.Amount("18", "NetLosses", "Net losses of sessions that lost money (from Schedule A)", lkSchedule);
        b.Amount("19", "Shortages", "Cash shortages (from Schedule A)", lkSchedule);
    } else {
        b.Amount("18", "Shortages", "Cash shortages not deposited (explain on page 3)", lkTyped);
    }
    b.Gap(10);
    b.Note(old ? "Attach Schedule A (cash accounting by session) and a list of the other expenses on line 13. "
                 "Lines 1, 2, 4, 6, 17, 18 and 19 are carried from Schedule A."
               : "Attach Schedules A, B, C and D. Lines 1, 2, 4 and 17 are carried from Schedule A, line 13 "
                 "from Schedule B. Lines 3, 5, 13, 14 and 15 compute by themselves.",
           2, true);
}

void Page2(TFormBuilder& b, TQuarterlyLayout layout)
{
    const bool old = layout == lyQR;
    b.NewPage("Page 2", old ? "Page 2 of 2" : "Page 2 of 3");
    PageHeader(b, kTitle, "Page 2: bank reconciliation and liabilities", "P2");

    b.Heading("Part IV", "Bank Reconciliation of the Bingo Account");
    b.Amount("1", "BankBegin", "Balance per bank statement at the beginning of the quarter", lkTyped);
    b.Amount("2", "Deposits", "Bingo deposits credited during the quarter", lkTyped);
    // Both other-deposit lines use a 150-pixel label and a 30-character description.
    b.DescribedAmount("3", "Other deposit (describe)", 150, "DepositDesc1", 30, "OtherDeposit1",
                      "Line 3: what the other deposit was");
    b.DescribedAmount("4", "Other deposit (describe)", 150, "DepositDesc2", 30, "OtherDeposit2",
                      "Line 4: what the other deposit was");
    b.Amount("5", "BankCredits", "Total credits (add lines 2 through 4)", lkTotal,
             "<Deposits>+<OtherDeposit1>+<OtherDeposit2>");
    b.Amount("6", "FundsAvailable", "Funds available (add lines 1 and 5)", lkTotal, "<BankBegin>+<BankCredits>");
    b.Amount("7", "ChecksCleared", "Checks cleared during the quarter", lkTyped);
    for (int i = 1; i <= 3; ++i) {
        const QString n = QString::number(7 + i), s = QString::number(i);
        b.DescribedAmount(n, "Other debit (describe)", 150, "DebitDesc" + s, 30, "OtherDebit" + s,
                          "Line " + n + ": what the other debit was");
    }
    b.Amount("11", "BankDebits", "Total debits (add lines 7 through 10)", lkTotal,
             "<ChecksCleared>+<OtherDebit1>+<OtherDebit2>+<OtherDebit3>");
    b.Amount("12", "BankEnd", "Balance per bank statement at the end of the quarter (line 6 minus line 11)",
             lkTotal, "<FundsAvailable>-<BankDebits>");
    b.Amount("13", "DepositsInTransit", "Add: deposits in transit at the end of the quarter", lkTyped);
    b.Amount("14", "ChecksOutstanding", "Subtract: checks outstanding at the end of the quarter", lkTyped);
    // Unlinked ("-"): the reconciled balance is only computed and shown, not stored.
    b.Amount("15", "ReconciledBalance", "Reconciled bingo account balance (line 12 plus line 13 minus line 14)",
             lkTotal, "<BankEnd>+<DepositsInTransit>-<ChecksOutstanding>", "-");

    b.Heading("Part V", old ? "Accounts Payable and Excess Proceeds" : "Accounts Payable, Loans and Excess Proceeds");
    b.Amount("16", "APBegin", "Accounts payable at the beginning of the quarter", lkTyped);
    b.Amount("17", "APEnd", "Accounts payable at the end of the quarter", lkTyped);
    b.Amount("18", "APNet", "Net change in accounts payable (line 17 minus line 16)", lkComputed,
             "<APEnd>-<APBegin>");
    if (old) {
        b.Amount("19", "ExcessProceeds", "Excess proceeds (page 1, line 15 minus line 16)", lkTotal,
                 "<NetProceeds>-<TaxPaid>");
    } else {
        b.Amount("19", "LoansBeg", "Loans payable at the beginning of the quarter", lkTyped);
        b.Amount("20", "LoansEnd", "Loans payable at the end of the quarter", lkTyped);
        b.Amount("21", "LoansNet", "Net change in loans payable (line 20 minus line 19)", lkComputed,
                 "<LoansEnd>-<LoansBeg>");
        b.Amount("22", "ExcessProceeds", "Excess proceeds (page 1, line 15 minus line 16)", lkTotal,
                 "<NetProceeds>-<TaxPaid>");
    }
    b.Gap(10);
    b.Note("Line 15 should equal the balance of the bingo account in your check register at the end of the "
           "quarter. Excess proceeds must be used for the organization's charitable purposes.",
           2, true);
    // Only QR signs on page 2, since it has no page 3. The four boxes are 260, 200, 160 and the
    // remaining 100 pixels wide. Signature and date are drawn boxes without fields.
    if (old) {
        b.Gap(8);
        b.Heading("Part VI", "Signature");
        b.Note("Under penalties of perjury, I declare that I have examined this report, including the accompanying "
               "schedules, and to the best of my knowledge and belief it is true, correct and complete.",
               2);
        b.Gap(4);
        TDFField* signer = b.CaptionBox("Name of officer (print)", "Signed", dfText, kLeft, b.Y, 260, 36, true, 35);
        signer->SetHint("Name of the officer who signs the report");
        TDFField* title = b.CaptionBox("Title", "Title", dfText, kLeft + 260, b.Y, 200, 36, true, 35);
        title->SetHint("Title of the officer who signs the report");
        // signed and dated by hand on the printed report
        b.Box(kLeft + 460, b.Y, 160, 36, kBlack, kWhite, 1, false);
        b.Text(kLeft + 463, b.Y + 2, 150, 13, "Signature", -10, 0, dfLeft, kCaption);
        b.Box(kLeft + 620, b.Y, kRight - kLeft - 620, 36, kBlack, kWhite, 1, false);
        b.Text(kLeft + 623, b.Y + 2, 90, 13, "Date", -10, 0, dfLeft, kCaption);
        b.Y += 40;
    }
}

void Page3(TFormBuilder& b, TQuarterlyLayout layout)
{
    // Built only for the QF-7 layouts. The voucher block and a shorter explanation box set QF-7v2
    // apart.
    const bool v2 = layout == lyQF7v2;
    b.NewPage("Page 3", "Page 3 of 3");
    PageHeader(b, kTitle, "Page 3: inventory reconciliation and signature", "P3");

    b.Heading("Part VI", "Inventory Reconciliation of Bingo Paper (at selling price)");
    b.Amount("1", "InvBegin", "Inventory at the beginning of the quarter (last quarter's line 9)", lkTyped);
    b.Amount("2", "Purchases", "Bingo paper purchased during the quarter", lkTyped);
    b.Amount("3", "InvAvailable", "Total available (add lines 1 and 2)", lkComputed, "<InvBegin>+<Purchases>");
    b.Amount("4", "InvReturned", "Bingo paper returned to the distributor", lkTyped);
    b.DescribedAmount("5", "Other adjustment (describe)", 160, "InvAdjDesc1", 35, "InvAdj1",
                      "Line 5: what the adjustment was (damaged, void, stolen)");
    b.DescribedAmount("6", "Other adjustment (describe)", 160, "InvAdjDesc2", 35, "InvAdj2",
                      "Line 6: what the adjustment was (damaged, void, stolen)");
    b.Amount("7", "InvAdjustments", "Total reductions (add lines 4 through 6)", lkComputed,
             "<InvReturned>+<InvAdj1>+<InvAdj2>");
    b.Amount("8", "AvailableForSale", "Available for sale (line 3 minus line 7)", lkTotal,
             "<InvAvailable>-<InvAdjustments>");
    b.Amount("9", "f31", "Inventory at the end of the quarter (total from Schedule C)", lkSchedule, QString(),
             "InvEnd");
    b.Amount("10", "TotalSales", "Paper sales per inventory (line 8 minus line 9)", lkTotal,
             "<AvailableForSale>-<f31>");
    // The inventory counts paper only: its sales compare with Schedule A's
    // paper sales, not with the gross sales that hold the TED sales too.
    b.Amount("11", "f33", "Gross sales, paper and electronic (TED) (from Schedule A; page 1, line 1)", lkSchedule,
             QString(), "-");
    b.Amount("11a", "SchAPaperSales", "Paper sales alone (from Schedule A; line 11 less the TED sales)", lkSchedule,
             QString(), "-");
    b.Amount("12", "Difference", "Difference (line 10 minus line 11a); explain below when not zero", lkTotal,
             "<TotalSales>-<SchAPaperSales>");

    if (v2) {
        // An empty part name gives a full-width heading bar with no tab.
        b.Heading("", "Last Bingo Card Purchase Voucher of the Quarter");
        const int y = b.Y;
        TDFField* date = b.CaptionBox("Voucher date", "LastVoucherDate", dfDate, kLeft, y, 200, 36, true, 10);
        date->SetHint("Date of the last bingo card purchase voucher of the quarter");
        TDFField* num = b.CaptionBox("Voucher number", "LastVoucherNum", dfInteger, kLeft + 200, y, 200, 36, true, 9);
        num->SetHint("Number of the last bingo card purchase voucher of the quarter");
        b.Box(kLeft + 400, y, kRight - kLeft - 400, 36, kBlack, kWhite, 1, false);
        b.Text(kLeft + 403, y + 2, 200, 13, "Voucher amount", -10, 0, dfLeft, kCaption);
        // The amount is placed at the amount column's x (kAmountLeft + 2) so it lines up with the
        // numbered lines above. It sits 16 pixels below the block's top, under its caption.
        TDFField* amount = b.Money("LastVoucherAmount", kAmountLeft + 2, y + 16, kRight - kAmountLeft - 4, lkTyped);
        amount->SetHint("Amount of the last bingo card purchase voucher of the quarter");
        b.Y = y + 36;
    }

    b.Heading("Part VII", "Prize Withholding");
    // The field is named f5 but linked to the Withholding column.
    b.Amount("13", "f5", "Tax withheld from prizes (total from Schedule D)", lkSchedule, QString(), "Withholding");

    b.Gap(6);
    const int top = b.Y;
    // The box is 136 pixels tall in QF-7v2, which adds the voucher block above, and 190 otherwise.
    const int height = v2 ? 136 : 190;
    b.Box(kLeft, top, kRight - kLeft, height, kBlack, kWhite, 1, false);
    b.Text(kLeft + 4, top + 2, 600, 14,
           "Explanation of a difference on line 12, of cash shortages, and of unusual items", -10, 0, dfLeft,
           kCaption);
    // The memo fills the box under its caption, from top + 18 to 4 pixels above the box's bottom,
    // and wraps at 16-pixel lines.
    TDFField* expl = b.Field("Explanation", dfMemo, kLeft + 4, top + 18, kRight - kLeft - 8, height - 22, true);
    expl->SetAlignment(dfLeft);
    expl->SetWordwrap(true);
    expl->SetLineSpacing(16);
    expl->SetHint("Explain any difference on line 12, any cash shortage, and any unusual item");
    b.Y = top + height + 4;

    b.Heading("Part VIII", "Signature");
    b.Note("Under penalties of perjury, I declare that I have examined this report, including the accompanying "
           "schedules, and to the best of my knowledge and belief it is true, correct and complete.",
           2);
    b.Gap(4);
    const int y = b.Y;
    TDFField* signer = b.CaptionBox("Name of officer (print)", "Signed", dfText, kLeft, y, 260, 36, true, 35);
    signer->SetHint("Name of the officer who signs the report");
    TDFField* title = b.CaptionBox("Title", "Title", dfText, kLeft + 260, y, 200, 36, true, 35);
    title->SetHint("Title of the officer who signs the report");
    b.Box(kLeft + 460, y, 140, 36, kBlack, kWhite, 1, false);
    b.Text(kLeft + 463, y + 2, 130, 13, "Signature", -10, 0, dfLeft, kCaption);
    // Date filed is inactive, named f6 and linked to the DateFiled column. Its edit mask is
    // cleared as for page 1's quarter.
    b.CaptionBox("Date filed", "f6", dfDate, kLeft + 600, y, kRight - kLeft - 600, 36, false, 10, "DateFiled")
        ->SetEditMask(QString());
    b.Y = y + 40;
}

void ScheduleB(TFormBuilder& b, TQuarterlyLayout layout)
{
    // Line numbers come from the running counter n. QF-7v2 first adds seven named typed lines (1
    // to 7), then every layout adds nine described lines. sum gathers each amount's field name for
    // the total's expression.
    const bool v2 = layout == lyQF7v2;
    b.NewPage("Schedule B", "Schedule B");
    PageHeader(b, "Schedule B: Other Expenses", "Attach to Form QF-7. The total goes to page 1, line 13.", "SB");

    b.Heading("", "Other Expenses Paid from Bingo Proceeds");
    int n = 1;
    if (v2) {
        struct TNamed {
            const char* Name;
            const char* Label;
        } const named[] = {
            {"ProfitPaid", "Profit share paid to the promoter or lessor (per written agreement)"},
            {"TEDExpense", "Electronic bingo device (TED) rental and fees"},
            {"PayrollTaxes", "Payroll taxes"},
            {"ProfessionalFees", "Accounting and legal fees"},
            {"Advertising", "Advertising"},
            {"ServiceCharges", "Bank service charges"},
            {"Maintenance", "Repairs and maintenance"},
        };
        for (const TNamed& e : named)
            b.Amount(QString::number(n++), e.Name, e.Label, lkTyped);
    }
    QStringList sum;
    if (v2)
        sum << "<ProfitPaid>" << "<TEDExpense>" << "<PayrollTaxes>" << "<ProfessionalFees>" << "<Advertising>"
            << "<ServiceCharges>" << "<Maintenance>";
    const int first = n;
    for (int i = 1; i <= 9; ++i) {
        const QString s = QString::number(i), num = QString::number(n++);
        // The descriptions here take up to 45 characters behind a 110-pixel label. The amounts are
        // OEAmount1 to OEAmount9.
        b.DescribedAmount(num, "Other (describe)", 110, "OEDescription" + s, 45, "OEAmount" + s,
                          "Line " + num + ": what the expense was for");
        sum << "<OEAmount" + s + ">";
    }
    const QString total = QString::number(n);
    b.Amount(total, "SchBTotal",
             "Total other expenses (add lines " + QString::number(v2 ? 1 : first) + " through " +
                 QString::number(n - 1) + "); enter on page 1, line 13",
             lkTotal, sum.join('+'), "-");

    b.Gap(8);
    b.Heading("", "Special Events Held During the Quarter");
    b.Note("List each special bingo event held in addition to the regular sessions; its receipts and prizes "
           "are also part of Schedule A.",
           1, true);
    // A small table: date, gross receipts, prizes paid, net; neighbouring
    // cells share their border, the last ends at the right margin.
    const int cols[] = {kLeft, kLeft + 180, kLeft + 360, kLeft + 540, kRight};
    const char* heads[] = {"Date of event", "Gross receipts", "Prizes paid", "Net (receipts minus prizes)"};
    int y = b.Y;
    for (int c = 0; c < 4; ++c) {
        // Each of the first three boxes is one pixel wider than its column so it overlaps its
        // neighbour's left edge. The last box ends exactly at kRight.
        b.Box(cols[c], y, cols[c + 1] - cols[c] + (c < 3), 20, kBlack, kShade);
        b.Text(cols[c] + 4, y + 3, cols[c + 1] - cols[c] - 8, 16, heads[c], -11, fsBold, dfCentered);
    }
    y += 20;
    // Rows 1 to 3 are entry rows. Row 4 holds the totals, which are shaded, filled, unlinked and
    // computed from the three rows.
    for (int r = 1; r <= 4; ++r) {
        const bool totals = r == 4;
        const QString s = QString::number(r);
        for (int c = 0; c < 4; ++c)
            b.Box(cols[c], y, cols[c + 1] - cols[c] + (c < 3), kRowHeight + 1, kBlack, totals ? kShade : kWhite,
                  1, totals);
        // 172 pixels leaves 4 pixels on each side of a 180-pixel column.
        const int w = 180 - 8;
        if (totals) {
            b.Text(cols[0] + 4, y + kTextDrop, w, 16, "Totals", -12, fsBold);
            b.Money("EPGrossTotal", cols[1] + 4, y + kFieldDrop, w, lkTotal, "<EPGross1>+<EPGross2>+<EPGross3>", "-");
            b.Money("EPPrizeTotal", cols[2] + 4, y + kFieldDrop, w, lkTotal, "<EPPrize1>+<EPPrize2>+<EPPrize3>", "-");
            b.Money("EPNetTotal", cols[3] + 4, y + kFieldDrop, w, lkTotal, "<EPNet1>+<EPNet2>+<EPNet3>", "-");
        } else {
            TDFField* date = b.Field("EPDate" + s, dfDate, cols[0] + 4, y + kFieldDrop, w, 18, true);
            date->SetDisplayFormat("mm/dd/yyyy");
            date->SetAlignment(dfCentered);
            date->SetMaxlength(10);
            date->SetHint("Date of special event " + s);
            b.Money("EPGross" + s, cols[1] + 4, y + kFieldDrop, w, lkTyped)->SetHint("Gross receipts of special event " + s);
            b.Money("EPPrize" + s, cols[2] + 4, y + kFieldDrop, w, lkTyped)->SetHint("Prizes paid at special event " + s);
            // Each row's net is computed from that row's receipts and prizes and is unlinked.
            b.Money("EPNet" + s, cols[3] + 4, y + kFieldDrop, w, lkComputed, "<EPGross" + s + ">-<EPPrize" + s + ">", "-");
        }
        y += kRowHeight;
    }
    b.Y = y;
}

// Builds the help text: QR gets four paragraphs, and the QF-7 layouts get five. Only QF-7v2 adds
// the sentence about the voucher. Paragraphs are separated by a blank line of CR LF pairs.
QString Instructions(TQuarterlyLayout layout)
{
    const QString nl = "\r\n";
    QStringList p;
    if (layout == lyQR) {
        p << "Form QR reports the bingo operations of one calendar quarter. Fill in Schedule A (one line per "
             "bingo session) first: page 1 takes its totals by itself on lines 1, 2, 4, 6, 17, 18 and 19.";
        p << "Page 1: type the expenses on lines 7 to 13 (attach a list of the other expenses of line 13) "
             "and the bingo tax paid on line 16. Lines 3, 5, 14 and 15 compute by themselves and cannot be "
             "typed over.";
        p << "Page 2: reconcile the bingo bank account from the bank statements: the beginning and ending "
             "balances, the deposits and checks of the quarter, deposits in transit and checks outstanding. "
             "Line 15 must agree with your check register. Then give the accounts payable and sign the report.";
        p << "Before you file: the totals of page 1 must agree with Schedule A (press F10 to recalculate), "
             "every other deposit and debit needs a description, and the report must carry the name and "
             "title of the officer who signs it.";
    } else {
        p << "Form QF-7 reports the bingo operations of one calendar quarter. Fill in the schedules first: "
             "Schedule A (one line per bingo session), Schedule B (other expenses), Schedule C (ending "
             "inventory of bingo paper) and Schedule D (prizes from which tax was withheld). Their totals "
             "are carried to the pages by themselves.";
        p << "Page 1: lines 1, 2, 4 and 17 come from Schedule A and line 13 from Schedule B. Type the other "
             "income on line 6, the expenses on lines 7 to 12, the bingo tax paid on line 16 and any cash "
             "shortage on line 18. Lines 3, 5, 13, 14 and 15 compute by themselves.";
        p << "Page 2: reconcile the bingo bank account from the bank statements (lines 1 to 15), then give "
             "the accounts payable and loans at the beginning and end of the quarter. Describe every other "
             "deposit and other debit.";
        p << QString("Page 3: give the beginning inventory (last quarter's ending inventory), the purchases, "
                     "returns and adjustments of bingo paper. Line 9 comes from Schedule C, lines 11 and 11a "
                     "from Schedule A and line 13 from Schedule D. Line 12 compares the paper sold per the "
                     "inventory with the paper sales of Schedule A.") +
                 (layout == lyQF7v2 ? " Give the date, number and amount of the last bingo card purchase "
                                      "voucher of the quarter."
                                    : "");
        p << "Errors to avoid: totals that do not agree with the schedules (press F10 to recalculate after "
             "changing a schedule); a difference on page 3, line 12 that is not zero without an explanation; "
             "a report without the name and title of the officer who signs it.";
    }
    return p.join(nl + nl);
}

} // namespace

QString LayoutFileBase(TQuarterlyLayout layout) { return QString::fromLatin1(Info(layout).FileBase); }

// Exact, case-sensitive match against FileBase ("QR", "QF-7", "QF-7v2"). On no match, layout is
// left unchanged and false is returned.
bool LayoutFromName(const QString& name, TQuarterlyLayout& layout)
{
    for (const TLayoutInfo& i : kLayouts) {
        if (name == QLatin1String(i.FileBase)) {
            layout = i.Layout;
            return true;
        }
    }
    return false;
}

void BuildQuarterlyForm(TDFEngine& engine, TQuarterlyLayout layout)
{
    const TLayoutInfo& info = Info(layout);
    // The builder must exist before engine.Form() is read, since its constructor calls NewForm.
    TFormBuilder b(engine, info.FormNumber, info.Revision);
    TDFForm* form = engine.Form();
    form->SetFormName(kTitle + " - Form " + info.FormNumber + " (" + info.Revision + ")");
    form->SetInstructions(Instructions(layout));
    // QR gets pages 1 and 2. The QF-7 layouts add page 3 and Schedule B, in that page order.
    Page1(b, layout);
    Page2(b, layout);
    if (layout != lyQR) {
        Page3(b, layout);
        ScheduleB(b, layout);
    }
    // Tab goes through each page as it is read, whatever order the lines
    // above were laid out in.
    for (int i = 0; i < engine.PageCount(); ++i)
        NumberTabsByLines(engine.Pages(i));
}

} // namespace pm::formdefs
