#include "platform/system/FileCopier.h"

#include "platform/system/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

TFileCopier::TFileCopier(QObject* parent) : QObject(parent), worker_([this] { Run(); }) {}

TFileCopier::~TFileCopier() {
    WaitForAll();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void TFileCopier::Copy(const QString& source, const QString& folder) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({source, folder});
    }
    wake_.notify_one();
}

bool TFileCopier::Idle() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !busy_;
}

void TFileCopier::WaitForAll() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void TFileCopier::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        QString placed, error;
        int code = 0;
        const bool ok = CopyNow(job.source, job.folder, &placed, &error, &code);
        QMetaObject::invokeMethod(
            this,
            [this, source = job.source, placed, ok, error, code] { emit Finished(source, placed, ok, error, code); },
            Qt::QueuedConnection);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        done_.notify_all();
    }
}

namespace {
constexpr int kMaxNumber = 1000;
constexpr qint64 kChunk = 1 << 20;

// name, else name "-N" before its extension (N from 1), as recordings are
// numbered in the recording folder.
QString Numbered(const QString& name, int n) {
    if (n == 0) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QLatin1Char('-') + QString::number(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

// Something has the name, even a link that leads nowhere.
bool Taken(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// other holds the bytes of in; a file that cannot be read is not the copy.
bool SameBytes(QFile& in, const QString& other) {
    QFile b(other);
    if (!b.open(QIODevice::ReadOnly) || b.size() != in.size() || !in.seek(0)) return false;
    QByteArray x(kChunk, Qt::Uninitialized), y(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(x.data(), kChunk), m = b.read(y.data(), kChunk);
        if (n != m || n < 0) return false;
        if (n == 0) return true;
        if (std::memcmp(x.constData(), y.constData(), size_t(n)) != 0) return false;
    }
}
} // namespace

bool TFileCopier::CopyNow(const QString& source, const QString& folder, QString* placed, QString* error, int* code) {
    placed->clear();
    const auto failWith = [error, code](int cause, const QString& reason) {
        if (code) *code = cause;
        if (error) *error = reason;
        return false;
    };
    // Called right after the failed step, while errno still tells its cause.
    const auto fail = [&failWith](const QFileDevice& file) {
        const int cause = errno;
        return failWith(cause, FileFailure(file, cause));
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail(in);
    const QString name = QFileInfo(source).fileName();
    for (int n = 0; n < kMaxNumber; ++n) {
        const QString target = folder + QLatin1Char('/') + Numbered(name, n);
        if (Taken(target)) {
            // The copy made before (by an earlier run, say), or a file that is
            // not ours to replace.
            if (SameBytes(in, target)) {
                *placed = target;
                return true;
            }
            continue;
        }
        // Hidden, and without the recordings' extension: the playback
        // station never takes it for a recording.
        QFile out(folder + QStringLiteral("/.") + Numbered(name, n) + QStringLiteral(".part"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(out);
        const auto abandon = [&out](bool) {
            out.remove();
            return false;
        };
        if (!in.seek(0)) return abandon(fail(in));
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0) return abandon(fail(in));
            if (got == 0) break;
            if (out.write(buffer.constData(), got) != got) return abandon(fail(out));
        }
        // On the disk before it has a final name: a power cut leaves no
        // partial file under one.
        if (!out.flush()) return abandon(fail(out));
        if (::fsync(out.handle()) != 0) {
            const int cause = errno;
            return abandon(failWith(cause, SystemReason(cause)));
        }
        out.close();
        if (MoveFileNoReplace(out.fileName(), target)) {
            *placed = target;
            return true;
        }
        const int cause = errno;
        QFile::remove(out.fileName());
        if (!Taken(target)) return failWith(cause, SystemReason(cause));
        --n;  // taken meanwhile: look at what took it
    }
    return failWith(EEXIST, SystemReason(EEXIST));
}

} // namespace platform
