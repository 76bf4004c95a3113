/*
 * Unpacks a zip archive with libzip in two passes. The first pass reads each entry's stat and Unix
 * mode, refuses the whole archive on an unsafe name or a symbolic link, and collects the items.
 * The second creates the folder, checks that each cleaned target stays inside it, writes the data
 * in 64 KiB chunks and sets execute bits. Password carries over between entries and calls;
 * OnNeedPassword is asked when an encrypted entry will not open or fails its checksum, and the
 * entry is then retried. error_ and extracted_ are reset at each Extract.
 */
#include "update/zipextract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace pm {

namespace {

// These deleters let unique_ptr close the archive and its entries on every early return.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A null name becomes empty, and UnsafeEntryReason then refuses it as having no name.
QString EntryName(const char* raw)
{
    return QString::fromUtf8(raw ? raw : "");
}

} // namespace

QString TZipExtractor::UnsafeEntryReason(const QString& name, bool symbolicLink)
{
    if (symbolicLink)
        return QStringLiteral("is a symbolic link");
    QString n = name;
    // Backslashes count as separators, so "..\\x" is caught as "../x".
    n.replace('\\', '/');
    if (n.isEmpty())
        return QStringLiteral("has no name");
    if (n.startsWith('/'))
        return QStringLiteral("has an absolute name");
    // A name like "C:x" is refused even though it has no slash.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(n).hasMatch())
        return QStringLiteral("names a drive");
    // Only whole components count, so "a..b/c" passes while "a/../b" does not.
    for (const QString& part : n.split('/'))
        if (part == QLatin1String(".."))
            return QStringLiteral("leads out of the folder");
    if (n.contains(QChar(0)))
        return QStringLiteral("has a broken name");
    return QString();
}

bool TZipExtractor::Extract(const QString& archive, const QString& folder)
{
    error_.clear();
    extracted_.clear();
    const QString archiveName = QFileInfo(archive).fileName();

    int zerr = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &zerr));
    if (!za) {
        zip_error_t e;
        // zip_open gives only a code, which is wrapped in a zip_error_t to get its text.
        zip_error_init_with_code(&e, zerr);
        error_ = QStringLiteral("%1 cannot be opened as a zip archive: %2").arg(archiveName, QString::fromUtf8(zip_error_strerror(&e)));
        zip_error_fini(&e);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);

    // Every name is checked before anything is written.
    struct Item { zip_uint64_t index; QString name; bool folder; bool executable; zip_uint64_t size; bool encrypted; };
    std::vector<Item> items;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0) {
            error_ = QStringLiteral("%1 is damaged: %2").arg(archiveName, QString::fromUtf8(zip_strerror(za.get())));
            return false;
        }
        QString name = EntryName(st.name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        // Unix permissions sit in the upper 16 bits; for example, 0100755 << 16 gives the mode
        // 0100755, which is executable. Other systems give mode 0, so there is no link and no
        // execute bit.
        const mode_t mode = opsys == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        const bool link = S_ISLNK(mode);
        const QString reason = UnsafeEntryReason(name, link);
        if (!reason.isEmpty()) {
            error_ = QStringLiteral("%1 was not unpacked: its entry \"%2\" %3.").arg(archiveName, name, reason);
            return false;
        }
        name.replace('\\', '/');
        const bool isFolder = name.endsWith('/');
        // An entry counts as encrypted only when its stat reports an encryption method other than
        // none.
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // The size is 0 when the stat does not carry it, and OnItemProgress then receives 0 as the
        // total.
        items.push_back({zip_uint64_t(i), name, isFolder, (mode & 0111) != 0, (st.valid & ZIP_STAT_SIZE) ? st.size : 0,
                         encrypted});
    }

    const QDir root(folder);
    if (!root.exists() && !QDir().mkpath(folder)) {
        error_ = QStringLiteral("The folder %1 cannot be created.").arg(folder);
        return false;
    }
    // The trailing slash keeps a sibling such as ".../Update2" from passing as inside
    // ".../Update".
    const QString rootPath = QDir::cleanPath(root.absolutePath()) + '/';

    for (size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        const QString target = QDir::cleanPath(rootPath + item.name);
        // The slash is added so that an entry that cleans to the root itself, such as "./", still
        // passes.
        if (!(target + '/').startsWith(rootPath)) {
            error_ = QStringLiteral("%1 was not unpacked: its entry \"%2\" leads out of the folder.").arg(archiveName, item.name);
            return false;
        }
        if (OnItem)
            OnItem(item.name, int(k), int(items.size()));
        if (item.folder) {
            if (!QDir().mkpath(target)) {
                error_ = QStringLiteral("The folder %1 cannot be created.").arg(target);
                return false;
            }
            continue;
        }
        // Parent folders are made even when the archive lists no folder entry for them.
        QDir().mkpath(QFileInfo(target).absolutePath());

        // A wrong password passes the archive's one-byte check once in 256
        // tries and then shows only as damaged data: an encrypted entry that
        // does not read asks for the password again.
        bool written = false;
        while (!written) {
            std::unique_ptr<zip_file_t, FileCloser> in;
            for (;;) {
                // With no password yet, the plain open is tried first; an encrypted entry then
                // fails with NOPASSWD and triggers the prompt.
                zip_file_t* f = Password.isEmpty()
                                    ? zip_fopen_index(za.get(), item.index, 0)
                                    : zip_fopen_index_encrypted(za.get(), item.index, 0, Password.toUtf8().constData());
                if (f) {
                    in.reset(f);
                    break;
                }
                const int code = zip_error_code_zip(zip_get_error(za.get()));
                // Only password errors lead to a prompt; any other open error ends the whole
                // extraction.
                if (code != ZIP_ER_NOPASSWD && code != ZIP_ER_WRONGPASSWD) {
                    error_ = QStringLiteral("%1: \"%2\" cannot be read: %3").arg(archiveName, item.name, QString::fromUtf8(zip_strerror(za.get())));
                    return false;
                }
                // The archive's error is cleared so that the next attempt reports its own result.
                zip_error_clear(za.get());
                QString typed;
                if (!OnNeedPassword || !OnNeedPassword(typed)) {
                    error_ = QStringLiteral("Invalid password for %1.").arg(archiveName);
                    return false;
                }
                // The typed password is kept for the remaining entries and for later calls.
                Password = typed;
            }

            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                error_ = QStringLiteral("%1 cannot be written: %2").arg(target, out.errorString());
                return false;
            }
            // 64 KiB are read per zip_fread and written straight out, so memory use does not grow
            // with the entry's size.
            char buffer[65536];
            qint64 done = 0;
            bool unreadable = false;
            QString why;
            for (;;) {
                const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
                if (n < 0) {
                    unreadable = true;
                    why = QStringLiteral("\"%1\" cannot be read: %2").arg(item.name, QString::fromUtf8(zip_file_strerror(in.get())));
                    break;
                }
                if (n == 0)
                    break;
                if (out.write(buffer, n) != n) {
                    why = QStringLiteral("%1 cannot be written: %2").arg(target, out.errorString());
                    break;
                }
                done += n;
                if (OnItemProgress)
                    OnItemProgress(done, qint64(item.size));
            }
            // The checksum is compared when the entry is closed.
            if (why.isEmpty() && zip_fclose(in.release()) != 0) {
                // release hands the handle to zip_fclose, so FileCloser does not close it a second
                // time; a nonzero result marks the data as damaged.
                unreadable = true;
                why = QStringLiteral("\"%1\" is damaged (or the password is wrong).").arg(item.name);
            }
            // The file is closed before a possible removal.
            out.close();
            if (why.isEmpty()) {
                written = true;
                continue;
            }
            // The partly written file is removed before any retry or return.
            out.remove();
            QString typed;
            // A new password is asked for only when the data could not be read and the entry is
            // encrypted; a write failure always ends the extraction.
            if (!unreadable || !item.encrypted || !OnNeedPassword || !OnNeedPassword(typed)) {
                error_ = archiveName + ": " + why;
                return false;
            }
            // The loop reopens the entry and rewrites the file from the start with the new
            // password.
            Password = typed;
        }
        // A stored execute bit gives execute permission to owner, group and others alike.
        if (item.executable) {
            QFile out(target);
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                               | QFileDevice::ExeUser);
        }
        // Only files are listed; folder entries left the loop earlier through continue.
        extracted_ << target;
    }
    return true;
}

} // namespace pm
