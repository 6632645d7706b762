#include "platform/system/FileCopier.h"

#include <QFile>
#include <QMetaObject>
#include <QSaveFile>

#include <cerrno>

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

void TFileCopier::CopyReplacing(const QString& source, const QString& target) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({source, target});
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
        QString error;
        int code = 0;
        const bool ok = CopyNow(job.source, job.target, &error, &code);
        QMetaObject::invokeMethod(
            this, [this, target = job.target, ok, error, code] { emit Finished(target, ok, error, code); },
            Qt::QueuedConnection);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        done_.notify_all();
    }
}

bool TFileCopier::CopyNow(const QString& source, const QString& target, QString* error, int* code) {
    // Called right after the failed step, while errno still tells its cause.
    const auto fail = [error, code](const QFileDevice& file) {
        if (code) *code = errno;
        if (error) *error = file.errorString();
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail(in);
    // QSaveFile writes beside the target under a temporary name and renames
    // over the target on commit only.
    QSaveFile out(target);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) return fail(out);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            fail(in);
            out.cancelWriting();
            return false;
        }
        if (n == 0) break;
        if (out.write(buffer.constData(), n) != n) {
            fail(out);
            out.cancelWriting();
            return false;
        }
    }
    return out.commit() || fail(out);
}

} // namespace platform
