#pragma once
// The link between a data grid and its dataset: a table model whose rows
// are the dataset's rows as a grid shows them (the row being inserted at its
// place) and whose columns are the grid's column descriptions. Cells are read
// only when they are painted, one row at a time, without moving the
// dataset's current row; the dataset's events become the model's signals.

#include "data/dataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pm {

struct TColumnTitle {
    QString Caption;                           // empty: the field's display label
    Qt::Alignment Alignment = Qt::AlignLeft;
};

// One column of a data grid, described once. A column keeps its index when
// hidden, so that what stands under the grid (its footer) stays aligned.
struct TColumn {
    QString FieldName;                         // empty: a column without a field
    TColumnTitle Title;
    int Width = -1;                            // pixels; -1: from the field's kind and the title
    bool Visible = true;
    bool ReadOnly = false;
    Qt::Alignment Alignment = {};              // empty: numbers right, the rest left
    QColor Color;                              // cell background; invalid: the grid's
    QString DisplayFormat;                     // number pattern instead of the field's display text
    std::function<QString(const TField&)> Text;   // the cell's text instead of either
};

class TGridDataLink : public QAbstractTableModel {
    Q_OBJECT
public:
    // A cell of a Yes/No field: its value for the check box (null: unticked).
    static constexpr int BooleanRole = Qt::UserRole + 1;
    // Whether a cell is a check box cell.
    static constexpr int IsBooleanRole = Qt::UserRole + 2;

    explicit TGridDataLink(QObject* parent = nullptr);
    ~TGridDataLink() override;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return dataSet_; }
    bool Active() const { return dataSet_ && dataSet_->Active(); }

    void SetColumns(std::vector<TColumn> columns);
    const std::vector<TColumn>& Columns() const { return columns_; }
    // A column changed in place: ColumnChanged afterwards (its field,
    // alignment and text are looked up again).
    TColumn& MutableColumn(int index) { return columns_.at(size_t(index)); }
    void ColumnChanged(int index);
    // The field of a column, when the dataset has it.
    TField* ColumnField(int column) const;
    bool IsBooleanColumn(int column) const;
    QString TitleCaption(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows whose background is the highlight (the bookmarked selection).
    std::function<bool(TBookmark)> IsRowSelected;

    // How many rows' texts were read since the last reset of the counter
    // (for tests and benchmarks that check painting reads only what it shows).
    int RowsRead() const { return rowsRead_; }
    void ResetRowsRead() { rowsRead_ = 0; }

Q_SIGNALS:
    // The dataset's current row moved, or rows came or went.
    void CurrentMoved();
    void ActiveChanged();
    void StateChanged();

private:
    void Event(TDataEvent event, TField* field);
    // Brings the rows in line with the dataset's; rowsChanged: any row's
    // values may differ, not only the current row's state or place.
    void Sync(bool rowsChanged);
    // The texts read of the rows painted, kept while their values stay.
    struct TRowTexts {
        QStringList Texts;
        std::vector<std::optional<bool>> Bools;
    };
    void Invalidate() const;
    void ForgetRow(int row) const;
    const TRowTexts& ReadRow(int row) const;
    TRowTexts ReadTexts(int row) const;
    // The columns' fields, looked up once per layout and open: painting asks
    // for them several times a cell.
    void ForgetFields() const { fieldsKnown_ = false; }
    void LearnFields() const;
    TField* LookUpField(int column) const;
    QString CellText(const TColumn& column, const TField& field) const;

    TDataSet* dataSet_ = nullptr;
    int observer_ = 0;
    std::vector<TColumn> columns_;
    int count_ = 0;
    int lastCurrent_ = -1;

    mutable std::unordered_map<int, TRowTexts> rows_;
    mutable int lastRow_ = -1;   // painting goes row by row
    mutable const TRowTexts* last_ = nullptr;
    mutable int rowsRead_ = 0;
    mutable bool fieldsKnown_ = false;
    mutable std::vector<TField*> fields_;
    mutable std::vector<char> booleans_;
    mutable std::vector<QVariant> alignments_;
};

} // namespace pm
