/*
 * Unpacks every entry of a zip archive below one folder through libzip, stopping at the first
 * entry that fails a check or cannot be written. UnzipAll opens the archive read-only and refuses
 * it when it has too many entries. Each entry's name then goes through SafeRelativePath and a
 * prefix test, and its Unix mode decides whether it is a refused link and which permissions it
 * gets. MakeFolders creates the folders it needs, and the size limits are checked before the data
 * is streamed out. The closers release the archive and each open entry on every return, and each
 * failure leaves its reason in the caller's error string.
 */
#include "platform/system/Zip.h"

#include "platform/system/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace platform {
namespace {

// With unique_ptr, every early return frees the read-only archive; zip_discard never writes it
// back.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's path below the base, or empty when it must not be placed.
QString SafeRelativePath(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes count as separators, and a leading slash or a drive form such as "C:x" is
    // refused at once.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || (n.size() > 1 && n[1] == QLatin1Char(':'))) return {};
    QStringList parts;
    for (const QString& part : n.split(QLatin1Char('/'))) {
        // Empty and "." parts drop out, so "a//./b" becomes "a/b"; any ".." refuses the whole name
        // instead of being resolved.
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return {};
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

// The Unix mode an archive made on Unix stores for the entry; 0 otherwise.
unsigned UnixMode(zip_t* z, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX) return 0;
    // Archives made on Unix keep st_mode in the upper 16 bits of the external attributes.
    return attributes >> 16;
}

bool IsSymlink(zip_t* z, zip_uint64_t i) { return (UnixMode(z, i) & S_IFMT) == S_IFLNK; }

QFileDevice::Permissions UnixPermissions(zip_t* z, zip_uint64_t i) {
    // Owner, user and group get read, owner and user also write; execute for all only when any
    // execute bit (0111) is set in the stored mode.
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                 QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (UnixMode(z, i) & 0111)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    return p;
}

// Makes the folder and those above it; the system's reason when it cannot.
bool MakeFolders(const QString& folder, QString& error) {
    if (QFileInfo(folder).isDir()) return true;
    const QString parent = QFileInfo(folder).path();
    // Recurses up to the first existing ancestor; at the root the parent equals the folder, which
    // ends the recursion.
    if (parent != folder && !MakeFolders(parent, error)) return false;
    // EEXIST is accepted only when the path is now a folder, so a file already standing under that
    // name still fails.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 || (errno == EEXIST && QFileInfo(folder).isDir()))
        return true;
    error = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

bool UnzipAll(const QString& archive, const QString& baseDir, QString& error, const UnzipLimits& limits) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> z(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = archive + QStringLiteral(": ") + QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    // A negative count is libzip's failure result.
    if (count < 0 || count > limits.maxEntries) {
        error = archive + QStringLiteral(": too many entries");
        return false;
    }
    // Made absolute and cleaned once, so that the prefix test below compares like with like.
    const QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
    qint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = archive + QStringLiteral(": entry %1 cannot be read").arg(i);
            return false;
        }
        const QString name = QString::fromUtf8(st.name);
        const QString relative = SafeRelativePath(name);
        if (relative.isEmpty()) {
            error = name + QStringLiteral(": entry refused, its name leads out of ") + base;
            return false;
        }
        if (IsSymlink(z.get(), i)) {
            error = name + QStringLiteral(": entry refused, a symbolic link");
            return false;
        }
        const QString target = base + QLatin1Char('/') + relative;
        // A second check on the joined path: with base /x and relative a/b, the cleaned /x/a/b
        // must begin with "/x/".
        if (!QDir::cleanPath(target).startsWith(base + QLatin1Char('/'))) {
            error = name + QStringLiteral(": entry refused, its name leads out of ") + base;
            return false;
        }
        // A trailing separator marks a folder entry, which gets no size check and no file.
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            if (!MakeFolders(target, error)) return false;
            continue;
        }
        // An unknown size becomes -1 and is refused. Stated sizes are added up before writing:
        // with the defaults, four 512 MiB entries reach the 2 GiB total exactly, and any further
        // non-empty file fails.
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
        if (size < 0 || size > limits.maxEntryBytes || total + size > limits.maxTotalBytes) {
            error = name + QStringLiteral(": entry refused, too large");
            return false;
        }
        total += size;
        if (!MakeFolders(QFileInfo(target).path(), error)) return false;
        std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(z.get(), i, 0));
        if (!in) {
            error = name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(z.get()));
            return false;
        }
        // An existing link under the name is replaced, never followed.
        if (QFileInfo(target).isSymLink()) QFile::remove(target);
        QFile out(target);
        // Called right after the failed step, while errno still tells its cause.
        const auto refused = [&] {
            const int cause = errno;
            error = name + QStringLiteral(" -> ") + target + QStringLiteral(": ") + FileFailure(out, cause);
            return false;
        };
        // Truncate keeps a longer existing file from leaving a tail behind the new data.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return refused();
        char buffer[64 * 1024];
        qint64 written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer, sizeof buffer);
            if (n < 0) {
                error = name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(in.get()));
                return false;
            }
            if (n == 0) break;
            written += n;
            // The stated size bounds what is written, whatever the data says.
            if (written > size) {
                error = name + QStringLiteral(": entry refused, it holds more than its stated size");
                return false;
            }
            if (out.write(buffer, n) != n) return refused();
        }
        if (!out.flush()) return refused();
        out.close();
        // Closing can still fail after a successful flush, so the device's error is checked
        // afterwards.
        if (out.error() != QFileDevice::NoError) return refused();
        // Archives not made on Unix give a mode of 0 and so the plain read/write set without
        // execute.
        if (!out.setPermissions(UnixPermissions(z.get(), i))) return refused();
    }
    return true;
}

} // namespace platform
