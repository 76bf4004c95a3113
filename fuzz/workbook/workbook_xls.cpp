// Feeds arbitrary bytes to the .xls reader (FreeXL through our wrapper),
// which reads a file: the bytes go to a temporary file first.
#include "fuzzworkbook.h"

#include <QTemporaryFile>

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
    const bool ok = pm::ReadXlsFile(file->fileName(), book, error);
    return CheckWorkbookRead(ok, book, error);
}
