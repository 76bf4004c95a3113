#pragma once
// The zip guard of the .xlsx and .ods readers: an archive opened from bytes
// whose parts are read up to kMaxWorkbookPartBytes whatever their headers
// claim, and an encrypted part refused.

#include <QByteArray>
#include <QString>

struct zip;

namespace pm::wb {

class TZipReader {
public:
    TZipReader() = default;
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;
    ~TZipReader();

    // False with the reason when the bytes are no zip archive.
    bool Open(const QByteArray& bytes, QString& error);
    bool Has(const char* name) const;
    // The part's bytes, at most kMaxWorkbookPartBytes whatever the archive
    // claims, and all parts read together at most kMaxWorkbookBytes.
    bool Read(const QString& name, QByteArray& out, QString& error) const;

private:
    QByteArray bytes_;
    struct zip* zip_ = nullptr;
    mutable qint64 inflated_ = 0;   // bytes unpacked from the archive so far
};

} // namespace pm::wb
