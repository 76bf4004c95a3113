/*
 * Implements four in-place editors. TDFEdit is a line edit with two optional square buttons at its
 * right edge whose text passes through the edit-mask translation. TDFCombobox is a line edit that
 * fills, places and takes items from a frameless pop-up list; TDFCheckbox is a self-drawn checkbox
 * and TDFMemo a plain-text memo with a length limit. The combo and its list call each other: the
 * list forwards keys, clicks and its own hiding to the combo, which copies items into its text and
 * takes focus back.
 */
#include "forms/dfeditors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

namespace pm {

// ---------------------------------------------------------------------------
// TDFEdit

TDFEdit::TDFEdit(QWidget* parent) : QLineEdit(parent)
{
    static const char* const kCaptions[] = {"@", "..."};   // attachment, link
    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setText(kCaptions[i]);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::ArrowCursor);
        b->hide();
        // Each button reports its own index, 0 or 1, to OnButtonClick; a click does nothing while
        // the handler is unset.
        connect(b, &QToolButton::clicked, this, [this, i] {
            if (OnButtonClick)
                OnButtonClick(i);
        });
        FButtons[i] = b;
    }
}

void TDFEdit::SetButtonVisible(int index, bool visible)
{
    // index & 1 folds any index onto the two buttons, so 2 means button 0.
    FButtons[index & 1]->setVisible(visible);
    PlaceButtons();
}

// isHidden rather than isVisible, so the answer follows the button's own setting even while the
// edit itself is not shown.
bool TDFEdit::ButtonVisible(int index) const { return !FButtons[index & 1]->isHidden(); }

void TDFEdit::PlaceButtons()
{
    // each shown button is as wide as the edit is high, at the right edge
    const int side = height();
    int right = width();
    int margin = 0;
    // Button 1 is placed first and so sits rightmost. With height 20, width 200 and both buttons
    // shown, button 1 is at x 180, button 0 at x 160, and the right text margin is 40.
    for (int i = 1; i >= 0; --i) {
        if (FButtons[i]->isHidden())
            continue;
        right -= side;
        margin += side;
        FButtons[i]->setGeometry(right, 0, side, side);
    }
    setTextMargins(0, 0, margin, 0);
}

void TDFEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

void TDFEdit::SetEditMask(const QString& editMask)
{
    FEditMaskText = editMask;
    FMask = TranslateEditMask(editMask);
    // An empty InputMask removes Qt's mask.
    setInputMask(FMask.InputMask);
}

// With a mask, displayText is read because it still holds the blank character in empty positions,
// which MaskedText turns into spaces.
QString TDFEdit::EditText() const { return FMask.InputMask.isEmpty() ? text() : MaskedText(FMask, displayText()); }

void TDFEdit::SetEditText(const QString& text) { setText(text); }

// ---------------------------------------------------------------------------
// TDFCombobox and its list

TDFComboList::TDFComboList(TDFCombobox* combo) : QListWidget(nullptr), FCombo(combo)
{
    // A parentless popup window, so it can reach past the edit and its parent; since no parent
    // owns it, the combo deletes it in its destructor.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    // Mouse tracking delivers moves without a pressed button, so the current row follows the
    // pointer.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
}

void TDFComboList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        FCombo->CloseList();
        return;
    case Qt::Key_Down:
        // Alt+Down closes the list, mirroring the combo where it opens it; plain Down falls
        // through to navigation.
        if (event->modifiers() & Qt::AltModifier) {
            FCombo->CloseList();
            return;
        }
        [[fallthrough]];
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        QListWidget::keyPressEvent(event);
        // After navigation, the current row goes into the edit while the list stays open.
        if (currentRow() >= 0)
            FCombo->TakeItem(currentRow(), false);
        return;
    default:
        QListWidget::keyPressEvent(event);
    }
}

void TDFComboList::mouseMoveEvent(QMouseEvent* event)
{
    if (QListWidgetItem* item = itemAt(event->position().toPoint()))
        setCurrentItem(item);
    QListWidget::mouseMoveEvent(event);
}

void TDFComboList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The popup receives the release even outside itself, so a release outside its rectangle
        // closes the list. A release on an item takes it and closes; anything else goes to the
        // base class.
        if (!rect().contains(event->position().toPoint())) {
            FCombo->CloseList();
            return;
        }
        const int hit = row(itemAt(event->position().toPoint()));
        if (hit >= 0) {
            FCombo->TakeItem(hit, true);
            return;
        }
    }
    QListWidget::mouseReleaseEvent(event);
}

void TDFComboList::hideEvent(QHideEvent* event)
{
    QListWidget::hideEvent(event);
    // Every hide, including Qt closing the popup on an outside click, gives focus back to the
    // combo with its text selected.
    FCombo->ListClosed();
}

TDFCombobox::TDFCombobox(QWidget* parent) : QLineEdit(parent), FButton(new QToolButton(this)), FList(new TDFComboList(this))
{
    FButton->setArrowType(Qt::DownArrow);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setCursor(Qt::ArrowCursor);
    // Uses pressed rather than clicked, so the list toggles as soon as the button goes down.
    connect(FButton, &QToolButton::pressed, this, [this] {
        if (ListOpen())
            CloseList();
        else
            OpenList();
    });
}

// The list has no parent, so the combo owns and deletes it.
TDFCombobox::~TDFCombobox() { delete FList; }

bool TDFCombobox::ListOpen() const { return FList->isVisible(); }

void TDFCombobox::OpenList()
{
    if (ListOpen())
        return;
    // The list is refilled on every open, so items set while it is closed show up next time.
    FList->clear();
    FList->addItems(FItems);
    const int row = int(FItems.indexOf(text()));   // case-sensitive
    // When the text matches no item, no row is current.
    if (row >= 0)
        FList->setCurrentRow(row);
    // Example: 20 items, 16-pixel rows and a 1-pixel frame give 8 visible rows and 8*16+2 = 130
    // pixels. An empty item list still gives one row of font height plus 2.
    const int rowHeight = FItems.isEmpty() ? fontMetrics().height() + 2 : qMax(1, FList->sizeHintForRow(0));
    const int rows = qBound(1, int(FItems.size()), DropDownCount);
    const int h = rows * rowHeight + 2 * FList->frameWidth();
    FList->setFont(font());
    QPoint below = mapToGlobal(QPoint(0, height()));
    const QScreen* screen = this->screen();
    // Only the bottom edge is tested; the list always starts at the edit's left edge with the
    // edit's width.
    if (screen && below.y() + h > screen->geometry().bottom())
        below = mapToGlobal(QPoint(0, -h));   // above when it would leave the screen
    FList->setGeometry(below.x(), below.y(), width(), h);
    FList->show();
    // Focus moves to the list so its key handling applies while it is open.
    FList->setFocus();
}

void TDFCombobox::CloseList()
{
    if (ListOpen())
        FList->hide();
}

void TDFCombobox::ListClosed()
{
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void TDFCombobox::TakeItem(int row, bool close)
{
    // An out-of-range row leaves the text unchanged but still closes the list when asked.
    if (row >= 0 && row < FItems.size())
        setText(FItems[row]);
    if (close)
        CloseList();
}

void TDFCombobox::SelectNext(int step)
{
    if (FItems.isEmpty())
        return;
    int row = int(FItems.indexOf(text()));
    // Items a, b, c: text b with step 1 gives c, and c with step 1 stays c. A text that is no item
    // gives a for Down and c for Up.
    row = row < 0 ? (step > 0 ? 0 : int(FItems.size()) - 1) : qBound(0, row + step, int(FItems.size()) - 1);
    setText(FItems[row]);
    selectAll();
}

void TDFCombobox::keyPressEvent(QKeyEvent* event)
{
    // Alt+Down is tested first, since the plain Down test below would also match it.
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
        OpenList();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        SelectNext(1);
        return;
    }
    if (event->key() == Qt::Key_Up) {
        SelectNext(-1);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// A double-click moves to the next item rather than selecting a word.
void TDFCombobox::mouseDoubleClickEvent(QMouseEvent*) { SelectNext(1); }

void TDFCombobox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
}

void TDFCombobox::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // the button's width is the edit's height less a quarter of it
    const int w = height() - height() / 4;
    // Height 20 gives a button 15 wide at x width-15, and the text keeps 15 pixels clear.
    FButton->setGeometry(width() - w, 0, w, height());
    setTextMargins(0, 0, w, 0);
}

// ---------------------------------------------------------------------------
// TDFCheckbox

TDFCheckbox::TDFCheckbox(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Starts at 13 x 13; resizeEvent keeps it square.
    resize(13, 13);
}

void TDFCheckbox::SetChecked(bool checked)
{
    // No repaint when nothing changes, and never OnChange, which only Toggle raises.
    if (FChecked != checked) {
        FChecked = checked;
        update();
    }
}

void TDFCheckbox::SetCtl3D(bool on)
{
    FCtl3D = on;
    update();
}

void TDFCheckbox::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

void TDFCheckbox::Toggle()
{
    SetChecked(!FChecked);
    if (OnChange)
        OnChange();
}

void TDFCheckbox::resizeEvent(QResizeEvent* event)
{
    // After the base handler, a non-square size is cut to its shorter side. That resize calls
    // resizeEvent again, which then finds the box square and stops.
    QWidget::resizeEvent(event);
    // kept square
    if (width() != height())
        resize(qMin(width(), height()), qMin(width(), height()));
}

void TDFCheckbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, FColor);
    int inset = 0;
    if (FCtl3D) {
        // sunken double border: dark grey and black above-left, light below-right
        const QColor outerDark(0xA0, 0xA0, 0xA0), innerDark(0x69, 0x69, 0x69);
        const QColor outerLight(0xFF, 0xFF, 0xFF), innerLight(0xE3, 0xE3, 0xE3);
        auto frame = [&](const QRect& q, const QColor& dark, const QColor& light) {
            p.setPen(dark);
            p.drawLine(q.topLeft(), q.topRight());
            p.drawLine(q.topLeft(), q.bottomLeft());
            p.setPen(light);
            p.drawLine(q.bottomLeft(), q.bottomRight());
            p.drawLine(q.topRight(), q.bottomRight());
        };
        // Two one-pixel frames, outer then inner, so the content starts 2 pixels in.
        frame(r, outerDark, outerLight);
        frame(r.adjusted(1, 1, -1, -1), innerDark, innerLight);
        inset = 2;
    }
    // For 13 x 13 with the 3D border, inner spans 3..9 on both axes, giving a 7-pixel cross;
    // without the border it spans 1..11.
    const QRect inner = r.adjusted(inset + 1, inset + 1, -inset - 1, -inset - 1);
    if (FChecked && inner.width() > 0) {
        QPen pen(Qt::black);
        pen.setWidth(2);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(inner.topLeft(), inner.bottomRight());
        p.drawLine(inner.topRight(), inner.bottomLeft());
    }
    if (hasFocus()) {
        QPen pen(Qt::black);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Right and bottom shrink by one more because drawRect with a one-pixel pen spans the
        // width plus one.
        p.drawRect(r.adjusted(inset, inset, -inset - 1, -inset - 1));
    }
}

void TDFCheckbox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Focus comes first, so the repaint after toggling already shows the focus rectangle.
        setFocus(Qt::MouseFocusReason);
        Toggle();
    }
}

void TDFCheckbox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        Toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// TDFMemo

TDFMemo::TDFMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    // Tab moves focus instead of inserting a tab character.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Zero or less means no limit.
        if (FMaxLength <= 0)
            return;
        const QString t = toPlainText();
        if (t.size() > FMaxLength) {
            QTextCursor c = textCursor();
            const int pos = c.position();
            // setPlainText raises textChanged again, but the text is then within the limit, so the
            // handler stops. The old cursor position, clamped to the limit, is put back
            // afterwards.
            setPlainText(t.left(FMaxLength));
            c = textCursor();
            c.setPosition(qMin(pos, FMaxLength));
            setTextCursor(c);
        }
    });
}

QStringList TDFMemo::Lines() const
{
    const QString t = toPlainText();
    // Empty text gives no lines rather than one empty line; a trailing newline gives a final empty
    // line.
    return t.isEmpty() ? QStringList() : t.split('\n');
}

} // namespace pm
