// Print and "Save as PDF..." of a quarterly report as the report window
// runs them: Apply first, then the form pages of the report's definition
// (the shipped QR.dfb and QF-7v2.dfb) and the schedules of its layout.
#include "printtest.h"

#include "base/msgbox.h"
#include "base/utils.h"
#include "components/entry.h"
#include "print/printoutput.h"
#include "report/reportprinting.h"
#include "report/quarterlyreport.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

using namespace pm;
using namespace pm::test;

namespace {

class QuarterlyPrint : public ReportFixture {
protected:
    std::unique_ptr<TQuarterlyReport> report;

    void SetUp() override
    {
        ReportFixture::SetUp();
        SetExePathForTesting(dir.filePath("Pellmark"));
        for (const char* name : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
            ASSERT_TRUE(QFile::copy(BinDir() + "/" + name, dir.filePath(name))) << name;
        SetMessageBoxAnswerer([](const TMessageBoxCall& call) {
            ADD_FAILURE() << call.text.toStdString();
            return int(mbOK);
        });
        AddOrganization("0012345", "Velland Bingo Club");
        data->OrgQuery.Locate("FileNumber", TValue(QString("0012345")));
        data->OrganizationChanged();
        report = std::make_unique<TQuarterlyReport>(*data);
    }
    void TearDown() override
    {
        report.reset();
        SetMessageBoxAnswerer({});
        SetPrintDialogAnswerer({});
    }
    void NewReport(TDateTime period)
    {
        report->NewReport(period);
        report->Open();
        AddRow(data->InvQuery, {{"Serial", "INV-1"}, {"SheetCount", 10}, {"SheetValue", "1"}});
        AddRow(data->PrizeQuery, {{"WinnerName", "Ada Lindqvist"}, {"Amount", "1500"}});
    }
};

TEST_F(QuarterlyPrint, SaveAsPdfAppliesAndWritesFormPagesThenSchedules)
{
    NewReport(Date(2012, 9, 30));
    ASSERT_TRUE(report->NewLayout);
    const int formPages = report->Engine.PageCount();
    ASSERT_GT(formPages, 0);
    // An unsaved session: Apply stores it before the schedules print.
    AddRow(data->CashQuery, {{"SessionDate", double(Date(2012, 7, 6))}, {"PlayerCount", 77}});
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(SaveQuarterlyReportPdf(*report, pdf, MarkInch));

    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(int(w.pages.size()), formPages + 3);
    EXPECT_TRUE(w.Find("Cash", formPages + 1));
    EXPECT_TRUE(w.Find("07/06", formPages + 1));
    EXPECT_TRUE(w.Find("INV-1", formPages + 2));
    EXPECT_TRUE(w.Find("Lindqvist", formPages + 3));
    EXPECT_EQ(data->QRQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(report->Engine.PreviewCaption, report->Engine.Form()->FormName() + " Preview");
}

TEST_F(QuarterlyPrint, AnOldReportPrintsOnlyTheOldScheduleA)
{
    NewReport(Date(2010, 6, 30));
    ASSERT_FALSE(report->NewLayout);
    const int formPages = report->Engine.PageCount();
    const QString pdf = dir.filePath("old.pdf");
    TPrintOutput output;
    output.AvailablePrinters = [] { return QStringList(); };   // no printer: the PDF is offered
    output.AskPdfFile = [&](const QString&) { return pdf; };
    SetMessageBoxAnswerer([](const TMessageBoxCall& call) {
        EXPECT_EQ(call.text, kNoPrinterText);
        return int(mbYes);
    });
    ASSERT_TRUE(PrintQuarterlyReport(*report, output, MarkInch).Printed());
    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(int(w.pages.size()), formPages + 1);
    EXPECT_NEAR(w.pages[formPages].size.width(), 816, 1);
    EXPECT_FALSE(w.Find("INV-1"));
    EXPECT_FALSE(w.Find("Lindqvist"));
}

// Print asks with the print dialog, whose choices hold: here pages 2 to the
// second schedule's page "printed to a file" from the dialog, which makes
// one PDF of those pages; the status line's sentence says so.
TEST_F(QuarterlyPrint, PrintAsksThePrintDialogAndPrintsThePagesChosen)
{
    NewReport(Date(2012, 9, 30));
    const int formPages = report->Engine.PageCount();
    const QString pdf = dir.filePath("chosen.pdf");
    int asked = 0;
    SetPrintDialogAnswerer([&](TPrintDialogCall& call) {
        ++asked;
        EXPECT_EQ(call.Printout.PageCount, formPages + 3);
        EXPECT_EQ(call.Printout.Title, "Quarterly report, quarter ending 09/30/2012, Velland Bingo Club");
        call.Printer.setOutputFormat(QPrinter::PdfFormat);
        call.Printer.setOutputFileName(pdf);
        call.Printer.setFromTo(2, formPages + 2);
        return TPrintAnswer::Print;
    });
    TPrintOutput output;
    output.PrinterChoice = "HP-LaserJet";
    output.AvailablePrinters = [] { return QStringList{"Office", "HP-LaserJet"}; };
    const TPrintResult result = PrintQuarterlyReport(*report, output, MarkInch);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(PrintResultText(result), QString("Wrote %1 pages to the file %2.").arg(formPages + 1).arg(pdf));
    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(int(w.pages.size()), formPages + 1);
    EXPECT_TRUE(w.Find("INV-1", formPages + 1));
    EXPECT_FALSE(w.Find("Lindqvist"));

    // Cancel prints nothing and says so.
    SetPrintDialogAnswerer([](TPrintDialogCall&) { return TPrintAnswer::Cancel; });
    EXPECT_EQ(PrintResultText(PrintQuarterlyReport(*report, output, MarkInch)),
              "Nothing was printed: printing was cancelled.");
}

// The preview of the real window shows every page of the report, the
// landscape Schedule A lying turned on the sheet of the portrait document
// (a printer takes no new orientation in a running document). Its picture
// is kept with PM_KEEP_PDF=1.
TEST_F(QuarterlyPrint, ThePreviewShowsEveryPageOfTheReport)
{
    KeepWhenAsked(dir);
    NewReport(Date(2012, 9, 30));
    const int formPages = report->Engine.PageCount();
    int previewPages = 0;
    SetPrintDialogAnswerer([&](TPrintDialogCall& call) {
        if (call.Kind == TPrintDialogCall::Dialog) return previewPages ? TPrintAnswer::Cancel : TPrintAnswer::Preview;
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(preview);
            auto* widget = preview->findChild<QPrintPreviewWidget*>();
            ASSERT_TRUE(widget);
            previewPages = widget->pageCount();
            widget->setViewMode(QPrintPreviewWidget::AllPagesView);
            preview->resize(1200, 900);
            QCoreApplication::processEvents();
            preview->grab().save(dir.filePath("report-preview.png"));
            widget->setViewMode(QPrintPreviewWidget::SinglePageView);
            widget->setCurrentPage(formPages + 1);
            widget->fitInView();
            QCoreApplication::processEvents();
            preview->grab().save(dir.filePath("report-preview-schedule-a.png"));
            preview->reject();
        });
        return ExecPrintDialog(call);
    });
    TPrintOutput output;
    output.AvailablePrinters = [] { return QStringList{"HP-LaserJet"}; };
    EXPECT_EQ(PrintQuarterlyReport(*report, output).Kind, TPrintResult::Cancelled);
    EXPECT_EQ(previewPages, formPages + 3);
}

// The form pages of each shipped definition, drawn by the page painting in
// print mode, then the schedules.
TEST_F(QuarterlyPrint, EachDefinitionPrintsItsPagesAtPaperSize)
{
    struct Case {
        TDateTime period;
        const char* definition;
        int schedules;
    };
    const Case cases[] = {
        {Date(2010, 6, 30), "QR.dfb", 1},
        {Date(2012, 9, 30), "QF-7.dfb", 3},
        {Date(2017, 3, 31), "QF-7v2.dfb", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        NewReport(c.period);
        ASSERT_EQ(TQuarterlyReport::DefinitionFileName(c.period), c.definition);
        const int formPages = report->Engine.PageCount();
        const QString pdf = dir.filePath(QString(c.definition).replace(".dfb", ".pdf"));
        ASSERT_TRUE(SaveQuarterlyReportPdf(*report, pdf));
        const PdfWords w = ReadPdfWords(pdf);
        ASSERT_EQ(int(w.pages.size()), formPages + c.schedules);
        for (int page = 1; page <= formPages; ++page) {
            SCOPED_TRACE(page);
            const TDFPage& p = *report->Engine.Pages(page - 1);
            EXPECT_NEAR(w.pages[page - 1].size.width(), p.Width(), 1);
            EXPECT_NEAR(w.pages[page - 1].size.height(), p.Height(), 1);
            EXPECT_GT(w.OnPage(page).size(), 20u) << "the page's texts";
        }
        // The organization's name comes onto the first page from the header.
        EXPECT_TRUE(w.Find("Velland", 1));
    }
}

// Every money field of the form pages at the entry limit (999,999,999.99
// either way), with the totals of a thousand such Schedule A sessions on
// them, reads back whole from the PDF: no leading digit, sign or parenthesis
// is lost to a field box too narrow for it.
TEST_F(QuarterlyPrint, FormPageAmountsAtTheLimitPrintWhole)
{
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "positive");
        const char* x = negative ? "-999999999.99" : "999999999.99";
        NewReport(Date(2016, 9, 30));
        data->ADOConnection.BeginTrans();
        for (int i = 0; i < 1000; ++i) {
            TDataSet& q = data->CashQuery;
            q.Append();
            q.FieldByName("SessionDate").SetAsDateTime(Date(2016, 7, 1) + i % 90);
            for (const char* name : {"EntranceFees", "PaperSales", "TEDSales", "PrizePayout", "Withholding",
                                     "CashDeposit", "CreditDeposit"})
                q.FieldByName(name).SetValue(TValue(QString(x)));
            q.Post();
        }
        data->ADOConnection.CommitTrans();
        report->PostCashTotals();
        // Every amount the bookkeeper types, at the limit.
        std::vector<TDFField*> money;
        for (int p = 0; p < report->Engine.PageCount(); ++p) {
            const TDFPage* page = report->Engine.Pages(p);
            for (int i = 0; i < page->ChildCount(); ++i) {
                auto* f = dynamic_cast<TDFField*>(page->Children(i));
                if (!f || f->Format() != dfFloat) continue;
                if (f->Active()) f->SetValue(x);
                money.push_back(f);
            }
        }
        report->Engine.Recalculate();
        const QString pdf = dir.filePath(negative ? "limit-.pdf" : "limit+.pdf");
        ASSERT_TRUE(SaveQuarterlyReportPdf(*report, pdf));
        const PdfWords w = ReadPdfWords(pdf);
        int checked = 0;
        for (const TDFField* f : money) {
            if (f->Data().isEmpty()) continue;
            ++checked;
            const int page = [&] {
                for (int p = 0; p < report->Engine.PageCount(); ++p)
                    if (report->Engine.Pages(p) == f->Page()) return p + 1;
                return 0;
            }();
            const double y = f->Top() + f->Height() / 2.0;
            EXPECT_EQ(w.InStrip(page, y - 6, y + 6, f->Left() - 8, f->Left() + f->Width() + 4).join(' ').toStdString(),
                      f->Data().toStdString())
                << f->FieldName().toStdString() << " on page " << page;
        }
        EXPECT_GT(checked, 40);

        // Every computed line agrees to the cent with the exact sum of the
        // lines it is made of (page 1 lines 14 and 15 among them).
        auto amount = [](const QString& shown) {
            QString t = shown;
            t.remove(',');
            if (t.startsWith('(')) t = "-" + t.mid(1).chopped(1);
            return t.isEmpty() ? Currency() : Currency::Parse(t).value_or(Currency::FromUnits(-1));
        };
        static const QRegularExpression term(R"(([+-]?)<([A-Za-z0-9]+)>)");
        int computed = 0;
        for (const TDFField* f : money) {
            if (f->Expression().isEmpty()) continue;
            Currency sum;
            for (auto it = term.globalMatch(f->Expression()); it.hasNext();) {
                const auto m = it.next();
                const Currency part = amount(report->Engine.FieldByName(m.captured(2))->Data());
                sum = m.captured(1) == "-" ? sum - part : sum + part;
            }
            ++computed;
            const QString expected = sum == Currency() ? QString() : FormatMoney(sum);   // zero shows empty
            EXPECT_EQ(f->Data().toStdString(), expected.toStdString()) << f->FieldName().toStdString();
        }
        EXPECT_GT(computed, 20);
        EXPECT_EQ(report->Engine.FieldByName("TotalExpenses")->Data(),
                  negative ? "(21,999,999,999.78)" : "21,999,999,999.78");
        EXPECT_EQ(report->Engine.FieldByName("NetProceeds")->Data(),
                  negative ? "(1,978,999,999,980.21)" : "1,978,999,999,980.21");
    }
}

// A long explanation is never cut: what its box on page 3 does not hold
// continues on a sheet of its own, "Explanation (continued)", right after
// the page, each sentence printed once.
TEST_F(QuarterlyPrint, ALongExplanationContinuesOnASheetOfItsOwn)
{
    NewReport(Date(2016, 9, 30));
    QStringList notes;
    for (int i = 1; i <= 40; ++i)
        notes << QString("Note%1: the paper count of session %1 was checked against the invoice.")
                     .arg(i, 2, 10, QChar('0'));
    report->Engine.FieldByName("Explanation")->SetValue(notes.join(' '));
    const int formPages = report->Engine.PageCount();
    const QString pdf = dir.filePath("explained.pdf");
    ASSERT_TRUE(SaveQuarterlyReportPdf(*report, pdf));
    const PdfWords w = ReadPdfWords(pdf);
    ASSERT_EQ(int(w.pages.size()), formPages + 1 + 3);
    for (int i = 1; i <= 40; ++i) {
        const QString note = QString("Note%1:").arg(i, 2, 10, QChar('0'));
        EXPECT_EQ(w.Count(note), 1) << note.toStdString();
    }
    EXPECT_TRUE(w.Find("Note01:", 3));
    EXPECT_TRUE(w.Find("Note40:", 4));
    EXPECT_TRUE(w.Find("(continued)", 4));
    EXPECT_TRUE(PdfText(pdf).contains("Explanation (continued)"));
    // the schedules follow the sheet
    EXPECT_TRUE(w.Find("Cash", formPages + 2));
}

} // namespace
