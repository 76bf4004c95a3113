// The whole report into one PDF: form pages, then the schedules of the
// report's layout.
#include "printtest.h"

#include "forms/dfengine.h"
#include "print/reportprint.h"
#include "report/quarterlyreport.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <sys/resource.h>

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

// A stamp ("Filed Electronically ...") stands on every page, form pages
// and schedules alike, half an inch in from the paper's top and right edges
// where no printer cuts it; the PDF's title is the one given.
TEST_F(WholeReport, TheStampIsOnEveryPageInsideThePrintableAreaAndThePdfHasItsTitle)
{
    OpenReport(Date(2016, 9, 30), true);
    AddRow(data->CashQuery, {{"SessionDate", double(Date(2016, 9, 2))}, {"PlayerCount", 12}});
    data->CalcCashTotals();
    pdf = dir.filePath("stamped.pdf");
    const QString title = "Quarterly report, quarter ending 09/30/2016, Harbor Falls Bingo Club";
    ASSERT_TRUE(SaveReportPdf({engine, *data, true, MarkInch, "Filed Electronically 10/15/2016 08:48", title}, pdf));
    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(w.pages.size(), 7u);
    for (int page = 1; page <= 7; ++page) {
        SCOPED_TRACE(page);
        const PdfWord* stamp = w.Find("Electronically", page);
        ASSERT_TRUE(stamp);
        EXPECT_GE(stamp->box.top(), 24);   // a quarter of an inch
        EXPECT_LE(stamp->box.bottom(), 60);
        const PdfWord* end = w.Find("08:48", page);
        ASSERT_TRUE(end);
        EXPECT_LE(end->box.right(), w.pages[size_t(page - 1)].size.width() - 24);
        EXPECT_GE(end->box.right(), w.pages[size_t(page - 1)].size.width() - 60);
    }
    EXPECT_TRUE(PdfInfo(pdf).contains(QRegularExpression("Title: +" + QRegularExpression::escape(title) + "\n"))) << PdfInfo(pdf).toStdString();
}

TEST_F(WholeReport, AFileThatCannotBeWrittenIsReported)
{
    OpenReport(Date(2010, 9, 30), true);
    EXPECT_FALSE(SaveReportPdf({engine, *data, true, MarkInch}, dir.filePath("missing/folder/report.pdf")));
}

TEST_F(WholeReport, OnAFullDiskNoPartOfThePdfIsLeftAndAnEarlierFileStays)
{
    OpenReport(Date(2010, 9, 30), true);
    AddRow(data->CashQuery, {{"SessionDate", double(Date(2010, 9, 20))}, {"PlayerCount", 12}});
    const QString file = dir.filePath("report.pdf");
    QFile earlier(file);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier file of that name");
    earlier.close();
    // The disk fills up after 8 KB of any file: writes beyond fail (EFBIG),
    // as the PDF writer's do on a full disk, without a word from it.
    void (*before)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = 8 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    QString error;
    const bool saved_ok = SaveReportPdf({engine, *data, true, MarkInch}, file, {}, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, before);

    EXPECT_FALSE(saved_ok);
    EXPECT_TRUE(error.contains("could not be written whole")) << error.toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier file of that name");
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf*"}, QDir::Files | QDir::Hidden), QStringList{"report.pdf"});

    // With room, the same PDF is whole, and takes the permissions asked for.
    ASSERT_TRUE(SaveReportPdf({engine, *data, true, MarkInch}, file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(PdfFileComplete(file));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

} // namespace
