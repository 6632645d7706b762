/*
 * Makes itself the recorder's encode hook, so each picture the recorder encodes runs Encode on the
 * encoding thread. Encode counts the picture, waits under the mutex while the hold lasts and no
 * allowance is left, and spends one allowance. It then sleeps out the rest of minimum before
 * counting the picture as passed. One condition variable wakes both the waiting encoders and the
 * test threads in the Wait calls.
 */
#include "tests/support/SlowCompressor.h"

#include <thread>

namespace mediakit {

SlowCompressor::SlowCompressor(platform::media::VideoLogger& recorder, std::chrono::milliseconds minimum)
    : recorder_(recorder), minimum_(minimum) {
    recorder_.SetEncodeHook([this] { Encode(); });
}

SlowCompressor::~SlowCompressor() {
    // Releasing everything before removing the hook leaves no encoder blocked in Encode.
    LetAll();
    recorder_.SetEncodeHook({});
}

void SlowCompressor::Encode() {
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(mutex_);
        ++entered_;
        ++waiting_;
        // Wakes WaitEntered and WaitHeld for this picture.
        changed_.notify_all();
        const bool mine = std::this_thread::get_id() == holder_;
        changed_.wait(lock, [&] { return !held_ || allowance_ > 0 || mine; });
        --waiting_;
        // Only pictures that were actually held spend allowance; the holder's own pictures spend
        // none.
        if (held_ && !mine) --allowance_;
    }
    // The rest of the compressor's slowness: its own time, not the test's.
    std::this_thread::sleep_until(start + minimum_);
    std::lock_guard lock(mutex_);
    ++passed_;
    changed_.notify_all();
}

void SlowCompressor::Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
    holder_ = std::this_thread::get_id();
    // Any allowance left from an earlier Let is discarded, so each Hold starts at zero.
    allowance_ = 0;
}

void SlowCompressor::Let(int n) {
    std::lock_guard lock(mutex_);
    // Allowance may be given before any picture waits; the next pictures then spend it.
    allowance_ += n;
    changed_.notify_all();
}

void SlowCompressor::LetAll() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

int SlowCompressor::Entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
}

int SlowCompressor::Passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
}

bool SlowCompressor::WaitEntered(int n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return entered_ >= n; });
}

bool SlowCompressor::WaitPassed(int n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return passed_ >= n; });
}

bool SlowCompressor::WaitHeld(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiting_ > 0; });
}

} // namespace mediakit
