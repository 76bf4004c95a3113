// Feeds arbitrary bytes to the .ods reader: with the first byte odd, the
// bytes are the archive itself; otherwise they are the content.xml and the
// manifest (cut at "\n----\n") of an archive made around them.
#include "fuzzworkbook.h"
#include "fuzzzip.h"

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
    const bool ok = pm::ReadOdsBytes(archive, book, error);
    return CheckWorkbookRead(ok, book, error);
}
