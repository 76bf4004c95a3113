// Printing an engine's form pages as one job: range checks, the job title,
// a page size and orientation per page, true-size placement and the error
// texts. The pages are drawn by a stand-in painter that marks the form's
// 1-inch point, so that placement is read back from the PDF.
#include "printtest.h"

#include "forms/dfengine.h"
#include "forms/dfprint.h"

#include <QPdfWriter>

using namespace pm;
using namespace pm::test;

namespace {

class FormPrinting : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TDFEngine engine;
    void SetUp() override { KeepWhenAsked(dir); }

    void AddPages(int n)
    {
        engine.NewForm();   // a new form has one page
        for (int i = 2; i <= n; ++i) engine.AddPage();
        for (int i = 1; i <= n; ++i) engine.Pages(i - 1)->SetPageName(QString("P%1").arg(i));
    }
    // Prints a range into a PDF at the given resolution and unprintable margin.
    PdfWords PrintRange(int first, int last, int resolution = 1200, double marginInches = 0)
    {
        const QString pdf = dir.filePath("form.pdf");
        {
            QPdfWriter writer(pdf);
            writer.setResolution(resolution);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                             QMarginsF(marginInches, marginInches, marginInches, marginInches),
                                             QPageLayout::Inch));
            TDFPrinterDevice device(&writer);
            TDFFormPrinter printer(engine, device, MarkInch);
            printer.PrintRange(first, last);
            documents = printer.Documents();
        }
        QProcess info;
        info.start("pdfinfo", {pdf});
        info.waitForFinished(30000);
        pdfInfo = QString::fromUtf8(info.readAllStandardOutput());
        return ReadPdfWords(pdf);
    }
    int documents = 0;
    QString pdfInfo;
};

TEST_F(FormPrinting, FourLetterPagesPrintAsOneJobWithTheJobTitle)
{
    AddPages(4);
    engine.PrintJob = "Tessivar 4 Form";
    const PdfWords w = PrintRange(0, 0);   // 0, 0: every page
    ASSERT_EQ(w.pages.size(), 4u);
    EXPECT_EQ(documents, 1);
    EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Title: +Tessivar 4 Form\n"))) << pdfInfo.toStdString();
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(w.pages[i - 1].size.width(), 816, 1);
        EXPECT_TRUE(w.Find(QString("P%1").arg(i), i));
    }
}

TEST_F(FormPrinting, RangesOutOfBoundsFailWithTheEngineError)
{
    AddPages(4);
    const std::pair<int, int> bad[] = {{3, 2}, {1, 5}, {5, 0}};
    for (const auto& [first, last] : bad) {
        QPdfWriter writer(dir.filePath("bad.pdf"));
        TDFPrinterDevice device(&writer);
        TDFFormPrinter printer(engine, device, MarkInch);
        try {
            printer.PrintRange(first, last);
            ADD_FAILURE() << first << ", " << last;
        } catch (const EDFError& e) {
            EXPECT_EQ(e.Message(), "Printing page range out of bounds");
        }
    }
    const PdfWords w = PrintRange(2, 3);
    ASSERT_EQ(w.pages.size(), 2u);
    EXPECT_TRUE(w.Find("P2", 1));
    EXPECT_TRUE(w.Find("P3", 2));

    const TDFForm empty;   // a form without pages: nothing to print
    engine.SetForm(&empty);
    ASSERT_EQ(engine.PageCount(), 0);
    QPdfWriter writer(dir.filePath("empty.pdf"));
    TDFPrinterDevice device(&writer);
    TDFFormPrinter printer(engine, device, MarkInch);
    EXPECT_THROW(printer.Print(), EDFError);
}

TEST_F(FormPrinting, ALandscapePageSwitchesOrientationForThatPageOnly)
{
    AddPages(3);
    engine.Pages(1)->SetOrientation(dfLandscape);
    engine.Pages(1)->ApplyPaperSize();
    const PdfWords w = PrintRange(1, 3);
    ASSERT_EQ(w.pages.size(), 3u);
    EXPECT_EQ(documents, 1);
    EXPECT_NEAR(w.pages[0].size.width(), 816, 1);
    EXPECT_NEAR(w.pages[1].size.width(), 1056, 1);
    EXPECT_NEAR(w.pages[1].size.height(), 816, 1);
    EXPECT_NEAR(w.pages[2].size.width(), 816, 1);
}

TEST_F(FormPrinting, APageThatDoesNotStretchIsPlacedAtTrueSize)
{
    AddPages(1);
    engine.Pages(0)->SetPrinterStretch(false);
    // 600 dpi with a quarter-inch unprintable margin: offsets of 150.
    const PdfWords w = PrintRange(1, 1, 600, 0.25);
    EXPECT_EQ(PrintState().ResolutionX, 600);
    EXPECT_EQ(PrintState().OffsetX, 150);
    EXPECT_EQ(PrintState().OffsetY, 150);
    const PdfWord* mark = w.Find("P1");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(mark->box.left(), 96, 96.0 / 72);   // an inch from the paper's edge, within a point

    // Stretched, the same page's width fills the printable width (8 inches).
    engine.Pages(0)->SetPrinterStretch(true);
    const PdfWords s = PrintRange(1, 1, 600, 0.25);
    EXPECT_NEAR(s.Find("P1")->box.left(), 24 + 96 * (8.0 / 8.5), 96.0 / 72);
}

// A printer that cannot take new settings in a running document.
class NoResetDevice : public TDFPrinterDevice {
public:
    using TDFPrinterDevice::TDFPrinterDevice;
    bool running = false;
    bool SetDeviceMode(const TDFDeviceMode& mode) override
    {
        const bool applied = TDFPrinterDevice::SetDeviceMode(mode);
        return applied && !running;
    }
};

TEST_F(FormPrinting, WithoutResetsEachPageIsADocumentOfItsOwn)
{
    AddPages(3);
    const QString pdf = dir.filePath("noreset.pdf");
    QPdfWriter writer(pdf);
    NoResetDevice device(&writer);
    TDFFormPrinter printer(engine, device, [&](TDFPage& page, QPainter& painter, const QRect& target) {
        device.running = true;
        MarkInch(page, painter, target);
    });
    printer.Print();
    EXPECT_EQ(printer.Documents(), 3);
    EXPECT_EQ(printer.Pages(), 3);
    EXPECT_FALSE(printer.Canvas().isActive());
    EXPECT_FALSE(PrintState().PageResetWorks);
    PrintState() = {};
}

TEST(PrintTarget, TrueSizeNeedsResolutionAndOffsets)
{
    TDFPrintState known{600, 600, 150, 150, true};
    EXPECT_EQ(PrintTargetRect(known, QSize(4800, 6300), 96, 816, 1056, false), QRect(-150, -150, 5100, 6600));
    TDFPrintState noOffset{600, 600, 0, 0, true};
    EXPECT_EQ(PrintTargetRect(noOffset, QSize(5100, 6600), 96, 816, 1056, false), QRect(0, 0, 5100, 6600));
    // Stretched: the width fills, the height follows at the same scale (truncated).
    EXPECT_EQ(PrintTargetRect(known, QSize(4800, 6300), 96, 816, 1056, true), QRect(0, 0, 4800, 6211));
}

TEST_F(FormPrinting, APrinterWithoutADeviceFailsAsAPrintingError)
{
    AddPages(1);
    TDFPrinterDevice none(nullptr);
    TDFFormPrinter printer(engine, none, MarkInch);
    try {
        printer.Print();
        ADD_FAILURE();
    } catch (const EDFError& e) {
        EXPECT_EQ(e.Message(), "Error printing page");
    }
    EXPECT_EQ(DeviceModeFor(*engine.Pages(0)), (TDFDeviceMode{1, 1, 1, 1, 2}));
    engine.Pages(0)->SetPaperSize(dfA4);
    engine.Pages(0)->SetOrientation(dfLandscape);
    engine.Pages(0)->SetPrinterDuplex(true);
    engine.Pages(0)->SetPrinterColor(false);
    EXPECT_EQ(DeviceModeFor(*engine.Pages(0)), (TDFDeviceMode{9, 2, 1, 2, 1}));
}

} // namespace
