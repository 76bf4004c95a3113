#pragma once
// What every reader owes its caller on any input: a failure says why, and
// what it read stays inside the caps and can be shown.
#include "report/workbook.h"

#include <algorithm>
#include <cstdlib>

inline int CheckWorkbookRead(bool ok, const pm::TWorkbook& book, const QString& error)
{
    if (!ok) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    for (const pm::TSheet& s : book.Sheets) {
        if (s.RowCount() > pm::TSheet::kMaxRows || s.ColumnCount() > pm::TSheet::kMaxColumns)
            std::abort();
        for (int r = 0; r < std::min(s.RowCount(), 50); ++r)
            for (int c = 0; c < std::min(s.ColumnCount(), 50); ++c)
                (void)s.Cell(r, c).DisplayText();
    }
    return 0;
}
