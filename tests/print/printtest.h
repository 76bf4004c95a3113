#pragma once
// Shared pieces of the print tests: databases made from the base schema, an
// open report with schedule rows, and PDFs read back with poppler's
// pdftotext (text in layout order, and words with their boxes).

#include "components/datetime.h"
#include "data/datamodule.h"
#include "forms/dfobjects.h"
#include "support/testdatabase.h"

#include <QPainter>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pm::test {

inline QString BinDir()
{
    const QString dir = qEnvironmentVariable("PM_BIN_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

// A new database file from the base schema; a test failure names the reason.
inline bool MakeDatabase(QString& path)
{
    QString error;
    const bool made = CreateTestDatabase(path, error);
    if (!made) ADD_FAILURE() << "cannot create " << path.toStdString() << ": " << error.toStdString();
    return made;
}

// PM_KEEP_PDF=1 keeps the folders of the printed PDFs, to look at them.
inline void KeepWhenAsked(QTemporaryDir& dir)
{
    if (qEnvironmentVariableIsSet("PM_KEEP_PDF")) {
        dir.setAutoRemove(false);
        std::printf("PDFs in %s\n", qPrintable(dir.path()));
    }
}

inline TDateTime Date(int y, int m, int d)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t;
}

// pdftotext's reading of a PDF: the text laid out as on the page, pages
// separated by form feeds.
inline QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString PdfInfo(const QString& pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One page as a grey picture at 50 pixels per inch.
inline QImage PageImage(const QString& pdf, int page)
{
    QProcess p;
    p.start("pdftoppm", {"-gray", "-r", "50", "-f", QString::number(page), "-l", QString::number(page), pdf});
    p.waitForFinished(30000);
    QImage image;
    image.loadFromData(p.readAllStandardOutput(), "PGM");
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The share of pixels that differ clearly between two pages (1 when their
// sizes differ or one is missing).
inline double PageDifference(const QString& pdfA, int pageA, const QString& pdfB, int pageB)
{
    const QImage a = PageImage(pdfA, pageA), b = PageImage(pdfB, pageB);
    if (a.isNull() || a.size() != b.size()) return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) differing += std::abs(int(ra[x]) - int(rb[x])) > 96;
    }
    return double(differing) / (qint64(a.width()) * a.height());
}

struct PdfWord {
    int page;   // 1-based
    QRectF box; // in pixels at 96 per inch from the paper's top left corner
    QString text;
};

struct PdfPage {
    QSizeF size;   // in pixels at 96 per inch
};

struct PdfWords {
    std::vector<PdfPage> pages;
    std::vector<PdfWord> words;

    // The words of one page in reading order (as pdftotext found them).
    std::vector<PdfWord> OnPage(int page) const
    {
        std::vector<PdfWord> out;
        for (const PdfWord& w : words)
            if (w.page == page) out.push_back(w);
        return out;
    }
    const PdfWord* Find(const QString& text, int page = 0) const
    {
        for (const PdfWord& w : words)
            if (w.text == text && (page == 0 || w.page == page)) return &w;
        return nullptr;
    }
    int Count(const QString& text) const
    {
        int n = 0;
        for (const PdfWord& w : words) n += w.text == text;
        return n;
    }
    // The words of a page whose box lies within a horizontal strip.
    QStringList InStrip(int page, double top, double bottom, double left = 0, double right = 1e9) const
    {
        QStringList out;
        for (const PdfWord& w : words)
            if (w.page == page && w.box.center().y() >= top && w.box.center().y() < bottom
                && w.box.center().x() >= left && w.box.center().x() < right)
                out << w.text;
        return out;
    }
};

inline PdfWords ReadPdfWords(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    PdfWords result;
    constexpr double k = 96.0 / 72.0;
    static const QRegularExpression tag(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            result.pages.push_back({QSizeF(m.captured(1).toDouble() * k, m.captured(2).toDouble() * k)});
            continue;
        }
        QString text = m.captured(7);
        text.replace("&quot;", "\"").replace("&apos;", "'").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        result.words.push_back({int(result.pages.size()),
                                QRectF(QPointF(m.captured(3).toDouble() * k, m.captured(4).toDouble() * k),
                                       QPointF(m.captured(5).toDouble() * k, m.captured(6).toDouble() * k)),
                                text});
    }
    return result;
}

// Stands in for the page painting: writes the page's name at the form's
// 1-inch point, scaled from the page into the target as the page painting
// does, so that placement can be read back from a PDF.
inline void MarkInch(TDFPage& page, QPainter& painter, const QRect& target)
{
    const double sx = double(target.width()) / page.Width(), sy = double(target.height()) / page.Height();
    QFont font("Liberation Sans");
    font.setPixelSize(std::max(1, int(13 * sy)));
    painter.setFont(font);
    painter.drawText(QPointF(target.left() + 96 * sx, target.top() + 96 * sy), page.PageName());
}

// A data module on a fresh database with one organization and one open
// report, as the report editor leaves it.
class ReportFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TData> data;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        KeepWhenAsked(dir);
        QString path = dir.filePath("Pellmark.db");
        ASSERT_TRUE(MakeDatabase(path));
        data = std::make_unique<TData>([path] { return path; });
    }

    void AddOrganization(const QString& fileNumber, const QString& name)
    {
        TData& d = *data;
        if (!d.OrgQuery.Active()) d.OrgQuery.Open();
        d.OrgQuery.Append();
        d.OrgQuery.FieldByName("FileNumber").SetAsString(fileNumber);
        d.OrgQuery.FieldByName("FullName").SetAsString(name);
        d.OrgQuery.Post();
    }

    int64_t OpenReport(TDateTime period, bool newLayout)
    {
        TData& d = *data;
        d.NewLayout = [newLayout] { return newLayout; };
        return OpenNewReport(d, d.OrgQuery.FieldByName("FileNumber").AsString(), period);
    }

    // Sets the named fields of a new row from texts and saves it.
    static void AddRow(TDataSet& ds, std::initializer_list<std::pair<const char*, TValue>> values)
    {
        ds.Append();
        for (const auto& [name, value] : values) ds.FieldByName(name).SetValue(value);
        ds.Post();
    }

    void SetHeader(std::initializer_list<std::pair<const char*, TValue>> values)
    {
        TDataSet& q = data->QRQuery;
        q.Edit();
        for (const auto& [name, value] : values) q.FieldByName(name).SetValue(value);
        q.Post();
    }
};

} // namespace pm::test
