// Feeds arbitrary bytes to the .csv reader. A failure must say why; what it
// reads must fit the caps and name its cells.
#include "fuzzworkbook.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    pm::TWorkbook book;
    QString error;
    const bool ok = pm::ReadCsvBytes(input, book, error);
    CheckWorkbookRead(ok, book, error);
    if (!ok)
        return 0;
    if (book.Sheets.size() != 1)
        std::abort();
    const pm::TSheet& s = book.Sheets[0];
    for (int r = 0; r < s.RowCount(); ++r)
        for (int c = 0; c < s.ColumnCount(); ++c)
            if (s.Cell(r, c).Type != pm::TCellType::Empty && s.Cell(r, c).Text.isEmpty())
                std::abort();   // an empty field is an empty cell, never an empty text
    return 0;
}
