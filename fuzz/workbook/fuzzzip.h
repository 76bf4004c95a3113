/*
 * FuzzZip writes each name and bytes pair into a libzip archive held in a growable memory source,
 * stores it uncompressed, closes the archive and copies the finished bytes out; any failed step
 * yields an empty or partial array. FuzzParts cuts one fuzz input into the fixed number of parts
 * such an archive takes.
 */
#pragma once
// An in-memory zip archive of stored (uncompressed) parts, so that the
// fuzzer's bytes reach the XML readers rather than stopping at the archive.
#include <QByteArray>

#include <zip.h>

#include <utility>
#include <vector>

inline QByteArray FuzzZip(const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_error_fini(&ze);
    if (!out)
        return {};
    // The extra reference keeps the buffer alive after zip_close frees the archive, so it can be
    // read back; zip_source_free below drops it.
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, nullptr);
    if (!z) {
        zip_source_free(out);
        return {};
    }
    for (const auto& [name, bytes] : parts) {
        // With freep 0 the archive reads straight from the caller's bytes, which must outlive
        // zip_close; a failed add leaves that part out.
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
        if (index >= 0)
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    QByteArray result;
    if (zip_close(z) == 0 && zip_source_open(out) == 0) {
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_source_read(out, buffer, sizeof buffer)) > 0)
            result.append(buffer, qsizetype(got));
        zip_source_close(out);
    } else {
        zip_discard(z);
    }
    zip_source_free(out);
    return result;
}

// The input cut at "\n----\n" into at most `count` parts.
inline std::vector<QByteArray> FuzzParts(const QByteArray& bytes, int count)
{
    std::vector<QByteArray> parts;
    qsizetype from = 0;
    // Only count-1 cuts are made, so later separators stay in the last part: "a\n----\nb\n----\nc"
    // with count 2 gives "a" and "b\n----\nc".
    while (int(parts.size()) < count - 1) {
        const qsizetype at = bytes.indexOf("\n----\n", from);
        if (at < 0)
            break;
        parts.push_back(bytes.mid(from, at - from));
        from = at + 6;
    }
    parts.push_back(bytes.mid(from));
    // Padding with empty parts lets callers index 0 to count-1 even when the input has no
    // separator.
    while (int(parts.size()) < count)
        parts.emplace_back();
    return parts;
}
