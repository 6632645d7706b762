/*
 * Measures how a video encoder copes with a stream's size and rate before it is chosen. It opens
 * the encoder for 4:2:0 pictures, adds a scaler when the encoder wants another pixel format, and
 * feeds it a panning textured scene. Heap growth since just before the open is sampled after the
 * open and after each picture. The time spent converting and encoding is summed to give speed as
 * seconds of stream per second of work.
 */
#include "platform/media/CompressorTrial.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own heap, which glibc's figures do not see.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace platform::media {
namespace {

constexpr double kBurstSeconds = 2.0;

// A textured scene twice as wide as the picture, so each picture can show a
// part of it further along: motion the encoder must follow, as a camera pan.
class PanningScene {
public:
    // The scene is built once, outside the timed loop; the grain's seed advances per pixel, so
    // neighbouring pixels differ.
    PanningScene(int width, int height) : width_(width), height_(height), luma_(size_t(2 * width) * height) {
        uint32_t seed = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 2 * width; ++x) {
                // 8x8 blocks of one shade with a little grain: detail an encoder works for.
                uint32_t block = uint32_t((y / 8) * 7919 + (x / 8) * 104729);
                block = block * 2654435761u;
                seed = seed * 1664525u + 1013904223u;
                // The shade stays within 32..198 (32 + 0..159 + 0..7), inside one byte.
                luma_[size_t(y) * 2 * width + x] = uint8_t(32 + (block >> 24) % 160 + (seed >> 29));
            }
    }

    void Paint(AVFrame* f, int n) const {
        // The window moves 4 pixels a picture and wraps at the width, so it never reads past the
        // doubled row: at width 720, picture 180 is back at shift 0.
        const int shift = (n * 4) % width_;
        for (int y = 0; y < height_; ++y)
            std::memcpy(f->data[0] + size_t(y) * f->linesize[0], &luma_[size_t(y) * 2 * width_ + shift], size_t(width_));
        // The two chroma planes get flat shades that change with row and picture; (height+1)/2 and
        // (width+1)/2 round up for odd sizes.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < (height_ + 1) / 2; ++y)
                std::memset(f->data[plane] + size_t(y) * f->linesize[plane], 128 + (plane == 1 ? 1 : -1) * ((y + n) % 32),
                            size_t((width_ + 1) / 2));
    }

private:
    int width_, height_;
    std::vector<uint8_t> luma_;
};

// Bytes the program holds on its heap now (the sanitizers keep their own).
int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    // Bytes in use in malloc's arena plus those in mmapped blocks.
    return int64_t(m.uordblks + m.hblkhd);
#endif
}

} // namespace

CompressorTrialResult TryCompressor(const AVCodec* codec, const EncoderOptions& options, int width, int height,
                                    AVRational frameRate) {
    CompressorTrialResult result;
    // A missing or negative rate would give no pictures, and the speed would divide by it.
    if (frameRate.num <= 0 || frameRate.den <= 0) frameRate = {25, 1};
    const int64_t heapBefore = HeapInUse();
    CodecContextPtr enc = OpenVideoEncoder(codec, width, height, frameRate, AV_PIX_FMT_YUV420P, options);
    if (!enc) return result;
    result.opened = true;
    // The heap may shrink while opening, so growth is clamped at zero.
    result.memory = std::max<int64_t>(0, HeapInUse() - heapBefore);

    FramePtr source = MakeFrame(), converted;
    source->format = AV_PIX_FMT_YUV420P;
    source->width = width;
    source->height = height;
    // The result says opened, but speed stays 0, so KeepsUp is false.
    if (av_frame_get_buffer(source.get(), 0) < 0) return result;
    SwsPtr sws;
    if (enc->pix_fmt != AV_PIX_FMT_YUV420P) {
        sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV420P, enc->width, enc->height, enc->pix_fmt, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr));
        converted = MakeFrame();
        converted->format = enc->pix_fmt;
        converted->width = enc->width;
        converted->height = enc->height;
        if (!sws || av_frame_get_buffer(converted.get(), 0) < 0) return result;
    }
    const PanningScene scene(width, height);
    PacketPtr packet = MakePacket();
    // At 25 fps this is 50 pictures; at 29.97 fps it is 59.94 + 0.5, rounded down to 60.
    const int pictures = int(kBurstSeconds * av_q2d(frameRate) + 0.5);
    int64_t busyUs = 0;
    int sent = 0;
    for (; sent < pictures; ++sent) {
        scene.Paint(source.get(), sent);
        // Painting stays outside the timing; conversion and encoding count.
        const int64_t start = av_gettime_relative();
        AVFrame* in = source.get();
        if (sws) {
            if (av_frame_make_writable(converted.get()) < 0) break;
            sws_scale(sws.get(), source->data, source->linesize, 0, height, converted->data, converted->linesize);
            in = converted.get();
        }
        in->pts = sent;
        // Lets the encoder choose each picture's type.
        in->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(enc.get(), in) < 0) break;
        while (avcodec_receive_packet(enc.get(), packet.get()) >= 0) av_packet_unref(packet.get());
        busyUs += av_gettime_relative() - start;
        result.memory = std::max(result.memory, HeapInUse() - heapBefore);
        // Slower than the stream already: the rest cannot make up for it.
        if (busyUs > int64_t(kBurstSeconds * 1e6)) {
            // break skips the loop's increment, so the picture just sent is counted here.
            ++sent;
            break;
        }
    }
    // For example, 50 pictures at 25 fps are 2 s of stream; encoded in 1 s of work, speed is 2.0.
    if (sent > 0 && busyUs > 0) result.speed = sent / av_q2d(frameRate) / (double(busyUs) / 1e6);
    else if (sent > 0) result.speed = 1e9;
    return result;
}

} // namespace platform::media
