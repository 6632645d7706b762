#include "platform/system/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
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

bool FileInUse(const QString& path) {
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0) return false;
    using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;
    const Dir proc(::opendir("/proc"), &::closedir);
    if (!proc) return false;
    while (const dirent* p = ::readdir(proc.get())) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        const Dir fds(::opendir(fdDir.c_str()), &::closedir);
        if (!fds) continue;  // another user's process, or gone
        while (const dirent* f = ::readdir(fds.get())) {
            struct stat st {};
            if (f->d_name[0] == '.' || ::stat((fdDir + '/' + f->d_name).c_str(), &st) != 0) continue;
            if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) return true;
        }
    }
    return false;
}

bool DiskSpace(const QString& folder, qint64& freeBytes, qint64& totalBytes) {
    freeBytes = totalBytes = -1;
    // Asked four times a second: one system call when the folder exists.
    QString dir = QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
    struct statvfs st {};
    while (::statvfs(QFile::encodeName(dir).constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const QString parent = QFileInfo(dir).path();
        if (parent == dir) return false;
        dir = parent;
    }
    freeBytes = qint64(st.f_bavail) * qint64(st.f_frsize);
    totalBytes = qint64(st.f_blocks) * qint64(st.f_frsize);
    return true;
}

QString SystemReason(int errnoValue) { return QString::fromLocal8Bit(std::strerror(errnoValue)); }

QString FileFailure(const QFileDevice& file, int errnoValue) {
    const QString qt = file.errorString();
    // Qt has its own words for some of the system's reasons (a full disk
    // among them) and none for a write cut short; the log words them all as
    // the system does. Qt's own refusals (a folder under the name) keep Qt's.
    const bool fromSystem = file.error() == QFileDevice::NoError || qt == qt_error_string(errnoValue) ||
                            qt == QCoreApplication::translate("QIODevice", "Unknown error");
    return fromSystem && errnoValue != 0 ? SystemReason(errnoValue) : qt;
}

} // namespace platform
