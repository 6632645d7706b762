#include "platform/media/Compressors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>

namespace platform::media {
namespace {

// Real compressors, even lossless ones, keep under a third of a uniform
// picture's bits; the layouts that do not compress keep all of them or more.
constexpr double kUncompressedShare = 0.9;

bool IsHardwareFormat(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return !d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

bool IsFullRange(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P || f == AV_PIX_FMT_YUVJ440P ||
           f == AV_PIX_FMT_YUVJ411P;
}

// Encoders that look ahead hold every picture they look at, and some keep
// the whole stream's worth before they give one back: opened for live use,
// without look-ahead and with their real-time settings. A setting the person
// made stays.
const std::map<std::string, EncoderOptions>& LiveSettings() {
    static const std::map<std::string, EncoderOptions> live = {
        {"libaom-av1", {{"lag-in-frames", "0"}, {"usage", "realtime"}, {"cpu-used", "8"}}},
        {"libvpx", {{"lag-in-frames", "0"}, {"deadline", "realtime"}, {"cpu-used", "8"}}},
        {"libvpx-vp9", {{"lag-in-frames", "0"}, {"deadline", "realtime"}, {"cpu-used", "8"}}},
        {"librav1e", {{"speed", "10"}, {"rav1e-params", "low_latency=true:rdo_lookahead_frames=1"}}},
        {"libsvtav1", {{"preset", "12"}, {"svtav1-params", "pred-struct=1:lookahead=0"}}},
        {"libx264", {{"tune", "zerolatency"}}},
        {"libx264rgb", {{"tune", "zerolatency"}}},
        {"libx265", {{"tune", "zerolatency"}}},
    };
    return live;
}

EncoderOptions ForLiveUse(const AVCodec* codec, EncoderOptions options) {
    const auto it = LiveSettings().find(codec->name);
    if (it == LiveSettings().end()) return options;
    for (auto o = it->second.begin(); o != it->second.end(); ++o)
        if (!options.contains(o.key())) options.insert(o.key(), o.value());
    return options;
}

DictionaryPtr ToDictionary(const EncoderOptions& options) {
    AVDictionary* d = nullptr;
    for (auto it = options.begin(); it != options.end(); ++it)
        av_dict_set(&d, it.key().toUtf8().constData(), it.value().toUtf8().constData(), 0);
    return DictionaryPtr(d);
}

// Encodes one black picture into an AVI held in memory: proof that the
// encoder works here, that the AVI writer takes what it makes and that it
// compresses. A uniform picture is the easiest there is: an encoder that
// keeps nearly all of its bits only lays the pixels out another way, which
// makes files larger than no compressor at all.
bool CompressesIntoAvi(const AVCodec* codec) {
    // Some encoders take only a few sizes (H.261 two small ones, DV the
    // broadcast ones): each is judged at the first of these it takes.
    static const std::pair<int, int> sizes[] = {{352, 288}, {720, 576}, {176, 144}, {720, 480}, {1280, 720}, {1920, 1080}};
    CodecContextPtr enc;
    for (const auto& [width, height] : sizes)
        if ((enc = OpenVideoEncoder(codec, width, height, {25, 1}, AV_PIX_FMT_YUV420P, {}))) break;
    if (!enc) return false;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0) return false;
    OutputContextPtr oc(raw);
    AVStream* st = avformat_new_stream(oc.get(), nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0) return false;
    st->time_base = enc->time_base;
    if (avio_open_dyn_buf(&oc->pb) < 0) return false;
    struct DynBufRelease {
        AVFormatContext* oc;
        ~DynBufRelease() {
            uint8_t* buf = nullptr;
            avio_close_dyn_buf(oc->pb, &buf);
            av_free(buf);
            oc->pb = nullptr;
        }
    } release{oc.get()};
    if (avformat_write_header(oc.get(), nullptr) < 0) return false;

    FramePtr frame = MakeFrame();
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = frame->linesize[i];
    av_image_fill_black(frame->data, linesizes, enc->pix_fmt, enc->color_range, enc->width, enc->height);
    frame->pts = 0;
    int packets = 0;
    int64_t bytes = 0;
    PacketPtr pkt = MakePacket();
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_packet(enc.get(), pkt.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            bytes += pkt->size;
            if (av_interleaved_write_frame(oc.get(), pkt.get()) < 0) return false;
            ++packets;
        }
    };
    if (avcodec_send_frame(enc.get(), frame.get()) < 0 || !drain()) return false;
    if (avcodec_send_frame(enc.get(), nullptr) < 0 || !drain()) return false;
    if (packets == 0 || av_write_trailer(oc.get()) < 0) return false;
    const double pixelBits = double(av_get_bits_per_pixel(av_pix_fmt_desc_get(enc->pix_fmt))) * enc->width * enc->height;
    return double(bytes) * 8 < kUncompressedShare * pixelBits;
}

// Encoders worth trying: video, not hardware or experimental, named, and of
// a kind the AVI writer has a tag for. Stable order.
const std::vector<const AVCodec*>& Candidates() {
    static const std::vector<const AVCodec*> list = [] {
        std::vector<const AVCodec*> found;
        const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
        if (!avi) return found;
        void* it = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&it)) {
            if (codec->type != AVMEDIA_TYPE_VIDEO || !av_codec_is_encoder(codec)) continue;
            if (codec->id == AV_CODEC_ID_RAWVIDEO) continue;  // no compressor at all
            if (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_EXPERIMENTAL)) continue;
            if (QString::fromUtf8(codec->long_name ? codec->long_name : "").trimmed().isEmpty()) continue;
            if (avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
            found.push_back(codec);
        }
        return found;
    }();
    return list;
}

// Whether an encoder works here and compresses, tried once per run.
bool Works(const AVCodec* codec) {
    static std::mutex mutex;
    static std::map<const AVCodec*, bool> tried;
    std::lock_guard lock(mutex);
    auto it = tried.find(codec);
    if (it != tried.end()) return it->second;
    // Encoders that cannot open complain loudly; their failure is the answer.
    setenv("SVT_LOG", "1", 0);
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    const bool works = CompressesIntoAvi(codec);
    av_log_set_level(level);
    tried[codec] = works;
    return works;
}

} // namespace

const std::vector<VideoCompressorInfo>& InstalledVideoCompressors() {
    static const std::vector<VideoCompressorInfo> list = [] {
        std::vector<VideoCompressorInfo> found;
        for (const AVCodec* codec : Candidates())
            if (Works(codec)) found.push_back({QString::fromUtf8(codec->long_name), codec});
        return found;
    }();
    return list;
}

QStringList InstalledVideoCompressorNames() {
    QStringList names;
    for (const VideoCompressorInfo& c : InstalledVideoCompressors()) names << c.name;
    return names;
}

int FindCompressor(const QStringList& names, const QString& wanted) {
    if (wanted.isEmpty()) return -1;
    // A name typed or saved in other letter case still means its compressor,
    // unless another one bears it exactly.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (int i = 0; i < names.size(); ++i) {
            int ordinal = 1;
            for (int j = 0; j < i; ++j)
                if (names[j] == names[i]) ++ordinal;
            const QString key = ordinal == 1 ? names[i] : names[i] + QStringLiteral(" (%1)").arg(ordinal);
            if (key.compare(wanted, cs) == 0) return i;
        }
    return -1;
}

const AVCodec* LookUpCompressor(const QString& wanted) {
    // As FindCompressor over the whole list, trying only the encoders whose
    // names can answer to wanted.
    if (wanted.isEmpty()) return nullptr;
    QStringList names;
    std::vector<const AVCodec*> codecs;
    for (const AVCodec* codec : Candidates()) {
        const QString name = QString::fromUtf8(codec->long_name);
        if (wanted.compare(name, Qt::CaseInsensitive) != 0 &&
            !wanted.startsWith(name + QStringLiteral(" ("), Qt::CaseInsensitive))
            continue;
        if (!Works(codec)) continue;
        names << name;
        codecs.push_back(codec);
    }
    const int found = FindCompressor(names, wanted);
    return found < 0 ? nullptr : codecs[size_t(found)];
}

CodecContextPtr OpenVideoEncoder(const AVCodec* codec, int width, int height, AVRational frameRate,
                                 AVPixelFormat sourceFormat, const EncoderOptions& options, AVRational sampleAspect) {
    if (!codec || width <= 0 || height <= 0 || frameRate.num <= 0 || frameRate.den <= 0) return nullptr;
    std::vector<AVPixelFormat> tries;
    if (codec->pix_fmts) {
        std::vector<AVPixelFormat> own;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (!IsHardwareFormat(*p)) own.push_back(*p);
        if (own.empty()) return nullptr;
        if (std::find(own.begin(), own.end(), sourceFormat) != own.end()) tries.push_back(sourceFormat);
        own.push_back(AV_PIX_FMT_NONE);
        const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(own.data(), sourceFormat, 0, nullptr);
        if (best != AV_PIX_FMT_NONE) tries.push_back(best);
        tries.push_back(own.front());
    } else {
        tries.push_back(sourceFormat != AV_PIX_FMT_NONE ? sourceFormat : AV_PIX_FMT_YUV420P);
    }
    std::vector<AVPixelFormat> tried;
    for (AVPixelFormat fmt : tries) {
        if (std::find(tried.begin(), tried.end(), fmt) != tried.end()) continue;
        tried.push_back(fmt);
        CodecContextPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx) return nullptr;
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = fmt;
        ctx->time_base = av_inv_q(frameRate);
        ctx->framerate = frameRate;
        if (sampleAspect.num > 0 && sampleAspect.den > 0) ctx->sample_aspect_ratio = sampleAspect;
        if (IsFullRange(fmt)) ctx->color_range = AVCOL_RANGE_JPEG;
        // FFmpeg's own encoders run many times faster than the stream on one
        // thread, which costs least CPU and memory; the outside libraries
        // (x264 and the like) need their threads for large pictures.
        const bool slowEncoder = codec->capabilities & AV_CODEC_CAP_OTHER_THREADS;
        ctx->thread_count = slowEncoder && width * height > 720 * 576 ? 0 : 1;
        DictionaryPtr dict = ToDictionary(ForLiveUse(codec, options));
        AVDictionary* d = dict.release();
        const int rc = avcodec_open2(ctx.get(), codec, &d);
        av_dict_free(&d);
        if (rc >= 0) return ctx;
    }
    return nullptr;
}

void FreeCodecContext(AVCodecContext* c) {
    // SVT-AV1 never returns from its close (nor from the end of its stream)
    // when it was given no picture: it gets a black one first.
    if (c && avcodec_is_open(c) && c->codec && av_codec_is_encoder(c->codec) &&
        std::strcmp(c->codec->name, "libsvtav1") == 0 && c->frame_number == 0) {
        FramePtr black = MakeFrame();
        if (black) {
            black->format = c->pix_fmt;
            black->width = c->width;
            black->height = c->height;
            if (av_frame_get_buffer(black.get(), 0) >= 0) {
                ptrdiff_t linesizes[4];
                for (int i = 0; i < 4; ++i) linesizes[i] = black->linesize[i];
                av_image_fill_black(black->data, linesizes, c->pix_fmt, c->color_range, c->width, c->height);
                black->pts = 0;
                avcodec_send_frame(c, black.get());
            }
        }
    }
    avcodec_free_context(&c);
}

bool HasCompressorSettings(const AVCodec* codec) { return !CompressorSettings(codec).empty(); }

std::vector<const AVOption*> CompressorSettings(const AVCodec* codec) {
    std::vector<const AVOption*> list;
    if (!codec || !codec->priv_class) return list;
    const AVClass* cls = codec->priv_class;
    const AVOption* o = nullptr;
    while ((o = av_opt_next(&cls, o))) {
        if (o->type == AV_OPT_TYPE_CONST) continue;
        if (!(o->flags & AV_OPT_FLAG_ENCODING_PARAM) || (o->flags & (AV_OPT_FLAG_DEPRECATED | AV_OPT_FLAG_READONLY)))
            continue;
        list.push_back(o);
    }
    return list;
}

} // namespace platform::media
