#pragma once
// What travels between media components: decoded pictures and sound,
// shared read-only by every sink that receives them.
#include "platform/media/FFmpeg.h"
#include "platform/media/Pins.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace platform::media {

// A decoded picture in the decoder's own pixel format; sinks convert as they need.
struct VideoSample {
    std::shared_ptr<const AVFrame> frame;
    int64_t time = 0;  // 100 ns units from the start of the stream or file
    AVRational frameRate{0, 1};  // the stream's nominal rate; 0/1 when unknown
};

// Decoded sound, always interleaved signed 16-bit (AV_SAMPLE_FMT_S16), so it
// can be written as PCM exactly as delivered.
struct AudioSample {
    std::shared_ptr<const AVFrame> frame;
    int64_t time = 0;  // 100 ns units
};

using TVideoSourcePin = TSourcePin<VideoSample>;
using TVideoSinkPin = TSinkPin<VideoSample>;
using TAudioSourcePin = TSourcePin<AudioSample>;
using TAudioSinkPin = TSinkPin<AudioSample>;
// File names travel between components as text.
using TTextSourcePin = TSourcePin<QString>;
using TTextSinkPin = TSinkPin<QString>;

// Shares an owned frame with every sink.
inline std::shared_ptr<const AVFrame> Share(FramePtr frame) {
    return std::shared_ptr<const AVFrame>(frame.release(), [](const AVFrame* f) {
        AVFrame* p = const_cast<AVFrame*>(f);
        av_frame_free(&p);
    });
}

} // namespace platform::media
