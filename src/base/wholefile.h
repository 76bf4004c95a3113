#pragma once
// Files that are whole or not there at all: a file is written under a
// temporary name in its own folder, checked, flushed to the disk and only
// then renamed to its name, so that a full disk or a killed program never
// leaves a part of it under the name a reader opens.

#include <QFileDevice>
#include <QString>

#include <functional>

namespace pm {

// A fresh temporary name beside `path` (a hidden file of the same folder,
// ending in ".part"); never the name of a file that exists.
QString PartialFileName(const QString& path);

// Whether the name is one PartialFileName gives (left over by a program
// that was killed while writing).
bool IsPartialFileName(const QString& fileName);

// Makes the written `partial` the file `path`: checks it with `whole` (when
// given), flushes it to the disk, sets `permissions` (when not 0) and renames
// it over `path`. On any failure the partial file is removed, `path` is
// left as it was, and `error` says why.
bool CommitPartialFile(const QString& partial, const QString& path, QFileDevice::Permissions permissions,
                       const std::function<bool(const QString& file)>& whole, QString& error);

// Makes the folder (and its parents) and gives it the permissions.
bool MakePrivateFolder(const QString& folder, QFileDevice::Permissions permissions);

} // namespace pm
