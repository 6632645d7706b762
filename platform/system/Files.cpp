#include "platform/system/Files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

bool FileExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

bool DirectoryExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

bool MoveFileNoReplace(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty()) return false;
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // File systems without the no-replace rename: a hard link fails on a taken name too.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
    // Last resort (no links either, e.g. FAT): check, then move.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) return false;
    return ::rename(src.constData(), dst.constData()) == 0;
}

bool MoveAside(const QString& path) {
    if (!FileExists(path)) return false;
    const QFileInfo fi(path);
    const QString suffix = fi.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + fi.completeSuffix();
    const QString base = fi.path() + QLatin1Char('/') + fi.baseName();
    for (int n = 1; n < 1000; ++n)
        if (MoveFileNoReplace(path, base + QLatin1Char('-') + QString::number(n) + suffix)) return true;
    return false;
}

bool DiskSpace(const QString& folder, qint64& freeBytes, qint64& totalBytes) {
    freeBytes = totalBytes = -1;
    QString dir = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    while (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).path();
        if (parent == dir) return false;
        dir = parent;
    }
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(dir).constData(), &st) != 0) return false;
    freeBytes = qint64(st.f_bavail) * qint64(st.f_frsize);
    totalBytes = qint64(st.f_blocks) * qint64(st.f_frsize);
    return true;
}

} // namespace platform
