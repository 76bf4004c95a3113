// The whole report into one PDF: form pages, then the schedules of the
// report's layout.
#include "printtest.h"

#include "forms/dfengine.h"
#include "print/reportprint.h"
#include "report/quarterlyreport.h"

using namespace pm;
using namespace pm::test;

namespace {

class WholeReport : public ReportFixture {
protected:
    TDFEngine engine;
    void SetUp() override
    {
        ReportFixture::SetUp();
        AddOrganization("0012345", "Velland Bingo Club");
        engine.NewForm();
        for (int i = 2; i <= 4; ++i) engine.AddPage();
        for (int i = 1; i <= 4; ++i) engine.Pages(i - 1)->SetPageName(QString("Page%1").arg(i));
        engine.PrintJob = "Tessivar 4 Form";
    }
    PdfWords Save(TDateTime period)
    {
        const bool newLayout = TQuarterlyReport::IsNewLayout(period);
        OpenReport(period, newLayout);
        AddRow(data->CashQuery, {{"SessionDate", double(period - 10)}, {"PlayerCount", 12}});
        AddRow(data->InvQuery, {{"Serial", "INV-1"}, {"SheetCount", 10}, {"SheetValue", "1"}});
        AddRow(data->PrizeQuery, {{"WinnerName", "Ada Lindqvist"}, {"Amount", "1500"}});
        data->CalcCashTotals();
        pdf = dir.filePath("report.pdf");
        EXPECT_TRUE(SaveReportPdf({engine, *data, newLayout, MarkInch}, pdf));
        return ReadPdfWords(pdf);
    }
    QString pdf;
};

TEST_F(WholeReport, NewLayoutReportHasItsFormPagesThenSchedulesACAndD)
{
    const PdfWords w = Save(Date(2010, 9, 30));
    ASSERT_EQ(w.pages.size(), 7u);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(w.Find(QString("Page%1").arg(i), i));
    EXPECT_NEAR(w.Find("Page1", 1)->box.left(), 96, 1.5);   // true size on the PDF page
    EXPECT_NEAR(w.pages[4].size.width(), 1056, 1);           // Schedule A, landscape
    EXPECT_TRUE(w.Find("Cash", 5));
    EXPECT_TRUE(w.Find("INV-1", 6));
    EXPECT_TRUE(w.Find("Lindqvist", 7));
    EXPECT_NEAR(w.pages[6].size.width(), 816, 1);
}

TEST_F(WholeReport, OldLayoutReportPrintsNoScheduleCOrD)
{
    const PdfWords w = Save(Date(2010, 6, 30));
    ASSERT_EQ(w.pages.size(), 5u);
    EXPECT_NEAR(w.pages[4].size.width(), 816, 1);   // the old Schedule A is portrait
    EXPECT_TRUE(w.Find("Cash", 5));
    EXPECT_FALSE(w.Find("INV-1"));
    EXPECT_FALSE(w.Find("Lindqvist"));
    EXPECT_EQ(w.Count("Inventory"), 0);
}

TEST_F(WholeReport, AFileThatCannotBeWrittenIsReported)
{
    OpenReport(Date(2010, 9, 30), true);
    EXPECT_FALSE(SaveReportPdf({engine, *data, true, MarkInch}, dir.filePath("missing/folder/report.pdf")));
}

} // namespace
