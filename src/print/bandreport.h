#pragma once
// The banded report writer: fixed layouts in pixels at 96 per inch, printed
// as page header, title (first page only), column header, one detail band per
// data row and a summary after the last row, onto any print job (printer or
// PDF).

#include "print/printjob.h"

#include <QImage>
#include <QPageLayout>
#include <QRect>
#include <QString>

#include <deque>
#include <functional>

namespace pm {

class TDataSet;
class TField;

struct TReportFont {
    QString Family = "Liberation Sans";
    int PixelSize = 13;
    bool Bold = false;
    bool Italic = false;
};
TReportFont Arial(int pixels, bool bold = false, bool italic = false);
TReportFont CourierNew(int pixels, bool bold = false);
TReportFont ArialNarrow(int pixels, bool bold = false);

enum class TItemKind {
    Label,        // its Caption
    Value,        // the text its Value function gives at print time
    PageNumber,   // the number of the page being printed
    Rule,         // a filled bar: Rect is the bar
    Frame,        // a box outline of PenWidth drawn inside Rect
    Picture       // Image stretched into Rect
};

enum TFrameSide { fsTop = 1, fsLeft = 2, fsRight = 4, fsBottom = 8, fsAll = 15 };

// One printed element of a band. Positions are relative to the band's top
// left corner. A text item with a width of 0 takes the width of its text,
// anchored at Rect.left() (left and centred) or Rect.right() (right-aligned).
struct TBandItem {
    TItemKind Kind = TItemKind::Label;
    QString Name;
    QRect Rect;
    QString Caption;
    std::function<QString()> Value;
    TReportFont Font;
    Qt::Alignment Align = Qt::AlignLeft;
    bool WordWrap = false;
    int PenWidth = 1;
    QImage Image;
    // May change the text about to be printed (the item's print handler).
    std::function<void(TBandItem& item, QString& text)> OnPrint;
};

enum class TBandKind { PageHeader, Title, ColumnHeader, Detail, Summary };

class TBand {
public:
    explicit TBand(TBandKind kind) : Kind(kind) {}
    TBandKind Kind;
    int Height = 0;          // 0: the band does not print
    int Frame = 0;           // TFrameSide bits, drawn around the band
    int FrameWidth = 1;
    // Runs before the band prints; clearing printBand skips it.
    std::function<void(TBand& band, bool& printBand)> BeforePrint;

    // Items keep their address while more are added.
    std::deque<TBandItem> Items;

    TBandItem& AddLabel(const QString& caption, QRect rect, TReportFont font = {}, Qt::Alignment align = Qt::AlignLeft);
    TBandItem& AddValue(std::function<QString()> value, QRect rect, TReportFont font = {},
                        Qt::Alignment align = Qt::AlignLeft);
    TBandItem& AddPageNumber(QRect rect, TReportFont font = {}, Qt::Alignment align = Qt::AlignLeft);
    // Horizontal rule of the given thickness from x over width pixels.
    TBandItem& AddHRule(int x, int y, int width, int thickness = 1);
    TBandItem& AddVRule(int x, int y, int height, int thickness = 1);
    TBandItem& AddFrame(QRect rect, int penWidth = 1);
    TBandItem& AddPicture(const QImage& image, QRect rect);
    TBandItem* Find(const QString& name);
};

class TBandReport {
public:
    TBandReport();
    virtual ~TBandReport() = default;

    QString ReportTitle;   // the print job's name
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int BandWidth = 710;
    int TopMargin = 48, BottomMargin = 48;

    TBand PageHeader{TBandKind::PageHeader};
    TBand Title{TBandKind::Title};
    TBand ColumnHeader{TBandKind::ColumnHeader};
    TBand Detail{TBandKind::Detail};
    TBand Summary{TBandKind::Summary};

    // The detail rows: First, then Next until Eof. Without a source one
    // detail band prints.
    std::function<void()> First;
    std::function<void()> Next;
    std::function<bool()> Eof;
    // Walks a dataset; its position and display are restored afterwards.
    void SetDataSet(TDataSet* dataSet);

    // Called before anything prints (data preparation, running totals).
    std::function<void()> BeforePrint;
    // Draws over each page as it starts, in pixels at 96 per inch from the
    // paper's corner (a stamp on every page).
    std::function<void(QPainter& painter)> PageStarted;

    // Prints onto a running job (pages appended to it). Returns the number
    // of pages this report printed; 0 when the job refused a page.
    int PrintTo(TPrintJob& job);
    // One job of its own into a PDF file; false when the file cannot be written.
    bool PrintToPdf(const QString& fileName);
    // The pages the report takes, laid out without sending any anywhere.
    int CountPages();

    int PageNumber() const { return page_; }
    // The 1-based detail row being printed.
    int RowNumber() const { return row_; }

    QPageLayout PageLayout() const { return TPrintJob::LetterLayout(Orientation); }
    int LeftMargin() const;
    int PageHeight() const;   // in pixels

private:
    bool StartPage(TPrintJob& job);
    void PrintBand(TPrintJob& job, TBand& band);
    void PaintItem(QPainter& painter, TBandItem& item, QPoint origin);

    TDataSet* dataSet_ = nullptr;
    int page_ = 0;
    int row_ = 0;
    int y_ = 0;
};

// Draws a text into its box without ever losing a character: a text wider
// than the box is drawn narrower and then smaller, to a floor that stays
// legible, and past that floor runs out of the box on its free side (left
// of a right-aligned text). A box of width 0 takes the text's width.
void DrawFitted(QPainter& painter, QRectF box, Qt::Alignment align, const TReportFont& font, const QString& text);

// A field's text as a banded report prints it: through the mask when one is
// given (number masks for numbers, date masks for dates), else the field's
// display text. An empty date prints nothing.
QString FieldText(const TField& field, const QString& mask = QString());

} // namespace pm
