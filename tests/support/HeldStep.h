#pragma once
// A step another thread takes only once the test lets it go: that thread
// says it has arrived, then waits. The bounds only end a test that fails.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace testsupport {

class HeldStep {
public:
    // On the held thread.
    void Arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return letGo_; });
    }
    bool WaitArrived(int timeoutMs = 30000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return arrived_ > 0; });
    }
    int Arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void LetGo() {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool letGo_ = false;
};

// A step the test takes on its own thread while another is held: unless
// the step returns within the bound, onExpiry lets the held one go, so a
// step that waits for it fails the test instead of hanging it.
class Deadline {
public:
    Deadline(std::function<void()> onExpiry, int timeoutMs = 20000)
        : thread_([this, onExpiry = std::move(onExpiry), timeoutMs] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return returned_; })) {
                  expired_ = true;
                  lock.unlock();
                  onExpiry();
              }
          }) {}
    ~Deadline() {
        Returned();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // The step returned; true when it did so before the bound.
    bool Returned() {
        std::lock_guard lock(mutex_);
        returned_ = true;
        changed_.notify_all();
        return !expired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool returned_ = false, expired_ = false;
    std::thread thread_;
};

// Runs f on a thread of its own while held waits; true when f returned
// without held being let go. Otherwise held is let go so f can end.
inline bool ReturnsWhileHeld(const std::function<void()>& f, HeldStep& held, int timeoutMs = 20000) {
    auto done = std::async(std::launch::async, f);
    const bool returned = done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    if (!returned) held.LetGo();
    done.get();
    return returned;
}

} // namespace testsupport
