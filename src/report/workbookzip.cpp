// The zip guard, and the one reading of zipped workbooks: Office Open XML or
// OpenDocument by what the archive holds.
#include "report/workbookzip.h"

#include "report/workbookreader.h"

#include <zip.h>

namespace pm {

namespace wb {

// zip_discard closes the archive without writing anything back.
TZipReader::~TZipReader()
{
    if (zip_)
        zip_discard(zip_);
}

bool TZipReader::Open(const QByteArray& bytes, QString& error)
{
    // The buffer source reads these bytes in place, so the reader keeps them for as long as the
    // archive is open.
    bytes_ = bytes;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &ze);
    if (!src) {
        zip_error_fini(&ze);
        error = "the file could not be read";
        return false;
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &ze);
    if (!zip_) {
        // The archive did not take over the source, so it is released here.
        zip_source_free(src);
        zip_error_fini(&ze);
        error = "the file is damaged or is not a spreadsheet (its zip archive does not open)";
        return false;
    }
    zip_error_fini(&ze);
    return true;
}

bool TZipReader::Has(const char* name) const
{
    // The entry name must match exactly, case included.
    return zip_name_locate(zip_, name, 0) >= 0;
}

bool TZipReader::Read(const QString& name, QByteArray& out, QString& error) const
{
    // out ends empty on every failure, so a caller never sees part of a part.
    out.clear();
    const QByteArray n = name.toUtf8();
    const zip_int64_t index = zip_name_locate(zip_, n.constData(), 0);
    if (index < 0) {
        error = QString("the part \"%1\" is missing").arg(name);
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // Encryption is checked before anything is unpacked.
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && st.encryption_method != ZIP_EM_NONE) {
        error = "the workbook is password-protected";
        return false;
    }
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f) {
        error = QString("the part \"%1\" cannot be read (the file is damaged)").arg(name);
        return false;
    }
    // Reading in 64 KiB pieces makes the limits apply to the bytes actually unpacked, not to the
    // sizes the headers claim.
    char buffer[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
        if (got < 0) {
            zip_fclose(f);
            out.clear();
            error = QString("the part \"%1\" is damaged").arg(name);
            return false;
        }
        if (got == 0)
            break;
        if (out.size() + got > kMaxWorkbookPartBytes) {
            zip_fclose(f);
            out.clear();
            error = QString("the part \"%1\" is too large").arg(name);
            return false;
        }
        // A small file that unpacks to a great deal, in one part or many.
        inflated_ += got;
        // inflated_ adds up across every Read on this archive, so many parts that each stay under
        // the part limit still fail once their total passes kMaxWorkbookBytes.
        if (inflated_ > kMaxWorkbookBytes) {
            zip_fclose(f);
            out.clear();
            error = QString("the workbook is too large to import (it unpacks to more than %1 MB)")
                        .arg(kMaxWorkbookBytes / (1024 * 1024));
            return false;
        }
        out.append(buffer, qsizetype(got));
    }
    zip_fclose(f);
    return true;
}

} // namespace wb

namespace {

// A zipped workbook: Office Open XML or OpenDocument by what the archive
// holds; `preferred` decides an archive that holds the parts of both.
bool ReadZippedWorkbook(const QByteArray& bytes, TWorkbookFormat preferred, TWorkbook& book,
                        QString& error)
{
    wb::TZipReader zip;
    if (!zip.Open(bytes, error))
        return false;
    // Either entry marks Office Open XML, and content.xml marks OpenDocument.
    const bool xlsx = zip.Has("xl/workbook.xml") || zip.Has("_rels/.rels");
    const bool ods = zip.Has("content.xml");
    if (!xlsx && !ods) {
        error = "the file is a zip archive but not a spreadsheet";
        return false;
    }
    // preferred matters only when both kinds are found; such an archive is read as OpenDocument
    // only through ReadOdsBytes. An archive of one kind is read as that kind, whichever entry
    // point was called.
    if (ods && (!xlsx || preferred == TWorkbookFormat::Ods)) {
        book.Format = TWorkbookFormat::Ods;
        return wb::ReadOdsArchive(zip, book, error);
    }
    book.Format = TWorkbookFormat::Xlsx;
    return wb::ReadXlsxArchive(zip, book, error);
}

} // namespace

bool ReadXlsxBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    return ReadZippedWorkbook(bytes, TWorkbookFormat::Xlsx, book, error);
}

bool ReadOdsBytes(const QByteArray& bytes, TWorkbook& book, QString& error)
{
    return ReadZippedWorkbook(bytes, TWorkbookFormat::Ods, book, error);
}

} // namespace pm
