#include "platform/net/PageLoad.h"

#include "platform/net/HttpSession.h"
#include "platform/ui/Binding.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace platform {

void PageLoad::Start(const QString& url, std::function<void(const Result&)> done) {
    Stop();
    watcher_ = new QFutureWatcher<Result>(owner_);
    Bind(watcher_, &QFutureWatcherBase::finished, owner_, [this, done = std::move(done)] {
        QFutureWatcher<Result>* w = std::exchange(watcher_, nullptr);
        const Result r = w->result();
        w->deleteLater();
        done(r);
    });
    watcher_->setFuture(QtConcurrent::run([url] {
        Result r;
        try {
            r.page = FetchPage(url);
        } catch (const std::exception& e) {
            r.error = QString::fromUtf8(e.what());
        }
        return r;
    }));
}

void PageLoad::Stop() {
    if (!watcher_) return;
    watcher_->disconnect(owner_);
    watcher_->deleteLater();
    watcher_ = nullptr;
}

} // namespace platform
