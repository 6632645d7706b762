#pragma once
// Tries a video compressor on moving pictures of a stream's size before a
// person chooses it: a compressor slower than the stream would lose pictures
// at every recording.
#include "platform/media/Compressors.h"

#include <cstdint>

namespace platform::media {

// What a compressor may hold while it records, beside the rest of the
// station (about 150 MB at 720x576 with its queue): more would take the
// station past what a recording machine can spare.
constexpr int64_t kCompressorMemoryBound = 160ll << 20;

struct CompressorTrialResult {
    bool opened = false;  // the compressor takes pictures of this size
    double speed = 0;     // seconds of stream encoded per second, while trying
    int64_t memory = 0;   // the most the compressor held at once, in bytes
    bool KeepsUp() const { return opened && speed >= 1.0; }
    bool FitsMemory() const { return memory <= kCompressorMemoryBound; }
};

// Encodes a short burst (two seconds of stream) of panning pictures of the
// given size and rate, as the recorder would (opened for live use),
// conversion included, and notes the memory it holds meanwhile. Gives up as
// soon as the burst can no longer end in real time, so a slow compressor is
// told within about that long.
CompressorTrialResult TryCompressor(const AVCodec* codec, const EncoderOptions& options, int width, int height,
                                    AVRational frameRate);

} // namespace platform::media
