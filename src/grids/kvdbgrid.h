#pragma once
// The data grid over a dataset (TDBGrid, the modified platform grid) and the
// vendor's grid on it (TkvDBGrid) with its totals footer, cell-changing event
// and check-box cells. The grid's current row is the dataset's current row:
// typing in a cell edits the row, leaving the row posts it, Escape cancels.

#include "grids/kvdatalink.h"

#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <set>
#include <vector>

namespace pm {

class TkvDrawGrid;

enum TDBGridOption {
    dgEditing = 0x1,
    dgAlwaysShowEditor = 0x2,
    dgTitles = 0x4,
    dgIndicator = 0x8,
    dgColumnResize = 0x10,
    dgColLines = 0x20,
    dgRowLines = 0x40,
    dgTabs = 0x80,
    dgRowSelect = 0x100,
    dgAlwaysShowSelection = 0x200,
    dgConfirmDelete = 0x400,
    dgCancelOnExit = 0x800,
    dgMultiSelect = 0x1000,
    dgAllowInsert = 0x2000,
    dgAllowDelete = 0x4000,
};
using TDBGridOptions = int;
constexpr TDBGridOptions kDefaultDBGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                 dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit |
                                                 dgAllowInsert | dgAllowDelete;

// (Sender, Field, Index, OldValue, NewValue)
using TCellChangedEvent =
    std::function<void(QObject* sender, TField* field, int index, const QString& oldValue, const QString& newValue)>;
// Raised after a column cell is drawn: painter, cell rectangle, column index,
// its field (or none), whether the cell has the focus.
using TDrawColumnCellEvent = std::function<void(QPainter& painter, const QRect& rect, int column, TField* field, bool focused)>;

class TDBGrid;

// The indicator column: the current row's mark (browse, edit, insert).
class TGridIndicator : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int Width = 12;
    explicit TGridIndicator(TDBGrid& grid);
    QSize sizeHint() const override;
protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
private:
    TDBGrid& grid_;
};

class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(TDBGrid& grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
protected:
    bool eventFilter(QObject* object, QEvent* event) override;
private:
    void InitPlainOption(QStyleOptionViewItem& opt, const QModelIndex& index) const;
    bool PaintPlainText(QPainter& painter, const QStyleOptionViewItem& opt, const QStyle& style) const;
    TDBGrid& grid_;
};

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return link_->DataSet(); }
    TGridDataLink* DataLink() const { return link_; }

    // The columns, described once.
    void SetColumns(std::vector<TColumn> columns);
    const std::vector<TColumn>& Columns() const { return link_->Columns(); }
    const TColumn& Column(int index) const { return link_->Columns().at(size_t(index)); }
    int ColumnCount() const { return int(link_->Columns().size()); }
    TField* ColumnField(int index) const { return link_->ColumnField(index); }
    void SetColumnVisible(int index, bool visible);
    void SetColumnTitle(int index, const QString& caption);
    void SetColumnReadOnly(int index, bool readOnly);
    // The column width a column gets from its field's kind and its title.
    int DefaultColumnWidth(int index) const;

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    // The lists of the program: read-only, whole rows selected, no editing.
    void SetReadOnlyRowSelect();
    // Enter moves like Tab.
    bool EnterAsTab = false;

    // The current column and its field.
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index);
    TField* SelectedField() const { return ColumnField(selectedIndex_); }
    // Bookmarks of the rows picked with Ctrl+click (dgMultiSelect).
    const std::set<TBookmark>& SelectedRows() const { return selectedRows_; }
    void SelectRow(TBookmark bookmark, bool selected);
    // Finds `text` (case ignored) in the shown texts of the visible columns,
    // from the row after the current one and round from the top; the first
    // cell that holds it becomes current. False when no cell does.
    bool FindNext(const QString& text);
    // Ctrl+F: asks for the text ("Find", "Text to find:") and finds it;
    // "No matches were found." when nothing holds it.
    void ShowFind();
    const QString& FindText() const { return findText_; }

    // The platform grid's events.
    TCellChangedEvent CellChangedEvent;          // the cell-changing slot of the modified grid
    std::function<void(int column)> OnCellClick;
    TDrawColumnCellEvent OnDrawColumnCell;
    // Raises the cell-changing slot for the selected cell; nothing calls it.
    void CellChanging(const QString& oldValue, const QString& newValue);

    // Moves the current cell; the dataset follows (the row left is posted).
    // False, with the message shown, when the row could not be left.
    bool MoveToCell(int row, int column);
    // The key handling of the grid, also reached from the in-place editor.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Inserting, appending and deleting as the keys do.
    bool CanInsert() const;
    bool CanDelete() const;
    void InsertRecord(bool append);
    void DeleteRecords();
    // The editor may open on the selected cell.
    virtual bool CanEditShow() const;
    bool EditorOpen() const { return editor_ != nullptr; }
    QWidget* Editor() const { return editor_; }
    void ShowEditor();
    // Stores the open editor's text in the field (when changed); false,
    // with the message shown and the editor kept, when refused.
    bool StoreEditor();
    void HideEditor();

    // Drawing of a check-box cell: the check box of a Yes/No field.
    static void DrawCheckBox(QPainter& painter, const QRect& cell, bool checked, bool focused);

protected:
    // Hooks after the platform's handling.
    virtual void LayoutChanged() {}   // font, options, columns shown
    virtual void ColWidthsChanged() {}
    virtual void TopLeftChanged() {}
    virtual void EditTextStored() {}
    virtual void CellClick(int column);
    virtual void DrawColumnCell(QPainter& painter, const QRect& rect, int column, TField* field, bool focused);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyboardSearch(const QString&) override {}
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    friend class TGridDelegate;
    friend class TGridIndicator;
    void SyncCurrent();
    void UpdateRow(int row);   // repaints the row's band, when shown
    void FocusMoved();
    void ApplyOptions();
    void ApplyColumnWidths(bool onlyUnset);
    bool MoveToRow(int row);
    int NextVisibleColumn(int from, int step) const;
    void Tab(bool backwards);
    void MoveDown();
    void EditorChanged();
    void EditorKey(int key, Qt::KeyboardModifiers modifiers);
    void EditorEscape();
    void FocusLeft();
    bool FieldEditable(int column) const;

    TGridDataLink* link_;
    TGridDelegate* delegate_;
    TDBGridOptions options_ = kDefaultDBGridOptions;
    bool readOnly_ = false;
    int selectedIndex_ = 0;
    bool following_ = false;
    std::set<TBookmark> selectedRows_;
    QString findText_;
    std::vector<bool> widthSet_;

    QPointer<QWidget> editor_;   // cleared when the editor goes
    QRect closedEditorArea_;     // where an editor closed, in the viewport, maybe not yet repainted
    int editorColumn_ = -1;
    QString editorOriginal_;
    QString refusedText_;   // the text the editor's cell refused last; said once
    bool storeFailed_ = false;
    bool storing_ = false;
};

// The vendor's grid: a footer kept aligned under it, the cell-changing event
// and check-box cells for Yes/No fields.
class TkvDBGrid : public TDBGrid {
    Q_OBJECT
public:
    explicit TkvDBGrid(QWidget* parent = nullptr);

    TCellChangedEvent OnCellChanging;   // kept; no grid operation raises it

    TkvDrawGrid* Footer() const { return footer_; }
    void SetFooter(TkvDrawGrid* footer);
    // Copies font, row height, column count, scrolling and widths to the footer.
    void SyncFooter();
    // Repaints the footer when it is shown.
    void RefreshFooter();

protected:
    void LayoutChanged() override { SyncFooter(); }
    void ColWidthsChanged() override { SyncFooter(); }
    void TopLeftChanged() override { SyncFooter(); }
    void EditTextStored() override { RefreshFooter(); }

private:
    TkvDrawGrid* footer_ = nullptr;
};

} // namespace pm
