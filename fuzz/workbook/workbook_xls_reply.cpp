// Feeds arbitrary bytes, in the program's own process, to the reading of
// what the FreeXL child sends back: the .xls reader's own code around
// FreeXL. FreeXL itself runs in a forked child (workbook_xls), where its
// coverage is not seen; a child that a damaged file has gone wrong in may
// send anything, and this is what reads it.
#include "fuzzworkbook.h"
#include "report/workbookreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pm::TWorkbook book;
    QString error;
    const bool ok = pm::wb::DecodeXlsReply(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), book, error);
    if (!ok && !book.Sheets.empty())
        std::abort();
    return CheckWorkbookRead(ok, book, error);
}
