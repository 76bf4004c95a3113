/*
 * Builds the shell's read-only list grids. ListColumn fills a TColumn from its arguments.
 * MakeListGrid binds a new grid to a dataset with those columns and decides which columns take the
 * spare width.
 */
#include "app/listgrid.h"

namespace pm {

TColumn ListColumn(const QString& field, const QString& title, int width, const QString& displayFormat,
                   Qt::Alignment alignment, std::function<QString(const TField&)> text)
{
    TColumn column;
    column.FieldName = field;
    // The header falls back to left alignment when none is given, while the column itself keeps
    // the empty alignment it was passed.
    column.Title = {title, alignment ? alignment : Qt::AlignLeft};
    column.Width = width;
    column.DisplayFormat = displayFormat;
    column.Alignment = alignment;
    column.Text = std::move(text);
    return column;
}

TkvDBGrid* MakeListGrid(TDataSet& dataSet, std::vector<TColumn> columns, QWidget* parent)
{
    auto* grid = new TkvDBGrid(parent);
    grid->SetReadOnlyRowSelect();
    grid->SetDataSet(&dataSet);
    grid->SetColumns(columns);
    bool stretched = false;
    // Grid column c is matched to columns[c], so a width of 0 in the list marks that grid column
    // as one that stretches; several such columns share the room.
    for (int c = 0; c < grid->ColumnCount(); ++c) {
        if (columns[size_t(c)].Width == 0) {
            grid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
            stretched = true;
        }
    }
    // With no zero-width column, the last column takes the leftover width instead.
    if (!stretched) grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

} // namespace pm
