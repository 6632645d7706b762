#pragma once
// Counts the pictures a player hands out, on the thread that sends them, so
// that a test waits for so much of the stream rather than for a time.
#include "platform/media/MediaTypes.h"
#include "tests/support/Wait.h"

#include <atomic>

namespace mediakit {

class PictureCount {
public:
    explicit PictureCount(platform::media::TVideoSourcePin& source) {
        pin_.SetReceiver([this](const platform::media::VideoSample&) { ++seen_; });
        pin_.Connect(source);
    }
    PictureCount(const PictureCount&) = delete;
    PictureCount& operator=(const PictureCount&) = delete;

    int Seen() const { return seen_; }
    // Handles events until n more pictures came than so far.
    bool More(int n, int timeoutMs = 30000) {
        const int target = seen_ + n;
        return testsupport::WaitUntil([&] { return seen_ >= target; }, timeoutMs);
    }

private:
    std::atomic<int> seen_{0};
    // Last, so it leaves the source before the count is gone.
    platform::media::TVideoSinkPin pin_;
};

} // namespace mediakit
