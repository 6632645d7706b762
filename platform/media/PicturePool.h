#pragma once
// Picture buffers for a stream's decoder that go back to the system once
// the stream no longer needs them. FFmpeg's own pool keeps every buffer it
// ever handed out until the decoder closes, so a stretch in which many
// pictures were held (a recording folder gone for a minute) kept its peak
// for as long as the stream ran. Here the buffers kept for reuse follow
// the most pictures alive at once lately, and the rest are unmapped.
#include "platform/media/FFmpeg.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::media {

class PicturePool : public std::enable_shared_from_this<PicturePool> {
public:
    // A pool for ctx's pictures, given to it before it opens; video
    // decoders that take their buffers from the caller use it, the others
    // keep FFmpeg's. The pool must outlive ctx; pictures handed out keep it.
    static std::shared_ptr<PicturePool> Attach(AVCodecContext* ctx);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Pictures mapped now: handed out, or kept for the next ones.
    int Buffers() const;
    int InUse() const;

private:
    PicturePool() = default;
    struct Block {
        void* base = nullptr;
        size_t size = 0;  // mapped, the guard page included
    };
    struct Layout {
        int format = -1, width = 0, height = 0;
        int linesize[4] = {};
        size_t offset[4] = {};
        int planes = 0;
        size_t bytes = 0;  // mapped per picture, the guard page included
        bool operator==(const Layout&) const = default;
    };
    struct Lease;

    static int GetBuffer(AVCodecContext* ctx, AVFrame* frame, int flags);
    static void Free(void* opaque, uint8_t* data);
    static bool MakeLayout(AVCodecContext* ctx, const AVFrame* frame, Layout& layout);
    int Get(const Layout& layout, AVFrame* frame);
    void Give(Block block, const Layout& layout);
    // Unmaps the spare buffers beyond what the recent peak needs; under mutex_.
    void Trim();

    mutable std::mutex mutex_;
    Layout layout_;
    std::vector<Block> spare_;
    int inUse_ = 0;
    // The most pictures alive at once in this window of gets and the last.
    int peakNow_ = 0, peakBefore_ = 0, gets_ = 0;
};

} // namespace platform::media
