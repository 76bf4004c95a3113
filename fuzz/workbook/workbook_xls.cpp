// Feeds arbitrary bytes to the .xls reader (FreeXL through our wrapper),
// which reads a file: the bytes go to a temporary file first.
#include "report/workbook.h"

#include <QTemporaryFile>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile;
        f->open();
        return f;
    }();
    file->resize(0);
    file->seek(0);
    file->write(reinterpret_cast<const char*>(data), qint64(size));
    file->flush();
    pm::TWorkbook book;
    QString error;
    if (!pm::ReadXlsFile(file->fileName(), book, error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    for (const pm::TSheet& s : book.Sheets)
        for (int r = 0; r < std::min(s.RowCount(), 50); ++r)
            for (int c = 0; c < std::min(s.ColumnCount(), 50); ++c)
                (void)s.Cell(r, c).DisplayText();
    return 0;
}
