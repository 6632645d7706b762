#pragma once
// A compressor made slow on purpose: the recorder's encoding of each picture
// waits until the test lets it go, and takes at least a given time in all,
// so a test decides itself whether the writer keeps up with what it sends.
#include "platform/media/VideoLogger.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mediakit {

class SlowCompressor {
public:
    // Pictures go as they come (after at least minimum each) until Hold.
    explicit SlowCompressor(platform::media::VideoLogger& recorder,
                            std::chrono::milliseconds minimum = std::chrono::milliseconds(0));
    // Lets everything go and leaves the recorder's encoding alone again.
    ~SlowCompressor();
    SlowCompressor(const SlowCompressor&) = delete;
    SlowCompressor& operator=(const SlowCompressor&) = delete;

    // Pictures reaching the encoder from now on wait for Let; not one the
    // holding thread encodes itself (a quick recorder writes on the sender's
    // thread), which would wait for a Let only it can give.
    void Hold();
    // Lets n more waiting (or coming) pictures go.
    void Let(int n);
    // Lets every picture go from now on.
    void LetAll();
    // Pictures that reached the encoder, and those it has let go on.
    int Entered() const;
    int Passed() const;
    // Blocks until count() reaches n (another thread encodes); false after timeoutMs.
    bool WaitEntered(int n, int timeoutMs = 30000) const;
    bool WaitPassed(int n, int timeoutMs = 30000) const;
    // Blocks until a picture waits for Let; false after timeoutMs.
    bool WaitHeld(int timeoutMs = 30000) const;

private:
    void Encode();

    platform::media::VideoLogger& recorder_;
    const std::chrono::milliseconds minimum_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    std::thread::id holder_;
    int allowance_ = 0;
    int entered_ = 0, passed_ = 0;
    int waiting_ = 0;  // pictures waiting for Let now
};

} // namespace mediakit
