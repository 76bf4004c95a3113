#pragma once
// The owner-drawn grid (TkvDrawGrid) and the one-row totals strip built on
// it (TkvGridFooter): every cell's text and look come from call-backs of the
// window that owns it; the data grid it stands under keeps it aligned.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pm {

// Filled for every cell before it is drawn.
struct TCellAttributes {
    enum : quint8 { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };
    quint8 Alignment = AlignLeft;
    bool Hidden = false;      // text in HiddenFontColor, italics inverted
    bool Struck = false;      // a red line across the cell
    bool UseColor = false;    // background Color instead of the row colour
    bool Annotated = false;   // fixed first column: the annotated colours
    QFont* Font = nullptr;    // font of the text; preset to a copy of the grid's font
    QColor Color;             // background when UseColor
};

enum TGridOption {
    goFixedVertLine = 0x1,
    goFixedHorzLine = 0x2,
    goVertLine = 0x4,
    goHorzLine = 0x8,
    goRowSelect = 0x10,
    goDrawFocusSelected = 0x20,
    goEditing = 0x40,
};
using TGridOptions = int;

enum class TGridAlign { Bottom, Top };

class TkvDrawGrid;
using TGetEditEvent = std::function<void(TkvDrawGrid* sender, int col, int row, QString& value)>;
using TGetCellAttributes = std::function<void(TkvDrawGrid* sender, int col, int row, TCellAttributes& attr)>;
using TNotifyEvent = std::function<void(QObject* sender)>;

class TkvDrawGrid : public QWidget {
    Q_OBJECT
public:
    explicit TkvDrawGrid(QWidget* parent = nullptr);
    ~TkvDrawGrid() override;

    // Geometry, in cells. Column widths and the row height are pixels.
    int ColCount() const { return int(colWidths_.size()); }
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    // The first scrolling column and row shown.
    int LeftCol() const { return leftCol_; }
    void SetLeftCol(int col);
    // Pixels of LeftCol scrolled out of sight on the left (a grid scrolled
    // to its very end shows its first column in part).
    int LeftOffset() const { return leftOffset_; }
    void SetLeftOffset(int pixels);
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // The current cell, and the selected block (whole rows with goRowSelect).
    int Col() const { return col_; }
    int Row() const { return row_; }
    void SetCol(int col) { MoveTo(col, row_); }
    void SetRow(int row) { MoveTo(col_, row); }
    void MoveTo(int col, int row);
    QRect Selection() const;   // left, top, right, bottom as cells
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    // The pixel rectangle of a cell in the widget; empty when not shown.
    QRect CellRect(int col, int row) const;
    bool MouseToCell(const QPoint& pos, int& col, int& row) const;

    // Colours (repaint with update() after changing them).
    QColor Color;                  // background of odd rows
    QColor FixedColor;
    QColor FontColor;
    QColor EvenRowColor{208, 255, 255};
    QColor SelectedColor{Qt::darkYellow}, SelectedFontColor{Qt::yellow};
    QColor FocusedColor{Qt::yellow}, FocusedFontColor;
    QColor HiddenFontColor{128, 128, 128};
    QColor AnnotatedColor{Qt::blue}, AnnotatedFontColor{Qt::white};
    QColor HiddenColor{192, 192, 192}, SelectStartColor{Qt::red}, SelectStartFontColor{Qt::white};   // stored only
    int Margin = 2;
    bool MoveDownOnEnter = false;
    bool UseAutoCompletion = false;
    bool DittoKey = false;
    bool AllowInsert = true;
    bool AllowDelete = true;
    TkvDrawGrid* Footer = nullptr;   // a footer of this draw grid (none in this program)

    TGetEditEvent OnGetEditText;
    TGetCellAttributes OnGetCellAttributes;
    TNotifyEvent OnFontChanged;
    TNotifyEvent OnDblClick;

    // The text and attributes a cell is drawn with.
    QString CellText(int col, int row);
    TCellAttributes CellAttributes(int col, int row, QFont& font);

    // The commands of Ctrl+C, Ctrl+F, Ctrl+N and Ctrl+G.
    void CopyToClipboard();
    void ShowFind();
    bool FindNext();
    void GotoRow();
    // The find dialog's search as it runs while the text is typed: from row
    // 1 of the current column (or of column 1 in all columns); true when a
    // cell matched (it becomes the current cell).
    bool Find(const QString& text, bool allColumns);
    const QString& FindText() const { return findText_; }

    // Letters of a column as in a spreadsheet: 1 = "A", 27 = "AA".
    static QString ColumnLetters(int col);

Q_SIGNALS:
    void CellChanged(int col, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The footer adds its rules to the attributes and its line to the cell.
    virtual void GetCellAttributes(int col, int row, TCellAttributes& attr);
    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect);
    virtual void DblClick();
    void FontChanged();

private:
    int ColumnX(int col) const;   // left edge in the widget, or INT_MIN when scrolled away
    void ScrollInView(int col, int row);

    std::vector<int> colWidths_;
    int rowCount_ = 5;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int defaultColWidth_ = 32;
    int defaultRowHeight_ = 13;
    int leftCol_ = 1;
    int leftOffset_ = 0;
    int topRow_ = 1;
    int col_ = 1;
    int row_ = 1;
    TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goDrawFocusSelected;
    int textTop_ = 2;

    QString findText_;
    bool findAllColumns_ = false;
    bool lastFindFound_ = false;
};

class TkvGridFooter : public TkvDrawGrid {
    Q_OBJECT
public:
    explicit TkvGridFooter(QWidget* parent = nullptr);

    // Which edge of its parent the footer lies on. Inside a box layout the
    // footer moves to the layout's first or last place; without a layout it
    // spans the parent's width at its top or bottom.
    TGridAlign Align() const { return align_; }
    void SetAlign(TGridAlign align);

protected:
    void GetCellAttributes(int col, int row, TCellAttributes& attr) override;
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect) override;
    void DblClick() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceInParent();
    TGridAlign align_ = TGridAlign::Bottom;
};

// The find dialog of the draw grid ("Find").
class TFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFindDialog(TkvDrawGrid& grid);
    QLineEdit* FindEdit;
    QRadioButton* CurrentColumnBtn;
    QRadioButton* AllColumnsBtn;
    QPushButton* FindBtn;
    QPushButton* NextBtn;
    QPushButton* CancelBtn;
    bool LastFound() const { return found_; }

private:
    void Search();
    TkvDrawGrid& grid_;
    bool found_ = false;
};

} // namespace pm
