/*
 * Builds band layouts and prints them as a banded report onto a print job. TBand's Add methods
 * append items to the band's deque and hand back the new item so the caller can set its name, word
 * wrap or print handler. PrintTo resets the page and row counters, runs BeforePrint and bookmarks
 * the dataset. It then starts pages with their header bands and prints one detail band per row,
 * opening a new page whenever the next band would cross the bottom margin, and ends with the
 * summary. PaintItem draws rules, frames and pictures directly and text through DrawFitted unless
 * the item wraps.
 */
#include "print/bandreport.h"

#include "base/fittedtext.h"
#include "components/formatting.h"
#include "data/dataset.h"

#include <QBuffer>
#include <QPdfWriter>

#include <limits>

#include <algorithm>

namespace pm {

TReportFont Arial(int pixels, bool bold, bool italic)
{
    return {"Liberation Sans", pixels, bold, italic};
}

TReportFont CourierNew(int pixels, bool bold)
{
    return {"Liberation Mono", pixels, bold, false};
}

TReportFont ArialNarrow(int pixels, bool bold)
{
    return {"Liberation Sans Narrow", pixels, bold, false};
}

// The floor of shrinking a text into its box: letters down to 60 % of
// their width, sizes down to 8 pixels (6 points).
constexpr double kMinTextStretch = 0.6;
constexpr int kMinTextPixels = 8;
constexpr double kFittedGap = 4;

// Sizes are set in pixels to match the report's 96-per-inch layout; hinting and kerning are off so
// measured widths follow the font outlines rather than the output device's grid.
static QFont MakeFont(const TReportFont& f)
{
    QFont font(f.Family);
    font.setPixelSize(f.PixelSize);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// ------------------------------------------------------------------ TBand

static TBandItem& Push(std::deque<TBandItem>& items, TItemKind kind, QRect rect)
{
    // Returning the new element lets every Add method fill in only the fields of its kind; the
    // rest keep TBandItem's defaults.
    TBandItem& item = items.emplace_back();
    item.Kind = kind;
    item.Rect = rect;
    return item;
}

TBandItem& TBand::AddLabel(const QString& caption, QRect rect, TReportFont font, Qt::Alignment align)
{
    TBandItem& item = Push(Items, TItemKind::Label, rect);
    item.Caption = caption;
    item.Font = font;
    item.Align = align;
    return item;
}

TBandItem& TBand::AddValue(std::function<QString()> value, QRect rect, TReportFont font, Qt::Alignment align)
{
    TBandItem& item = Push(Items, TItemKind::Value, rect);
    item.Value = std::move(value);
    item.Font = font;
    item.Align = align;
    return item;
}

TBandItem& TBand::AddPageNumber(QRect rect, TReportFont font, Qt::Alignment align)
{
    TBandItem& item = Push(Items, TItemKind::PageNumber, rect);
    item.Font = font;
    item.Align = align;
    return item;
}

TBandItem& TBand::AddHRule(int x, int y, int width, int thickness)
{
    // The rule is its own filled rectangle: AddHRule(0, 10, 710, 2) gives a bar 710 pixels wide
    // and 2 high at y 10 of the band.
    return Push(Items, TItemKind::Rule, QRect(x, y, width, thickness));
}

TBandItem& TBand::AddVRule(int x, int y, int height, int thickness)
{
    return Push(Items, TItemKind::Rule, QRect(x, y, thickness, height));
}

TBandItem& TBand::AddFrame(QRect rect, int penWidth)
{
    TBandItem& item = Push(Items, TItemKind::Frame, rect);
    item.PenWidth = penWidth;
    return item;
}

TBandItem& TBand::AddPicture(const QImage& image, QRect rect)
{
    TBandItem& item = Push(Items, TItemKind::Picture, rect);
    item.Image = image;
    return item;
}

// Linear search; with duplicate names the first item added wins, and nullptr comes back when none
// matches.
TBandItem* TBand::Find(const QString& name)
{
    for (TBandItem& item : Items)
        if (item.Name == name) return &item;
    return nullptr;
}

// ------------------------------------------------------------ TBandReport

TBandReport::TBandReport() = default;

void TBandReport::SetDataSet(TDataSet* dataSet)
{
    dataSet_ = dataSet;
    // A null dataset clears all three functions, so PrintTo takes its branch without a row source
    // and prints a single detail band.
    if (!dataSet) {
        First = nullptr;
        Next = nullptr;
        Eof = nullptr;
        return;
    }
    First = [dataSet] { dataSet->First(); };
    Next = [dataSet] { dataSet->Next(); };
    // An inactive dataset counts as ended, so it prints no detail rows. The lambdas hold the raw
    // pointer, so the dataset must outlive any printing.
    Eof = [dataSet] { return !dataSet->Active() || dataSet->Eof(); };
}

int TBandReport::LeftMargin() const
{
    // Centres the band on the paper: Letter portrait is 8.5 inches, 816 pixels, so (816 - 710) / 2
    // gives a margin of 53.
    const QSizeF inches = PageLayout().fullRect(QPageLayout::Inch).size();
    return (int(inches.width() * kReportPixelsPerInch) - BandWidth) / 2;
}

int TBandReport::PageHeight() const
{
    // The full paper height, e.g. 11 inches × 96 = 1056 pixels for Letter portrait.
    return int(PageLayout().fullRect(QPageLayout::Inch).height() * kReportPixelsPerInch);
}

bool TBandReport::StartPage(TPrintJob& job)
{
    if (!job.NewPage(PageLayout())) return false;
    ++page_;
    y_ = TopMargin;
    // PageStarted draws before any band, so band output lands on top of its stamp.
    if (PageStarted) PageStarted(job.Painter());
    PrintBand(job, PageHeader);
    if (page_ == 1) PrintBand(job, Title);
    PrintBand(job, ColumnHeader);
    return true;
}

int TBandReport::PrintTo(TPrintJob& job)
{
    // Counters restart with each call, so a report appended to a running job numbers its own pages
    // from 1.
    page_ = 0;
    row_ = 0;
    if (BeforePrint) BeforePrint();

    // The walk over the rows leaves the dataset where the user had it.
    TBookmark mark = 0;
    // Only an active dataset is bookmarked; otherwise mark stays 0 and the restorer below does
    // nothing.
    if (dataSet_ && dataSet_->Active()) {
        dataSet_->CheckBrowseMode();
        mark = dataSet_->GetBookmark();
        dataSet_->DisableControls();
    }
    // The destructor runs on every exit, including the early returns of 0 when the job refuses a
    // page, so the position and controls come back however printing ends.
    struct Restore {
        TDataSet* ds;
        TBookmark mark;
        ~Restore()
        {
            if (!ds || !ds->Active()) return;
            try {
                if (mark && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
            } catch (const std::exception&) {
                // The row went away meanwhile: the dataset stays where the walk ended.
            }
            ds->EnableControls();
        }
    } restore{dataSet_ && dataSet_->Active() ? dataSet_ : nullptr, mark};

    if (!StartPage(job)) return 0;
    // With the defaults on Letter portrait: 1056 - 48 = 1008.
    const int bottom = PageHeight() - BottomMargin;
    auto ensureRoom = [&](int height) {
        // At y 990 a band 20 high would reach 1010, past 1008, so a new page starts first and the
        // band prints below that page's headers.
        if (y_ + height > bottom && !StartPage(job)) return false;
        return true;
    };

    if (First) {
        First();
        while (!Eof()) {
            // Incremented before the band prints, so RowNumber is already 1 for the first row when
            // its BeforePrint and Value functions run.
            ++row_;
            if (!ensureRoom(Detail.Height)) return 0;
            PrintBand(job, Detail);
            Next();
        }
    } else if (Detail.Height > 0) {
        row_ = 1;
        PrintBand(job, Detail);
    }
    // The summary stays on the last detail page when it fits, otherwise it moves to a fresh page
    // with headers.
    if (!ensureRoom(Summary.Height)) return 0;
    PrintBand(job, Summary);
    return page_;
}

bool TBandReport::PrintToPdf(const QString& fileName)
{
    QPdfWriter writer(fileName);
    writer.setResolution(1200);
    writer.setCreator("Pellmark");
    TPrintJob job(writer, ReportTitle);
    // PrintTo runs before End; success needs both at least one printed page and a job that closed
    // properly.
    const bool printed = PrintTo(job) > 0;
    return job.End() && printed;
}

int TBandReport::CountPages()
{
    // The PDF goes into an in-memory buffer that is thrown away, yet the whole layout runs,
    // call-backs and dataset walk included, so the count matches a real print.
    QBuffer nowhere;
    QPdfWriter writer(&nowhere);
    TPrintJob job(writer, ReportTitle);
    job.SetPageRange(std::numeric_limits<int>::max(), 0);
    return PrintTo(job);
}

void TBandReport::PrintBand(TPrintJob& job, TBand& band)
{
    // A zero-height band is skipped before its BeforePrint handler is called, and it leaves y
    // unchanged.
    if (band.Height <= 0) return;
    bool printBand = true;
    if (band.BeforePrint) band.BeforePrint(band, printBand);
    if (!printBand) return;

    QPainter& painter = job.Painter();
    const QPoint origin(LeftMargin(), y_);
    for (TBandItem& item : band.Items) PaintItem(painter, item, origin);

    if (band.Frame) {
        const int w = band.FrameWidth;
        const QRect r(origin, QSize(BandWidth, band.Height));
        if (band.Frame & fsTop) painter.fillRect(QRect(r.left(), r.top(), r.width(), w), Qt::black);
        // QRect::bottom() is top + height - 1: with top 100, height 20 and width 2 the bottom bar
        // covers rows 118 and 119, inside the band.
        if (band.Frame & fsBottom) painter.fillRect(QRect(r.left(), r.bottom() + 1 - w, r.width(), w), Qt::black);
        if (band.Frame & fsLeft) painter.fillRect(QRect(r.left(), r.top(), w, r.height()), Qt::black);
        if (band.Frame & fsRight) painter.fillRect(QRect(r.right() + 1 - w, r.top(), w, r.height()), Qt::black);
    }
    // Only bands that actually printed move the cursor down; one skipped through BeforePrint takes
    // no space.
    y_ += band.Height;
}

void TBandReport::PaintItem(QPainter& painter, TBandItem& item, QPoint origin)
{
    const QRect rect = item.Rect.translated(origin);
    switch (item.Kind) {
    case TItemKind::Rule:
        painter.fillRect(rect, Qt::black);
        return;
    case TItemKind::Frame: {
        const int w = std::max(1, item.PenWidth);
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), Qt::black);
        painter.fillRect(QRect(rect.left(), rect.bottom() + 1 - w, rect.width(), w), Qt::black);
        painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), Qt::black);
        painter.fillRect(QRect(rect.right() + 1 - w, rect.top(), w, rect.height()), Qt::black);
        return;
    }
    case TItemKind::Picture:
        if (!item.Image.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(rect), item.Image);
            painter.restore();
        }
        return;
    case TItemKind::Label:
    case TItemKind::Value:
    case TItemKind::PageNumber:
        break;
    }

    // PageNumber items print this report's page count, not the job's; the print handler may still
    // rewrite or clear the text, and an empty text draws nothing.
    QString text = item.Kind == TItemKind::Label ? item.Caption
        : item.Kind == TItemKind::Value          ? (item.Value ? item.Value() : QString())
                                                 : QString::number(page_);
    if (item.OnPrint) item.OnPrint(item, text);
    if (text.isEmpty()) return;

    // Wrapped text keeps only its horizontal alignment, always starts at the box top and is never
    // shrunk.
    if (item.WordWrap) {
        const QFont font = MakeFont(item.Font);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(rect), int(item.Align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap,
                         text);
        return;
    }
    DrawFitted(painter, QRectF(rect), item.Align, item.Font, text);
}

void DrawFitted(QPainter& painter, QRectF box, Qt::Alignment align, const TReportFont& reportFont,
                const QString& text)
{
    painter.setPen(Qt::black);
    TTextFit fit;
    fit.MinStretch = kMinTextStretch;
    fit.MinPixelSize = kMinTextPixels;
    fit.Gap = kFittedGap;
    DrawFittedText(painter, box, align, MakeFont(reportFont), text, fit);
}

// ------------------------------------------------------------------ text

QString FieldText(const TField& field, const QString& mask)
{
    // Without a mask every kind prints its display text. With a mask, empty numbers print as zero,
    // an empty currency as Currency(), and a variant is formatted by the type of value it holds.
    if (mask.isEmpty()) return field.DisplayText();
    switch (field.Kind()) {
    case TFieldKind::DateTime:
        // An empty date prints nothing rather than the day the calendar starts.
        return field.IsNull() ? QString() : FormatDateTime(mask, field.AsDateTime());
    case TFieldKind::Currency:
    case TFieldKind::Decimal:
        return FormatCurr(mask, field.IsNull() ? Currency() : field.AsCurrency());
    case TFieldKind::Integer:
    case TFieldKind::AutoInc:
    case TFieldKind::Float:
    case TFieldKind::Boolean:
        return FormatFloat(mask, field.IsNull() ? 0.0 : field.AsFloat());
    case TFieldKind::Text:
    case TFieldKind::Memo:
        return field.DisplayText();
    case TFieldKind::Variant:
        break;
    }
    if (field.IsNull()) return FormatFloat(mask, 0.0);
    const TValue& v = field.Value();
    if (v.IsString()) return field.DisplayText();
    if (v.IsCurrency()) return FormatCurr(mask, field.AsCurrency());
    return FormatFloat(mask, field.AsFloat());
}

} // namespace pm
