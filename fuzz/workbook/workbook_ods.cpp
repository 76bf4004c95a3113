// Feeds arbitrary bytes to the .ods reader: with the first byte odd, the
// bytes are the archive itself; otherwise they are the content.xml and the
// manifest (cut at "\n----\n") of an archive made around them.
#include "fuzzzip.h"
#include "report/workbook.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray archive;
    if (data[0] & 1) {
        archive = input;
    } else {
        const auto parts = FuzzParts(input, 2);
        archive = FuzzZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                           {"content.xml", parts[0]},
                           {"META-INF/manifest.xml", parts[1]}});
    }
    pm::TWorkbook book;
    QString error;
    if (!pm::ReadOdsBytes(archive, book, error)) {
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
