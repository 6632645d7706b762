#include "platform/media/MediaFile.h"

#include "platform/media/Decoder.h"
#include "platform/media/MediaErrors.h"
#include "platform/media/StartTime.h"
#include "platform/system/ResourceStrings.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace platform::media {
namespace {
constexpr AVRational kTicks{1, 10000000};  // 100 ns
constexpr int64_t kMaxFrames = int64_t(1000) * 3600 * 24;  // a day at 1000 pictures a second

AVRational Inverse(AVRational r) { return AVRational{r.den, r.num}; }

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }
} // namespace

MediaFile::MediaFile(const QString& path)
    : path_(path), scratch_(MakeFrame()), packet_(MakePacket()) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) Fail(SMediaFileNotFound);
    OpenInput();
    if (const AVDictionaryEntry* e = av_dict_get(input_->metadata, kStartTimeKey, nullptr, 0))
        startTime_ = ParseStartTime(QString::fromUtf8(e->value));
    OpenDecoders();
    CountFrames();
    // A damaged index or time stamp may promise more than any file holds.
    if (frameCount_ <= 0 || frameCount_ > kMaxFrames) Fail(SMediaFileNoPicture);
    Item first;
    if (!SeekToFrame(0, first)) Fail(SMediaFileNoPicture);
    // Leave the reader at the start, the first picture included.
    queue_.push_front(std::move(first));
}

void MediaFile::Fail(int resId, int avError) const {
    if (resId == SMediaFileUnreadable)
        throw EFilePlayerError(FormatRes(ResString(resId), {path_, AvCauseText(avError)}), AvReason(avError));
    throw EFilePlayerError(FormatRes(ResString(resId), {path_}));
}

void MediaFile::OpenInput() {
    input_.reset();
    AVFormatContext* ctx = nullptr;
    const QByteArray file = path_.toUtf8();
    int rc = avformat_open_input(&ctx, file.constData(), nullptr, nullptr);
    if (rc < 0) Fail(SMediaFileUnreadable, rc);
    input_.reset(ctx);
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) Fail(SMediaFileUnreadable, rc);
}

void MediaFile::OpenDecoders() {
    videoIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0) Fail(SMediaFileNoPicture);
    AVStream* vs = input_->streams[videoIndex_];
    videoBase_ = vs->time_base;
    frameRate_ = Valid(vs->avg_frame_rate) ? vs->avg_frame_rate
               : Valid(vs->r_frame_rate)   ? vs->r_frame_rate
                                           : AVRational{25, 1};
    // A rate no recording has comes from a damaged header.
    if (av_cmp_q(frameRate_, AVRational{1, 10}) < 0 || av_cmp_q(frameRate_, AVRational{1000, 1}) > 0)
        frameRate_ = AVRational{25, 1};
    videoStart_ = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time;

    // One decoding thread: a threaded decoder holds pictures back, which frame-exact seeking cannot have.
    OpenedDecoder video = OpenBestDecoder(input_.get(), AVMEDIA_TYPE_VIDEO);
    if (!video.ctx || video.index != videoIndex_) Fail(SMediaFileNoPicture);
    video_ = std::move(video.ctx);

    OpenedDecoder audio = OpenBestDecoder(input_.get(), AVMEDIA_TYPE_AUDIO, videoIndex_);
    audioIndex_ = audio.index;  // pictures without sound still play
    audio_ = std::move(audio.ctx);
    indexUnit_.assign(input_->nb_streams, 0);
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (int(i) != videoIndex_ && int(i) != audioIndex_) input_->streams[i]->discard = AVDISCARD_ALL;
}

int64_t MediaFile::FrameTime(int64_t frame) const {
    return av_rescale_q(frame, Inverse(frameRate_), kTicks);
}

int64_t MediaFile::FrameAt(int64_t time) const {
    return av_rescale_q_rnd(time, kTicks, Inverse(frameRate_), AV_ROUND_DOWN);
}

void MediaFile::CountFrames() {
    AVStream* vs = input_->streams[videoIndex_];
    auto indexOf = [this](int64_t ts) {
        return av_rescale_q_rnd(ts - videoStart_, videoBase_, Inverse(frameRate_), AV_ROUND_NEAR_INF);
    };
    // A complete index (an AVI's idx1) gives the count without reading the
    // file. A file cut short has none, or less than its header promises, or
    // a header that promises nothing (the writer died): read it through once.
    const int entries = avformat_index_get_entries_count(vs);
    if (entries >= 2 && vs->nb_frames > 0) {
        const int64_t fromIndex = indexOf(avformat_index_get_entry(vs, entries - 1)->timestamp) + 1;
        if (fromIndex >= vs->nb_frames) {
            frameCount_ = fromIndex;
            return;
        }
    }
    int64_t last = -1;
    while (av_read_frame(input_.get(), packet_.get()) >= 0) {
        // A packet cut off by the end of the file shows nothing.
        if (packet_->stream_index == videoIndex_ && !(packet_->flags & AV_PKT_FLAG_CORRUPT)) {
            const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            last = ts != AV_NOPTS_VALUE ? std::max(last, indexOf(ts)) : last + 1;
        }
        av_packet_unref(packet_.get());
    }
    frameCount_ = last + 1;
    Rewind();
}

bool MediaFile::Rewind() {
    queue_.clear();
    ended_ = false;
    lastIndex_ = -1;
    if (av_seek_frame(input_.get(), videoIndex_, videoStart_, AVSEEK_FLAG_BACKWARD) < 0) {
        try {
            OpenInput();
        } catch (const EFilePlayerError&) {
            ended_ = true;
            return false;
        }
    }
    if (video_) avcodec_flush_buffers(video_.get());
    if (audio_) avcodec_flush_buffers(audio_.get());
    return true;
}

void MediaFile::PushVideo(FramePtr frame) {
    const int64_t ts = frame->best_effort_timestamp;
    const int64_t index = ts != AV_NOPTS_VALUE
        ? av_rescale_q_rnd(ts - videoStart_, videoBase_, Inverse(frameRate_), AV_ROUND_NEAR_INF)
        : lastIndex_ + 1;
    lastIndex_ = index;
    Item item;
    item.kind = Item::Video;
    item.index = index;
    item.time = FrameTime(index);
    item.frame = std::move(frame);
    queue_.push_back(std::move(item));
}

void MediaFile::PushAudio(const AVFrame* in) {
    FramePtr out = sound_.Convert(in);
    if (!out) return;

    const AVRational base = input_->streams[audioIndex_]->time_base;
    const int64_t ts = in->best_effort_timestamp;
    Item item;
    item.kind = Item::Audio;
    item.time = ts == AV_NOPTS_VALUE ? (queue_.empty() ? 0 : queue_.back().time)
                                     : av_rescale_q(ts, base, kTicks) - av_rescale_q(videoStart_, videoBase_, kTicks);
    item.frame = std::move(out);
    queue_.push_back(std::move(item));
}

void MediaFile::Drain(AVCodecContext* ctx, bool video) {
    for (;;) {
        const int rc = avcodec_receive_frame(ctx, scratch_.get());
        if (rc < 0) return;  // EAGAIN, the end, or a damaged picture: read on
        if (video) {
            FramePtr frame = MakeFrame();
            av_frame_move_ref(frame.get(), scratch_.get());
            PushVideo(std::move(frame));
        } else {
            PushAudio(scratch_.get());
            av_frame_unref(scratch_.get());
        }
    }
}

// After damage the reader resynchronises on the next chunk but goes on
// counting time stamps from the last one it read, so every later packet
// would be stamped as early as the lost stretch is long. The file's index
// knows each chunk by its place: a packet found there gets the index's
// stamp.
void MediaFile::RestampFromIndex(AVPacket* packet) {
    // An index entry points at its chunk's header, the packet at the data
    // that follows it.
    constexpr int64_t kChunkHeader = 8;
    if (packet->pos < 0 || packet->dts == AV_NOPTS_VALUE) return;
    AVStream* st = input_->streams[packet->stream_index];
    // The last entry at or before the packet; the index lists a stream's
    // chunks in file order.
    int lo = 0, hi = avformat_index_get_entries_count(st) - 1;
    const AVIndexEntry* found = nullptr;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const AVIndexEntry* e = avformat_index_get_entry(st, mid);
        if (e->pos <= packet->pos) {
            found = e;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (!found || packet->pos - found->pos > kChunkHeader) return;
    // Sound is indexed in bytes but stamped in samples: the ratio is learnt
    // from the first indexed packet past the start, which the reader meets
    // before any damage (it reads the start when the file opens, and a seek
    // stamps from the index).
    int64_t& unit = indexUnit_[packet->stream_index];
    if (unit == 0) {
        if (found->timestamp <= 0 || packet->dts <= 0) return;
        unit = found->timestamp % packet->dts == 0 ? found->timestamp / packet->dts : -1;
    }
    if (unit < 0) return;  // stamps and index do not compare
    const int64_t dts = found->timestamp / unit;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += dts - packet->dts;
    packet->dts = dts;
}

bool MediaFile::ReadMore() {
    if (ended_) return false;
    const int rc = av_read_frame(input_.get(), packet_.get());
    if (rc < 0) {
        // The end, or a file cut short: what the decoders hold still counts.
        ended_ = true;
        avcodec_send_packet(video_.get(), nullptr);
        Drain(video_.get(), true);
        if (audio_) {
            avcodec_send_packet(audio_.get(), nullptr);
            Drain(audio_.get(), false);
        }
        return !queue_.empty();
    }
    if (packet_->stream_index == videoIndex_ || packet_->stream_index == audioIndex_) RestampFromIndex(packet_.get());
    if (packet_->size <= 0) {
        // An empty packet would tell the decoder that the stream ended.
    } else if (packet_->stream_index == videoIndex_) {
        // A damaged packet is skipped; the decoder picks up at the next good one.
        avcodec_send_packet(video_.get(), packet_.get());
        Drain(video_.get(), true);
    } else if (packet_->stream_index == audioIndex_ && audio_) {
        avcodec_send_packet(audio_.get(), packet_.get());
        Drain(audio_.get(), false);
    }
    av_packet_unref(packet_.get());
    return true;
}

namespace {
// Read ahead while one kind waits for the other: sound is small, pictures
// are not.
constexpr int64_t kMaxSoundAhead = 300000000;  // 30 s
constexpr size_t kMaxPicturesAhead = 25;
} // namespace

bool MediaFile::Next(Item& out) {
    // Sound and pictures go out in time order, however they lie in the file
    // (sound written seconds before its pictures, a picture the reader
    // brings before the sound that precedes it): the first of each kind is
    // known before either goes.
    for (;;) {
        auto video = queue_.end(), audio = queue_.end();
        size_t pictures = 0;
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->kind == Item::Video) {
                if (video == queue_.end()) video = it;
                ++pictures;
            } else if (audio == queue_.end()) {
                audio = it;
            }
        }
        const bool both = video != queue_.end() && audio != queue_.end();
        const bool waited = !queue_.empty() &&
            (ended_ || !audio_ || pictures >= kMaxPicturesAhead || queue_.back().time - queue_.front().time > kMaxSoundAhead);
        if (both || waited) {
            auto first = !both ? queue_.begin() : audio->time < video->time ? audio : video;
            out = std::move(*first);
            queue_.erase(first);
            return true;
        }
        if (!ReadMore() && queue_.empty()) return false;
    }
}

bool MediaFile::SeekToFrame(int64_t n, Item& out) {
    n = std::max<int64_t>(0, n);
    const int64_t target = FrameTime(n);
    queue_.clear();
    ended_ = false;
    lastIndex_ = -1;
    const int64_t ts = videoStart_ + av_rescale_q(n, Inverse(frameRate_), videoBase_);
    if (av_seek_frame(input_.get(), videoIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(video_.get());
        if (audio_) avcodec_flush_buffers(audio_.get());
    } else if (!Rewind()) {
        return false;
    }
    bool rewound = false;
    bool firstPicture = true;
    std::vector<Item> sound;  // sound at or after the target, met before the picture
    Item item;
    while (Next(item)) {
        if (item.kind == Item::Audio) {
            // From the start, sound before the first picture is heard too.
            if (item.time >= target || n == 0) sound.push_back(std::move(item));
            continue;
        }
        if (firstPicture && item.index > n && !rewound) {
            // Landed past the target (an index that misleads): read from the start.
            rewound = true;
            sound.clear();
            if (!Rewind()) return false;
            continue;
        }
        firstPicture = false;
        if (item.index < n) continue;
        out = std::move(item);
        for (auto it = sound.rbegin(); it != sound.rend(); ++it) queue_.push_front(std::move(*it));
        return true;
    }
    return false;
}

} // namespace platform::media
