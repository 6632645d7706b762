/*
 * Runs page fetches on the thread pool, one watched at a time, each with its own stop flag shared
 * with its worker.
 */
#include "platform/net/PageLoad.h"

#include "platform/net/HttpSession.h"
#include "platform/ui/Binding.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace platform {

void PageLoad::Start(const QString& url, std::function<void(const Result&)> done) {
    Stop();
    watcher_ = new QFutureWatcher<Result>(owner_);
    // Watcher and flag are cleared before done runs, so done may start a new load; the Result is
    // copied out before the watcher is freed.
    Bind(watcher_, &QFutureWatcherBase::finished, owner_, [this, done = std::move(done)] {
        QFutureWatcher<Result>* w = std::exchange(watcher_, nullptr);
        stop_.reset();
        const Result r = w->result();
        w->deleteLater();
        done(r);
    });
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // The worker keeps its own share of the flag, which outlives Stop.
    watcher_->setFuture(QtConcurrent::run([url, stop = stop_] {
        Result r;
        try {
            r.page = FetchPage(url, stop.get());
        } catch (const std::exception& e) {
            r.error = QString::fromUtf8(e.what());
        }
        return r;
    }));
}

void PageLoad::Stop() {
    if (stop_) std::exchange(stop_, nullptr)->store(true);
    if (!watcher_) return;
    watcher_->disconnect(owner_);
    watcher_->deleteLater();
    watcher_ = nullptr;
}

} // namespace platform
