// The report with the three definitions the build makes: each period opens
// its form, every line the bookkeeper types survives Apply and reopening,
// and the schedule totals land on the lines that carry them.
#include "reporttest.h"

#include "components/formatting.h"
#include "report/reportprinting.h"

#include <QMap>

namespace pm::test {
namespace {

using BuiltForms = BuiltFormsFixture;

struct TPeriodCase {
    const char* period;
    bool newLayout;
    int pages;
    const char* sessionDate;
};
// Three periods, one on the old two-page layout and two on the four-page one; each session date
// falls inside its quarter (April for June 2010, July for the two September quarters).
const TPeriodCase kPeriods[] = {
    {"06/30/2010", false, 2, "04/03/2010"},
    {"09/30/2012", true, 4, "07/07/2012"},
    {"09/30/2016", true, 4, "07/09/2016"},
};

// A value for a line of the given kind, as a bookkeeper would type it.
QString TypedValue(const TDFField& f, int n)
{
    // The value depends only on the field's format and its running number n, so every typed field
    // gets its own value. A format not listed gets an empty string.
    switch (f.Format()) {
    case dfInteger: return QString::number(n + 1);
    // For n = 2 this gives "102.25", so floats always carry cents.
    case dfFloat: return QString("%1.25").arg(100 + n);
    case dfDate: return "10/01/2012";
    case dfMemo: return "First line\r\nSecond line";
    case dfText: {
        const int max = f.Maxlength() > 0 ? f.Maxlength() : 20;
        return QString("Line %1 text").arg(n).left(max);
    }
    default: return QString();
    }
}

TEST_F(BuiltForms, EachPeriodOpensItsFormWithThePagesOfItsLayout)
{
    TQuarterlyReport& r = Start();
    AddOrganization("1001", "Velland Bingo Club", "0000000");
    QStringList names;
    for (const TPeriodCase& c : kPeriods) {
        SCOPED_TRACE(c.period);
        r.NewReport(Date(c.period));
        EXPECT_EQ(r.NewLayout, c.newLayout);
        EXPECT_EQ(r.Engine.PageCount(), c.pages);
        EXPECT_FALSE(r.Engine.Form()->Instructions().isEmpty());
        EXPECT_EQ(FormValue("Period"), c.period);
        EXPECT_EQ(FormValue("FullName"), "Velland Bingo Club");
        EXPECT_FALSE(r.Engine.FieldByName("efiled")->Visible());
        names << r.Engine.Form()->FormName();
    }
    // removeDuplicates returns how many names it dropped; zero means the three periods opened
    // three different forms.
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(", ").toStdString();
}

TEST_F(BuiltForms, EveryTypedLineSurvivesApplyAndReopening)
{
    // Each period gets a fresh report from Start; the organization is added only when none exists
    // yet, so the later periods reuse the first one.
    for (const TPeriodCase& c : kPeriods) {
        SCOPED_TRACE(c.period);
        TQuarterlyReport& r = Start();
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        data->OrgQuery.First();
        r.NewReport(Date(c.period));
        // The report's key is kept so it can be found again after the second Start below.
        const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
        // TED sales are left empty on the old layout.
        AddSession(c.sessionDate, {{"PlayerCount", "120"}, {"EntranceFees", "300"}, {"PaperSales", "2500"},
                                   {"TEDSales", c.newLayout ? "400" : ""}, {"PrizePayout", "2200"},
                                   {"Withholding", "30"}, {"CashDeposit", "900"}, {"CreditDeposit", "100"}});
        if (c.newLayout) {
            AddInventory(300, "0.25");
            AddPrize(c.sessionDate, "Ann Teller", "1200", "60");
        }
        int n = 0;
        // Only fields a bookkeeper types into get a value: stored fields (non-empty FieldLink)
        // that are active and have no Expression. n counts only these.
        for (int i = 0; i < r.Engine.FieldCount(); ++i) {
            TDFField* f = r.Engine.Fields(i);
            if (f->FieldLink().isEmpty() || !f->Active() || !f->Expression().isEmpty())
                continue;
            f->SetValue(TypedValue(*f, n++));
        }
        // The values were set on the engine fields directly, so the report is marked modified
        // before Apply.
        r.SetModified(true);
        ASSERT_TRUE(r.ApplyReport());
        // No message box appeared during Apply.
        EXPECT_TRUE(boxes.empty());
        QMap<QString, QString> applied;
        // Every field's shown text after Apply, computed lines included, becomes the reference for
        // the reopened report.
        for (int i = 0; i < r.Engine.FieldCount(); ++i)
            applied[r.Engine.Fields(i)->FieldName()] = r.Engine.Fields(i)->Data();
        // The schedule totals are on their lines.
        EXPECT_EQ(applied["GrossSales"], c.newLayout ? "2,900.00" : "2,500.00");
        // On the new layout, bank deposits are cash plus credit: 900 + 100 = 1,000.00.
        EXPECT_EQ(applied["BankDeposits"], c.newLayout ? "1,000.00" : "630.00");
        if (c.newLayout) {
            EXPECT_EQ(applied["f33"], "2,900.00");
            // 75.00 matches the 300 units at 0.25 added by AddInventory above, and 60.00 matches
            // the prize's 60.
            EXPECT_EQ(applied["f31"], "75.00");
            EXPECT_EQ(applied["f5"], "60.00");
        } else {
            EXPECT_EQ(applied["Withholding"], "30.00");
        }

        // A second report object opens the stored row found by its key. Each stored field must
        // read back exactly as it was shown after Apply.
        TQuarterlyReport& again = Start();
        ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(qrid)));
        again.Open();
        for (int i = 0; i < again.Engine.FieldCount(); ++i) {
            const TDFField* f = again.Engine.Fields(i);
            if (f->FieldLink().isEmpty())
                continue;
            EXPECT_EQ(f->Data(), applied[f->FieldName()]) << f->FieldName().toStdString();
        }
        // A report that has just been opened has no pending changes.
        EXPECT_FALSE(again.ChangesPending());
    }
}

// The filing date and time the department's confirmation stored stay as
// they are through Apply, Save as PDF and another Apply: the form only shows
// them.
TEST_F(BuiltForms, TheFilingTimeSurvivesApplyAndSaveAsPdf)
{
    // The filing time as a day number plus a fraction of a day: 8:48:41 is 31,721 seconds, divided
    // by 86,400.
    const double filedAt = Date("12/13/2026") + (8 * 3600 + 48 * 60 + 41) / 86400.0;
    for (const TPeriodCase& c : kPeriods) {
        SCOPED_TRACE(c.period);
        TQuarterlyReport& r = Start();
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        data->OrgQuery.First();
        r.NewReport(Date(c.period));
        const int64_t qrid = data->QRQuery.FieldByName("QRID").AsInteger();
        const QString where = QString(" FROM QuarterlyReports WHERE QRID = %1").arg(qrid);
        // The filing is written straight into the table. Seventeen significant digits keep the
        // time of day when the double is turned into SQL text.
        data->ADOConnection.Execute(QString("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = %1 WHERE QRID = %2")
                                        .arg(filedAt, 0, 'g', 17)
                                        .arg(qrid));
        // Requery makes the dataset see the row changed behind it before the report is opened.
        data->QRQuery.Requery();
        ASSERT_TRUE(data->QRQuery.Locate("QRID", TValue(qrid)));
        r.Open();
        SetFormValue("Supplies", "12.50");
        ASSERT_TRUE(r.ApplyReport());
        // Both sides are compared in seconds, within a millisecond.
        EXPECT_NEAR(Stored("SELECT DateFiled * 86400" + where).toDouble(), filedAt * 86400, 0.001);
        ASSERT_TRUE(SaveQuarterlyReportPdf(r, dir.filePath("filed.pdf")));
        ASSERT_TRUE(r.ApplyReport());
        EXPECT_NEAR(Stored("SELECT DateFiled * 86400" + where).toDouble(), filedAt * 86400, 0.001);
        // The typed Supplies value is stored even though the filing columns are kept as they were.
        EXPECT_EQ(Stored("SELECT Supplies" + where).toDouble(), 12.5);
    }
}

} // namespace
} // namespace pm::test
