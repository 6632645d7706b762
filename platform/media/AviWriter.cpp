#include "platform/media/AviWriter.h"

#include "platform/media/StartTime.h"
#include "platform/system/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform::media {
namespace {

constexpr AVRational kTime100ns{1, 10000000};
constexpr int64_t kSecond = 10'000'000;
// A file waits this long (wall clock) for its second input before it begins without it.
constexpr int64_t kLayoutWaitUs = 1'500'000;
// Written data reaches the file at least this often, so a killed recording
// keeps all but the last moments.
constexpr int64_t kFlushUs = 250'000;
// Sound that resumes later than this after its last piece is padded with
// silence, so picture and sound stay together; below it the sound runs on
// unbroken, as it came. Sound that begins after a file's first picture is
// always put at its time: there is nothing before it to run on from.
constexpr int64_t kSoundGap = kSecond / 10;
// A step of the stream's clock beyond these is looked at: backwards it is a
// jump of the stream's own clock (a server that restarted); forwards it is
// one only when the wall clock did not pass as much, else samples were lost
// and their time stays empty.
constexpr int64_t kBackJump = kSecond;
constexpr int64_t kForwardJump = 10 * kSecond;
constexpr int64_t kClockSlack = 5 * kSecond;
constexpr size_t kMaxEarly = 4000;

// The scaler takes full-range pictures as a range flag, not as formats of their own.
AVPixelFormat ForScaler(AVPixelFormat f, int color_range, int* full) {
    *full = color_range == AVCOL_RANGE_JPEG;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: *full = 1; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full = 1; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full = 1; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full = 1; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full = 1; return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

} // namespace

AviWriter::AviWriter(std::unique_ptr<RecordingFile> file, std::vector<VideoEncoderChoice> encoders, bool wantVideo,
                     bool wantAudio, std::unique_ptr<SpareEncoder> spare)
    : path_(file->Path()),
      file_(std::move(file)),
      encoders_(std::move(encoders)),
      wantVideo_(wantVideo),
      wantAudio_(wantAudio),
      spare_(std::move(spare)),
      packet_(MakePacket()) {}

AviWriter::~AviWriter() {
    Finish();
    av_channel_layout_uninit(&audioLayout_);
}

void AviWriter::Fail(const std::string& what, int code) {
    if (!error_.empty()) return;
    error_ = what + ": " + AvErrorText(code);
    errorCode_ = code;
}

bool AviWriter::CheckDisk() {
    if (!file_->Holding()) return true;
    if (error_.empty()) {
        error_ = file_->Error();
        errorCode_ = AVERROR(file_->ErrorCode());
        writeFailed_ = true;
    }
    return false;
}

void AviWriter::Add(const VideoSample& sample, int64_t arrivedUs) {
    if (finished_ || !error_.empty() || !sample.frame) return;
    if (!begun_) {
        NoteArrival(sample.time, arrivedUs);
        return Queue(sample, arrivedUs);
    }
    if (videoStream_) WriteVideo(sample, arrivedUs);
    MaybeFlush();
}

void AviWriter::Add(const AudioSample& sample, int64_t arrivedUs) {
    if (finished_ || !error_.empty() || !sample.frame) return;
    if (!begun_) {
        NoteArrival(sample.time, arrivedUs);
        return Queue(sample, arrivedUs);
    }
    if (audioStream_) WriteAudio(sample, arrivedUs);
    MaybeFlush();
}

void AviWriter::Queue(Sample sample, int64_t arrivedUs) {
    if (early_.empty()) firstArrival_ = av_gettime_relative();
    early_.push_back({std::move(sample), arrivedUs});
    bool video = false, audio = false;
    for (const Early& e : early_) (e.sample.index() == 0 ? video : audio) = true;
    if (((!wantVideo_ || video) && (!wantAudio_ || audio)) || early_.size() >= kMaxEarly) Begin();
}

void AviWriter::NoteArrival(int64_t time, int64_t arrivedUs) {
    if (firstTime_ == AV_NOPTS_VALUE) firstTime_ = time;
    const int64_t after = time - firstTime_;
    if (after > -kForwardJump && after < kForwardJump) firstTimeUs_ = std::min(firstTimeUs_, arrivedUs - after / 10);
}

int64_t AviWriter::FileTime(int64_t t, int64_t arrivedUs) {
    if (lastTime_ != AV_NOPTS_VALUE) {
        const int64_t step = t - lastTime_;
        const int64_t wall = std::max<int64_t>((arrivedUs - lastArrivalUs_) * 10, 0);
        if (step < -kBackJump || (step > kForwardJump && step - wall > kClockSlack))
            anchor_ += step - wall;  // the file goes on as the wall clock did
    }
    lastTime_ = t;
    lastArrivalUs_ = arrivedUs;
    return t - anchor_;
}

void AviWriter::Settle(int64_t position, int64_t arrivedUs) {
    if (startSettled_) return;
    if (position < kForwardJump)
        zeroUs_ = std::min(zeroUs_, arrivedUs - position / 10);
    else
        PutStartRight();
}

void AviWriter::PutStartRight() {
    if (std::exchange(startSettled_, true) || startTextAt_ < 0) return;
    const int64_t earlierMs = (zeroWrittenUs_ - zeroUs_) / 1000;
    if (earlierMs <= 0) return;
    // The same length as written: only the figures change.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(startWrittenMs_ - earlierMs);
    file_->Overwrite(startTextAt_, StartTimeText(start).toStdString());
}

void AviWriter::Tick() {
    if (finished_) return;
    if (!begun_ && !early_.empty() && av_gettime_relative() - firstArrival_ > kLayoutWaitUs) Begin();
    MaybeFlush();
}

void AviWriter::MaybeFlush(bool force) {
    if (!oc_ || !oc_->pb) return;
    const int64_t now = av_gettime_relative();
    if (force || now - lastFlush_ >= kFlushUs) {
        avio_flush(oc_->pb);
        lastFlush_ = now;
        CheckDisk();
    }
}

bool AviWriter::Begin() {
    begun_ = true;
    const VideoSample* firstVideo = nullptr;
    const AudioSample* firstAudio = nullptr;
    for (const Early& e : early_) {
        if (!firstVideo && e.sample.index() == 0) firstVideo = &std::get<0>(e.sample);
        if (!firstAudio && e.sample.index() == 1) firstAudio = &std::get<1>(e.sample);
    }
    zero_ = firstVideo ? firstVideo->time : firstAudio->time;
    if (firstAudio) zero_ = std::min(zero_, firstAudio->time);
    anchor_ = zero_;

    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr);
    if (rc < 0) {
        Fail("AVI writer", rc);
        return false;
    }
    oc_.reset(raw);
    oc_->pb = file_->Io();
    oc_->max_interleave_delta = 500'000;
    if (firstVideo && !SetUpVideo(firstVideo->frame.get(), firstVideo->frameRate)) return false;
    if (firstAudio && !SetUpAudio(firstAudio->frame.get())) return false;
    std::string startText;
    if (firstTimeUs_ != INT64_MAX) {
        // The local time at position 0 of the file, for a player's clock:
        // its first picture, or the sound that came before it.
        zeroWrittenUs_ = zeroUs_ = firstTimeUs_ - (firstTime_ - zero_) / 10;
        const QDateTime start = Now().addMSecs(-(av_gettime_relative() - zeroUs_) / 1000);
        startWrittenMs_ = start.toMSecsSinceEpoch();
        startText = StartTimeText(start).toStdString();
        av_dict_set(&oc_->metadata, kStartTimeKey, startText.c_str(), 0);
    }
    rc = avformat_write_header(oc_.get(), nullptr);
    if (rc < 0) {
        Fail("AVI header", rc);
        return false;
    }
    headerWritten_ = true;
    headerEnd_ = avio_tell(oc_->pb);
    if (!startText.empty()) {
        avio_flush(oc_->pb);
        startTextAt_ = file_->Find(startText, headerEnd_);
    }
    std::deque<Early> early;
    early.swap(early_);
    const int64_t started = av_gettime_relative();
    for (; !early.empty() && error_.empty(); early.pop_front()) {
        const Early& e = early.front();
        if (e.sample.index() == 0 && videoStream_) {
            if (videoFrames_ > 0 && av_gettime_relative() - started > kOpeningUs)
                ++leftOut_;
            else
                WriteVideo(std::get<0>(e.sample), e.arrivedUs);
        }
        if (e.sample.index() == 1 && audioStream_) WriteAudio(std::get<1>(e.sample), e.arrivedUs);
        MaybeFlush();
    }
    MaybeFlush(true);
    return error_.empty();
}

bool AviWriter::SetUpVideo(const AVFrame* first, AVRational rate) {
    if (rate.num > 0 && rate.den > 0) frameRate_ = rate;
    const AVPixelFormat source = AVPixelFormat(first->format);
    source_ = source;
    const AVCodecContext* spare = spare_ ? spare_->ctx.get() : nullptr;
    if (spare && !encoders_.empty() && spare->codec == encoders_.front().codec && spare->width == first->width &&
        spare->height == first->height && av_cmp_q(spare->framerate, frameRate_) == 0 &&
        av_cmp_q(spare->sample_aspect_ratio, first->sample_aspect_ratio) == 0 && spare_->source == source &&
        spare_->options == encoders_.front().options) {
        encoder_ = std::move(spare_->ctx);
        ptsBase_ = spare_->nextPts;
        keyWanted_ = true;
        chosen_ = 0;
    }
    spare_.reset();
    if (!encoder_ && !OpenEncoder(first, source) && !encoders_.empty()) {
        const VideoEncoderChoice& chosen = encoders_.front();
        compressorFailure_ = {chosen.codec ? CompressorFailure::RefusedSize : CompressorFailure::NotInstalled,
                              chosen.name, first->width, first->height};
    }
    if (!encoder_) {
        // No compressor, or none that takes this picture: raw pictures in a
        // layout that AVI readers know.
        const AVPixelFormat rawFormat =
            (source == AV_PIX_FMT_YUV420P || source == AV_PIX_FMT_YUYV422 || source == AV_PIX_FMT_UYVY422)
                ? source
                : AV_PIX_FMT_YUV420P;
        encoder_ = OpenVideoEncoder(avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO), first->width, first->height,
                                    frameRate_, rawFormat, {}, first->sample_aspect_ratio);
    }
    if (!encoder_) {
        Fail("video encoder", AVERROR_ENCODER_NOT_FOUND);
        return false;
    }
    videoCodec_ = encoder_->codec;
    videoStream_ = avformat_new_stream(oc_.get(), nullptr);
    if (!videoStream_) {
        Fail("video stream", AVERROR(ENOMEM));
        return false;
    }
    avcodec_parameters_from_context(videoStream_->codecpar, encoder_.get());
    if (encoder_->codec_id == AV_CODEC_ID_RAWVIDEO)
        videoStream_->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(encoder_->pix_fmt);
    videoStream_->time_base = encoder_->time_base;
    videoStream_->avg_frame_rate = frameRate_;
    return true;
}

bool AviWriter::OpenEncoder(const AVFrame* first, AVPixelFormat source) {
    for (size_t i = 0; i < encoders_.size(); ++i) {
        encoder_ = OpenVideoEncoder(encoders_[i].codec, first->width, first->height, frameRate_, source,
                                    encoders_[i].options, first->sample_aspect_ratio);
        if (encoder_) {
            chosen_ = int(i);
            return true;
        }
    }
    return false;
}

bool AviWriter::SetUpAudio(const AVFrame* first) {
    audioRate_ = first->sample_rate > 0 ? first->sample_rate : 44100;
    ChannelLayoutOf(first, &audioLayout_);
    audioStream_ = avformat_new_stream(oc_.get(), nullptr);
    if (!audioStream_) {
        Fail("sound stream", AVERROR(ENOMEM));
        return false;
    }
    AVCodecParameters* par = audioStream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->format = AV_SAMPLE_FMT_S16;
    par->sample_rate = audioRate_;
    av_channel_layout_copy(&par->ch_layout, &audioLayout_);
    par->bits_per_coded_sample = 16;
    par->block_align = 2 * audioLayout_.nb_channels;
    par->bit_rate = int64_t(audioRate_) * audioLayout_.nb_channels * 16;
    audioStream_->time_base = {1, audioRate_};
    return true;
}

bool AviWriter::Mux(AVPacket* packet) {
    const int rc = av_interleaved_write_frame(oc_.get(), packet);
    if (rc < 0) {
        Fail("AVI write", rc);
        return false;
    }
    return CheckDisk();
}

bool AviWriter::Encode(const AVFrame* frame) {
    int rc = avcodec_send_frame(encoder_.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        Fail("video encoder", rc);
        return false;
    }
    if (frame) ++framesIn_;
    for (;;) {
        rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            Fail("video encoder", rc);
            return false;
        }
        ++packetsOut_;
        if (std::exchange(keyWanted_, false) && !(packet_->flags & AV_PKT_FLAG_KEY)) {
            // The encoder went on from the last file: this file could not be
            // played from its start. It is not used again.
            av_packet_unref(packet_.get());
            keyRefused_ = true;
            return true;
        }
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= ptsBase_;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= ptsBase_;
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, videoStream_->time_base);
        packet_->stream_index = videoStream_->index;
        if (!std::exchange(videoMuxed_, true) && packet_->dts > 0) {
            // The muxer fills the time before a picture with empty chunks,
            // but not before the first one: this one stands for the file's
            // start, so no picture shows before its time.
            PacketPtr empty = MakePacket();
            empty->stream_index = videoStream_->index;
            empty->pts = empty->dts = 0;
            if (!Mux(empty.get())) return false;
        }
        if (!Mux(packet_.get())) return false;
    }
}

void AviWriter::WriteVideo(const VideoSample& sample, int64_t arrivedUs) {
    const AVFrame* f = sample.frame.get();
    const AVRational tick = av_inv_q(frameRate_);
    const int64_t at = FileTime(sample.time, arrivedUs);
    Settle(at, arrivedUs);
    int64_t pts = av_rescale_q_rnd(at, kTime100ns, tick, AV_ROUND_NEAR_INF);
    if (pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
    lastVideoPts_ = pts;

    FramePtr in;
    if (f->width == encoder_->width && f->height == encoder_->height && f->format == encoder_->pix_fmt) {
        in.reset(av_frame_clone(f));
    } else {
        int srcFull = 0, dstFull = 0;
        const AVPixelFormat src = ForScaler(AVPixelFormat(f->format), f->color_range, &srcFull);
        const AVPixelFormat dst = ForScaler(encoder_->pix_fmt, encoder_->color_range, &dstFull);
        sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height, src, encoder_->width, encoder_->height, dst,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (sws_) {
            const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(sws_.get(), table, srcFull, table, dstFull, 0, 1 << 16, 1 << 16);
        }
        in = MakeFrame();
        in->format = encoder_->pix_fmt;
        in->width = encoder_->width;
        in->height = encoder_->height;
        if (!sws_ || av_frame_get_buffer(in.get(), 0) < 0) {
            Fail("picture conversion", AVERROR(EINVAL));
            return;
        }
        sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, in->data, in->linesize);
        in->sample_aspect_ratio = f->sample_aspect_ratio;
        in->color_range = encoder_->color_range;
    }
    if (!in) {
        Fail("picture", AVERROR(ENOMEM));
        return;
    }
    in->pts = pts + ptsBase_;
    // The encoder chooses its own key pictures, but an encoder going on from
    // the last file starts this one with a key picture.
    in->pict_type = keyWanted_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (!Encode(in.get())) return;
    if (keyRefused_) {
        keyRefused_ = false;
        encoder_.reset();
        ptsBase_ = 0;
        framesIn_ = packetsOut_ = 0;
        if (!OpenEncoder(in.get(), source_) || encoder_->pix_fmt != in->format) {
            Fail("video encoder", AVERROR(EINVAL));
            return;
        }
        in->pts = pts;
        in->pict_type = AV_PICTURE_TYPE_NONE;
        if (!Encode(in.get())) return;
    }
    ++videoFrames_;
}

void AviWriter::KeepEncoder() {
    // Only an encoder that gave back every picture it took, keeps nothing
    // outside its pictures (no stream header of its own) and is the chosen
    // compressor.
    if (chosen_ < 0 || framesIn_ == 0 || packetsOut_ != framesIn_ || encoder_->extradata_size > 0) return;
    kept_ = std::make_unique<SpareEncoder>();
    kept_->ctx = std::move(encoder_);
    kept_->source = source_;
    kept_->options = encoders_[size_t(chosen_)].options;
    kept_->nextPts = ptsBase_ + lastVideoPts_ + 1;
}

void AviWriter::WriteSilence(int64_t samples) {
    const int channels = audioLayout_.nb_channels;
    while (samples > 0 && error_.empty()) {
        const int n = int(std::min<int64_t>(samples, audioRate_ / 10 + 1));
        if (av_new_packet(packet_.get(), n * 2 * channels) < 0) {
            Fail("sound", AVERROR(ENOMEM));
            return;
        }
        std::memset(packet_->data, 0, size_t(n) * 2 * channels);
        packet_->stream_index = audioStream_->index;
        packet_->pts = packet_->dts = av_rescale_q(audioSamples_, {1, audioRate_}, audioStream_->time_base);
        packet_->duration = av_rescale_q(n, {1, audioRate_}, audioStream_->time_base);
        if (!Mux(packet_.get())) return;
        audioSamples_ += n;
        samples -= n;
    }
}

void AviWriter::WriteAudio(const AudioSample& sample, int64_t arrivedUs) {
    const AVFrame* f = sample.frame.get();
    FramePtr converted;
    if (f->format != AV_SAMPLE_FMT_S16 || f->sample_rate != audioRate_ || !SameChannelLayout(f->ch_layout, audioLayout_)) {
        // The sound changed its shape within a file: bring it to the file's.
        converted = sound_.Convert(f, audioRate_, audioLayout_);
        if (!converted) return;  // sound this writer cannot convert is left out
        f = converted.get();
    }

    const AVRational perSample{1, audioRate_};
    const int64_t at = FileTime(sample.time, arrivedUs);
    Settle(at, arrivedUs);
    const int64_t gap = at - av_rescale_q(audioSamples_, perSample, kTime100ns);
    if (gap > kSoundGap || (audioSamples_ == 0 && gap > 0)) WriteSilence(av_rescale_q(gap, kTime100ns, perSample));

    const int bytes = f->nb_samples * 2 * audioLayout_.nb_channels;
    av_packet_unref(packet_.get());
    if (f->buf[0] && f->data[0] >= f->buf[0]->data && f->data[0] + bytes <= f->buf[0]->data + f->buf[0]->size) {
        packet_->buf = av_buffer_ref(f->buf[0]);  // the sound goes out as delivered, without a copy
        if (!packet_->buf) return;
        packet_->data = f->data[0];
        packet_->size = bytes;
    } else {
        if (av_new_packet(packet_.get(), bytes) < 0) return;
        std::memcpy(packet_->data, f->data[0], size_t(bytes));
    }
    packet_->stream_index = audioStream_->index;
    packet_->pts = packet_->dts = av_rescale_q(audioSamples_, perSample, audioStream_->time_base);
    packet_->duration = av_rescale_q(f->nb_samples, perSample, audioStream_->time_base);
    if (Mux(packet_.get())) audioSamples_ += f->nb_samples;
}

void AviWriter::Finish() {
    if (finished_) return;
    if (!begun_ && !early_.empty()) Begin();
    finished_ = true;
    if (!begun_) {
        // Nothing ever arrived: leave no empty file behind.
        file_.reset();
        std::remove(path_.c_str());
        return;
    }
    // A file whose pictures and sound never reached the disk holds nothing
    // worth a name: it goes, even if the disk would take the rest now.
    bool empty = !headerWritten_ || (writeFailed_ && file_->BytesOnDisk() <= headerEnd_);
    // After a refused write the index goes in only if what waited for the
    // disk got there first, so the file stays in the order the muxer wrote.
    if (!empty && (!writeFailed_ || file_->Retry())) {
        PutStartRight();
        if (encoder_ && videoStream_ && error_.empty()) {
            KeepEncoder();
            if (encoder_) Encode(nullptr);
        }
        const int rc = av_write_trailer(oc_.get());
        if (rc < 0) Fail("AVI index", rc);
        if (!error_.empty()) kept_.reset();
        file_->Flush();
        if (file_->Holding()) file_->Retry();
    }
    CheckDisk();
    empty = empty || file_->BytesOnDisk() <= headerEnd_ || (videoFrames_ == 0 && audioSamples_ == 0);
    if (oc_) oc_->pb = nullptr;
    file_.reset();
    if (empty) std::remove(path_.c_str());
}

} // namespace platform::media
