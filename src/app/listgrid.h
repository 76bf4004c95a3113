#pragma once
// The shell's lists (reports, vouchers, the organization picker): the data
// grid in its read-only row-select mode. A column of width 0 takes the room
// the others leave.

#include "grids/kvdbgrid.h"

namespace pm {

TColumn ListColumn(const QString& field, const QString& title, int width, const QString& displayFormat = QString(),
                   Qt::Alignment alignment = {}, std::function<QString(const TField&)> text = {});

TkvDBGrid* MakeListGrid(TDataSet& dataSet, std::vector<TColumn> columns, QWidget* parent);

} // namespace pm
