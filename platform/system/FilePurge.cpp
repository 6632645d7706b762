/*
 * Deletes writable regular files of one extension whose wall-clock modification time is at or
 * before a limit, sparing the file named keep if any. TFilePurger runs these purges one after
 * another on a single pool thread and reports each count on the purger's own thread.
 */
#include "platform/system/FilePurge.h"

#include <QFile>
#include <QMetaObject>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Local date and time with no zone attached, so comparisons follow the
// wall clock even across a change of summer time.
QDateTime WallClock(const QDateTime& local) { return QDateTime(local.date(), local.time(), Qt::UTC); }

} // namespace

// With days 30, the limit is now's wall-clock time thirty days back.
QDateTime PurgeLimit(const QDateTime& now, int days) { return WallClock(now).addDays(-qint64(days)); }

QDateTime FileAge(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const QDateTime local = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::LocalTime);
    // Times outside those years give no age, so such files are never deleted.
    if (!local.isValid() || local.date().year() < 1980 || local.date().year() > 2107) return {};
    const QTime t = local.time();
    // Seconds are rounded down to even, 37 becoming 36, and the result carries no zone, matching
    // PurgeLimit.
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1), Qt::UTC);
}

int PurgeNow(const PurgeJob& job) {
    if (job.folder.isEmpty() || !job.limit.isValid()) return 0;
    const QByteArray folder = QFile::encodeName(job.folder);
    DirPtr dir(::opendir(folder.constData()));
    if (!dir) return 0;

    struct stat kept {};
    // The kept file is known by device and inode, so another path to the same file is spared too.
    const bool keeping = !job.keep.isEmpty() && ::stat(QFile::encodeName(job.keep).constData(), &kept) == 0;

    int deleted = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        // An empty extension matches every name.
        if (!name.endsWith(job.extension, Qt::CaseInsensitive)) continue;
        const QString path = job.folder + QLatin1Char('/') + name;
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // stat follows links: a link is judged by its target, though unlink removes only the link.
        if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Judged from the mode, so a read-only file stays when running as root too.
        if (!(st.st_mode & S_IWUSR)) continue;
        if (keeping && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) continue;
        const QDateTime age = FileAge(path);
        // A file exactly at the limit is deleted.
        if (!age.isValid() || age > job.limit) continue;
        if (::unlink(native.constData()) == 0) ++deleted;
    }
    return deleted;
}

TFilePurger::TFilePurger(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

TFilePurger::~TFilePurger() { pool_.waitForDone(); }

void TFilePurger::Purge(const PurgeJob& job) {
    pool_.start([this, job] {
        const int deleted = PurgeNow(job);
        QMetaObject::invokeMethod(this, [this, deleted] { emit Finished(deleted); }, Qt::QueuedConnection);
    });
}

void TFilePurger::WaitForAll() { pool_.waitForDone(); }

} // namespace platform
