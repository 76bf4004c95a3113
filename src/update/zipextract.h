#pragma once
// Unpacks a zip archive into a folder with libzip. Nothing is ever written
// outside the folder: an entry with an absolute name, a drive letter, a ".."
// component or a symbolic link refuses the whole archive before a single
// file is written. Entries whose stored permissions say so stay executable.

#include <QString>
#include <QStringList>

#include <functional>

namespace pm {

class TZipExtractor {
public:
    // An item is about to be unpacked (index counted from 0).
    std::function<void(const QString& name, int index, int count)> OnItem;
    // Bytes of the current item written so far, of its size.
    std::function<void(qint64 done, qint64 size)> OnItemProgress;
    // The archive is encrypted and Password does not open it: fill in a
    // password and return true, or return false to stop (the invalid
    // password error).
    std::function<bool(QString& password)> OnNeedPassword;

    // The password of the archive: the last one typed is tried first.
    QString Password;

    // Unpacks every entry; false with Error() on any failure (a file half
    // written is removed).
    bool Extract(const QString& archive, const QString& folder);
    QString Error() const { return error_; }
    QStringList Extracted() const { return extracted_; }   // full paths of the files written

    // Why an entry name may not be unpacked, or empty when it may.
    static QString UnsafeEntryReason(const QString& name, bool symbolicLink);

private:
    QString error_;
    QStringList extracted_;
};

} // namespace pm
