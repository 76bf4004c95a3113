/*
 * Implements a grid widget that paints every cell itself and its one-row footer variant.
 * TkvDrawGrid keeps per-column widths, one shared row height, the count of fixed (unscrolled) rows
 * and columns, a current cell and a scroll position given by first scrolling column, pixel offset
 * and top row. It takes cell text and attributes from callbacks. Keys, clicks and searches all
 * move the current cell through MoveTo, which scrolls it into view, repaints and emits
 * CellChanged. TFindDialog reruns the grid's Find as its text or mode changes. TkvGridFooter is a
 * single selected row that moves itself to the top or bottom of its parent on double click.
 */
#include "grids/kvdrawgrid.h"

#include "base/dialogs.h"
#include "base/msgbox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace pm {

// ---------------------------------------------------------------- TkvDrawGrid

TkvDrawGrid::TkvDrawGrid(QWidget* parent) : QWidget(parent)
{
    // Five columns of the default width until SetColCount changes the count; colours start from
    // the widget palette.
    colWidths_.assign(5, defaultColWidth_);
    Color = palette().color(QPalette::Base);
    FixedColor = palette().color(QPalette::Button);
    FontColor = palette().color(QPalette::WindowText);
    FocusedFontColor = FontColor;
    setFocusPolicy(Qt::StrongFocus);
    // Cells paint everything: no background is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TkvDrawGrid::~TkvDrawGrid() = default;

// Resizing keeps existing widths and gives new columns defaultColWidth_. Current and left columns
// are then pulled back into range. For example, with count 3, fixedCols_ 1 and col_ 4, col_ =
// clamp(4, 1, 2) = 2. With count 0 both bounds are 0.
void TkvDrawGrid::SetColCount(int count)
{
    count = std::max(count, 0);
    colWidths_.resize(size_t(count), defaultColWidth_);
    col_ = std::clamp(col_, std::min(fixedCols_, std::max(count - 1, 0)), std::max(count - 1, 0));
    leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(count - 1, fixedCols_));
    update();
}

// Same clamping as SetColCount but for rows; an empty grid leaves row_ at 0.
void TkvDrawGrid::SetRowCount(int count)
{
    rowCount_ = std::max(count, 0);
    row_ = std::clamp(row_, std::min(fixedRows_, std::max(rowCount_ - 1, 0)), std::max(rowCount_ - 1, 0));
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(rowCount_ - 1, fixedRows_));
    update();
}

// The current column is pushed to the first scrolling column at least, unless the grid has too few
// columns to have one.
void TkvDrawGrid::SetFixedCols(int count)
{
    fixedCols_ = std::max(count, 0);
    leftCol_ = std::max(leftCol_, fixedCols_);
    col_ = std::max(col_, std::min(fixedCols_, ColCount() - 1));
    update();
}

// topRow_ falls back to fixedRows_ when it would pass the last row. The final check keeps row_ at
// 0 when rowCount_ is 0, since rowCount_ - 1 is then -1.
void TkvDrawGrid::SetFixedRows(int count)
{
    fixedRows_ = std::max(count, 0);
    topRow_ = std::max(topRow_, fixedRows_);
    if (topRow_ >= rowCount_) topRow_ = fixedRows_;
    row_ = std::max(row_, std::min(fixedRows_, rowCount_ - 1));
    if (row_ < 0) row_ = 0;
    update();
}

// Overwrites every column width, including ones set earlier through SetColWidths.
void TkvDrawGrid::SetDefaultColWidth(int width)
{
    defaultColWidth_ = width;
    std::fill(colWidths_.begin(), colWidths_.end(), width);
    update();
}

// Every row, fixed or not, uses this one height in CellRect, ScrollInView and paintEvent.
void TkvDrawGrid::SetDefaultRowHeight(int height)
{
    defaultRowHeight_ = std::max(height, 0);
    update();
}

// Out-of-range columns read as width 0, so width sums that run past the last column add nothing.
int TkvDrawGrid::ColWidths(int col) const
{
    return col >= 0 && col < ColCount() ? colWidths_[size_t(col)] : 0;
}

void TkvDrawGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= ColCount()) return;
    colWidths_[size_t(col)] = std::max(width, 0);
    update();
}

void TkvDrawGrid::SetLeftCol(int col)
{
    col = std::clamp(col, fixedCols_, std::max(ColCount() - 1, fixedCols_));
    if (col == leftCol_) return;
    leftCol_ = col;
    update();
}

// Pixels by which the scrolling columns are shifted left; ColumnX subtracts it after the fixed
// widths.
void TkvDrawGrid::SetLeftOffset(int pixels)
{
    pixels = std::max(pixels, 0);
    if (pixels == leftOffset_) return;
    leftOffset_ = pixels;
    update();
}

void TkvDrawGrid::SetTopRow(int row)
{
    row = std::clamp(row, fixedRows_, std::max(rowCount_ - 1, fixedRows_));
    if (row == topRow_) return;
    topRow_ = row;
    update();
}

void TkvDrawGrid::SetOptions(TGridOptions options)
{
    options_ = options;
    update();
}

// Does nothing when there is no scrolling cell to stand on. Clamping keeps the current cell off
// fixed cells, and CellChanged fires only on a real change. Example: with fixedCols_ 1 and col_ 1,
// Left asks for column 0, is clamped back to 1 and emits nothing.
void TkvDrawGrid::MoveTo(int col, int row)
{
    if (ColCount() <= fixedCols_ || rowCount_ <= fixedRows_) return;
    col = std::clamp(col, fixedCols_, ColCount() - 1);
    row = std::clamp(row, fixedRows_, rowCount_ - 1);
    if (col == col_ && row == row_) return;
    col_ = col;
    row_ = row;
    ScrollInView(col, row);
    update();
    Q_EMIT CellChanged(col, row);
}

// With goRowSelect the selection is the whole current row from the first scrolling column;
// otherwise it is the single current cell.
QRect TkvDrawGrid::Selection() const
{
    if (options_ & goRowSelect) return QRect(QPoint(fixedCols_, row_), QPoint(ColCount() - 1, row_));
    return QRect(QPoint(col_, row_), QPoint(col_, row_));
}

// Fixed columns sit at the left edge in order. A scrolling column starts after all fixed widths,
// minus leftOffset_, counting only from leftCol_. Columns scrolled off to the left get INT_MIN.
// Example: widths 20,50,60,70, fixedCols_ 1, leftCol_ 2, offset 0 gives column 3 the x left + 20 +
// 60.
int TkvDrawGrid::ColumnX(int col) const
{
    int x = contentsRect().left();
    if (col < fixedCols_) {
        for (int c = 0; c < col; ++c) x += ColWidths(c);
        return x;
    }
    if (col < leftCol_) return INT_MIN;
    for (int c = 0; c < fixedCols_; ++c) x += ColWidths(c);
    x -= leftOffset_;
    for (int c = leftCol_; c < col; ++c) x += ColWidths(c);
    return x;
}

// An empty rect marks a cell outside the grid or scrolled off to the left or above. Example:
// fixedRows_ 1, topRow_ 5, row height 18 puts row 7 at top + (1 + 7 - 5) * 18 = top + 54.
QRect TkvDrawGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= rowCount_) return QRect();
    const int x = ColumnX(col);
    if (x == INT_MIN) return QRect();
    int y = contentsRect().top();
    if (row < fixedRows_) {
        y += row * defaultRowHeight_;
    } else {
        if (row < topRow_) return QRect();
        y += (fixedRows_ + row - topRow_) * defaultRowHeight_;
    }
    return QRect(x, y, ColWidths(col), defaultRowHeight_);
}

// Tests each shown cell's rectangle in turn, skipping scrolled-off rows. It stops after the first
// row whose top lies below the point.
bool TkvDrawGrid::MouseToCell(const QPoint& pos, int& col, int& row) const
{
    for (int r = 0; r < rowCount_; ++r) {
        if (r >= fixedRows_ && r < topRow_) continue;
        for (int c = 0; c < ColCount(); ++c) {
            const QRect rect = CellRect(c, r);
            if (!rect.isEmpty() && rect.contains(pos)) {
                col = c;
                row = r;
                return true;
            }
        }
        if (CellRect(0, r).top() > pos.y()) break;
    }
    return false;
}

// Horizontally, leftCol_ jumps back to a column left of it, or advances one at a time until the
// fixed widths plus leftCol_..col fit the area width. Vertically, topRow_ moves so the row is
// among the visible rows. Example: height 100, row 18, one fixed row gives 5 - 1 = 4 visible; with
// topRow_ 1 and row 6, topRow_ becomes 3. Repainting is left to the caller.
void TkvDrawGrid::ScrollInView(int col, int row)
{
    const QRect area = contentsRect();
    if (col >= fixedCols_) {
        if (col < leftCol_) {
            leftCol_ = col;
        } else {
            int fixedWidth = 0;
            for (int c = 0; c < fixedCols_; ++c) fixedWidth += ColWidths(c);
            while (leftCol_ < col) {
                int width = fixedWidth;
                for (int c = leftCol_; c <= col; ++c) width += ColWidths(c);
                if (width <= area.width()) break;
                ++leftCol_;
            }
        }
    }
    if (row >= fixedRows_ && defaultRowHeight_ > 0) {
        const int visible = std::max(1, area.height() / defaultRowHeight_ - fixedRows_);
        if (row < topRow_) topRow_ = row;
        else if (row >= topRow_ + visible) topRow_ = row - visible + 1;
    }
}

// Bijective base 26: 1 is A, 26 is Z, and 28 goes rem 1 -> B, n 1, rem 0 -> A, giving AB. Only the
// last two letters are built, so columns past ZZ (702) lose the leading letters.
QString TkvDrawGrid::ColumnLetters(int col)
{
    if (col < 1) return QString();
    // Spreadsheet letters, at most two of them.
    QString letters;
    int n = col;
    while (n > 0 && letters.size() < 2) {
        const int rem = (n - 1) % 26;
        letters.prepend(QChar('A' + rem));
        n = (n - 1) / 26;
    }
    return letters;
}

// By default column 0 shows row numbers and row 0 shows column letters, leaving the corner empty.
// OnGetEditText may replace any value.
QString TkvDrawGrid::CellText(int col, int row)
{
    QString value;
    if (col == 0 && row > 0) value = QString::number(row);
    else if (row == 0 && col > 0) value = ColumnLetters(col);
    if (OnGetEditText) OnGetEditText(this, col, row, value);
    return value;
}

void TkvDrawGrid::GetCellAttributes(int col, int row, TCellAttributes& attr)
{
    if (OnGetCellAttributes) OnGetCellAttributes(this, col, row, attr);
}

// The returned Font pointer always refers to the caller's `font`. A font supplied by the callback
// is copied into it, so the result never points at the callback's storage. Header cells in column
// 0 or row 0 start centred.
TCellAttributes TkvDrawGrid::CellAttributes(int col, int row, QFont& font)
{
    TCellAttributes attr;
    font = this->font();
    attr.Font = &font;
    attr.Alignment = (col == 0 || row == 0) ? TCellAttributes::AlignCenter : TCellAttributes::AlignLeft;
    GetCellAttributes(col, row, attr);
    if (attr.Font && attr.Font != &font) font = *attr.Font;
    attr.Font = &font;
    return attr;
}

// Background precedence runs focused, then selected, then fixed, then the attribute colour or the
// even/odd row stripe. The focus look needs the widget's focus and no goRowSelect; it turns orange
// when MoveDownOnEnter is set. Hidden cells toggle italics and use HiddenFontColor.
void TkvDrawGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect)
{
    const QString text = CellText(col, row);
    QFont font;
    const TCellAttributes attr = CellAttributes(col, row, font);

    const bool fixed = col < fixedCols_ || row < fixedRows_;
    QColor background = (row % 2 == 0) ? EvenRowColor : Color;
    if (attr.UseColor) background = attr.Color;
    QColor textColor = palette().color(QPalette::WindowText);
    if (attr.Hidden) {
        textColor = HiddenFontColor;
        font.setItalic(!font.italic());
    }
    const bool focused = !fixed && col == col_ && row == row_ && hasFocus() && !(options_ & goRowSelect);
    const QRect sel = Selection();
    const bool selected = !fixed && sel.contains(col, row) && ((options_ & goDrawFocusSelected) || hasFocus());
    if (focused) {
        background = MoveDownOnEnter ? QColor(255, 165, 0) : FocusedColor;
        textColor = FocusedFontColor;
    } else if (selected) {
        background = SelectedColor;
        textColor = SelectedFontColor;
    } else if (fixed) {
        if (col == 0 && attr.Annotated) {
            background = AnnotatedColor;
            textColor = AnnotatedFontColor;
        } else {
            background = FixedColor;
            textColor = FontColor;
        }
    }

    // The cell without its grid lines (right and bottom pixel).
    const bool vert = fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine);
    const bool horz = fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
    // The right and bottom pixel are kept for the grid lines when those lines are enabled, so the
    // fill does not cover them.
    QRect inner = rect.adjusted(0, 0, vert ? -1 : 0, horz ? -1 : 0);
    p.fillRect(inner, background);
    if (vert || horz) {
        p.setPen(QColor(Qt::darkGray));
        if (vert) p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        if (horz) p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }

    p.setFont(font);
    p.setPen(textColor);
    // textTop_ is set by FontChanged.
    const QRect textRect = inner.adjusted(Margin, textTop_, -Margin, 0);
    Qt::Alignment align = Qt::AlignLeft;
    if (attr.Alignment == TCellAttributes::AlignRight) align = Qt::AlignRight;
    else if (attr.Alignment == TCellAttributes::AlignCenter) align = Qt::AlignHCenter;
    // Clipping to the inner rect keeps long text from running into the next cell or over the grid
    // lines.
    p.save();
    p.setClipRect(inner, Qt::IntersectClip);
    p.drawText(textRect, int(align | Qt::AlignTop | Qt::TextSingleLine), text);
    p.restore();

    if (focused && (options_ & goDrawFocusSelected)) {
        QPen pen(textColor, 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(inner.adjusted(0, 0, -1, -1));
    }
    // A struck cell gets a red line two thirds of the row height down, over the text.
    if (attr.Struck) {
        const int y = rect.top() + defaultRowHeight_ * 2 / 3;
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(rect.left(), y, rect.right(), y);
    }
}

// The whole widget is filled first because WA_OpaquePaintEvent skips erasing. Each shown cell is
// then drawn in row order, stopping at the first row below the area and the first column past its
// right edge.
void TkvDrawGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRect area = contentsRect();
    int fixedWidth = 0;
    for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) fixedWidth += ColWidths(c);
    // Scrolling columns never paint over the fixed ones.
    const QRect scrolling(area.left() + fixedWidth, 0, std::max(0, area.width() - fixedWidth), height());
    const QRect whole(area.left(), 0, area.width(), height());
    for (int row = 0; row < rowCount_; ++row) {
        if (row >= fixedRows_ && row < topRow_) continue;
        const int top = row < fixedRows_ ? area.top() + row * defaultRowHeight_
                                         : area.top() + (fixedRows_ + row - topRow_) * defaultRowHeight_;
        if (top > area.bottom()) break;
        for (int col = 0; col < ColCount(); ++col) {
            const QRect r = CellRect(col, row);
            if (r.isNull() || r.width() <= 0) continue;
            if (r.left() > area.right()) break;
            p.save();
            // Scrolling cells are clipped to the strip right of the fixed columns, so a column
            // shifted by leftOffset_ cannot paint over them.
            p.setClipRect(col < fixedCols_ ? whole : scrolling);
            DrawCell(p, col, row, r);
            p.restore();
        }
    }
}

// The row height follows the font: the height of "Xy" plus 2 pixels. OnFontChanged runs
// afterwards, so it sees the new height.
void TkvDrawGrid::FontChanged()
{
    SetDefaultRowHeight(QFontMetrics(font()).boundingRect(QStringLiteral("Xy")).height() + 2);
    textTop_ = 2;
    if (OnFontChanged) OnFontChanged(this);
}

void TkvDrawGrid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) FontChanged();
}

// Ctrl shortcuts are handled first. With Ctrl, Home and End keep the column and jump to the first
// scrolling or last row. Enter moves down or right depending on MoveDownOnEnter. Any other key
// goes to QWidget.
void TkvDrawGrid::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_C: CopyToClipboard(); return;
        case Qt::Key_F: ShowFind(); return;
        case Qt::Key_N: FindNext(); return;
        case Qt::Key_G: GotoRow(); return;
        default: break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Left: MoveTo(col_ - 1, row_); return;
    case Qt::Key_Right: MoveTo(col_ + 1, row_); return;
    case Qt::Key_Up: MoveTo(col_, row_ - 1); return;
    case Qt::Key_Down: MoveTo(col_, row_ + 1); return;
    case Qt::Key_Home: MoveTo(ctrl ? col_ : fixedCols_, ctrl ? fixedRows_ : row_); return;
    case Qt::Key_End: MoveTo(ctrl ? col_ : ColCount() - 1, ctrl ? rowCount_ - 1 : row_); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (MoveDownOnEnter) MoveTo(col_, row_ + 1);
        else MoveTo(col_ + 1, row_);
        return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void TkvDrawGrid::mousePressEvent(QMouseEvent* event)
{
    // Focus is taken before moving so the cell is drawn with the focused colours; only the left
    // button moves the current cell.
    setFocus(Qt::MouseFocusReason);
    int col = 0, row = 0;
    if (event->button() == Qt::LeftButton && MouseToCell(event->position().toPoint(), col, row)) MoveTo(col, row);
    QWidget::mousePressEvent(event);
}

void TkvDrawGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Goes through the virtual DblClick so TkvGridFooter can toggle its placement first.
    if (event->button() == Qt::LeftButton) DblClick();
    QWidget::mouseDoubleClickEvent(event);
}

void TkvDrawGrid::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}

// Copies the current cell, or the row under goRowSelect, as tab-separated text with CRLF between
// rows.
void TkvDrawGrid::CopyToClipboard()
{
    const QRect sel = Selection();
    QStringList lines;
    for (int row = sel.top(); row <= sel.bottom(); ++row) {
        QStringList cells;
        for (int col = sel.left(); col <= sel.right(); ++col) cells << CellText(col, row);
        lines << cells.join('\t');
    }
    QApplication::clipboard()->setText(lines.join("\r\n"));
}

// Stores the text and mode for FindNext and the dialog. It searches either the current column or
// columns 1 onward, always from row 1, column by column, comparing the first 255 characters
// without case. The first hit becomes current. Empty text clears the found flag and returns false
// without moving.
bool TkvDrawGrid::Find(const QString& text, bool allColumns)
{
    findText_ = text;
    findAllColumns_ = allColumns;
    lastFindFound_ = false;
    if (text.isEmpty()) return false;
    // The grid's last column is never searched.
    for (int col = allColumns ? 1 : col_; col < ColCount() - 1; ++col) {
        for (int row = 1; row < rowCount_; ++row) {
            if (CellText(col, row).left(255).contains(text, Qt::CaseInsensitive)) {
                MoveTo(col, row);
                lastFindFound_ = true;
                return true;
            }
        }
        if (!allColumns) break;
    }
    return false;
}

// Looks only in the current column below the current row, with no wrap to the top. A failure shows
// a warning.
bool TkvDrawGrid::FindNext()
{
    if (findText_.isEmpty()) return false;
    for (int row = row_ + 1; row < rowCount_; ++row) {
        if (CellText(col_, row).left(255).contains(findText_, Qt::CaseInsensitive)) {
            MoveTo(col_, row);
            return true;
        }
    }
    ShowWarning("No more matches were found.");
    return false;
}

// Find has already run as the text was typed, so on acceptance only the last search's result is
// checked. An empty text gives no warning.
void TkvDrawGrid::ShowFind()
{
    TFindDialog dialog(*this);
    const bool accepted = ExecDialog(dialog);
    if (accepted && !dialog.FindEdit->text().isEmpty() && !dialog.LastFound())
        ShowWarning("No matches were found.");
}

void TkvDrawGrid::GotoRow()
{
    // Prefilled with the current row. Non-numbers, row 0 and rows past the end are ignored
    // silently.
    QString value = QString::number(row_);
    if (!InputQuery("Goto Row", "Enter row number: ", value, this)) return;
    bool ok = false;
    const int row = value.trimmed().toInt(&ok);
    if (ok && row > 0 && row < rowCount_) MoveTo(col_, row);
}

// ---------------------------------------------------------------- TFindDialog

TFindDialog::TFindDialog(TkvDrawGrid& grid) : QDialog(&grid), grid_(grid)
{
    setObjectName("FindDialog");
    setWindowTitle("Find");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* label = new QLabel("&Text to find:", this);
    // Prefilled with the grid's last search text.
    FindEdit = new QLineEdit(grid.FindText(), this);
    FindEdit->setObjectName("FindEdit");
    label->setBuddy(FindEdit);
    auto* line = new QHBoxLayout;
    line->addWidget(label);
    line->addWidget(FindEdit, 1);
    left->addLayout(line);
    CurrentColumnBtn = new QRadioButton("Search in current column only", this);
    AllColumnsBtn = new QRadioButton("Search in all columns", this);
    CurrentColumnBtn->setChecked(true);
    left->addWidget(CurrentColumnBtn);
    left->addWidget(AllColumnsBtn);
    left->addStretch(1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    FindBtn = new QPushButton("&Find", this);
    NextBtn = new QPushButton("Find &Next", this);
    CancelBtn = new QPushButton("&Cancel", this);
    FindBtn->setDefault(true);
    right->addWidget(FindBtn);
    right->addWidget(NextBtn);
    right->addWidget(CancelBtn);
    right->addStretch(1);
    layout->addLayout(right);

    // Typing or switching the column mode searches at once, moving the grid's current cell while
    // the dialog is open. Find only closes the dialog, and Next uses the text the grid last
    // stored.
    connect(FindEdit, &QLineEdit::textChanged, this, &TFindDialog::Search);
    connect(AllColumnsBtn, &QRadioButton::toggled, this, &TFindDialog::Search);
    connect(FindBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(NextBtn, &QPushButton::clicked, this, [this] { grid_.FindNext(); });
}

void TFindDialog::Search()
{
    // Keeps the result of the latest search for ShowFind's check after the dialog closes.
    found_ = grid_.Find(FindEdit->text(), AllColumnsBtn->isChecked());
}

// ---------------------------------------------------------------- TkvGridFooter

TkvGridFooter::TkvGridFooter(QWidget* parent) : TkvDrawGrid(parent)
{
    // Fixed rows go to 0 before the row count, so row 0 is a scrolling row that MoveTo can select.
    // Row select without the focus rectangle makes the focused footer show the whole row in the
    // selection colours.
    SetFixedRows(0);
    SetRowCount(1);
    SetColCount(5);
    SetTopRow(0);
    MoveTo(1, 0);
    SetOptions((Options() | goRowSelect) & ~goDrawFocusSelected);
    // The separating line lies in the band between the grid and the row.
    setContentsMargins(0, 4, 0, 0);
    // The 4 extra pixels are the margin band holding the black separator; the height uses the row
    // height at construction.
    setFixedHeight(DefaultRowHeight() + 4);
    // Watching the parent lets a layout-free parent's resize move the footer back to its edge.
    if (parent) parent->installEventFilter(this);
    PlaceInParent();
}

// Without a callback, columns 1 onward are right-aligned and column 0 keeps the centring set in
// CellAttributes. With a callback, the callback decides from that centred start.
void TkvGridFooter::GetCellAttributes(int col, int row, TCellAttributes& attr)
{
    if (!OnGetCellAttributes) {
        if (col >= 1) attr.Alignment = TCellAttributes::AlignRight;
        return;
    }
    TkvDrawGrid::GetCellAttributes(col, row, attr);
}

void TkvGridFooter::DrawCell(QPainter& p, int col, int row, const QRect& rect)
{
    TkvDrawGrid::DrawCell(p, col, row, rect);
    // The 4-pixel black band lies in the margin: above the cell when placed at the bottom, below
    // it when placed at the top.
    if (align_ == TGridAlign::Bottom) p.fillRect(QRect(rect.left(), rect.top() - 4, rect.width(), 4), Qt::black);
    else p.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), 4), Qt::black);
}

void TkvGridFooter::DblClick()
{
    // Placement flips before OnDblClick runs, so the callback sees the new side.
    SetAlign(align_ == TGridAlign::Bottom ? TGridAlign::Top : TGridAlign::Bottom);
    TkvDrawGrid::DblClick();
}

void TkvGridFooter::SetAlign(TGridAlign align)
{
    align_ = align;
    // The margin, and with it the band, moves to the side facing the rest of the parent.
    setContentsMargins(0, align == TGridAlign::Bottom ? 4 : 0, 0, align == TGridAlign::Bottom ? 0 : 4);
    PlaceInParent();
    update();
}

void TkvGridFooter::PlaceInParent()
{
    QWidget* parent = parentWidget();
    if (!parent) return;
    // In a box layout the footer moves to the first or last slot. After removeWidget, count() is
    // one less, so inserting at count() appends. A footer outside the layout is left where it is.
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) {
        const int at = box->indexOf(this);
        if (at < 0) return;
        const int target = align_ == TGridAlign::Top ? 0 : box->count() - 1;
        if (at == target) return;
        box->removeWidget(this);
        box->insertWidget(align_ == TGridAlign::Top ? 0 : box->count(), this);
        return;
    }
    // Parents with another kind of layout are left alone. Without a layout the footer spans the
    // parent's width at its top or bottom edge.
    if (parent->layout()) return;
    const int h = height();
    setGeometry(0, align_ == TGridAlign::Top ? 0 : parent->height() - h, parent->width(), h);
}

bool TkvGridFooter::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on after re-placing the footer.
    if (watched == parentWidget() && event->type() == QEvent::Resize) PlaceInParent();
    return TkvDrawGrid::eventFilter(watched, event);
}

} // namespace pm
