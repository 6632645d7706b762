#include "platform/media/PicturePool.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::media {
namespace {

// Pictures handed out in a window: the peak of the last two windows is
// what the stream needs now (a few seconds at 25 pictures a second).
constexpr int kWindowGets = 64;
// What the decoders' SIMD code may read or write past a plane's end, and
// the alignment of each plane (FFmpeg's own pool pads 16 + its stride
// alignment, at most 64).
constexpr size_t kPlanePad = 16 + 64;
constexpr size_t kAlign = 64;

size_t PageSize() {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

} // namespace

struct PicturePool::Lease {
    std::shared_ptr<PicturePool> pool;
    Block block;
    Layout layout;
};

std::shared_ptr<PicturePool> PicturePool::Attach(AVCodecContext* ctx) {
    if (!ctx || !ctx->codec || ctx->codec_type != AVMEDIA_TYPE_VIDEO ||
        !(ctx->codec->capabilities & AV_CODEC_CAP_DR1))
        return nullptr;
    std::shared_ptr<PicturePool> pool(new PicturePool);
    ctx->opaque = pool.get();
    ctx->get_buffer2 = &PicturePool::GetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // The pool takes its lock: decoding threads need not hand their
    // requests to one thread (FFmpeg 6 assumes it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    return pool;
}

PicturePool::~PicturePool() {
    for (const Block& b : spare_) munmap(b.base, b.size);
}

int PicturePool::Buffers() const {
    std::lock_guard lock(mutex_);
    return inUse_ + int(spare_.size());
}

int PicturePool::InUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

// The planes as FFmpeg's own pool lays them out (lines aligned together,
// so that 4:2:2 chroma keeps half the luma's stride), each plane padded and
// aligned, in one mapping with a guard page after it.
bool PicturePool::MakeLayout(AVCodecContext* ctx, const AVFrame* frame, Layout& layout) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    if (frame->width <= 0 || frame->height <= 0) return false;
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(ctx, &w, &h, align);
    int linesize[4] = {};
    for (;;) {
        if (av_image_fill_linesizes(linesize, AVPixelFormat(frame->format), w) < 0) return false;
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            if (align[i] > 0 && linesize[i] % align[i]) aligned = false;
        if (aligned) break;
        w += w & ~(w - 1);  // the next power of two that divides it
    }
    ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, AVPixelFormat(frame->format), h, lines) < 0) return false;
    layout = Layout{};
    layout.format = frame->format;
    layout.width = frame->width;
    layout.height = frame->height;
    size_t at = 0;
    for (int i = 0; i < 4 && sizes[i]; ++i) {
        layout.linesize[i] = linesize[i];
        layout.offset[i] = at;
        at = RoundUp(at + sizes[i] + kPlanePad, kAlign);
        layout.planes = i + 1;
    }
    if (layout.planes == 0) return false;
    layout.bytes = RoundUp(at, PageSize()) + PageSize();
    return true;
}

int PicturePool::GetBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    auto* pool = static_cast<PicturePool*>(ctx->opaque);
    Layout layout;
    if (!pool || ctx->hw_frames_ctx || !MakeLayout(ctx, frame, layout))
        return avcodec_default_get_buffer2(ctx, frame, flags);
    return pool->Get(layout, frame);
}

int PicturePool::Get(const Layout& layout, AVFrame* frame) {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!(layout == layout_)) {
            // Another picture size: nothing kept fits it.
            for (const Block& b : spare_) munmap(b.base, b.size);
            spare_.clear();
            layout_ = layout;
        }
        if (!spare_.empty()) {
            block = spare_.back();
            spare_.pop_back();
        }
        ++inUse_;
        peakNow_ = std::max(peakNow_, inUse_);
        if (++gets_ % kWindowGets == 0) {
            peakBefore_ = peakNow_;
            peakNow_ = inUse_;
            Trim();
        }
    }
    if (!block.base) {
        void* base = mmap(nullptr, layout.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            std::lock_guard lock(mutex_);
            --inUse_;
            return AVERROR(ENOMEM);
        }
        // Whatever writes past the picture stops here instead of in another
        // one; without the guard (no room for another mapping) it is as safe
        // as FFmpeg's own pool.
        (void)mprotect(static_cast<uint8_t*>(base) + layout.bytes - PageSize(), PageSize(), PROT_NONE);
        block = {base, layout.bytes};
    }
    auto* lease = new Lease{shared_from_this(), block, layout};
    frame->buf[0] = av_buffer_create(static_cast<uint8_t*>(block.base), int(block.size - PageSize()),
                                     &PicturePool::Free, lease, 0);
    if (!frame->buf[0]) {
        Free(lease, nullptr);
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        frame->data[i] = i < layout.planes ? static_cast<uint8_t*>(block.base) + layout.offset[i] : nullptr;
        frame->linesize[i] = i < layout.planes ? layout.linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

void PicturePool::Free(void* opaque, uint8_t*) {
    std::unique_ptr<Lease> lease(static_cast<Lease*>(opaque));
    lease->pool->Give(lease->block, lease->layout);
}

void PicturePool::Give(Block block, const Layout& layout) {
    {
        std::lock_guard lock(mutex_);
        --inUse_;
        const int wanted = std::max(peakNow_, peakBefore_);
        if (layout == layout_ && inUse_ + int(spare_.size()) < wanted) {
            spare_.push_back(block);
            return;
        }
    }
    munmap(block.base, block.size);
}

void PicturePool::Trim() {
    const int wanted = std::max(peakNow_, peakBefore_);
    while (!spare_.empty() && inUse_ + int(spare_.size()) > wanted) {
        munmap(spare_.back().base, spare_.back().size);
        spare_.pop_back();
    }
}

} // namespace platform::media
