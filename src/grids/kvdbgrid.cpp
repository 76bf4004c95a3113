/*
 * A data grid built on a table view: the model is the grid's TGridDataLink, the vertical header is
 * a TGridIndicator that marks the dataset's current row and state, and a TGridDelegate paints
 * cells and opens a one-line in-place editor. The dataset's current row is the real cursor. Keys,
 * clicks and editor keys are turned into MoveToRow or MoveToCell, which first store the editor's
 * text into its field (StoreEditor) and close the editor. SyncCurrent then points the view's
 * current index at the dataset's DisplayIndex, with following_ set so that currentChanged can tell
 * those moves from moves the view makes by itself. Bookmarked rows in selectedRows_ make up the
 * multi-row selection, and TkvDBGrid keeps a footer grid aligned with the columns and their
 * horizontal scroll.
 */
#include "grids/kvdbgrid.h"

#include "base/dialogs.h"
#include "base/msgbox.h"
#include "grids/kvdrawgrid.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace pm {

namespace {

// Database errors give their own Message. Any other exception gives what(), read as UTF-8, so
// every catch in the grid shows one kind of text.
QString ErrorText(const std::exception& e)
{
    if (auto* db = dynamic_cast<const EDatabaseError*>(&e)) return db->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---------------------------------------------------------------- TGridIndicator

TGridIndicator::TGridIndicator(TDBGrid& grid) : QHeaderView(Qt::Vertical, &grid), grid_(grid)
{
    // The indicator only marks a row. Its sections keep the default row height, cannot be resized
    // or clicked, and are not highlighted with the selection.
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(4);
    setHighlightSections(false);
    setSectionsClickable(false);
}

QSize TGridIndicator::sizeHint() const
{
    // Only the width counts; measuring the rows' sections is not needed.
    return QSize(Width, defaultSectionSize());
}

// Every section gets a button-coloured background with a right and a bottom line. Only the section
// whose index is the dataset's DisplayIndex gets a glyph. Edit draws a vertical bar with short
// crossbars at both ends, Insert draws a star of four lines through the centre, and any other
// state draws a filled triangle pointing right.
void TGridIndicator::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    // The pen and brush are changed below, so the painter is saved and restored to leave the
    // header's own painting as it was.
    p->save();
    p->fillRect(rect, palette().color(QPalette::Button));
    p->setPen(palette().color(QPalette::Mid));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    const TDataSet* ds = grid_.DataSet();
    if (ds && ds->Active() && logicalIndex == ds->DisplayIndex()) {
        p->setPen(palette().color(QPalette::ButtonText));
        p->setBrush(palette().color(QPalette::ButtonText));
        const QPoint c = rect.center();
        switch (ds->State()) {
        case TDataSetState::Edit:
            p->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
            p->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
            p->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
            break;
        case TDataSetState::Insert:
            p->drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
            p->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
            p->drawLine(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2);
            p->drawLine(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2);
            break;
        default: {
            const QPoint tri[3] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
            p->drawPolygon(tri, 3);
            break;
        }
        }
    }
    p->restore();
}

// ---------------------------------------------------------------- TGridDelegate

TGridDelegate::TGridDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The grid records the editor and its column, and its own key, store and close logic works
    // from these. textEdited fires only for what the user types, not for setText in setEditorData,
    // so loading a value never starts an edit.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setObjectName("InplaceEditor");
    // A field with a mask (the SSN's last four digits) takes only what it allows.
    if (const TField* field = grid_.ColumnField(index.column()); field && !field->EditMask().isEmpty())
        editor->setInputMask(field->EditMask());
    grid_.editor_ = editor;
    grid_.editorColumn_ = index.column();
    QObject::connect(editor, &QLineEdit::textEdited, &grid_, [this] { grid_.EditorChanged(); });
    return editor;
}

void TGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view calls this again when the model reports a change, and so does the grid's
    // dataChanged. A modified editor keeps the user's text rather than being refilled from the
    // field.
    auto* line = qobject_cast<QLineEdit*>(editor);
    // What the user typed is kept until it is stored or dropped.
    if (!line || line->isModified()) return;
    const QString text = index.data(Qt::EditRole).toString();
    line->setText(text);
    line->selectAll();
    // The text as loaded. StoreEditor replaces it after each successful store.
    grid_.editorOriginal_ = text;
}

// Left empty so the view's commit path writes nothing through the model; the grid's commitData
// override calls StoreEditor instead.
void TGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The grid stores the editor's text itself (StoreEditor).
}

// Check box cells are filled with the model's background, or the highlight when selected, and get
// a drawn check box. Other cells try the fast plain-text path first and fall back to the style's
// full item drawing. The OnDrawColumnCell hook runs last in both cases, so it paints over the
// cell.
void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // True only for the view's current cell while the grid has keyboard focus. DrawCheckBox and
    // the hook use it to pick their brighter colours.
    const bool focused = index == grid_.currentIndex() && grid_.hasFocus();
    if (grid_.link_->IsBooleanColumn(index.column())) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The model's BackgroundRole brush when it has one, otherwise the palette's Base colour.
        QColor background = opt.backgroundBrush.style() != Qt::NoBrush ? opt.backgroundBrush.color()
                                                                          : opt.palette.color(QPalette::Base);
        // A selected check box cell uses the active highlight when the grid has focus and the
        // inactive one when it does not.
        if (opt.state & QStyle::State_Selected)
            background = opt.palette.color(grid_.hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        painter->save();
        painter->fillRect(option.rect, background);
        TDBGrid::DrawCheckBox(*painter, option.rect, index.data(TGridDataLink::BooleanRole).toBool(), focused);
        painter->restore();
    } else {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem opt = option;
        InitPlainOption(opt, index);
        if (!PaintPlainText(*painter, opt, *style)) {
            // InitPlainOption has already changed opt, so the fallback starts again from the
            // untouched option and the full initStyleOption.
            opt = option;
            initStyleOption(&opt, index);
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        }
    }
    // The field may be null for a column without a field.
    grid_.DrawColumnCell(*painter, option.rect, index.column(), grid_.ColumnField(index.column()), focused);
}

void TGridDelegate::InitPlainOption(QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    // What initStyleOption makes of a cell of the link, which gives no font,
    // check state or decoration: its text, alignment and colours, asked for
    // directly rather than by the round of every role.
    const TGridDataLink& link = *grid_.link_;
    opt.index = index;
    const QVariant align = link.data(index, Qt::TextAlignmentRole);
    if (align.isValid()) opt.displayAlignment = align.value<Qt::Alignment>();
    const QVariant foreground = link.data(index, Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>()) opt.palette.setBrush(QPalette::Text, qvariant_cast<QBrush>(foreground));
    const QVariant display = link.data(index, Qt::DisplayRole);
    if (display.isValid()) {
        opt.features |= QStyleOptionViewItem::HasDisplay;
        opt.text = displayText(display, opt.locale);
    }
    // An invalid BackgroundRole value casts to a default QBrush with no style.
    // PE_PanelItemViewItem then draws only the selection, if any, and leaves the grid's
    // background.
    opt.backgroundBrush = qvariant_cast<QBrush>(link.data(index, Qt::BackgroundRole));
    opt.styleObject = nullptr;
}

bool TGridDelegate::PaintPlainText(QPainter& painter, const QStyleOptionViewItem& opt, const QStyle& style) const
{
    // A cell of one line of text that fits is drawn as the style's item view
    // item draws it (its background, then the text at the place it computes),
    // laying the text out once where the style lays it out three times: to
    // size it, to see whether it must be elided, to draw it. The current
    // cell, one being edited, and text that would be elided or has several
    // lines are left to the style.
    if ((opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) || opt.direction != Qt::LeftToRight ||
        (opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                         QStyleOptionViewItem::WrapText)) ||
        opt.decorationPosition != QStyleOptionViewItem::Left || !opt.showDecorationSelected)
        return false;
    // The text is inset by the focus-frame margin plus one on each side. For example, a metric of
    // 2 leaves a 100-pixel cell 94 pixels of text width.
    const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);   // the whole cell is the text's
    QTextOption textOption;
    // No automatic wrapping: the first line takes the given width, and the checks after it decide
    // whether all the text fit on that one line.
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    layout.setCacheEnabled(true);   // the glyphs found laying out are drawn, not found again
    // Empty text is not laid out, but its panel (background and selection) is still drawn below.
    if (!opt.text.isEmpty()) {
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(textRect.width());
            line.setPosition(QPointF(0, 0));
        }
        // A second valid line means the first did not take all the text. The style is then left to
        // lay the text out over several lines.
        const bool more = layout.createLine().isValid();
        layout.endLayout();
        // The text is also left to the style when it is wider than the inset rect, which would
        // elide it, or taller than the cell.
        if (!line.isValid() || more || line.naturalTextWidth() > textRect.width() || line.height() > textRect.height())
            return false;
    }
    painter.save();
    // Clipping to the cell, intersected with any clip already set, keeps the panel and a slightly
    // overhanging glyph inside the cell.
    painter.setClipRegion(painter.hasClipping() ? painter.clipRegion() & opt.rect : QRegion(opt.rect));
    style.drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, &painter, opt.widget);
    if (!opt.text.isEmpty()) {
        // A disabled cell uses the Disabled group, and an enabled cell in an inactive window uses
        // Inactive. Selected cells take HighlightedText, the others Text.
        QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
        painter.setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        // Horizontal alignment is already applied inside the line by the text option, so only the
        // top of this rect is used, for vertical placement. For example, a 20-pixel-high rect with
        // 14-pixel text and AlignVCenter puts the text 3 pixels down.
        const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                 layout.boundingRect().size().toSize(), textRect);
        layout.draw(&painter, QPointF(textRect.x(), placed.top()));
    }
    painter.restore();
    return true;
}

// Only key presses sent to the grid's open editor are handled here. Escape drops the edit, and
// Tab, Enter, Up, Down and the page keys store the text and move. Left and Right move to the next
// cell only when the caret is already at that edge with nothing selected, so moving within the
// text stays with the line edit. Ctrl+Delete goes to the grid. A handled key is consumed by
// returning true.
bool TGridDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && object == grid_.editor_) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* line = qobject_cast<QLineEdit*>(object);
        const Qt::KeyboardModifiers mods = key->modifiers();
        switch (key->key()) {
        case Qt::Key_Escape:
            grid_.EditorEscape();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            grid_.EditorKey(key->key(), mods);
            return true;
        case Qt::Key_Left:
            if (line && line->cursorPosition() == 0 && !line->hasSelectedText()) {
                grid_.EditorKey(key->key(), mods);
                return true;
            }
            break;
        case Qt::Key_Right:
            if (line && line->cursorPosition() == line->text().size() && !line->hasSelectedText()) {
                grid_.EditorKey(key->key(), mods);
                return true;
            }
            break;
        case Qt::Key_Delete:
            if (mods & Qt::ControlModifier) {
                grid_.EditorKey(key->key(), mods);
                return true;
            }
            break;
        default:
            break;
        }
        // Other keys return false without reaching the base class filter, so the line edit alone
        // receives them.
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------- TDBGrid

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent)
{
    // The link is a child of the grid and becomes its model. The indicator replaces the vertical
    // header. Editing opens only on a key press here; a click on the current cell opens the editor
    // in mousePressEvent.
    link_ = new TGridDataLink(this);
    delegate_ = new TGridDelegate(*this);
    setVerticalHeader(new TGridIndicator(*this));
    setModel(link_);
    setItemDelegate(delegate_);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setAutoScroll(false);
    // Rows are the font's height plus 4 pixels; changeEvent sets this again when the font changes.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Dataset moves re-point the view. Opening or closing the dataset sizes any columns that now
    // have fields and lays them out again. A state change repaints only the indicator.
    connect(link_, &TGridDataLink::CurrentMoved, this, &TDBGrid::SyncCurrent);
    connect(link_, &TGridDataLink::ActiveChanged, this, [this] {
        ApplyColumnWidths(true);
        LayoutChanged();
    });
    connect(link_, &TGridDataLink::StateChanged, this, [this] { verticalHeader()->viewport()->update(); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { ColWidthsChanged(); });
    // The focus going from the grid (or its editor) to another control.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Focus moving between the grid and its editor does not count. FocusLeft runs only when
        // the old widget was the grid or inside it and the new one is outside it.
        if (old && now && (old == this || isAncestorOf(old)) && now != this && !isAncestorOf(now)) FocusLeft();
    });
    // Applies the initial options_ to the headers, grid lines, selection and tab behaviour.
    ApplyOptions();
}

TDBGrid::~TDBGrid()
{
    // The model goes before the grid's handlers would run on its signals.
    disconnect(link_, nullptr, this, nullptr);
    link_->SetDataSet(nullptr);
}

// Bookmarks belong to one dataset, so the selection is cleared before the link is switched. Any
// open editor is closed without storing its text.
void TDBGrid::SetDataSet(TDataSet* dataSet)
{
    HideEditor();
    selectedRows_.clear();
    link_->SetDataSet(dataSet);
    // The emptiness test spares the set lookup for every painted row when nothing is bookmarked.
    link_->IsRowSelected = [this](TBookmark bm) { return !selectedRows_.empty() && selectedRows_.count(bm) > 0; };
}

// widthSet_ is reset to the new column count, all false, so ApplyColumnWidths(false) sizes every
// column. The selected column becomes the first visible one, or 0 when none is visible.
void TDBGrid::SetColumns(std::vector<TColumn> columns)
{
    HideEditor();
    link_->SetColumns(std::move(columns));
    widthSet_.assign(Columns().size(), false);
    ApplyColumnWidths(false);
    selectedIndex_ = NextVisibleColumn(-1, 1);
    if (selectedIndex_ < 0) selectedIndex_ = 0;
    SyncCurrent();
    LayoutChanged();
}

// A column with an explicit Width is always marked set, but its width is applied only on a full
// pass (onlyUnset false). A column without a Width gets a default size. It is marked set only once
// it has a field, so the default can be measured again when the field appears. For example, with
// the dataset closed at SetColumns, a -1 column gets 10 average characters. On ActiveChanged it is
// resized from its field's kind and then kept. widthSet_ must have one entry per column, which
// SetColumns ensures.
void TDBGrid::ApplyColumnWidths(bool onlyUnset)
{
    for (int c = 0; c < ColumnCount(); ++c) {
        const TColumn& column = Column(c);
        if (column.Width >= 0) {
            if (!onlyUnset) setColumnWidth(c, column.Width);
            widthSet_[size_t(c)] = true;
        } else if (!widthSet_[size_t(c)] && (ColumnField(c) || !onlyUnset)) {
            setColumnWidth(c, DefaultColumnWidth(c));
            widthSet_[size_t(c)] = ColumnField(c) != nullptr;
        }
        setColumnHidden(c, !column.Visible);
    }
}

// The width is a character count times the font's average character width, plus 4. A text field
// uses its Size clamped to 1–40, a boolean 5, a date-time 18, and anything else 10. With titles
// shown, the width is at least the caption's advance plus 8. For example, a text field of size 60
// with 7-pixel characters gives 40 × 7 + 4 = 284.
int TDBGrid::DefaultColumnWidth(int index) const
{
    const QFontMetrics fm(font());
    int chars = 10;
    if (const TField* f = ColumnField(index)) {
        switch (f->Kind()) {
        case TFieldKind::Text: chars = std::clamp(f->Size(), 1, 40); break;
        case TFieldKind::Boolean: chars = 5; break;
        case TFieldKind::DateTime: chars = 18; break;
        default: chars = 10; break;
        }
    }
    int width = chars * fm.averageCharWidth() + 4;
    if (options_ & dgTitles) {
        const QFontMetrics title(horizontalHeader()->font());
        width = std::max(width, title.horizontalAdvance(link_->TitleCaption(index)) + 8);
    }
    return width;
}

// Hiding the editor's column closes the editor without storing. When the selected column is
// hidden, the selection goes to the next visible column to the right, or else to the left. If no
// column is visible, the selected index stays as it was and SyncCurrent re-points the view.
void TDBGrid::SetColumnVisible(int index, bool visible)
{
    if (index < 0 || index >= ColumnCount()) return;
    link_->MutableColumn(index).Visible = visible;
    if (!visible && index == editorColumn_) HideEditor();
    setColumnHidden(index, !visible);
    if (!visible && index == selectedIndex_) {
        int next = NextVisibleColumn(index, 1);
        if (next < 0) next = NextVisibleColumn(index, -1);
        if (next >= 0) selectedIndex_ = next;
        SyncCurrent();
    }
    LayoutChanged();
}

// Only the caption changes; ColumnChanged makes the link look the column up again.
void TDBGrid::SetColumnTitle(int index, const QString& caption)
{
    if (index < 0 || index >= ColumnCount()) return;
    link_->MutableColumn(index).Title.Caption = caption;
    link_->ColumnChanged(index);
}

// A column made read-only while it is being edited has its editor closed, and the typed text is
// not stored.
void TDBGrid::SetColumnReadOnly(int index, bool readOnly)
{
    if (index < 0 || index >= ColumnCount()) return;
    link_->MutableColumn(index).ReadOnly = readOnly;
    if (readOnly && index == editorColumn_) HideEditor();
    link_->ColumnChanged(index);
}

void TDBGrid::SetOptions(TDBGridOptions options)
{
    options_ = options;
    ApplyOptions();
}

void TDBGrid::SetReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    if (readOnly) HideEditor();
}

// Turns off editing, inserting, deleting and multi-selection, and turns on whole-row selection
// shown even without focus.
void TDBGrid::SetReadOnlyRowSelect()
{
    SetReadOnly(true);
    SetOptions((options_ & ~(dgEditing | dgAllowInsert | dgAllowDelete | dgMultiSelect)) | dgRowSelect |
               dgAlwaysShowSelection);
}

// The view has one grid-line switch, so lines show when either column or row lines are asked for.
// Turning multi-select off drops the bookmarked rows and repaints them. The current cell is then
// synced again, because row selection changes how it is selected and scrolled.
void TDBGrid::ApplyOptions()
{
    if (!(options_ & dgEditing)) HideEditor();
    horizontalHeader()->setVisible(options_ & dgTitles);
    verticalHeader()->setVisible(options_ & dgIndicator);
    setShowGrid(options_ & (dgColLines | dgRowLines));
    horizontalHeader()->setSectionResizeMode((options_ & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setSelectionBehavior((options_ & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setTabKeyNavigation(options_ & dgTabs);
    if (!(options_ & dgMultiSelect) && !selectedRows_.empty()) {
        selectedRows_.clear();
        viewport()->update();
    }
    SyncCurrent();
    LayoutChanged();
}

// An out-of-range or unchanged index does nothing. A store the field refuses keeps both the old
// column and the open editor.
void TDBGrid::SetSelectedIndex(int index)
{
    if (index < 0 || index >= ColumnCount() || index == selectedIndex_) return;
    if (!StoreEditor()) return;
    HideEditor();
    selectedIndex_ = index;
    SyncCurrent();
}

// The search starts at the row after the current one and wraps, so the current row is checked
// last. Within each row the visible columns are checked from left to right. For example, with 5
// rows and current row 3, the order is 4, 0, 1, 2, 3. The first cell whose shown text contains the
// text, ignoring case, becomes current through MoveToCell.
bool TDBGrid::FindNext(const QString& text)
{
    findText_ = text;
    const int rows = link_->rowCount();
    const int columns = ColumnCount();
    if (text.isEmpty() || rows == 0)
        return false;
    // With no current index the row is -1, which counts as row 0, so the search begins at row 1.
    const int from = std::max(0, currentIndex().row());
    for (int step = 1; step <= rows; ++step) {
        const int row = (from + step) % rows;
        for (int c = 0; c < columns; ++c) {
            if (isColumnHidden(c))
                continue;
            // The model's DisplayRole is searched, so matches are made against the text the cells
            // show, not against raw field values.
            if (link_->data(link_->index(row, c), Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive))
                return MoveToCell(row, c);
        }
    }
    return false;
}

void TDBGrid::ShowFind()
{
    // The prompt starts with the last text searched for. Cancelling the prompt or leaving it empty
    // does nothing.
    QString text = findText_;
    if (!InputQuery(QStringLiteral("Find"), QStringLiteral("Text to find:"), text, this) || text.isEmpty())
        return;
    if (!FindNext(text))
        ShowWarning(QStringLiteral("No matches were found."));
}

void TDBGrid::SelectRow(TBookmark bookmark, bool selected)
{
    // A null bookmark is ignored. The whole viewport is repainted because the link asks
    // IsRowSelected while painting.
    if (!bookmark) return;
    if (selected) selectedRows_.insert(bookmark);
    else selectedRows_.erase(bookmark);
    viewport()->update();
}

void TDBGrid::CellChanging(const QString& oldValue, const QString& newValue)
{
    if (CellChangedEvent) CellChangedEvent(this, SelectedField(), selectedIndex_, oldValue, newValue);
}

void TDBGrid::SyncCurrent()
{
    if (!selectionModel()) return;
    // Marks the view's moves below as following the dataset, so currentChanged does not move the
    // dataset back.
    following_ = true;
    const TDataSet* ds = DataSet();
    const int row = ds && ds->Active() ? ds->DisplayIndex() : -1;
    if (row >= 0 && row < link_->rowCount() && ColumnCount() > 0) {
        // The selected column is clamped to the columns that exist, so an out-of-range selected
        // index still yields a cell.
        const int column = std::clamp(selectedIndex_, 0, ColumnCount() - 1);
        const QModelIndex index = link_->index(row, column);
        // The current index is set only when it differs or has lost its selection, which avoids a
        // redundant current-changed round.
        if (index != currentIndex() || !selectionModel()->isSelected(index)) {
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            if (options_ & dgRowSelect) flags |= QItemSelectionModel::Rows;
            selectionModel()->setCurrentIndex(index, flags);
        }
        if (options_ & dgRowSelect) {
            // Whole rows: only the vertical position matters.
            const int top = rowViewportPosition(row);
            // With whole rows selected, the view scrolls only when the row is partly above or
            // below the viewport. A vertical-only move then keeps the horizontal scroll where the
            // user left it.
            if (top < 0 || top + rowHeight(row) > viewport()->height()) scrollTo(index, QAbstractItemView::EnsureVisible);
        } else {
            scrollTo(index, QAbstractItemView::EnsureVisible);
        }
    } else if (currentIndex().isValid()) {
        // With no active dataset, no rows or no columns, the view keeps no current cell.
        selectionModel()->clear();
    }
    following_ = false;
    verticalHeader()->viewport()->update();
}

int TDBGrid::NextVisibleColumn(int from, int step) const
{
    // Returns -1 when no visible column lies in that direction. Starting at -1 with step 1 finds
    // the first visible column, and starting at ColumnCount() with step -1 finds the last.
    for (int c = from + step; c >= 0 && c < ColumnCount(); c += step)
        if (!isColumnHidden(c)) return c;
    return -1;
}

// The row is clamped to the displayed rows. A pending edit or insert is posted when modified and
// cancelled when untouched, before the dataset's RecNo, which counts from 1, is set. On an error
// the message is shown, the view is put back on the dataset's row, and false tells the caller to
// stop.
bool TDBGrid::MoveToRow(int row)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return false;
    const int count = ds->DisplayCount();
    if (count == 0) return false;
    row = std::clamp(row, 0, count - 1);
    const int current = ds->DisplayIndex();
    if (row == current) return true;
    try {
        int target = row;
        const TDataSetState state = ds->State();
        if (state == TDataSetState::Insert || state == TDataSetState::Edit) {
            if (ds->Modified()) {
                ds->Post();
            } else {
                ds->Cancel();
                // The untouched new row is gone: the rows after it moved up.
                if (state == TDataSetState::Insert && target > current) --target;
            }
        }
        // When no records remain, for instance after cancelling the only, new row, there is no row
        // to move to.
        if (ds->RecordCount() > 0) ds->SetRecNo(target + 1);
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
        SyncCurrent();
        return false;
    }
    return true;
}

// The steps run in order: store the editor's text, close the editor, move the dataset, then choose
// the column and sync. A refused store or move leaves the cell and editor as they were. An
// out-of-range column, such as -1 from NextVisibleColumn, keeps the current column.
bool TDBGrid::MoveToCell(int row, int column)
{
    if (!StoreEditor()) return false;
    HideEditor();
    if (!MoveToRow(row)) return false;
    if (column >= 0 && column < ColumnCount()) selectedIndex_ = column;
    SyncCurrent();
    return true;
}

bool TDBGrid::CanInsert() const
{
    const TDataSet* ds = DataSet();
    // Inserting needs editing and insert options, no read-only grid, and an active dataset that
    // has a table name. CanDelete also needs a non-empty dataset.
    return (options_ & dgEditing) && (options_ & dgAllowInsert) && !readOnly_ && ds && ds->Active() &&
           !ds->TableName().isEmpty();
}

bool TDBGrid::CanDelete() const
{
    const TDataSet* ds = DataSet();
    return (options_ & dgEditing) && (options_ & dgAllowDelete) && !readOnly_ && ds && ds->Active() && !ds->IsEmpty() &&
           !ds->TableName().isEmpty();
}

// Append adds at the end and Insert adds at the current row. SyncCurrent runs even after an error,
// so the view shows wherever the dataset ended up.
void TDBGrid::InsertRecord(bool append)
{
    if (!CanInsert()) return;
    if (!StoreEditor()) return;
    HideEditor();
    try {
        if (append) DataSet()->Append();
        else DataSet()->Insert();
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    SyncCurrent();
}

void TDBGrid::DeleteRecords()
{
    if (!CanDelete()) return;
    TDataSet* ds = DataSet();
    // Only bookmarks that the dataset still holds are deleted. With none or one, the dataset's
    // current row is deleted instead.
    std::vector<TBookmark> rows;
    for (TBookmark bm : selectedRows_)
        if (ds->BookmarkValid(bm)) rows.push_back(bm);
    const bool several = rows.size() > 1;
    if ((options_ & dgConfirmDelete) && !ConfirmOkCancel(several ? "Delete all selected records?" : "Delete record?"))
        return;
    HideEditor();
    try {
        if (several) {
            // Controls are turned back on both when the loop fails and when it succeeds. Rows
            // deleted before a failure stay deleted and leave the selection.
            ds->DisableControls();
            try {
                for (TBookmark bm : rows) {
                    ds->GotoBookmark(bm);
                    ds->Delete();
                    selectedRows_.erase(bm);
                }
            } catch (...) {
                ds->EnableControls();
                throw;
            }
            ds->EnableControls();
        } else {
            ds->Delete();
        }
        // After any successful delete the whole bookmarked selection is dropped.
        selectedRows_.clear();
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
    SyncCurrent();
}

bool TDBGrid::FieldEditable(int column) const
{
    const TDataSet* ds = DataSet();
    const TField* field = ColumnField(column);
    // A cell is editable only with the editing option on, the grid not read-only, and an active
    // dataset with a table name. Its field must exist and be neither calculated nor read-only, and
    // its column must not be read-only.
    return (options_ & dgEditing) && !readOnly_ && ds && ds->Active() && !ds->TableName().isEmpty() && field &&
           !field->Calculated() && !field->ReadOnly() && !Column(column).ReadOnly;
}

bool TDBGrid::CanEditShow() const
{
    const TField* field = SelectedField();
    // Boolean cells are toggled by a click, and columns with a Text function show text that is not
    // the field's, so neither opens the text editor. FieldEditable has already checked the field
    // for null.
    return FieldEditable(selectedIndex_) && field->Kind() != TFieldKind::Boolean && !Column(selectedIndex_).Text;
}

void TDBGrid::ShowEditor()
{
    const QModelIndex index = currentIndex();
    // Only one editor is opened at a time, and only on the current cell.
    if (index.isValid() && !editor_ && CanEditShow()) QTableView::edit(index);
}

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The view's own edit triggers pass through here, so typing opens an editor only on the
    // current cell and under the same rules as ShowEditor.
    if (!index.isValid() || index != currentIndex() || !CanEditShow()) return false;
    return QTableView::edit(index, trigger, event);
}

void TDBGrid::EditorChanged()
{
    // The first change typed puts the row into edit state.
    TDataSet* ds = DataSet();
    // Only a row in Browse is put into Edit. A row already in Edit or Insert keeps its state.
    if (!ds || ds->State() != TDataSetState::Browse) return;
    try {
        ds->Edit();
    } catch (const std::exception& e) {
        HideEditor();
        ShowError(ErrorText(e));
    }
}

bool TDBGrid::StoreEditor()
{
    auto* line = qobject_cast<QLineEdit*>(editor_);
    // There is nothing to store, and so success, when no line editor is open, the text is
    // unchanged, or a store is already running. storing_ stops the error dialog's focus changes
    // from starting a second store of the same text.
    if (!line || storing_ || !line->isModified()) return true;
    TDataSet* ds = DataSet();
    TField* field = ColumnField(editorColumn_);
    if (!ds || !field) return true;
    storing_ = true;
    try {
        // A row still in Browse is put into Edit first, because SetText is applied to a row being
        // edited.
        if (ds->State() == TDataSetState::Browse) ds->Edit();
        field->SetText(line->text());
        line->setModified(false);
        editorOriginal_ = line->text();
    } catch (const std::exception& e) {
        storing_ = false;
        // Said once, naming the column as its title does; the text stays in
        // the cell for another try. The same text refused again (the box
        // took the focus, Enter after Tab) says nothing more.
        if (line->text() != refusedText_) {
            refusedText_ = line->text();
            const TColumn& column = Column(editorColumn_);
            const QString title = column.Title.Caption.isEmpty() ? field->DisplayLabel() : column.Title.Caption;
            ShowError(title + ": " + ErrorText(e));
        }
        // Focus goes back to the editor so the refused text can be corrected.
        if (editor_) editor_->setFocus();
        return false;
    }
    storing_ = false;
    refusedText_.clear();
    // The text is marked unmodified and recorded as the original, and then EditTextStored runs.
    EditTextStored();
    return true;
}

// The editor is closed without storing its text; callers that keep it call StoreEditor first.
// editor_ and editorColumn_ are cleared before the close, so commitData and closeEditor, which
// compare with editor_, ignore this editor while it closes.
void TDBGrid::HideEditor()
{
    refusedText_.clear();
    if (!editor_) return;
    QWidget* editor = editor_;
    editor_ = nullptr;
    editorColumn_ = -1;
    const bool hadFocus = editor->hasFocus();
    // The closed editor's area is kept until the next paint so scrollContentsBy can paint it
    // before a scroll.
    if (editor->isVisible()) closedEditorArea_ |= editor->geometry();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Focus goes back to the grid when the editor had it, so keys keep reaching the grid.
    if (hadFocus) setFocus();
}

void TDBGrid::commitData(QWidget* editor)
{
    // storeFailed_ records a refused store, so that the closeEditor call that follows leaves the
    // editor open.
    if (editor != editor_) return;
    storeFailed_ = !StoreEditor();
}

// The skip after a refused store is used up once. The grid's own editor closes through HideEditor.
// Other editors close with NoHint, so the view never moves to another cell because of an end-edit
// hint.
void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint)
{
    if (storeFailed_) {
        // The refused text stays in the editor for another try.
        storeFailed_ = false;
        return;
    }
    if (editor == editor_) {
        HideEditor();
        return;
    }
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::EditorKey(int key, Qt::KeyboardModifiers modifiers)
{
    // A refused store drops the key and leaves the editor open on its text.
    if (!StoreEditor()) return;
    HideEditor();
    // Enter without EnterAsTab only closes the editor.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !EnterAsTab) return;
    // Otherwise the key acts as if pressed on the grid itself.
    KeyDown(key, modifiers);
}

void TDBGrid::EditorEscape()
{
    auto* line = qobject_cast<QLineEdit*>(editor_);
    const bool typed = line && line->isModified();
    HideEditor();
    // A first Escape drops what was typed in the cell, a second the row's edits.
    if (!typed && DataSet() && DataSet()->Active()) {
        try {
            DataSet()->Cancel();
        } catch (const std::exception& e) {
            ShowError(ErrorText(e));
        }
    }
    // After a Cancel the dataset may have dropped a new row, so the view is put back on the
    // dataset's current row.
    SyncCurrent();
}

void TDBGrid::FocusLeft()
{
    // dgCancelOnExit: a new row nobody typed into goes when the grid is left.
    TDataSet* ds = DataSet();
    if (!(options_ & dgCancelOnExit) || !ds || !ds->Active() || ds->State() != TDataSetState::Insert ||
        ds->Modified())
        return;
    // The editor is closed first so that the cancelled row has no editor left on it.
    HideEditor();
    try {
        ds->Cancel();
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

// Tab moves to the next visible column in the same row. From the last column it moves to the first
// visible column of the next row; Shift+Tab from the first column moves to the last visible column
// of the row above. For example, from the last column of row 4 of 5 it moves to row 5, first
// column. Past the last row a row is appended, unless an untouched new row is already there.
void TDBGrid::Tab(bool backwards)
{
    const TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->DisplayCount() == 0) return;
    const int row = ds->DisplayIndex();
    const int next = NextVisibleColumn(selectedIndex_, backwards ? -1 : 1);
    if (next >= 0) {
        MoveToCell(row, next);
        return;
    }
    if (backwards) {
        if (row > 0) MoveToCell(row - 1, NextVisibleColumn(ColumnCount(), -1));
        return;
    }
    const int first = NextVisibleColumn(-1, 1);
    if (row + 1 < ds->DisplayCount()) {
        MoveToCell(row + 1, first);
        return;
    }
    // Past the last column of the last row: a new row, when one may be added.
    if (ds->State() == TDataSetState::Insert && !ds->Modified()) return;
    if (!CanInsert()) return;
    if (!StoreEditor()) return;
    HideEditor();
    // Set before InsertRecord, whose SyncCurrent puts the new row's current cell in the first
    // visible column.
    selectedIndex_ = first;
    InsertRecord(true);
}

void TDBGrid::MoveDown()
{
    const TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return;
    const int row = ds->DisplayIndex();
    if (row + 1 < ds->DisplayCount()) {
        MoveToCell(row + 1, selectedIndex_);
        return;
    }
    // Down from the last row appends a row, unless that row is already an untouched new one.
    // InsertRecord checks CanInsert itself.
    if (ds->State() == TDataSetState::Insert && !ds->Modified()) return;
    InsertRecord(true);
}

void TDBGrid::KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const int row = ds->DisplayIndex();
    // A page is the number of whole default-height rows in the viewport, minus one, and at least
    // 1. For example, a 220-pixel viewport with 22-pixel rows gives 10 − 1 = 9.
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
    switch (key) {
    case Qt::Key_Up:
        if (row > 0) MoveToCell(row - 1, selectedIndex_);
        else if (ds->State() == TDataSetState::Insert && !ds->Modified()) MoveToRow(row + 1);
        break;
    case Qt::Key_Down: MoveDown(); break;
    case Qt::Key_PageUp: MoveToCell(std::max(0, row - page), selectedIndex_); break;
    // Rows past the end are clamped by MoveToRow.
    case Qt::Key_PageDown: MoveToCell(row + page, selectedIndex_); break;
    case Qt::Key_Home:
        if (ctrl) MoveToCell(0, selectedIndex_);
        else MoveToCell(row, NextVisibleColumn(-1, 1));
        break;
    case Qt::Key_End:
        if (ctrl) MoveToCell(ds->DisplayCount() - 1, selectedIndex_);
        else MoveToCell(row, NextVisibleColumn(ColumnCount(), -1));
        break;
    case Qt::Key_Left: {
        const int c = NextVisibleColumn(selectedIndex_, -1);
        if (c >= 0) MoveToCell(row, c);
        break;
    }
    case Qt::Key_Right: {
        const int c = NextVisibleColumn(selectedIndex_, 1);
        if (c >= 0) MoveToCell(row, c);
        break;
    }
    case Qt::Key_Tab:
        if (options_ & dgTabs) Tab(modifiers & Qt::ShiftModifier);
        break;
    case Qt::Key_Backtab:
        if (options_ & dgTabs) Tab(true);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (EnterAsTab) Tab(false);
        else ShowEditor();
        break;
    case Qt::Key_Insert:
        // Only a plain Insert key adds a row, at the current position.
        if (!ctrl && !(modifiers & Qt::ShiftModifier)) InsertRecord(false);
        break;
    case Qt::Key_Delete:
        if (ctrl) DeleteRecords();
        break;
    case Qt::Key_F2: ShowEditor(); break;
    case Qt::Key_Escape:
        try {
            // Escape cancels the row's edits or drops a new row, and the view then follows the
            // dataset.
            ds->Cancel();
        } catch (const std::exception& e) {
            ShowError(ErrorText(e));
        }
        SyncCurrent();
        break;
    default: break;
    }
}

// The grid handles only the keys below and never calls the view's own key handling. Unhandled keys
// are ignored, so they reach the parent. These include Tab without dgTabs, Enter when it would
// neither tab nor edit, plain Delete, and Escape in Browse.
void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Insert:
    case Qt::Key_F2:
        KeyDown(event->key(), mods);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(options_ & dgTabs)) break;
        KeyDown(event->key(), mods);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!EnterAsTab && !CanEditShow()) break;
        KeyDown(event->key(), mods);
        return;
    case Qt::Key_Delete:
        if (!ctrl) break;
        KeyDown(event->key(), mods);
        return;
    case Qt::Key_F:
        if (!ctrl) break;
        ShowFind();
        return;
    case Qt::Key_Escape:
        if (!DataSet() || !DataSet()->Active() || DataSet()->State() == TDataSetState::Browse) break;
        KeyDown(event->key(), mods);
        return;
    default: {
        const QString text = event->text();
        // Printable text without Ctrl is handed to edit with the key event, so the new editor
        // starts with the character typed.
        if (!ctrl && !text.isEmpty() && text.at(0).isPrint()) {
            // Typing into an empty grid starts its first row.
            TDataSet* ds = DataSet();
            // Typing into an empty grid first appends a row, so there is a cell to type into.
            if (ds && ds->Active() && ds->DisplayCount() == 0 && CanInsert() && FieldEditable(selectedIndex_))
                InsertRecord(true);
            if (CanEditShow() && edit(currentIndex(), AnyKeyPressed, event)) return;
        }
        break;
    }
    }
    event->ignore();
}

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    // Clicks with other buttons, or outside any cell, keep the view's behaviour.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const bool wasCurrent = index == currentIndex();
    // The row the cursor was on before the click, which is the start of a Shift range.
    const int from = DataSet() ? DataSet()->DisplayIndex() : -1;
    // A refused store or move ends the click, and the selection is left untouched.
    if (!MoveToCell(index.row(), index.column())) return;
    if ((options_ & dgMultiSelect) && (event->modifiers() & Qt::ShiftModifier) && from >= 0) {
        // The rows from the one the cursor was on to the one clicked.
        TDataSet* ds = DataSet();
        const int to = ds->DisplayIndex();
        for (int row = std::min(from, to); row <= std::max(from, to); ++row)
            if (const TBookmark bm = ds->DisplayBookmark(row)) selectedRows_.insert(bm);
        viewport()->update();
    } else if ((options_ & dgMultiSelect) && (event->modifiers() & Qt::ControlModifier)) {
        const TBookmark bm = DataSet()->GetBookmark();
        // Ctrl+click toggles the clicked row in the bookmarked selection.
        SelectRow(bm, !selectedRows_.count(bm));
    } else if (!selectedRows_.empty()) {
        selectedRows_.clear();
        viewport()->update();
    }
    const bool boolean = link_->IsBooleanColumn(index.column());
    // A second click on the cell that was already current opens its editor. Boolean cells are
    // toggled in CellClick instead.
    if (!boolean && wasCurrent) ShowEditor();
    CellClick(index.column());
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // Only the signal is emitted for a cell, so the view's own double-click handling does not
        // run.
        Q_EMIT doubleClicked(index);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TDBGrid::CellClick(int column)
{
    // A click on an editable boolean cell puts the row into Edit and flips its value. SyncCurrent
    // follows, and OnCellClick then runs for every column.
    if (link_->IsBooleanColumn(column) && FieldEditable(column)) {
        TField* field = ColumnField(column);
        try {
            DataSet()->Edit();
            field->SetAsBoolean(!field->AsBoolean());
        } catch (const std::exception& e) {
            ShowError(ErrorText(e));
        }
        SyncCurrent();
    }
    if (OnCellClick) OnCellClick(column);
}

void TDBGrid::DrawColumnCell(QPainter& painter, const QRect& rect, int column, TField* field, bool focused)
{
    if (OnDrawColumnCell) OnDrawColumnCell(painter, rect, column, field, focused);
}

void TDBGrid::DrawCheckBox(QPainter& p, const QRect& cell, bool checked, bool focused)
{
    // Integer halves truncate toward zero; right and bottom are exclusive.
    const int left = cell.left(), top = cell.top();
    const int right = cell.left() + cell.width(), bottom = cell.top() + cell.height();
    // For example, a cell at x 0, y 0, 80 wide and 22 high gives cx 40 and h 11. The box runs from
    // (34,5) to (46,17), drawn as an 11 × 11 rect. The tick's corner is at (40,14), with arms to
    // (36,7) and (49,4).
    const int cx = (left + right) / 2;
    const int h = (bottom - top) / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(focused ? Qt::white : Qt::black, 1));
    const int x1 = cx - h + 5, y1 = top + 5, x2 = cx + h - 5, y2 = bottom - 5;
    // Cells 11 pixels high or less give no room for a box, so only the tick is drawn, when
    // checked.
    if (x2 > x1 && y2 > y1) p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    if (checked) {
        QPen pen(focused ? QColor(0, 255, 0) : QColor(0, 128, 0), 3);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The corner's x works out to cx; its y is 8 pixels above the bottom.
        const QPoint corner(((cx - h) + (cx + h)) / 2, bottom - 8);
        p.drawLine(corner, QPoint(cx - h + 7, top + 7));
        p.drawLine(corner, QPoint(cx + h - 2, top + 4));
    }
    p.restore();
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // A move the view made by itself moves the dataset. If that move fails, MoveToRow has already
    // put the view back, and the base handling is skipped.
    if (!following_ && current.isValid() && DataSet() && current.row() != DataSet()->DisplayIndex()) {
        // A move the view made by itself: the dataset follows, or the view goes back.
        if (!MoveToRow(current.row())) return;
    }
    // A column the view moved to becomes the grid's selected column.
    if (current.isValid()) selectedIndex_ = current.column();
    QTableView::currentChanged(current, previous);
}

// The platform's view repaints its whole page when the focus comes or goes,
// and the in-place editor takes the focus for every cell typed into. The
// focus changes only how the frame and the current row are drawn; the rest
// of what the platform does on focus in is the input method's switch.
void TDBGrid::focusInEvent(QFocusEvent*)
{
    const QModelIndex current = currentIndex();
    // Input methods are turned on only when the current cell reports itself editable.
    setAttribute(Qt::WA_InputMethodEnabled, current.isValid() && (current.flags() & Qt::ItemIsEditable));
    FocusMoved();
}

void TDBGrid::focusOutEvent(QFocusEvent*)
{
    FocusMoved();
}

void TDBGrid::FocusMoved()
{
    // Only the frame around the contents and the current row are repainted, not the whole page.
    update(QRegion(rect()).subtracted(QRegion(contentsRect())));
    if (currentIndex().isValid()) UpdateRow(currentIndex().row());
}

void TDBGrid::UpdateRow(int row)
{
    if (!isVisible()) return;
    // A full-width band over one row. Nothing is repainted when the grid is hidden or the row lies
    // outside the viewport.
    const QRect band(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
    if (band.intersects(viewport()->rect())) viewport()->update(band);
}

void TDBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The row height follows the new font, as in the constructor.
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        LayoutChanged();
    }
}

void TDBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    LayoutChanged();
}

bool TDBGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Paint) closedEditorArea_ = QRect();   // painted with everything pending
    return QTableView::viewportEvent(event);
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    // The platform shifts the page's pixels and paints the rows that come
    // in, unless the area of a widget closed since the last paint (the
    // in-place editor, when the row left is posted and the next one scrolls
    // into sight) is still to be painted: then it paints the whole page.
    // Painting that area first keeps the shift.
    if (!closedEditorArea_.isNull() && isVisible() && dy != 0) viewport()->repaint(closedEditorArea_);
    closedEditorArea_ = QRect();
    QTableView::scrollContentsBy(dx, dy);
    // A horizontal scroll changes which column is leftmost, and TopLeftChanged is told so.
    if (dx != 0) TopLeftChanged();
}

void TDBGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The platform's view repaints its whole page when more than one cell
    // changed; a row that changed (a cell stored, the row posted or left)
    // repaints that row.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft == bottomRight || topLeft.row() != bottomRight.row()) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const int row = topLeft.row();
    // An open editor on the changed row and column is refilled, unless its text was typed, which
    // setEditorData keeps.
    if (editor_ && editorColumn_ >= topLeft.column() && editorColumn_ <= bottomRight.column() &&
        currentIndex().row() == row)
        delegate_->setEditorData(editor_, link_->index(row, editorColumn_));
    UpdateRow(row);
#if QT_CONFIG(accessibility)
    // The base handling is skipped, so the grid sends the table's accessibility change itself for
    // the changed row and columns.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(row);
        event.setLastRow(row);
        event.setFirstColumn(topLeft.column());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

// ---------------------------------------------------------------- TkvDBGrid

TkvDBGrid::TkvDBGrid(QWidget* parent) : TDBGrid(parent) {}

void TkvDBGrid::SetFooter(TkvDrawGrid* footer)
{
    // A null footer detaches it. The footer's selected, focused and even-row colours are all set
    // to its plain colours, so every footer row looks alike.
    footer_ = footer;
    if (!footer_) return;
    footer_->SelectedColor = footer_->Color;
    footer_->FocusedColor = footer_->Color;
    footer_->EvenRowColor = footer_->Color;
    footer_->SelectedFontColor = footer_->FontColor;
    footer_->FocusedFontColor = footer_->FontColor;
    SyncFooter();
}

void TkvDBGrid::SyncFooter()
{
    if (!footer_) return;
    footer_->setFont(font());
    const int rowHeight = verticalHeader()->defaultSectionSize();
    footer_->SetDefaultRowHeight(rowHeight);
    // The footer is one row high plus 4 pixels.
    footer_->setFixedHeight(rowHeight + 4);
    footer_->SetColCount(ColumnCount() + 1);
    // Footer column 0 lies under the indicator (and the grid's frame).
    const int indicator = verticalHeader()->isVisibleTo(this) ? verticalHeader()->sizeHint().width() : 0;
    // Footer column 0 is as wide as the frame plus the indicator, when the indicator is shown.
    // Footer column c + 1 is as wide as grid column c.
    footer_->SetColWidths(0, frameWidth() + indicator);
    for (int c = 0; c < ColumnCount(); ++c) footer_->SetColWidths(c + 1, columnWidth(c));
    // The grid column at viewport x 0 sets the footer's left column and offset. For example, if
    // column 2 starts at x = -30, the footer starts at column 3 with offset 30. With no columns
    // the footer starts at column 1 with offset 0.
    const int left = horizontalHeader()->logicalIndexAt(0);
    footer_->SetLeftCol(left < 0 ? 1 : left + 1);
    footer_->SetLeftOffset(left < 0 ? 0 : -columnViewportPosition(left));
    footer_->update();
}

void TkvDBGrid::RefreshFooter()
{
    // A hidden or missing footer is not repainted.
    if (footer_ && footer_->isVisible()) footer_->update();
}

} // namespace pm
