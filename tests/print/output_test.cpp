// Where printouts go: the print dialog and its preview, the chosen printer
// through CUPS (end to end, into a cups-pdf queue), and a PDF file offered
// when the desktop has no printer; what the status line says afterwards.
#include "printtest.h"

#include "base/msgbox.h"
#include "forms/dfengine.h"
#include "print/printoutput.h"
#include "print/reportprint.h"

#include <QAction>
#include <QApplication>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTimer>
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
    void TearDown() override
    {
        SetMessageBoxAnswerer({});
        SetPrintDialogAnswerer({});
    }
    TReportPrintout Report() { return {engine, *data, false, MarkInch}; }
    // The report as the print path takes it: four form pages and the
    // schedule's page.
    TPrintout Printout()
    {
        TPrintout p;
        p.Title = "Quarterly report";
        p.PageCount = ReportPageCount(Report());
        p.Print = [this](QPrinter& printer, int first, int last) { return PrintReport(Report(), printer, first, last); };
        p.PrintDocument = [this](QPagedPaintDevice& device, int first, int last) {
            return PrintReportDocument(Report(), device, first, last);
        };
        p.SavePdf = [this](const QString& file) { return SaveReportPdf(Report(), file); };
        return p;
    }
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
    int dialogs = 0;
    SetPrintDialogAnswerer([&](TPrintDialogCall&) {
        ++dialogs;
        return TPrintAnswer::Print;
    });
    TPrintout printout = Printout();
    bool printed = false;
    printout.Print = [&](QPrinter&, int, int) {
        printed = true;
        return 0;
    };

    accept = false;
    TPrintResult result = PrintOrOfferPdf(output, printout);
    EXPECT_EQ(result.Kind, TPrintResult::NoPrinter);
    EXPECT_EQ(PrintResultText(result), "Nothing was printed: no printer is installed.");
    EXPECT_FALSE(QFileInfo::exists(pdf));

    accept = true;
    result = PrintOrOfferPdf(output, printout);
    EXPECT_EQ(PrintResultText(result), "Wrote 5 pages to the file " + pdf + ".");
    EXPECT_FALSE(printed);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(asked, QStringList({kNoPrinterText, kNoPrinterText}));
    EXPECT_EQ(ReadPdfWords(pdf).pages.size(), 5u);
}

TEST(PrintResult, TheStatusLineSaysWhereThePagesWentOrWhyNone)
{
    struct Case {
        TPrintResult result;
        const char* text;
    };
    const Case cases[] = {
        {{TPrintResult::Sent, "HP-LaserJet", 7, 1, {}}, "Sent 7 pages to printer HP-LaserJet."},
        {{TPrintResult::Sent, "Office", 1, 1, {}}, "Sent 1 page to printer Office."},
        {{TPrintResult::Sent, "Office", 5, 2, {}}, "Sent 2 copies of 5 pages to printer Office."},
        {{TPrintResult::WrittenToFile, "/home/ada/q3.pdf", 5, 1, {}}, "Wrote 5 pages to the file /home/ada/q3.pdf."},
        {{TPrintResult::Cancelled, {}, 0, 1, {}}, "Nothing was printed: printing was cancelled."},
        {{TPrintResult::NoPrinter, {}, 0, 1, {}}, "Nothing was printed: no printer is installed."},
        {{TPrintResult::NothingInRange, "Office", 5, 1, {}},
         "Nothing was printed: the printout has 5 pages, none of them in the pages chosen."},
        {{TPrintResult::Failed, "Office", 0, 1, "Error printing page"},
         "Printing on Office failed, pages may be missing: Error printing page."},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintResultText(c.result), c.text);
}

// The print dialog comes first, with the preferences' printer and the
// printout's pages; Preview leads to the preview, whose Print leads back to
// the dialog; Cancel in either prints nothing. The pages and copies chosen
// are what is printed.
TEST_F(Output, ThePrintDialogChoosesPrinterPagesAndCopiesAndOffersAPreview)
{
    using A = TPrintAnswer;
    struct Case {
        const char* name;
        std::vector<A> answers;   // the dialog's, the preview's, ... in turn
        int from, to, copies;     // chosen in the last dialog
        TPrintResult::TKind kind;
        int first, last;          // what reached the printout, 0 0: all
        const char* said;
    };
    const Case cases[] = {
        {"print all", {A::Print}, 0, 0, 1, TPrintResult::Sent, 0, 0, "Sent 5 pages to printer HP-LaserJet."},
        {"a range", {A::Print}, 2, 4, 1, TPrintResult::Sent, 2, 4, "Sent 3 pages to printer HP-LaserJet."},
        {"to the end", {A::Print}, 4, 9, 3, TPrintResult::Sent, 4, 5, "Sent 3 copies of 2 pages to printer HP-LaserJet."},
        {"past the end", {A::Print}, 6, 7, 1, TPrintResult::NothingInRange, -1, -1,
         "Nothing was printed: the printout has 5 pages, none of them in the pages chosen."},
        {"cancel", {A::Cancel}, 0, 0, 1, TPrintResult::Cancelled, -1, -1, "Nothing was printed: printing was cancelled."},
        {"preview, print", {A::Preview, A::Print, A::Print}, 0, 0, 1, TPrintResult::Sent, 0, 0,
         "Sent 5 pages to printer HP-LaserJet."},
        {"preview closed", {A::Preview, A::Cancel}, 0, 0, 1, TPrintResult::Cancelled, -1, -1,
         "Nothing was printed: printing was cancelled."},
        {"preview, then cancel", {A::Preview, A::Print, A::Cancel}, 0, 0, 1, TPrintResult::Cancelled, -1, -1,
         "Nothing was printed: printing was cancelled."},
    };
    TPrintOutput output;
    output.PrinterChoice = "HP-LaserJet";
    output.AvailablePrinters = [] { return QStringList{"Office", "HP-LaserJet"}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TPrintDialogCall::TKind> shown;
        size_t next = 0;
        SetPrintDialogAnswerer([&](TPrintDialogCall& call) {
            shown.push_back(call.Kind);
            EXPECT_EQ(call.Printout.PageCount, 5);
            if (call.Kind == TPrintDialogCall::Preview) {
                // The preview draws the pages on a device of its own.
                QPdfWriter preview(dir.filePath("preview.pdf"));
                EXPECT_EQ(call.Printout.PrintDocument(preview, 0, 0), 5);
            }
            const A answer = next < c.answers.size() ? c.answers[next++] : A::Cancel;
            if (call.Kind == TPrintDialogCall::Dialog && answer == A::Print) {
                call.Printer.setFromTo(c.from, c.to);
                call.Printer.setCopyCount(c.copies);
            }
            return answer;
        });
        TPrintout printout = Printout();
        int first = -1, last = -1;
        QString printerName = "HP-LaserJet";
        printout.Print = [&](QPrinter& printer, int f, int l) {
            first = f;
            last = l;
            // Without that queue on this computer the printer falls back to another.
            printerName = printer.printerName();
            EXPECT_EQ(printer.copyCount(), c.copies);
            return (l == 0 ? 5 : l) - (f == 0 ? 1 : f) + 1;
        };
        const TPrintResult result = PrintOrOfferPdf(output, printout);
        EXPECT_EQ(next, c.answers.size());
        EXPECT_EQ(shown.front(), TPrintDialogCall::Dialog);
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_NE(shown[i], shown[i - 1]) << "dialog and preview take turns";
        EXPECT_EQ(result.Kind, c.kind);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(PrintResultText(result).toStdString(), QString(c.said).replace("HP-LaserJet", printerName).toStdString());
    }
}

// The pages of a range are those the whole printout has there, across its
// jobs: the four form pages are one job, the schedule another; a job with
// no page in the range is not started. Printed into a PDF through QPrinter,
// each job replaces the file, so the file holds the last job's pages.
TEST_F(Output, APageRangeSendsThosePagesOfTheWholePrintout)
{
    struct Case {
        int first, last;
        int sent;
        int pagesInFile;        // of the last job started
        const char* lastPage;   // a word on the file's last page
    };
    const Case cases[] = {
        {0, 0, 5, 1, "Cash"},
        {2, 3, 2, 2, "Page3"},
        {3, 5, 3, 1, "Cash"},
        {5, 5, 1, 1, "Cash"},
        {1, 1, 1, 1, "Page1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        const QString pdf = dir.filePath(QString("range%1-%2.pdf").arg(c.first).arg(c.last));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        EXPECT_EQ(PrintReport(Report(), printer, c.first, c.last), c.sent);
        const PdfWords w = ReadPdfWords(pdf);
        ASSERT_EQ(int(w.pages.size()), c.pagesInFile);
        EXPECT_TRUE(w.Find(c.lastPage, c.pagesInFile));
    }
    // One document (a preview, "Print to File") holds the range's pages alone.
    const QString pdf = dir.filePath("document.pdf");
    QPdfWriter writer(pdf);
    EXPECT_EQ(PrintReportDocument(Report(), writer, 3, 5), 3);
    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(w.pages.size(), 3u);
    EXPECT_TRUE(w.Find("Page3", 1));
    EXPECT_TRUE(w.Find("Page4", 2));
    EXPECT_TRUE(w.Find("Cash", 3));
}

// The real windows under the offscreen platform: the print dialog with its
// "Preview..." button and the page range of the printout, then the preview
// of the pages, whose Print goes back to the dialog; Cancel there prints
// nothing. PM_KEEP_PDF=1 keeps their pictures.
TEST_F(Output, TheRealPrintDialogAndPreviewAreShownInTurn)
{
    KeepWhenAsked(dir);
    TPrintOutput output;
    output.AvailablePrinters = [] { return QStringList{"HP-LaserJet"}; };
    std::vector<QString> seen;
    QPointer<QWidget> answered;   // the window answered last, while it is there
    int waits = 0;
    std::function<void()> answer = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered) {
            // The next window is not up yet.
            if (++waits < 200) QTimer::singleShot(25, answer);
            return;
        }
        answered = modal;
        // Armed before acting: a click may open the next window at once.
        QTimer::singleShot(0, answer);
        if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
            seen.push_back("dialog");
            EXPECT_EQ(dialog->minPage(), 1);
            EXPECT_EQ(dialog->maxPage(), 5);
            dialog->grab().save(dir.filePath(QString("print-dialog-%1.png").arg(seen.size())));
            auto* preview = dialog->findChild<QPushButton*>("PreviewButton");
            EXPECT_TRUE(preview && preview->text() == kPreviewButtonText);
            if (seen.size() == 1 && preview) preview->click();
            else dialog->reject();
        } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            seen.push_back("preview");
            QCoreApplication::processEvents();
            preview->grab().save(dir.filePath("print-preview.png"));
            auto* widget = preview->findChild<QPrintPreviewWidget*>();
            EXPECT_TRUE(widget && widget->pageCount() == 5);
            QAction* print = nullptr;
            for (QAction* a : preview->findChildren<QAction*>())
                if (a->text().remove('&') == "Print") print = a;
            ASSERT_TRUE(print);
            print->trigger();
        } else {
            seen.push_back(modal->metaObject()->className());
            modal->grab().save(dir.filePath("unexpected.png"));
            modal->close();
        }
    };
    QTimer::singleShot(0, answer);
    TPrintout printout = Printout();
    int printed = 0;
    printout.Print = [&](QPrinter&, int, int) { return ++printed; };
    const TPrintResult result = PrintOrOfferPdf(output, printout);
    EXPECT_EQ(seen, (std::vector<QString>{"dialog", "preview", "dialog"}));
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(result.Kind, TPrintResult::Cancelled);
}

// The report through the print dialog and the desktop's printing system
// into a cups-pdf queue: the form pages of the range as one job, the
// schedule as another.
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
    // Pages 2 to 5 chosen in the print dialog: three form pages, the schedule.
    SetPrintDialogAnswerer([](TPrintDialogCall& call) {
        EXPECT_EQ(call.Printer.printerName(), "PellmarkPDF");
        call.Printer.setFromTo(2, 5);
        return TPrintAnswer::Print;
    });
    TPrintOutput output;
    output.PrinterChoice = "PellmarkPDF";
    EXPECT_EQ(PrintResultText(PrintOrOfferPdf(output, Printout())), "Sent 4 pages to printer PellmarkPDF.");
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
            ASSERT_EQ(w.pages.size(), 3u);
            EXPECT_NEAR(w.pages[0].size.width(), 816, 2);
            for (int page = 1; page <= 3; ++page)
                EXPECT_LT(PageDifference(file, page, direct, page + 1), 0.01) << page;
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
