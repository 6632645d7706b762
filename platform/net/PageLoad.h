#pragma once
// Loads a page on a worker thread with a client of its own; the answer is
// handed over on the owner's thread. A newer load, Stop or the end of this
// object drops the answer of the load under way and gives its request up,
// so its worker ends soon on its own.
#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class PageLoad {
public:
    struct Result {
        QByteArray page;
        QString error; // empty when the page came
    };
    explicit PageLoad(QObject* owner) : owner_(owner) {}
    ~PageLoad() { Stop(); }
    PageLoad(const PageLoad&) = delete;
    PageLoad& operator=(const PageLoad&) = delete;

    void Start(const QString& url, std::function<void(const Result&)> done);
    void Stop();

private:
    QObject* owner_;
    QFutureWatcher<Result>* watcher_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;  // of the load under way
};

} // namespace platform
