// Three worked quarterly reports recalculated in each layout: the typed
// figures and the schedule totals go in as the report window puts them,
// every computed line comes out as worked by hand. Also: the calculation
// order has no circle and puts every line after the lines it uses.

#include "formdefs.h"

#include <QRegularExpression>

using namespace pm;
using namespace pm::test;

namespace {

// Which layouts a figure belongs to.
enum TIn : int { Old = 1, F7 = 2, V2 = 4, New = F7 | V2, All = Old | New };

// Maps a layout to its single TIn bit so a figure's mask can be tested with &; any layout other
// than QR or QF-7 maps to V2.
int Bit(formdefs::TQuarterlyLayout layout)
{
    return layout == formdefs::lyQR ? Old : layout == formdefs::lyQF7 ? F7 : V2;
}

// Layouts is a mask of TIn bits; e.g. New covers both QF-7 files and not QR.
struct TFigure {
    int Layouts;
    const char* Field;
    const char* Value;
};

struct TWorkedReport {
    const char* Name;
    std::vector<TFigure> Inputs;     // schedule totals (as the window writes them) and typed figures
    std::vector<TFigure> Expected;   // the computed lines
};

// The schedule totals the window writes with SetAsFloat; everything else is typed.
bool FromSchedule(const QString& field)
{
    // Matched ignoring case. These names go in as numbers, the way the window writes schedule
    // totals, rather than as typed text.
    static const QStringList names = {"GrossSales", "EntranceFees", "Payouts", "BankDeposits", "f33",
                                      "SchAPaperSales", "f31", "f5", "Withholding", "NetLosses"};
    return names.contains(field, Qt::CaseInsensitive);
}

// Worked by hand, first report: GrossIncome 48250 + 3120 = 51370, GrossProceeds 51370 - 36400 =
// 14970, and the seven QR expense lines sum to 9294.42. NetProceeds adds withholding in QR (14970
// - 9294.42 + 312.5 = 5988.08) and IncomeAdditions in QF-7 (14970 - 9294.42 + 45.10 = 5720.68).
// ExcessProceeds then subtracts TaxPaid 482.50.
const TWorkedReport kReports[] = {
    {"an ordinary quarter",
     {
         {All, "OrgID", "0012345"},
         {All, "Period", "09/30/2016"},
         {All, "GrossSales", "48250"},
         {All, "EntranceFees", "3120"},
         {All, "Payouts", "36400"},
         {All, "BankDeposits", "14970"},
         {Old, "Withholding", "312.5"},
         {Old, "NetLosses", "150"},
         {Old, "Shortages", "25"},
         {New, "f33", "48250"},
         {New, "SchAPaperSales", "48250"},
         {New, "f31", "6480"},
         {New, "f5", "312.5"},
         {New, "IncomeAdditions", "45.10"},
         {All, "Supplies", "1,210.40"},
         {All, "BldgLease", "2,400.00"},
         {All, "EqptLease", "350"},
         {All, "Utilities", "415.27"},
         {All, "PromoterFees", "1000"},
         {All, "Payroll", "3,600.00"},
         {Old, "OtherExpenses", "318.75"},
         {New, "OEAmount1", "120.00"},
         {New, "OEAmount2", "198.75"},
         {V2, "ProfitPaid", "500.00"},
         {V2, "PayrollTaxes", "275.40"},
         {All, "TaxPaid", "482.50"},
         {All, "BankBegin", "8,200.00"},
         {All, "Deposits", "14,500.00"},
         {All, "OtherDeposit1", "45.10"},
         {All, "ChecksCleared", "9,100.00"},
         {All, "OtherDebit1", "12.50"},
         {All, "DepositsInTransit", "470.00"},
         {All, "ChecksOutstanding", "1,250.00"},
         {All, "APBegin", "600.00"},
         {All, "APEnd", "450.00"},
         {New, "LoansBeg", "5,000.00"},
         {New, "LoansEnd", "4,000.00"},
         {New, "InvBegin", "7,200.00"},
         {New, "Purchases", "47,600.00"},
         {New, "InvReturned", "60.00"},
         {New, "InvAdj1", "10.00"},
         {New, "EPGross1", "2,000.00"},
         {New, "EPPrize1", "1,500.00"},
         {New, "EPGross2", "1,000.00"},
         {New, "EPPrize2", "1,250.00"},
     },
     {
         {All, "GrossIncome", "51,370.00"},
         {All, "GrossProceeds", "14,970.00"},
         {F7, "OtherExpenses", "318.75"},
         {V2, "OtherExpenses", "1,094.15"},
         {Old | F7, "TotalExpenses", "9,294.42"},
         {V2, "TotalExpenses", "10,069.82"},
         {Old, "NetProceeds", "5,988.08"},
         {F7, "NetProceeds", "5,720.68"},
         {V2, "NetProceeds", "4,945.28"},
         {All, "BankCredits", "14,545.10"},
         {All, "FundsAvailable", "22,745.10"},
         {All, "BankDebits", "9,112.50"},
         {All, "BankEnd", "13,632.60"},
         {All, "ReconciledBalance", "12,852.60"},
         {All, "APNet", "(150.00)"},
         {New, "LoansNet", "(1,000.00)"},
         {Old, "ExcessProceeds", "5,505.58"},
         {F7, "ExcessProceeds", "5,238.18"},
         {V2, "ExcessProceeds", "4,462.78"},
         {New, "InvAvailable", "54,800.00"},
         {New, "InvAdjustments", "70.00"},
         {New, "AvailableForSale", "54,730.00"},
         {New, "TotalSales", "48,250.00"},
         {New, "Difference", ""},
         {F7, "SchBTotal", "318.75"},
         {V2, "SchBTotal", "1,094.15"},
         {New, "EPNet1", "500.00"},
         {New, "EPNet2", "(250.00)"},
         {New, "EPNet3", ""},
         {New, "EPGrossTotal", "3,000.00"},
         {New, "EPPrizeTotal", "2,750.00"},
         {New, "EPNetTotal", "250.00"},
         {All, "P2OrgID", "0012345"},
         {All, "P2Period", "09/30/2016"},
         {New, "P3OrgID", "0012345"},
         {New, "SBPeriod", "09/30/2016"},
     }},
    {"a losing quarter with an inventory difference",
     {
         {All, "OrgID", "0099001"},
         {All, "Period", "12/31/2009"},
         {All, "GrossSales", "10000"},
         {All, "Payouts", "11500"},
         {Old, "NetLosses", "1500"},
         {Old, "Shortages", "12.34"},
         {New, "f33", "10000"},
         {New, "SchAPaperSales", "10000"},
         {New, "f31", "1000"},
         {All, "Supplies", "250"},
         {All, "BldgLease", "1,200"},
         {New, "OEAmount9", "99.99"},
         {V2, "Maintenance", "0.01"},
         {All, "BankBegin", "1,000.00"},
         {New, "InvBegin", "2,000.00"},
         {New, "Purchases", "9,500.00"},
     },
     {
         {All, "GrossIncome", "10,000.00"},
         {All, "GrossProceeds", "(1,500.00)"},
         {Old, "TotalExpenses", "1,450.00"},
         {F7, "TotalExpenses", "1,549.99"},
         {V2, "TotalExpenses", "1,550.00"},
         {Old, "NetProceeds", "(2,950.00)"},
         {F7, "NetProceeds", "(3,049.99)"},
         {V2, "NetProceeds", "(3,050.00)"},
         {Old, "ExcessProceeds", "(2,950.00)"},
         {F7, "ExcessProceeds", "(3,049.99)"},
         {V2, "ExcessProceeds", "(3,050.00)"},
         {All, "BankCredits", ""},
         {All, "FundsAvailable", "1,000.00"},
         {All, "BankDebits", ""},
         {All, "BankEnd", "1,000.00"},
         {All, "ReconciledBalance", "1,000.00"},
         {All, "APNet", ""},
         {New, "InvAvailable", "11,500.00"},
         {New, "InvAdjustments", ""},
         {New, "AvailableForSale", "11,500.00"},
         {New, "TotalSales", "10,500.00"},
         {New, "Difference", "500.00"},
         {New, "EPNetTotal", ""},
         {All, "P2OrgID", "0099001"},
         {All, "P2Period", "12/31/2009"},
     }},
    {"cents that do not add up in binary, and large figures",
     {
         {All, "OrgID", "0000001"},
         {All, "Period", "03/31/2012"},
         {All, "GrossSales", "0.1"},
         {All, "EntranceFees", "0.2"},
         {All, "Payouts", "0.3"},
         {New, "f33", "0.1"},
         {New, "SchAPaperSales", "0.1"},
         {New, "f31", "0.7"},
         {All, "Supplies", "9,999,999.99"},
         {All, "BldgLease", "0.01"},
         {New, "OEAmount1", "1,111.11"}, {New, "OEAmount2", "1,111.11"}, {New, "OEAmount3", "1,111.11"},
         {New, "OEAmount4", "1,111.11"}, {New, "OEAmount5", "1,111.11"}, {New, "OEAmount6", "1,111.11"},
         {New, "OEAmount7", "1,111.11"}, {New, "OEAmount8", "1,111.11"}, {New, "OEAmount9", "1,111.11"},
         {V2, "ProfitPaid", "0.01"}, {V2, "TEDExpense", "0.01"}, {V2, "PayrollTaxes", "0.01"},
         {V2, "ProfessionalFees", "0.01"}, {V2, "Advertising", "0.01"}, {V2, "ServiceCharges", "0.01"},
         {V2, "Maintenance", "0.01"},
         {All, "TaxPaid", "100"},
         {New, "InvBegin", "0.1"},
         {New, "Purchases", "0.2"},
         {New, "InvAdj1", "(0.5)"},
     },
     {
         {All, "GrossIncome", "0.30"},
         {All, "GrossProceeds", ""},
         {Old, "TotalExpenses", "10,000,000.00"},
         {F7, "TotalExpenses", "10,009,999.99"},
         {V2, "TotalExpenses", "10,010,000.06"},
         {Old, "NetProceeds", "(10,000,000.00)"},
         {F7, "NetProceeds", "(10,009,999.99)"},
         {V2, "NetProceeds", "(10,010,000.06)"},
         {Old, "ExcessProceeds", "(10,000,100.00)"},
         {F7, "ExcessProceeds", "(10,010,099.99)"},
         {V2, "ExcessProceeds", "(10,010,100.06)"},
         {F7, "SchBTotal", "9,999.99"},
         {V2, "SchBTotal", "10,000.06"},
         {New, "InvAvailable", "0.30"},
         {New, "InvAdjustments", "(0.50)"},
         {New, "AvailableForSale", "0.80"},
         {New, "TotalSales", "0.10"},
         {New, "Difference", ""},
     }},
};

} // namespace

// Every report runs in every layout, each on a freshly loaded form, using only the figures whose
// mask holds that layout's bit.
TEST(FormDefinitions, WorkedReportsRecalculateInEveryLayout)
{
    for (const TLayoutCase& c : kLayoutCases) {
        const int bit = Bit(c.Layout);
        for (const TWorkedReport& report : kReports) {
            SCOPED_TRACE(std::string(c.File) + ", " + report.Name);
            auto engine = LoadBuilt(c.File);
            QStringList messages;
            // Any message the engine would show is collected, and any message at all fails the
            // case.
            engine->OnShowMessage = [&](const QString& m) { messages << m; };
            engine->ClearFields();
            for (const TFigure& in : report.Inputs) {
                if (!(in.Layouts & bit))
                    continue;
                TDFField* f = engine->FindField(in.Field);
                ASSERT_NE(f, nullptr) << in.Field;
                // Schedule totals go in as doubles; everything else goes in as typed text with
                // separators or parentheses, e.g. "(0.5)" as a negative adjustment.
                if (FromSchedule(in.Field))
                    f->SetAsFloat(QString(in.Value).toDouble());
                else
                    f->SetValue(in.Value);
            }
            // After Recalculated is cleared, a second Recalculate must leave it false, showing
            // that the first pass already reached a fixed point.
            engine->Recalculate();
            // a second recalculation finds everything settled
            engine->Recalculated = false;
            engine->Recalculate();
            EXPECT_FALSE(engine->Recalculated);
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
            int checked = 0;
            // In V2, ProfitPaid and PayrollTaxes join Schedule B, so OtherExpenses is 120 + 198.75
            // + 500 + 275.40 = 1094.15, against 318.75 in QF-7. In the third report, seven V2-only
            // cents lift SchBTotal from 9999.99 to 10000.06.
            for (const TFigure& out : report.Expected) {
                if (!(out.Layouts & bit))
                    continue;
                TDFField* f = engine->FindField(out.Field);
                ASSERT_NE(f, nullptr) << out.Field;
                // Compared as shown text, where a zero shows as empty. Difference is 54730 - 6480
                // - 48250 = 0 in the first report and 0.8 - 0.7 - 0.1 in the third, which must
                // also come out empty despite binary fractions. In the second, 11500 - 1000 -
                // 10000 gives 500.00.
                EXPECT_EQ(f->Data(), out.Value) << out.Field;
                ++checked;
            }
            // At least five checked lines per layout and report, so a wrong mask cannot leave a
            // case checking almost nothing.
            EXPECT_GE(checked, 5);
        }
    }
}

TEST(FormDefinitions, CalculationOrderHasNoCircle)
{
    // Captures the name between angle brackets, the way an expression refers to another field.
    const QRegularExpression reference("<([^<>]+)>");
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        auto engine = LoadBuilt(c.File);
        QStringList messages;
        engine->OnShowMessage = [&](const QString& m) { messages << m; };
        // Recalculating the empty form must raise no message.
        engine->Recalculate();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

        // Every computed line comes after the computed lines it uses, and
        // every reference names a field of the form.
        QStringList order;
        // The names in CalcOrder, kept in calculation order; they are searched below with
        // upper-cased references.
        for (const auto& entry : engine->CalcOrder)
            order << entry.first;
        ASSERT_FALSE(order.isEmpty());
        for (const auto& [name, field] : engine->CalcOrder) {
            auto it = reference.globalMatch(field->Expression());
            while (it.hasNext()) {
                const QString used = it.next().captured(1);
                // Every reference must name a field of the form. Only references to computed
                // fields must come earlier in the order, since typed fields need no calculation.
                TDFField* target = engine->FindField(used);
                ASSERT_NE(target, nullptr) << name.toStdString() << " uses " << used.toStdString();
                if (!target->Expression().isEmpty()) {
                    EXPECT_LT(order.indexOf(used.toUpper()), order.indexOf(name))
                        << name.toStdString() << " uses " << used.toStdString();
                }
            }
        }
    }
}
