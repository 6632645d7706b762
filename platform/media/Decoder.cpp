/*
 * Finds the best stream of one type in an opened input, copies its parameters into a new codec
 * context, chooses threads and an optional PicturePool, then opens the decoder. The result's
 * fields are filled only after avcodec_open2 succeeds, so any failure returns index -1 and a null
 * ctx.
 */
#include "platform/media/Decoder.h"

namespace platform::media {

OpenedDecoder OpenBestDecoder(AVFormatContext* input, AVMediaType type, int related, DecoderThreads threads,
                              DecoderPictures pictures) {
    OpenedDecoder d;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input, type, -1, related, &codec, 0);
    if (index < 0 || !codec) return d;
    AVStream* st = input->streams[index];
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return d;
    ctx->pkt_timebase = st->time_base;
    // Small pictures decode fastest on one thread; large ones need more.
    if (threads == DecoderThreads::BySize && type == AVMEDIA_TYPE_VIDEO &&
        int64_t(st->codecpar->width) * st->codecpar->height > 720 * 576)
        ctx->thread_count = 0;
    else
        ctx->thread_count = 1;
    std::shared_ptr<PicturePool> pool;
    // Attached before avcodec_open2; when the open fails, the pool and the context are both
    // released on return.
    if (pictures == DecoderPictures::GivenBack) pool = PicturePool::Attach(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return d;
    d.pictures = std::move(pool);
    d.index = index;
    d.stream = st;
    d.ctx = std::move(ctx);
    return d;
}

} // namespace platform::media
