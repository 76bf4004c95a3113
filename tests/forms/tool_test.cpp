// The dfconvert command line: exact conversions both ways, and a clear
// message with a non-zero status for what it cannot read.

#include "forms/dfengine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pm;

namespace {

// Holds the exit status, or -1 when the tool did not exit normally, together with everything it
// wrote to stdout and stderr.
struct TRun {
    int status;
    QByteArray out, err;
};

TRun RunTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    // Tools are found under PM_BIN_DIR, or the current directory when it is unset, and each run is
    // allowed up to 30 seconds.
    p.start(qEnvironmentVariable("PM_BIN_DIR", ".") + "/" + tool, args);
    p.waitForFinished(30000);
    // A crash maps to -1, so it never equals an expected status of 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

TRun Convert(const QStringList& args) { return RunTool("dfconvert", args); }

// If the file cannot be opened, readAll gives an empty array, so a missing output compares as
// empty.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(FormsTool, ConvertsBothWaysExactly)
{
    TDFEngine engine;
    engine.NewForm();
    auto* field = engine.Pages(0)->AddNew<TDFField>();
    field->SetFieldName("GrossSales");
    field->SetFormat(dfFloat);
    // The hint holds a non-ASCII character, so both conversions must keep UTF-8 text intact.
    field->SetHint(QString::fromUtf8("Gross \xe2\x82\xac sales"));
    QTemporaryDir dir;
    const QString dfb = dir.filePath("QR.dfb"), txt = dir.filePath("QR.txt"), back = dir.filePath("back.dfb");
    engine.Form()->SaveToFile(dfb);

    ASSERT_EQ(Convert({"totext", dfb, txt}).status, 0);
    ASSERT_EQ(Convert({"tobinary", txt, back}).status, 0);
    // Converting to text and back must reproduce the saved binary byte for byte.
    EXPECT_EQ(ReadFile(back), ReadFile(dfb));
    // Without an output path, totext writes to stdout, and that output must match the text file
    // written earlier.
    TRun text = Convert({"totext", back});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, ReadFile(txt));
    EXPECT_TRUE(text.out.contains("FieldName = 'GrossSales'"));
    TRun dump = Convert({"dump", dfb});
    EXPECT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.out.contains("record TDFField"));
}

TEST(FormsTool, FailsClearly)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.dfb");
    QFile f(garbage);
    f.open(QIODevice::WriteOnly);
    // A short file that the binary readers cannot finish and the text reader rejects at its first
    // line.
    f.write("TPF0\x07TDFF");
    f.close();
    struct Case {
        QStringList args;
        int status;
        const char* message;
    } cases[] = {
        {{"totext", dir.filePath("missing.dfb")}, 1, "cannot read"},
        {{"totext", garbage}, 1, "Stream read error"},
        {{"dump", garbage}, 1, "Stream read error"},
        {{"tobinary", garbage}, 1, "Line 1"},
        {{"convert", garbage}, 2, "usage"},
        {{"totext"}, 2, "usage"},
    };
    // Status 1 means unreadable input and status 2 wrong usage. The message goes to stderr, and
    // nothing may reach stdout.
    for (const Case& c : cases) {
        TRun r = Convert(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(FormsTool, ViewerRendersEveryPageToPng)
{
    TDFEngine engine;
    engine.NewForm();
    // The second page is landscape, so its PNG is the Letter size turned: 1056 x 816.
    engine.AddPage()->SetOrientation(dfLandscape);
    auto* field = engine.Pages(0)->AddNew<TDFField>();
    field->SetFieldName("Total");
    field->SetExpression("2+3");
    QTemporaryDir dir;
    const QString dfb = dir.filePath("QR.dfb"), txt = dir.filePath("QR.txt");
    engine.Form()->SaveToFile(dfb);
    engine.Form()->SaveToTextFile(txt);

    // The page number, starting at 1, is appended to the given prefix.
    TRun r = RunTool("dfview", {dfb, "--png", dir.filePath("page")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath("page1.png")).size(), QSize(816, 1056));
    EXPECT_EQ(QImage(dir.filePath("page2.png")).size(), QSize(1056, 816));
    // the text form, half size, as printed
    r = RunTool("dfview", {txt, "--png", dir.filePath("half"), "--scale", "50", "--mode", "print"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // At a scale of 50, Letter's 816 x 1056 halves to 408 x 528.
    EXPECT_EQ(QImage(dir.filePath("half1.png")).size(), QSize(408, 528));
    // as printed, into a PDF file
    r = RunTool("dfview", {dfb, "--pdf", dir.filePath("QR.pdf")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(ReadFile(dir.filePath("QR.pdf")).startsWith("%PDF"));

    struct Case {
        QStringList args;
        int status;
    } cases[] = {
        {{dir.filePath("missing.dfb"), "--png", dir.filePath("x")}, 1},
        {{dfb, "--png", dir.filePath("no/such/folder/x")}, 1},
        {{dfb, "--png", dir.filePath("x"), "--mode", "sideways"}, 2},
        {{dfb, "--png"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunTool("dfview", c.args).status, c.status) << c.args.join(' ').toStdString();
}

// The PDF is printed by the form printer: every page on its own paper and
// orientation (a page of custom size on Letter, as a printer is given it),
// and a PDF that cannot be written fails with status 1.
TEST(FormsTool, ViewerPrintsThePdfThroughTheFormPrinter)
{
    TDFEngine engine;
    engine.NewForm();
    TDFPage* a4 = engine.AddPage();
    a4->SetPaperSize(dfA4);
    a4->SetOrientation(dfLandscape);
    TDFPage* custom = engine.AddPage();
    custom->SetPaperSize(dfCustomPaper);
    custom->SetWidth(500);
    custom->SetHeight(300);
    QTemporaryDir dir;
    const QString dfb = dir.filePath("QR.dfb"), pdf = dir.filePath("QR.pdf");
    engine.Form()->SaveToFile(dfb);

    const TRun r = RunTool("dfview", {dfb, "--pdf", pdf});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QProcess info;
    // pdfinfo's -f 1 -l 3 prints a size line for each of pages 1 to 3.
    info.start("pdfinfo", {"-f", "1", "-l", "3", pdf});
    info.waitForFinished(30000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    QStringList sizes;
    static const QRegularExpression page(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    for (auto it = page.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Sizes are rounded to whole points, so fractional page sizes still compare as integers.
        sizes << QString("%1x%2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()));
    }
    // The sizes are Letter for the default page, A4 turned to landscape for the second, and Letter
    // for the custom 500 x 300 page.
    EXPECT_EQ(sizes.join(' ').toStdString(), "612x792 842x595 612x792") << text.toStdString();

    const TRun bad = RunTool("dfview", {dfb, "--pdf", dir.filePath("no/such/folder/QR.pdf")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains("cannot write")) << bad.err.toStdString();
}

TEST(FormsTool, ViewerReportsACircularReference)
{
    TDFEngine engine;
    engine.NewForm();
    auto* a = engine.Pages(0)->AddNew<TDFField>();
    a->SetFieldName("A");
    a->SetExpression("<B>+1");
    auto* b = engine.Pages(0)->AddNew<TDFField>();
    b->SetFieldName("B");
    b->SetExpression("<A>+1");
    QTemporaryDir dir;
    const QString dfb = dir.filePath("loop.dfb");
    engine.Form()->SaveToFile(dfb);
    // A circular reference is reported on stderr, but rendering goes on and the run still returns
    // 0.
    const TRun r = RunTool("dfview", {dfb, "--png", dir.filePath("loop")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("This form contains a circular reference")) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("loop1.png")));
}
