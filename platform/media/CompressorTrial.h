#pragma once
// Tries a video compressor on moving pictures of a stream's size before a
// person chooses it: a compressor slower than the stream would lose pictures
// at every recording.
#include "platform/media/Compressors.h"

namespace platform::media {

struct CompressorTrialResult {
    bool opened = false;  // the compressor takes pictures of this size
    double speed = 0;     // seconds of stream encoded per second, while trying
    bool KeepsUp() const { return opened && speed >= 1.0; }
};

// Encodes a short burst (two seconds of stream) of panning pictures of the
// given size and rate, as the recorder would, conversion included. Gives up
// as soon as the burst can no longer end in real time, so a slow compressor
// is told within about that long.
CompressorTrialResult TryCompressor(const AVCodec* codec, const EncoderOptions& options, int width, int height,
                                    AVRational frameRate);

} // namespace platform::media
