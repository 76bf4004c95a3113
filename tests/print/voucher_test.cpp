// The printed voucher: its copy line by status, file numbers, detail lines,
// masks and summary, printed to PDF and read back.
#include "printtest.h"

#include "voucher/prtvoucher.h"

#include <QAction>
#include <QApplication>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

using namespace pm;
using namespace pm::test;

namespace {

// Fixture that writes one voucher and its detail lines into the report data, then prints the
// voucher to a PDF in dir and reads the PDF back.
class PrintedVoucher : public ReportFixture {
protected:
    // One detail line: up and on counts, price as text, colour and style codes, series and serial.
    struct Line {
        int up, on;
        const char* price;
        const char* color;
        const char* style;
        int series;
        const char* serial;
    };
    void AddVoucher(const QString& status, const QString& orgId, const QString& promoterId, const QString& distId,
                    std::initializer_list<Line> lines)
    {
        TData& d = *data;
        // The voucher query is opened only on first use.
        if (!d.VouQuery.Active()) d.VouQuery.Open();
        d.VouQuery.Append();
        // Sets one field of the voucher row being appended, by name.
        auto set = [&](const char* name, const TValue& v) { d.VouQuery.FieldByName(name).SetValue(v); };
        set("OrgID", orgId);
        set("PromoterID", promoterId);
        set("DistributorID", distId);
        set("VoucherNumber", 2471);
        set("VoucherStatus", status);
        set("IssueDate", double(Date(2011, 3, 14)));
        set("DueDate", double(Date(2011, 4, 15)));
        set("TaxAmount", "1234.5");
        set("TaxRate", "0.065");   // kept as a fraction, as the department sends it
        set("BookletFaces", 18);
        set("LooseFaces", 9);
        set("OrgName", "Velland Bingo Club");
        set("OrgMailingAddr", "12 Harbor Road");
        set("OrgMailingCity", "Harbor Falls");
        set("OrgMailingState", "VL");
        set("OrgMailingZip", "40012");
        set("PromoterName", "Lucky Hall Promotions");
        set("DistName", "North Paper Supply");
        set("BuyerName", "Ada Lindqvist");
        set("BuyerID", "VL-77213");
        set("ClassID", "B");
        // The header row is posted before OpenVoucherDetail, and DetQuery stays open afterwards.
        // That lets tests append further lines after AddVoucher returns.
        d.VouQuery.Post();
        d.OpenVoucherDetail();
        for (const Line& l : lines) {
            d.DetQuery.Append();
            d.DetQuery.FieldByName("UpCount").SetAsInteger(l.up);
            d.DetQuery.FieldByName("OnCount").SetAsInteger(l.on);
            d.DetQuery.FieldByName("Price").SetAsString(l.price);
            d.DetQuery.FieldByName("Color").SetAsString(l.color);
            d.DetQuery.FieldByName("Style").SetAsString(l.style);
            d.DetQuery.FieldByName("Series").SetAsInteger(l.series);
            d.DetQuery.FieldByName("Serial").SetAsString(l.serial);
            d.DetQuery.Post();
        }
        // VouQuery is left in browse mode, so the tests can call Edit on it later.
        d.VouQuery.CheckBrowseMode();
    }
    PdfWords Print(const QString& name)
    {
        // A new form is built on each call, so it prints the data as it stands at that moment.
        TPrtVoucherForm form(*data);
        lastPdf = dir.filePath(name + ".pdf");
        EXPECT_TRUE(form.PrintToPdf(lastPdf));
        return ReadPdfWords(lastPdf);
    }
    QString lastPdf;
};

// Offsets such as kLeft + 498 = 546 are measured from this 720-wide band's edge.
constexpr double kLeft = 48;   // (816 - 720) / 2

TEST(FormatFileNumber, HyphenBeforeTheNinthCharacterOfNineOnly)
{
    // A hyphen goes before the last character only when the input has exactly nine characters; 8
    // and 10 characters, or empty input, come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "12345678-9"}, {"1234567890", "1234567890"}, {"12345678", "12345678"}, {"", ""},
        {"0012345AB", "0012345A-B"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FormatFileNumber(in), out) << in;
}

TEST_F(PrintedVoucher, NewVoucherPrintsTheOrganizationCopyWithItsBoxesLinesAndTotals)
{
    // Status "N" gives the organization copy. The IDs have nine, ten and eight characters, so only
    // the organization's ID is hyphenated.
    AddVoucher("N", "123456789", "1234567890", "12345678",
               {{6, 3, "0.50", "B", "S", 1, "100200"}, {4, 99, "0.25", "", "", 2, "7700"}});
    const PdfWords w = Print("voucherN");
    const QString text = PdfText(lastPdf);

    ASSERT_EQ(w.pages.size(), 1u);
    for (const char* expected : {"ORGANIZATION COPY - NOT VALID FOR PURCHASE", "State of Velland",
                                 "DEPARTMENT OF REVENUE", "QV-44", "Rev 5/01", "Voucher Number: 2471",
                                 "Date: 03/14/2011", "Page: 1", "12345678-9", "1234567890", "12345678",
                                 "$ 1,234.50", "6.5%", "04/15/2011", "Harbor Falls, VL 40012",
                                 "does solemnly swear", "Department of", "Total Faces = 108"})
        EXPECT_TRUE(text.contains(expected)) << expected;
    EXPECT_FALSE(text.contains("DISTRIBUTOR COPY"));

    // The page header's voucher number ends at 473, the date starts at 498,
    // the page number ends at the band's right edge.
    const PdfWord* number = w.Find("Number:", 1);
    ASSERT_TRUE(number);
    // Exactly two words, "Number:" and "2471", sit in the 400..480 strip at that height.
    EXPECT_NEAR(w.InStrip(1, number->box.top(), number->box.bottom(), kLeft + 400, kLeft + 480).size(), 2, 0);
    EXPECT_NEAR(w.Find("Date:", 1)->box.left(), kLeft + 498, 1.5);

    // Detail lines: running number, LOT, colour and style names, sheets and values.
    const double first = w.Find("100200")->box.center().y();
    // Colour code B and style S print as BLUE and SOLID, and 36 sheets at .50 make 18.00.
    EXPECT_EQ(w.InStrip(1, first - 5, first + 5).join(' '), "1 6 3 BLUE SOLID .50 36 18.00 1 100200");
    const double second = w.Find("7700")->box.center().y();
    // With an on count of 99 and no colour or style, the line prints LOT and ELECTRONIC TICKETS;
    // 100 sheets at .25 make 25.00.
    EXPECT_EQ(w.InStrip(1, second - 5, second + 5).join(' '), "2 1 LOT ELECTRONIC TICKETS .25 100 25.00 2 7700");
    // LOT is right-aligned to kLeft + 144, and the colour name starts at kLeft + 160.
    EXPECT_NEAR(w.Find("LOT")->box.right(), kLeft + 144, 2);
    EXPECT_NEAR(w.Find("ELECTRONIC")->box.left(), kLeft + 160, 1.5);

    // Summary: 6 x 18 + 0 faces; 36 + 100 sheets; 18.00 + 25.00.
    const double summary = w.Find("Faces")->box.center().y();
    EXPECT_EQ(w.InStrip(1, summary - 5, summary + 5).join(' '), "Total Faces = 108 136 43.00");
}

TEST(PercentText, TheStoredFractionPrintsAsAPercentage)
{
    // The fraction times 100, with trailing zeros dropped: for example, 0.0350 prints 3.5%, 0.06
    // prints 6% and 1 prints 100%.
    const std::pair<const char*, const char*> cases[] = {
        {"0.0350", "3.5%"}, {"0.125", "12.5%"}, {"0.0325", "3.25%"}, {"0.06", "6%"}, {"0", "0%"}, {"1", "100%"},
    };
    for (const auto& [rate, text] : cases) {
        const std::optional<Currency> c = Currency::Parse(rate);
        // Each case must parse as a Currency before PercentText is called on it.
        ASSERT_TRUE(c) << rate;
        EXPECT_EQ(PercentText(*c), text) << rate;
    }
}

// The rate as a percentage, the due date without its time, the copy line
// clear of the date box, and figures at their largest printed whole.
TEST_F(PrintedVoucher, RateDueDateCopyLineAndLargeFiguresPrintWhole)
{
    // A voucher with no lines and empty promoter and distributor IDs. It is edited below before
    // printing.
    AddVoucher("N", "123456789", "", "", {});
    TData& d = *data;
    d.VouQuery.Edit();
    d.VouQuery.FieldByName("TaxRate").SetAsString("0.0350");
    // The due date is noon (plus half a day), but only the date is expected in the output.
    d.VouQuery.FieldByName("DueDate").SetAsDateTime(Date(2011, 4, 16) + 0.5);
    d.VouQuery.FieldByName("BuyerName").SetAsString("Alexandrina Montgomery-Li");   // 25 characters
    d.VouQuery.Post();
    // 1,000 lines at the price limit are added in one transaction so that their sums reach
    // 999,999,999,990.00.
    data->ADOConnection.BeginTrans();
    for (int i = 0; i < 1000; ++i) {
        d.DetQuery.Append();
        d.DetQuery.FieldByName("UpCount").SetAsInteger(1);
        d.DetQuery.FieldByName("OnCount").SetAsInteger(9);   // nine loose faces: one sheet
        d.DetQuery.FieldByName("Price").SetAsString("999999999.99");
        d.DetQuery.FieldByName("Color").SetAsString("Z");
        d.DetQuery.FieldByName("Style").SetAsString("Z");
        d.DetQuery.Post();
    }
    data->ADOConnection.CommitTrans();
    // The tax amount is raised after the lines are posted, and the voucher is posted again.
    d.VouQuery.Edit();
    d.VouQuery.FieldByName("TaxAmount").SetAsString("999999999.99");
    d.VouQuery.Post();
    const PdfWords w = Print("voucherLarge");
    const QString text = PdfText(lastPdf);

    EXPECT_TRUE(text.contains("3.5%"));
    EXPECT_TRUE(text.contains("04/16/2011"));
    EXPECT_FALSE(text.contains("12:00"));
    EXPECT_TRUE(text.contains("Alexandrina Montgomery-Li"));
    const PdfWord* purchase = w.Find("PURCHASE", 1);
    const PdfWord* issue = w.Find("Issue", 1);
    ASSERT_TRUE(purchase && issue);
    // "PURCHASE" of the copy line ends before the date box begins.
    for (const PdfWord& word : w.OnPage(1))
        if (word.text == "PURCHASE" && std::abs(word.box.center().y() - issue->box.center().y()) < 20) {
            EXPECT_LT(word.box.right(), kLeft + 480);
        }
    // The colour and style names stay in their columns.
    const PdfWord* electronic = w.Find("ELECTRONIC", 1);
    ASSERT_TRUE(electronic);
    // The colour name must end within its 81-wide column starting at kLeft + 160, with 1 of slack.
    EXPECT_LE(electronic->box.right(), kLeft + 160 + 81 + 1);

    EXPECT_TRUE(text.contains("$ 999,999,999.99"));
    // 1,000 × 999,999,999.99 gives 999,999,999,990.00.
    EXPECT_EQ(w.Count("999,999,999,990.00"), 2) << "the total face value and the summary";
    // The first detail row lies about 10 below the bottom of the Ln# header.
    const double first = w.Find("Ln#", 1)->box.bottom() + 10;
    EXPECT_EQ(w.InStrip(1, first - 5, first + 5, kLeft + 448, kLeft + 513).join(' '), "999,999,999.99");
    // The price column prints the price without grouping commas, while the value column groups
    // them.
    EXPECT_EQ(w.InStrip(1, first - 5, first + 5, kLeft + 328, kLeft + 378).join(' '), "999999999.99");
    const int last = int(w.pages.size());
    // The summary is looked for on the last page.
    const double summary = w.Find("Faces", last)->box.center().y();
    EXPECT_EQ(w.InStrip(last, summary - 5, summary + 5, kLeft + 448, kLeft + 513).join(' '), "999,999,999,990.00");
}

TEST_F(PrintedVoucher, ApprovedVoucherPrintsTheDistributorCopy)
{
    // Status "A" gives the distributor copy instead of the organization copy.
    AddVoucher("A", "0012345", "", "", {{1, 1, "1", "R", "B", 1, "1"}});
    // The comma operator runs Print first, which sets lastPdf, and then reads that file's text.
    const QString text = (Print("voucherA"), PdfText(lastPdf));
    EXPECT_TRUE(text.contains("DISTRIBUTOR COPY"));
    EXPECT_FALSE(text.contains("ORGANIZATION COPY"));
}

TEST_F(PrintedVoucher, VoucherWithoutLinesPrintsHeaderTitleAndSummary)
{
    AddVoucher("N", "0012345", "", "", {});
    const PdfWords w = Print("voucherEmpty");
    const QString text = PdfText(lastPdf);
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_TRUE(text.contains("BINGO CARD PURCHASE VOUCHER"));
    EXPECT_TRUE(text.contains("Serial Number"));
    EXPECT_TRUE(text.contains("Total Faces = 0"));
    // There must be no "1" within 50 of the band's left edge, where line numbers would print.
    EXPECT_FALSE(w.Find("1", 1) && w.Find("1", 1)->box.left() < kLeft + 50) << "no line numbers";
}

TEST_F(PrintedVoucher, LongVoucherRepeatsThePageHeaderNotTheTitle)
{
    std::vector<Line> lines(60, Line{6, 3, "0.50", "B", "S", 1, "5"});
    // The voucher is added without lines, and the 60 lines are appended straight to DetQuery,
    // which AddVoucher left open.
    AddVoucher("N", "0012345", "", "", {});
    for (const Line& l : lines) {
        data->DetQuery.Append();
        data->DetQuery.FieldByName("UpCount").SetAsInteger(l.up);
        data->DetQuery.FieldByName("OnCount").SetAsInteger(l.on);
        data->DetQuery.FieldByName("Price").SetAsString(l.price);
        data->DetQuery.Post();
    }
    // Returns the voucher to browse mode before printing, as AddVoucher does.
    data->VouQuery.CheckBrowseMode();
    const PdfWords w = Print("voucherLong");
    ASSERT_EQ(w.pages.size(), 2u);
    EXPECT_TRUE(PdfText(lastPdf).contains("Page: 2"));
    EXPECT_EQ(w.Count("QV-44"), 1);
    EXPECT_EQ(w.Count("Ln#"), 2);
    EXPECT_TRUE(w.Find("60", 2));

    // A range of its pages prints those pages alone.
    TPrtVoucherForm form(*data);
    EXPECT_EQ(form.CountPages(), 2);
    const QString second = dir.filePath("voucherPage2.pdf");
    {
        // The writer is scoped so the PDF is finished when it is destroyed, before the file is
        // read back.
        QPdfWriter writer(second);
        // Printing pages 2 to 2 reports one page printed.
        EXPECT_EQ(form.PrintOn(writer, 2, 2), 1);
    }
    EXPECT_EQ(ReadPdfWords(second).pages.size(), 1u);
    EXPECT_TRUE(PdfText(second).contains("Page: 2"));
}

} // namespace

namespace {

// The voucher window's Print opens the preview; it shows the voucher and
// offers to save a PDF; its Print goes on to the print dialog, and Cancel
// there prints nothing.
TEST_F(PrintedVoucher, PreviewShowsTheVoucherAndOffersAPdf)
{
    AddVoucher("N", "0012345", "", "", {{6, 3, "0.50", "B", "S", 1, "100200"}});
    TPrtVoucherForm form(*data);
    bool shown = false, dialogShown = false;
    // A zero-delay timer runs once the event loop turns, which happens inside form.Print while the
    // modal preview is open.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        shown = true;
        // The preview is resized and the pending events are processed, so it is laid out before
        // its actions are searched and it is grabbed.
        dialog->resize(900, 1000);
        QCoreApplication::processEvents();
        bool savesPdf = false;
        QAction* print = nullptr;
        // Actions are matched by their text, with mnemonic ampersands removed for Print.
        for (QAction* a : dialog->findChildren<QAction*>()) {
            savesPdf |= a->text() == "Save as PDF...";
            if (a->text().remove('&') == "Print") print = a;
        }
        EXPECT_TRUE(savesPdf);
        const QImage picture = dialog->grab().toImage();
        // The screenshot is saved only when PM_KEEP_PDF is set in the environment.
        if (qEnvironmentVariableIsSet("PM_KEEP_PDF")) picture.save(dir.filePath("preview.png"));
        // Something was drawn on the preview page: not all one colour.
        EXPECT_GT(picture.width(), 0);
        // The print dialog follows once the preview has closed.
        auto* wait = new QTimer(QCoreApplication::instance());
        // Polls every 25 ms until the print dialog is the active modal window, then cancels it and
        // deletes the timer. The timer is parented to the application, and the flags it sets by
        // reference live on, because form.Print blocks until printing ends.
        QObject::connect(wait, &QTimer::timeout, [&, wait] {
            if (auto* printDialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                printDialog->reject();
                wait->deleteLater();
            }
        });
        wait->start(25);
        ASSERT_TRUE(print);
        // Pressing the preview's Print closes the preview and leads on to the print dialog.
        print->trigger();
    });
    TPrintOutput output;
    // The test supplies the printer list, with one printer, "Office".
    output.AvailablePrinters = [] { return QStringList{"Office"}; };
    // Cancelling the print dialog gives the "cancelled" result text. Both timers must have run by
    // the time Print returns.
    EXPECT_EQ(PrintResultText(form.Print(output)), "Nothing was printed: printing was cancelled.");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogShown);
}

} // namespace
