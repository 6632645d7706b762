#pragma once
// Brings decoded sound to interleaved signed 16-bit, the one form that
// travels between components and goes into files. The converter is rebuilt
// whenever the sound coming in or the form wanted changes, since a stream
// or a file may change its rate or channels part-way.
#include "platform/media/FFmpeg.h"

namespace platform::media {

// The frame's channel layout, or the usual one for its channel count when
// the frame leaves the order unknown.
void ChannelLayoutOf(const AVFrame* frame, AVChannelLayout* out);
bool SameChannelLayout(const AVChannelLayout& a, const AVChannelLayout& b);

class SoundConverter {
public:
    SoundConverter() = default;
    ~SoundConverter();
    SoundConverter(const SoundConverter&) = delete;
    SoundConverter& operator=(const SoundConverter&) = delete;

    // in as S16 at its own rate and channels; null when it cannot be converted.
    FramePtr Convert(const AVFrame* in);
    // in as S16 at rate with layout; null when it cannot be converted.
    FramePtr Convert(const AVFrame* in, int rate, const AVChannelLayout& layout);

private:
    // inLayout is in's own layout, as ChannelLayoutOf gives it.
    FramePtr ConvertFrom(const AVFrame* in, const AVChannelLayout& inLayout, int rate, const AVChannelLayout& layout);
    bool Prepare(const AVFrame* in, const AVChannelLayout& inLayout, int rate, const AVChannelLayout& layout);

    SwrPtr swr_;
    AVChannelLayout inLayout_{}, outLayout_{};
    int inRate_ = 0, inFormat_ = -1, outRate_ = 0;
};

} // namespace platform::media
