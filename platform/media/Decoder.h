#pragma once
// Opens the decoder of a file's or stream's best picture or sound stream,
// the same way for the stream player and the file reader.
#include "platform/media/FFmpeg.h"

namespace platform::media {

struct OpenedDecoder {
    int index = -1;
    AVStream* stream = nullptr;
    CodecContextPtr ctx;  // null when none opened
};

enum class DecoderThreads {
    One,          // frame-exact readers: no pictures held back by threads
    BySize,       // one thread for small pictures, as many as help for large ones
};

// The decoder for the best stream of type (near the stream related to, if
// given); an OpenedDecoder without ctx when there is none or it will not open.
OpenedDecoder OpenBestDecoder(AVFormatContext* input, AVMediaType type, int related = -1,
                              DecoderThreads threads = DecoderThreads::One);

} // namespace platform::media
