#pragma once
// Opens the decoder of a file's or stream's best picture or sound stream,
// the same way for the stream player and the file reader.
#include "platform/media/FFmpeg.h"
#include "platform/media/PicturePool.h"

#include <memory>

namespace platform::media {

struct OpenedDecoder {
    int index = -1;
    AVStream* stream = nullptr;
    std::shared_ptr<PicturePool> pictures;  // outlives ctx; null with FFmpeg's own pool
    CodecContextPtr ctx;  // null when none opened
};

enum class DecoderThreads {
    One,          // frame-exact readers: no pictures held back by threads
    BySize,       // one thread for small pictures, as many as help for large ones
};

enum class DecoderPictures {
    FFmpegPool,   // kept until the decoder closes
    GivenBack,    // a PicturePool: what is no longer needed goes back to the system
};

// The decoder for the best stream of type (near the stream related to, if
// given); an OpenedDecoder without ctx when there is none or it will not open.
OpenedDecoder OpenBestDecoder(AVFormatContext* input, AVMediaType type, int related = -1,
                              DecoderThreads threads = DecoderThreads::One,
                              DecoderPictures pictures = DecoderPictures::FFmpegPool);

} // namespace platform::media
