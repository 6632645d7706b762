/*
 * Gathers the FFmpeg C headers, refuses to build against avformat or avcodec below major version
 * 59, and gives each FFmpeg resource a unique_ptr type whose deleter calls the matching free or
 * close function. Codec contexts go through FreeCodecContext instead of avcodec_free_context
 * directly.
 */
#pragma once
// FFmpeg in one place: the headers, the version we build against, and
// owners for its resources.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

// FFmpeg 5.1 (Debian 12): the channel-layout API and const AVCodec pointers.
static_assert(LIBAVFORMAT_VERSION_MAJOR >= 59, "FFmpeg 5.1 or later is required");
static_assert(LIBAVCODEC_VERSION_MAJOR >= 59, "FFmpeg 5.1 or later is required");

namespace platform::media {

struct AVFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AVPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Frees a codec context; an encoder that cannot be closed unfed is fed first.
void FreeCodecContext(AVCodecContext* c);
// Every CodecContextPtr, including those dropped on error paths, passes through FreeCodecContext
// and so gets its handling of unfed encoders.
struct AVCodecContextFree {
    void operator()(AVCodecContext* c) const { FreeCodecContext(c); }
};
// avformat_close_input also closes the I/O context the demuxer opened, whereas AVFormatOutputFree
// frees only the context, so an output's pb must be closed separately.
struct AVFormatInputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct SwsFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrFree {
    void operator()(SwrContext* c) const { swr_free(&c); }
};

struct AVFormatOutputFree {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct AVIOClose {
    void operator()(AVIOContext* c) const { avio_closep(&c); }
};
struct AVDictionaryFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

using FramePtr = std::unique_ptr<AVFrame, AVFrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;
using InputContextPtr = std::unique_ptr<AVFormatContext, AVFormatInputClose>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, AVFormatOutputFree>;
using IOContextPtr = std::unique_ptr<AVIOContext, AVIOClose>;
using DictionaryPtr = std::unique_ptr<AVDictionary, AVDictionaryFree>;

// av_frame_alloc returns null when allocation fails, so callers check the pointer before use.
inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }

// Turns an AVERROR code into text through a stack buffer of AV_ERROR_MAX_STRING_SIZE, copied into
// the returned string.
inline std::string AvErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

} // namespace platform::media
