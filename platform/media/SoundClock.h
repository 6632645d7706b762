#pragma once
// What the sound device has played, as media time: the sound output writes
// a reading each time it feeds the device, a player reads it from its own
// thread to keep its pictures with the sound that is heard.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform::media {

class SoundClock {
public:
    using Clock = std::chrono::steady_clock;

    struct Reading {
        uint64_t run = 0;     // the run of the sound heard
        int64_t heard = 0;    // media time at the device's output (100 ns)
        int64_t ahead = 0;    // sound given to the output and not heard yet (100 ns)
        bool moving = false;  // the device played on since the reading before
        Clock::time_point at;
    };

    // A player starts playing from a new place: sound that reaches the
    // output from now on belongs to the new run.
    uint64_t NewRun() {
        std::lock_guard lock(mutex_);
        return ++run_;
    }
    uint64_t Run() const {
        std::lock_guard lock(mutex_);
        return run_;
    }

    void Publish(const Reading& reading) {
        std::lock_guard lock(mutex_);
        last_ = reading;
    }
    void Forget() {
        std::lock_guard lock(mutex_);
        last_.reset();
    }

    // The media time heard at now, when the device holds sound of run: a
    // moving device plays on from the last reading (no further than what it
    // was given), a stalled one holds. Nothing when the device plays
    // another run's sound or has played all it was given.
    std::optional<int64_t> HeardAt(uint64_t run, Clock::time_point now) const {
        std::lock_guard lock(mutex_);
        if (!last_ || last_->run != run || last_->ahead <= 0) return std::nullopt;
        if (!last_->moving) return last_->heard;
        const int64_t since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_->at).count() / 100;
        return last_->heard + std::clamp<int64_t>(since, 0, last_->ahead);
    }

private:
    mutable std::mutex mutex_;
    uint64_t run_ = 0;
    std::optional<Reading> last_;
};

} // namespace platform::media
