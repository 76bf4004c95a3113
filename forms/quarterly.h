#pragma once
// The three bingo financial quarterly report forms: "QR" (quarters before
// 09/30/2010), "QF-7" (from 09/30/2010) and "QF-7v2" (from 09/30/2016).
// Each is built on an engine's form from the tables of lines in quarterly.cpp.

#include "forms/dfengine.h"

#include <QString>
#include <QStringList>

namespace pm::formdefs {

enum TQuarterlyLayout { lyQR, lyQF7, lyQF7v2 };

// "QR", "QF-7", "QF-7v2": the base name of the layout's definition file.
QString LayoutFileBase(TQuarterlyLayout layout);
// The layout of a base name; false for an unknown one.
bool LayoutFromName(const QString& name, TQuarterlyLayout& layout);

// Replaces the engine's form with the layout's pages.
void BuildQuarterlyForm(TDFEngine& engine, TQuarterlyLayout layout);

} // namespace pm::formdefs
