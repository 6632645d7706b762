#pragma once
// Unpacking a zip archive below one folder. Entries keep their folder
// names; existing files are overwritten and missing folders made. An entry
// that would land outside the folder (an absolute name, "..", a symbolic
// link) or that is too large fails the whole unpacking.
#include <QString>

namespace platform {

struct UnzipLimits {
    qint64 maxEntryBytes = qint64(512) * 1024 * 1024;
    qint64 maxTotalBytes = qint64(2) * 1024 * 1024 * 1024;
    qint64 maxEntries = 10000;
};

// False, with the reason in error, when the archive cannot be read or an
// entry cannot be placed or written; what was written before stays.
bool UnzipAll(const QString& archive, const QString& baseDir, QString& error, const UnzipLimits& limits = {});

} // namespace platform
