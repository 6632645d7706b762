#pragma once
// Measures how long the main thread is kept from its events: a short timer
// that records its own lateness. The longest pause is the worst lateness.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace testsupport {

class PauseMeter : public QObject {
public:
    explicit PauseMeter(int intervalMs = 10) : interval_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.elapsed();
            longest_ = std::max(longest_, now - last_ - interval_);
            last_ = now;
        });
        clock_.start();
        timer_.start(interval_);
    }
    // The longest wait beyond the timer's interval so far, in milliseconds
    // (including a pause still going on).
    qint64 LongestMs() const { return std::max(longest_, clock_.elapsed() - last_ - interval_); }
    void Reset() {
        longest_ = 0;
        last_ = clock_.elapsed();
    }

private:
    int interval_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

} // namespace testsupport
