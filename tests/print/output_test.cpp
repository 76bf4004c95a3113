// Where printouts go: the chosen printer through CUPS (end to end, into a
// cups-pdf queue), and a PDF file offered when the desktop has no printer.
#include "printtest.h"

#include "base/msgbox.h"
#include "forms/dfengine.h"
#include "print/printoutput.h"
#include "print/reportprint.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QSet>
#include <QThread>

using namespace pm;
using namespace pm::test;

namespace {

TEST(PrinterChoice, ChosenQueueElseDefaultElseFirst)
{
    const QStringList queues{"Office", "PellmarkPDF"};
    struct Case {
        const char* choice;
        QStringList available;
        const char* systemDefault;
        const char* expected;
    };
    const Case cases[] = {
        {"Windows Default", queues, "Office", "Office"},
        {"", queues, "PellmarkPDF", "PellmarkPDF"},
        {"PellmarkPDF", queues, "Office", "PellmarkPDF"},
        {"Gone Printer", queues, "Office", "Office"},
        {"Windows Default", queues, "", "Office"},
        {"Windows Default", {}, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePrinterName(c.choice, c.available, c.systemDefault), c.expected) << c.choice;
}

class Output : public ReportFixture {
protected:
    TDFEngine engine;
    void SetUp() override
    {
        ReportFixture::SetUp();
        AddOrganization("0012345", "Velland Bingo Club");
        OpenReport(Date(2010, 6, 30), false);
        AddRow(data->CashQuery, {{"SessionDate", double(Date(2010, 4, 2))}, {"PlayerCount", 12}});
        data->CalcCashTotals();
        engine.NewForm();
        for (int i = 2; i <= 4; ++i) engine.AddPage();
        for (int i = 1; i <= 4; ++i) engine.Pages(i - 1)->SetPageName(QString("Page%1").arg(i));
        engine.PrintJob = "Tessivar 4 Form";
    }
    void TearDown() override { SetMessageBoxAnswerer({}); }
    TReportPrintout Report() { return {engine, *data, false, MarkInch}; }
};

TEST_F(Output, WithoutAPrinterTheProgramOffersAPdf)
{
    QStringList asked;
    bool accept = true;
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        asked << call.text;
        return accept ? mbYes : mbNo;
    });
    const QString pdf = dir.filePath("offered.pdf");
    TPrintOutput output;
    output.PrinterChoice = kDefaultPrinterChoice;
    output.AvailablePrinters = [] { return QStringList(); };
    output.AskPdfFile = [&](const QString&) { return pdf; };
    bool printed = false;
    auto print = [&](QPrinter&) { printed = true; };
    auto save = [&](const QString& file) { return SaveReportPdf(Report(), file); };

    accept = false;
    EXPECT_FALSE(PrintOrOfferPdf(output, print, save));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    accept = true;
    EXPECT_TRUE(PrintOrOfferPdf(output, print, save));
    EXPECT_FALSE(printed);
    EXPECT_EQ(asked, QStringList({kNoPrinterText, kNoPrinterText}));
    EXPECT_EQ(ReadPdfWords(pdf).pages.size(), 5u);
}

// The whole report through the desktop's printing system into a cups-pdf
// queue: the form pages as one job, the schedule as another.
TEST_F(Output, TheReportPrintsThroughCupsOnTheChosenQueue)
{
    QProcess setup;
    setup.start(qEnvironmentVariable("PM_SOURCE_DIR") + "/scripts/cups-pdf-queue.sh", {"PellmarkPDF"});
    if (!setup.waitForFinished(60000) || setup.exitStatus() != QProcess::NormalExit || setup.exitCode() != 0)
        GTEST_SKIP() << "no CUPS PDF queue: " << setup.readAllStandardError().trimmed().toStdString()
                     << setup.errorString().toStdString();
    const QString outDir = QString::fromUtf8(setup.readAllStandardOutput()).trimmed();

    // Other runs of these tests may print into the same queue at the same
    // time: the form job carries a title of this run's own, and a file
    // counts when it was written after the job started (the schedule's file,
    // of the same name in every run, is overwritten, never removed).
    engine.PrintJob = QString("Tessivar 4 Form %1").arg(QCoreApplication::applicationPid());
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    auto pdfsNow = [&] {
        QSet<QString> files;
        for (QDirIterator it(outDir, {"*.pdf"}, QDir::Files); it.hasNext();) {
            const QString file = it.next();
            if (QFileInfo(file).lastModified() >= started) files << file;
        }
        return files;
    };

    int errors = 0;
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        ADD_FAILURE() << call.text.toStdString();
        ++errors;
        return mbNo;
    });
    TPrintOutput output;
    output.PrinterChoice = "PellmarkPDF";
    ASSERT_TRUE(PrintOrOfferPdf(output, [&](QPrinter& printer) {
        EXPECT_EQ(printer.printerName(), "PellmarkPDF");
        PrintReport(Report(), printer);
    }, [](const QString&) { return false; }));
    EXPECT_EQ(errors, 0);

    // cups-pdf writes each job's file when the job has run through the queue.
    QSet<QString> fresh;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 90000) {
        fresh = pdfsNow();
        auto has = [&](const QString& title) {
            return std::any_of(fresh.begin(), fresh.end(), [&](const QString& f) { return PdfInfo(f).contains(title); });
        };
        if (has(engine.PrintJob) && has("Cash Accounting Schedule")) break;
        QThread::msleep(250);
    }
    ASSERT_GE(fresh.size(), 2) << "jobs did not come out of the queue in " << outDir.toStdString();
    // The backend writes a file while its job runs: wait for the queue to empty.
    while (clock.elapsed() < 90000) {
        QProcess queue;
        queue.start("lpstat", {"-o", "PellmarkPDF"});
        queue.waitForFinished(10000);
        if (queue.readAllStandardOutput().trimmed().isEmpty()) break;
        QThread::msleep(250);
    }

    // The queue turns the job into PostScript and back (ghostscript), which
    // keeps the pages but not the text encoding: the files are checked by
    // their job titles, page counts and sizes, and by their pictures
    // against the same printout written straight to PDF.
    const QString direct = dir.filePath("direct.pdf");
    ASSERT_TRUE(SaveReportPdf(Report(), direct));
    bool sawForms = false, sawSchedule = false;
    for (const QString& file : fresh) {
        // A run printing at the same time may be rewriting the schedule's file.
        QString info = PdfInfo(file);
        for (int retry = 0; retry < 20 && !info.contains("Title:"); ++retry) {
            QThread::msleep(250);
            info = PdfInfo(file);
        }
        const PdfWords w = ReadPdfWords(file);
        if (info.contains(engine.PrintJob)) {
            sawForms = true;
            ASSERT_EQ(w.pages.size(), 4u);
            EXPECT_NEAR(w.pages[0].size.width(), 816, 2);
            for (int page = 1; page <= 4; ++page) EXPECT_LT(PageDifference(file, page, direct, page), 0.01) << page;
            if (!qEnvironmentVariableIsSet("PM_KEEP_PDF")) QFile::remove(file);
        } else if (info.contains("Cash Accounting Schedule")) {
            sawSchedule = true;
            ASSERT_EQ(w.pages.size(), 1u);
            EXPECT_LT(PageDifference(file, 1, direct, 5), 0.01);
        }
    }
    EXPECT_TRUE(sawForms);
    EXPECT_TRUE(sawSchedule);
}

} // namespace
