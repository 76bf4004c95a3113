/*
 * Adapts a TDataSet to a Qt table model: each TColumn is a model column and each displayed dataset
 * row is a model row. An observer on the dataset sends its events to Event. Event keeps or drops
 * cached row texts, then tells the view what changed through resets, row inserts and removals, or
 * dataChanged ranges chosen by Sync. Cell texts are read only when the view asks for data: ReadRow
 * caches one TRowTexts per row and remembers the last row in lastRow_/last_. Column-to-field
 * binding, boolean flags and alignments are computed together by LearnFields and reused until
 * ForgetFields clears them.
 */
#include "grids/kvdatalink.h"

#include "components/formatting.h"

namespace pm {

TGridDataLink::TGridDataLink(QObject* parent) : QAbstractTableModel(parent) {}

TGridDataLink::~TGridDataLink()
{
    // Unregistering stops the dataset from calling a lambda that captured this after the link is
    // destroyed.
    if (dataSet_) dataSet_->RemoveObserver(observer_);
}

void TGridDataLink::SetDataSet(TDataSet* dataSet)
{
    // Setting the same dataset again does nothing, so there is no reset and no signals.
    if (dataSet == dataSet_) return;
    beginResetModel();
    if (dataSet_) dataSet_->RemoveObserver(observer_);
    dataSet_ = dataSet;
    ForgetFields();
    // Cleared before the optional registration so a null dataset leaves no stale handle behind.
    observer_ = 0;
    if (dataSet_)
        observer_ = dataSet_->AddObserver([this](TDataSet&, TDataEvent event, TField* field) { Event(event, field); });
    // count_ is the row count the view was last told; Sync compares the new count with it to
    // choose an insert, a removal or a reset.
    count_ = dataSet_ ? dataSet_->DisplayCount() : 0;
    lastCurrent_ = dataSet_ ? dataSet_->DisplayIndex() : -1;
    Invalidate();
    endResetModel();
    Q_EMIT ActiveChanged();
    Q_EMIT CurrentMoved();
}

void TGridDataLink::SetColumns(std::vector<TColumn> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    ForgetFields();
    Invalidate();
    endResetModel();
}

void TGridDataLink::ColumnChanged(int index)
{
    ForgetFields();
    Invalidate();
    Q_EMIT headerDataChanged(Qt::Horizontal, index, index);
    // Repaints this column in every row; it is skipped when there are no rows, since index(count_
    // - 1, …) would be row -1.
    if (count_ > 0) Q_EMIT dataChanged(this->index(0, index), this->index(count_ - 1, index));
}

TField* TGridDataLink::ColumnField(int column) const
{
    if (!dataSet_ || column < 0 || column >= int(columns_.size())) return nullptr;
    // The first lookup after ForgetFields recomputes every column at once.
    if (!fieldsKnown_) LearnFields();
    return fields_[size_t(column)];
}

void TGridDataLink::LearnFields() const
{
    const size_t n = columns_.size();
    fields_.assign(n, nullptr);
    booleans_.assign(n, 0);
    alignments_.assign(n, QVariant());
    for (size_t c = 0; c < n; ++c) {
        TField* field = LookUpField(int(c));
        fields_[c] = field;
        // A column with its own Text function shows text even for a boolean field, so it is not
        // drawn as a check box.
        booleans_[c] = field && field->Kind() == TFieldKind::Boolean && !columns_[c].Text;
        Qt::Alignment align = columns_[c].Alignment;
        // Zero means no alignment was set. Numeric kinds then align right, and other or unbound
        // columns align left; a Currency field gives AlignRight|AlignVCenter.
        if (!align) {
            const bool number = field && (field->Kind() == TFieldKind::Integer || field->Kind() == TFieldKind::Float ||
                                          field->Kind() == TFieldKind::Currency || field->Kind() == TFieldKind::Decimal ||
                                          field->Kind() == TFieldKind::AutoInc);
            align = number ? Qt::AlignRight : Qt::AlignLeft;
        }
        alignments_[c] = QVariant::fromValue(align | Qt::AlignVCenter);
    }
    fieldsKnown_ = true;
}

TField* TGridDataLink::LookUpField(int column) const
{
    if (!dataSet_ || column < 0 || column >= int(columns_.size())) return nullptr;
    const QString& name = columns_[size_t(column)].FieldName;
    if (name.isEmpty()) return nullptr;
    TField* field = dataSet_->FindField(name);
    // A field declared but not in the query (before the first open) is no field.
    return field && field->Bound() ? field : nullptr;
}

bool TGridDataLink::IsBooleanColumn(int column) const
{
    if (!dataSet_ || column < 0 || column >= int(columns_.size())) return false;
    if (!fieldsKnown_) LearnFields();
    return booleans_[size_t(column)] != 0;
}

QString TGridDataLink::TitleCaption(int column) const
{
    if (column < 0 || column >= int(columns_.size())) return QString();
    const TColumn& c = columns_[size_t(column)];
    if (!c.Title.Caption.isEmpty()) return c.Title.Caption;
    // Caption order: the explicit title, then the bound field's label, then the label of a
    // declared but unbound field, then the raw field name.
    if (const TField* field = ColumnField(column)) return field->DisplayLabel();
    if (dataSet_) {
        if (const TField* declared = dataSet_->FindField(c.FieldName)) return declared->DisplayLabel();
    }
    return c.FieldName;
}

void TGridDataLink::Event(TDataEvent event, TField*)
{
    // The texts read stay for the rows whose values did not change: a field
    // stored, or the row posted, cancelled or put in edit, changes the
    // current row only; a move, none. Anything else may change any row.
    const bool sameRows = Active() && dataSet_->DisplayCount() == count_ && !dataSet_->ControlsDisabled();
    if (sameRows && (event == TDataEvent::FieldChange || event == TDataEvent::RecordChange ||
                     event == TDataEvent::StateChange))
        ForgetRow(dataSet_->DisplayIndex());
    else if (!(sameRows && event == TDataEvent::DataSetScroll))
        Invalidate();
    // The cache is handled first, so repaints triggered by the signals below read fresh texts.
    switch (event) {
    case TDataEvent::ActiveChange:
        ForgetFields();   // an open binds the columns
        beginResetModel();
        count_ = Active() ? dataSet_->DisplayCount() : 0;
        lastCurrent_ = Active() ? dataSet_->DisplayIndex() : -1;
        endResetModel();
        Q_EMIT ActiveChanged();
        Q_EMIT CurrentMoved();
        break;
    case TDataEvent::FieldChange:
    case TDataEvent::RecordChange: {
        const int row = dataSet_->DisplayIndex();
        // This is a plain one-row change only when the current row is in range and the count is
        // unchanged; otherwise Sync(true) chooses an insert, a removal or a reset.
        if (row >= 0 && row < count_ && count_ == dataSet_->DisplayCount()) {
            Q_EMIT dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
        } else {
            Sync(true);
        }
        break;
    }
    case TDataEvent::StateChange:
        Sync(false);
        Q_EMIT StateChanged();
        break;
    case TDataEvent::DataSetChange:
        ForgetFields();   // a requery binds the columns again
        Sync(true);
        break;
    case TDataEvent::DataSetScroll:
        Sync(false);
        break;
    }
}

void TGridDataLink::Sync(bool rowsChanged)
{
    const int n = Active() ? dataSet_->DisplayCount() : 0;
    const int current = Active() ? dataSet_->DisplayIndex() : -1;
    if (n == count_) {
        const int last = std::max(0, columnCount() - 1);
        if (rowsChanged || !Active() || dataSet_->ControlsDisabled()) {
            // Rows are read when painted: telling the view that everything
            // may have changed costs only the repaint of what it shows.
            // (While controls are disabled, rows may have come and gone
            // unannounced.)
            if (n > 0) Q_EMIT dataChanged(index(0, 0), index(n - 1, last));
        } else {
            // The current row moved or changed state (a post, an edit
            // begun or cancelled): the rows' values are as announced, only
            // the row left and the row entered look different.
            if (lastCurrent_ >= 0 && lastCurrent_ < n && lastCurrent_ != current)
                Q_EMIT dataChanged(index(lastCurrent_, 0), index(lastCurrent_, last));
            if (current >= 0) Q_EMIT dataChanged(index(current, 0), index(current, last));
        }
    } else if (n == count_ + 1 && dataSet_->State() == TDataSetState::Insert && current >= 0) {
        beginInsertRows(QModelIndex(), current, current);
        count_ = n;
        endInsertRows();
    } else if (n == count_ - 1 && lastCurrent_ >= 0 && lastCurrent_ < count_) {
        beginRemoveRows(QModelIndex(), lastCurrent_, lastCurrent_);
        count_ = n;
        endRemoveRows();
    } else {
        // Any other change in count gives the view no row-level detail and resets it.
        beginResetModel();
        count_ = n;
        endResetModel();
    }
    // Remembered so the next Sync can repaint the row left behind and find a deleted row.
    lastCurrent_ = current;
    Q_EMIT CurrentMoved();
}

QString TGridDataLink::CellText(const TColumn& column, const TField& field) const
{
    // The column's own text function comes before any display format and before the field's own
    // text.
    if (column.Text) return column.Text(field);
    if (!column.DisplayFormat.isEmpty()) {
        if (field.IsNull()) return QString();
        if (field.Kind() == TFieldKind::Currency || field.Kind() == TFieldKind::Decimal)
            return FormatCurr(column.DisplayFormat, field.AsCurrency());
        return FormatFloat(column.DisplayFormat, field.AsFloat());
    }
    return field.DisplayText();
}

void TGridDataLink::Invalidate() const
{
    rows_.clear();
    // last_ points into rows_, so clearing the map must drop it too or it would dangle.
    lastRow_ = -1;
    last_ = nullptr;
}

void TGridDataLink::ForgetRow(int row) const
{
    rows_.erase(row);
    // For the same reason, erasing the remembered row must forget the pointer to it.
    if (row == lastRow_) {
        lastRow_ = -1;
        last_ = nullptr;
    }
}

const TGridDataLink::TRowTexts& TGridDataLink::ReadRow(int row) const
{
    // Fast path for consecutive cells of one row; it holds because each erase or clear of rows_
    // also resets lastRow_.
    if (row == lastRow_) return *last_;
    auto known = rows_.find(row);
    if (known == rows_.end()) {
        // Rows are kept for the pages painted; a long way through the
        // dataset starts afresh.
        if (rows_.size() >= 512) Invalidate();
        // The cache holds up to 512 rows; when full, it is emptied whole before the new row is
        // added.
        known = rows_.emplace(row, ReadTexts(row)).first;
    }
    lastRow_ = row;
    last_ = &known->second;
    return *last_;
}

TGridDataLink::TRowTexts TGridDataLink::ReadTexts(int row) const
{
    TRowTexts read;
    // Bools stay nullopt for non-boolean columns and null values; BooleanRole shows these as
    // false.
    read.Bools.assign(columns_.size(), std::nullopt);
    if (!Active()) {
        // An inactive dataset still gives one empty text per column, so Texts.value(col) matches
        // the column.
        for (size_t c = 0; c < columns_.size(); ++c) read.Texts << QString();
        return read;
    }
    // Counts rows actually read from the dataset, not cache hits.
    ++rowsRead_;
    TDataSet::TDisplayRow reader(*dataSet_, row);
    for (size_t c = 0; c < columns_.size(); ++c) {
        QString text;
        // When the reader cannot reach the row, each column gets an empty text.
        if (reader.Valid()) {
            if (TField* field = ColumnField(int(c))) {
                try {
                    if (IsBooleanColumn(int(c))) {
                        if (!field->IsNull()) read.Bools[c] = field->AsBoolean();
                    } else {
                        text = CellText(columns_[c], *field);
                    }
                } catch (const EDatabaseError&) {
                    // A value that cannot be shown is shown as nothing.
                }
            }
        }
        read.Texts << text;
    }
    return read;
}

int TGridDataLink::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count_;
}

int TGridDataLink::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TGridDataLink::data(const QModelIndex& index, int role) const
{
    // Negative rows and columns are already excluded by isValid.
    if (!index.isValid() || index.row() >= count_ || index.column() >= int(columns_.size())) return {};
    const int col = index.column();
    const TColumn& column = columns_[size_t(col)];
    switch (role) {
    case Qt::DisplayRole:
        return ReadRow(index.row()).Texts.value(col);
    case Qt::EditRole: {
        // The text to edit is the current row's.
        TField* field = ColumnField(col);
        // Only the current row gives editable text; other rows give an empty string.
        if (!field || !Active() || index.row() != dataSet_->DisplayIndex()) return QString();
        try {
            return field->Text();
        } catch (const EDatabaseError&) {
            return QString();
        }
    }
    case BooleanRole:
        // Null and non-boolean cells show as unchecked.
        return ReadRow(index.row()).Bools[size_t(col)].value_or(false);
    case IsBooleanRole:
        return IsBooleanColumn(col);
    case Qt::TextAlignmentRole:
        if (!fieldsKnown_) LearnFields();
        return alignments_[size_t(col)];
    case Qt::BackgroundRole:
        // Rows the IsRowSelected callback reports as selected, looked up by bookmark, are drawn
        // dark blue over any column colour.
        if (IsRowSelected && Active()) {
            const TBookmark bm = dataSet_->DisplayBookmark(index.row());
            if (bm && IsRowSelected(bm)) return QColor(Qt::darkBlue);
        }
        if (column.Color.isValid()) return column.Color;
        return {};
    case Qt::ForegroundRole:
        if (IsRowSelected && Active()) {
            const TBookmark bm = dataSet_->DisplayBookmark(index.row());
            if (bm && IsRowSelected(bm)) return QColor(Qt::white);
        }
        return {};
    default:
        return {};
    }
}

QVariant TGridDataLink::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= int(columns_.size())) return {};
        if (role == Qt::DisplayRole) return TitleCaption(section);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(columns_[size_t(section)].Title.Alignment | Qt::AlignVCenter);
        return {};
    }
    return {};
}

Qt::ItemFlags TGridDataLink::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TField* field = ColumnField(index.column());
    // A cell is editable only when its field is bound and not calculated, neither field nor column
    // is read-only, and the dataset has a table name. dataSet_ is non-null here because
    // ColumnField returned a field.
    if (field && !field->Calculated() && !field->ReadOnly() && !columns_[size_t(index.column())].ReadOnly &&
        !dataSet_->TableName().isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace pm
