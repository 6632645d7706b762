#include "platform/media/StreamPlayer.h"

#include "platform/media/MediaErrors.h"
#include "platform/system/ResourceStrings.h"
#include "platform/ui/Application.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace platform::media {
namespace {

constexpr AVRational kTime100ns{1, 10000000};
// Pictures and sound kept for a sink that connects again (a recorder
// switching files), bounded so large pictures do not eat the memory.
constexpr int kHistorySeconds = 3;
constexpr size_t kHistoryBytes = 64u << 20;

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// The addresses to try: "mms://" means MMS over HTTP first, then over TCP.
std::vector<std::string> Candidates(const std::string& url) {
    if (url.rfind("mms://", 0) == 0) {
        const std::string rest = url.substr(6);
        return {"mmsh://" + rest, "mmst://" + rest};
    }
    return {url};
}

struct Decoder {
    int index = -1;
    AVStream* stream = nullptr;
    CodecContextPtr ctx;
};

bool OpenDecoder(AVFormatContext* ic, AVMediaType type, Decoder& d) {
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(ic, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return false;
    AVStream* st = ic->streams[index];
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return false;
    ctx->pkt_timebase = st->time_base;
    // Small pictures decode fastest on one thread; large ones need more.
    ctx->thread_count = (type == AVMEDIA_TYPE_VIDEO && st->codecpar->width * st->codecpar->height > 720 * 576) ? 0 : 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    d.index = index;
    d.stream = st;
    d.ctx = std::move(ctx);
    return true;
}

} // namespace

struct TVLASFPlayer::Session : std::enable_shared_from_this<TVLASFPlayer::Session> {
    enum class Phase { Opening, Opened, Failed, Running, Done };

    std::mutex m;
    std::condition_variable cv;
    // Held while the worker hands samples to the pins: once abort is set
    // under it, the pins are never touched again, so ending a session need
    // not wait for the worker.
    std::mutex sendMutex;
    Phase phase = Phase::Opening;
    bool started = false;
    bool autoStart = false;  // started as soon as it opens, without a caller waiting
    TVLASFPlayer* owner = nullptr;  // null once nobody listens any more
    std::atomic<bool> abort{false};
    std::atomic<int64_t> deadline{INT64_MAX};  // av_gettime_relative() microseconds
    std::string url;
    int64_t stallUs = 10'000'000;
    TVideoSourcePin* video = nullptr;
    TAudioSourcePin* audio = nullptr;
    std::thread thread;

    // Called with m held or from the worker; drops the report when nobody listens.
    void PostLocked(quint8 status) {
        if (TVLASFPlayer* o = owner) QMetaObject::invokeMethod(o, [o, status] { o->Post(status); }, Qt::QueuedConnection);
    }
    void Post(quint8 status) {
        std::lock_guard lock(m);
        PostLocked(status);
    }
    // The end of a start nobody waits for, queued behind the status reports.
    void PostDoneLocked(bool started) {
        if (TVLASFPlayer* o = owner)
            QMetaObject::invokeMethod(o, [o, self = shared_from_this(), started] { o->StartDone(self.get(), started); },
                                      Qt::QueuedConnection);
    }
    // Runs f on the pins unless the session has ended.
    template <class F>
    void WithPins(F&& f) {
        std::lock_guard lock(sendMutex);
        if (!abort) f();
    }
    static int Interrupt(void* opaque) {
        auto* s = static_cast<Session*>(opaque);
        return s->abort.load() || av_gettime_relative() > s->deadline.load();
    }
};

TVLASFPlayer::TVLASFPlayer(QWidget* parent) : TComponent(parent) {
    FileNamePin.SetReceiver([this](const QString& name) {
        QMetaObject::invokeMethod(this, [this, name] { fileName_ = name; }, Qt::QueuedConnection);
    });
}

TVLASFPlayer::~TVLASFPlayer() {
    FileNamePin.Disconnect();
    if (session_) EndSession(false);
}

void TVLASFPlayer::Post(quint8 status) {
    // Reached on the main thread through the queue; reports from the worker
    // and from the main thread's own calls keep the order they were made in.
    if (QThread::currentThread() != thread()) return;
    Guarded(this, [&] { emit OnPlayerStatus(this, status); });
}

void TVLASFPlayer::StartDone(const Session* s, bool started) {
    if (!starting_ || session_.get() != s) return;
    starting_ = false;
    enabled_ = started;
    Guarded(this, [&] { emit OnStartDone(this, started); });
}

bool TVLASFPlayer::IsOpen() const {
    if (!session_) return false;
    std::lock_guard lock(session_->m);
    return session_->phase == Session::Phase::Opened || session_->phase == Session::Phase::Running;
}

void TVLASFPlayer::SetEnabled(bool enabled) {
    if (enabled)
        Start();
    else
        Stop();
}

std::shared_ptr<TVLASFPlayer::Session> TVLASFPlayer::NewSession(bool autoStart) {
    if (session_) EndSession(false);
    const std::string url = Utf8(fileName_);
    if (url.empty()) throw EStreamPlayerError(ResString(SStreamNoAddress));
    for (const std::string& candidate : Candidates(url)) {
        // A scheme that no protocol reads can never open: say so at once.
        if (candidate.find("://") != std::string::npos && !avio_find_protocol_name(candidate.c_str()))
            throw EStreamPlayerError(FormatRes(ResString(SStreamCannotOpen),
                                               {fileName_, QString::fromUtf8(AvErrorText(AVERROR_PROTOCOL_NOT_FOUND))}));
    }

    // A new stream: a sink connecting again must not be handed the old one's samples.
    OutputPin.ResetHistory();
    AudioOutputPin.ResetHistory();

    auto s = std::make_shared<Session>();
    s->owner = this;
    s->url = url;
    s->autoStart = autoStart;
    s->stallUs = int64_t(std::max(stallTimeout_, 100)) * 1000;
    s->video = &OutputPin;
    s->audio = &AudioOutputPin;
    session_ = s;
    s->thread = std::thread(&TVLASFPlayer::Run, s);
    return s;
}

void TVLASFPlayer::BeginStart() {
    if (starting_) return;
    if (IsOpen()) {
        Start();
        starting_ = true;
        QMetaObject::invokeMethod(this, [this, s = session_] { StartDone(s.get(), enabled_); }, Qt::QueuedConnection);
        return;
    }
    enabled_ = false;
    std::shared_ptr<Session> s = NewSession(true);
    starting_ = true;
    // The reader is given Timeout to open; then the attempt is given up
    // here, whatever the worker is still waiting for.
    QTimer::singleShot(std::max(timeout_, 0), this, [this, weak = std::weak_ptr<Session>(s)] {
        if (!starting_ || !session_ || session_ != weak.lock()) return;
        EndSession(false);
        Post(WMT_ERROR);
        starting_ = false;
        enabled_ = false;
        Guarded(this, [&] { emit OnStartDone(this, false); });
    });
}

void TVLASFPlayer::Open() {
    if (IsOpen()) return;
    std::shared_ptr<Session> s = NewSession(false);

    // The caller waits here, as the reader's open blocks its caller.
    std::unique_lock lock(s->m);
    const bool decided = s->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_, 0)),
                                        [&] { return s->phase != Session::Phase::Opening; });
    if (decided) return;
    // Out of time: the open goes on in the background only to end itself.
    s->owner = nullptr;
    s->abort = true;
    lock.unlock();
    s->thread.detach();
    session_.reset();
    QMetaObject::invokeMethod(this, [this] { Post(WMT_ERROR); }, Qt::QueuedConnection);
}

void TVLASFPlayer::Start() {
    if (!IsOpen()) {
        enabled_ = false;
        Open();
    }
    if (!IsOpen()) {
        enabled_ = false;
        return;
    }
    {
        std::lock_guard lock(session_->m);
        if (session_->phase == Session::Phase::Opened) {
            session_->phase = Session::Phase::Running;
            session_->started = true;
            session_->cv.notify_all();
        }
    }
    enabled_ = true;
}

void TVLASFPlayer::Stop() {
    enabled_ = false;
    starting_ = false;
    if (!session_) return;
    bool wasStarted;
    {
        std::lock_guard lock(session_->m);
        wasStarted = session_->started;
    }
    EndSession(wasStarted);
}

void TVLASFPlayer::Close() {
    enabled_ = false;
    starting_ = false;
    const bool had = session_ != nullptr;
    if (session_) EndSession(false);
    if (had || closePending_) QMetaObject::invokeMethod(this, [this] { Post(WMT_CLOSED); }, Qt::QueuedConnection);
    closePending_ = false;
}

void TVLASFPlayer::EndSession(bool wasRunning) {
    std::shared_ptr<Session> s = std::move(session_);
    {
        std::lock_guard lock(s->sendMutex);
        s->abort = true;
    }
    {
        std::lock_guard lock(s->m);
        s->cv.notify_all();
    }
    // The worker ends by itself (its reads are interrupted); nobody waits
    // for it, so a stalled server never holds up the caller.
    if (s->thread.joinable()) s->thread.detach();
    {
        std::lock_guard lock(s->m);
        if (s->phase == Session::Phase::Opened || s->phase == Session::Phase::Running ||
            s->phase == Session::Phase::Done)
            closePending_ = true;
        s->owner = nullptr;
    }
    if (wasRunning) QMetaObject::invokeMethod(this, [this] { Post(WMT_STOPPED); }, Qt::QueuedConnection);
}

void TVLASFPlayer::Run(std::shared_ptr<Session> s) {
    pthread_setname_np(pthread_self(), "stream player");
    InputContextPtr input;
    Decoder video, audio;
    bool localFile = false;

    for (const std::string& url : Candidates(s->url)) {
        AVFormatContext* ic = avformat_alloc_context();
        if (!ic) break;
        ic->interrupt_callback = {&Session::Interrupt, s.get()};
        int rc = avformat_open_input(&ic, url.c_str(), nullptr, nullptr);
        if (rc < 0) continue;  // avformat_open_input frees ic on failure
        input.reset(ic);
        rc = avformat_find_stream_info(ic, nullptr);
        if (rc < 0) {
            input.reset();
            continue;
        }
        const char* proto = avio_find_protocol_name(url.c_str());
        localFile = proto && std::string(proto) == "file";
        break;
    }
    if (input) {
        OpenDecoder(input.get(), AVMEDIA_TYPE_VIDEO, video);
        OpenDecoder(input.get(), AVMEDIA_TYPE_AUDIO, audio);
        if (!video.ctx && !audio.ctx) input.reset();
    }

    {
        std::unique_lock lock(s->m);
        if (!input) {
            if (s->phase == Session::Phase::Opening) {
                s->phase = Session::Phase::Failed;
                s->PostLocked(WMT_ERROR);
                if (s->autoStart) s->PostDoneLocked(false);
            }
            s->cv.notify_all();
            return;
        }
        if (s->abort) return;
        s->phase = Session::Phase::Opened;
        s->PostLocked(WMT_OPENED);
        if (s->autoStart) {
            s->phase = Session::Phase::Running;
            s->started = true;
        }
        s->cv.notify_all();
        s->cv.wait(lock, [&] { return s->started || s->abort.load(); });
        if (s->abort) return;
        s->PostLocked(WMT_STARTED);
        s->PostLocked(WMT_BUFFERING_START);
        if (s->autoStart) s->PostDoneLocked(true);
    }

    AVFormatContext* ic = input.get();
    AVRational frameRate{0, 1};
    if (video.ctx) {
        frameRate = av_guess_frame_rate(ic, video.stream, nullptr);
        if (frameRate.num <= 0 || frameRate.den <= 0 || av_q2d(frameRate) > 240) frameRate = {0, 1};
        const double fps = frameRate.num ? av_q2d(frameRate) : 25.0;
        const size_t frameBytes = std::max<size_t>(
            1, av_image_get_buffer_size(video.ctx->pix_fmt, std::max(video.ctx->width, 1), std::max(video.ctx->height, 1), 1));
        const size_t byTime = size_t(fps * kHistorySeconds + 0.5);
        s->WithPins([&] { s->video->SetHistorySize(std::clamp<size_t>(std::min(byTime, kHistoryBytes / frameBytes), 8, 1200)); });
    }
    if (audio.ctx) {
        const int perFrame = audio.ctx->frame_size > 0 ? audio.ctx->frame_size : 1024;
        const double framesPerSecond = audio.ctx->sample_rate > 0 ? double(audio.ctx->sample_rate) / perFrame : 50.0;
        s->WithPins([&] { s->audio->SetHistorySize(std::clamp<size_t>(size_t(framesPerSecond * kHistorySeconds + 0.5), 16, 2000)); });
    }

    const int64_t zero = ic->start_time != AV_NOPTS_VALUE ? av_rescale_q(ic->start_time, AV_TIME_BASE_Q, kTime100ns) : 0;
    auto toTime = [&](int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, kTime100ns) - zero; };

    bool delivered = false;
    auto firstDelivery = [&] {
        if (!delivered) {
            delivered = true;
            s->Post(WMT_BUFFERING_STOP);
        }
    };
    // A local file plays at its own pace, as a live stream arrives.
    const int64_t wallStart = av_gettime_relative();
    int64_t firstTime = AV_NOPTS_VALUE;
    auto pace = [&](int64_t time) {
        if (!localFile) return;
        if (firstTime == AV_NOPTS_VALUE) firstTime = time;
        const int64_t due = wallStart + (time - firstTime) / 10;
        std::unique_lock lock(s->m);
        s->cv.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(0, due - av_gettime_relative())),
                       [&] { return s->abort.load(); });
    };

    SwrPtr swr;
    AVChannelLayout swrLayout{};
    int swrRate = 0, swrFormat = -1;
    int64_t nextVideoTs = AV_NOPTS_VALUE, nextAudioTs = AV_NOPTS_VALUE;
    FramePtr frame = MakeFrame();

    auto sendVideo = [&](AVFrame* f) {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : nextVideoTs;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        nextVideoTs = ts + std::max<int64_t>(f->pkt_duration, 1);
        VideoSample sample;
        sample.time = toTime(ts, video.stream->time_base);
        sample.frameRate = frameRate;
        FramePtr out = MakeFrame();
        av_frame_move_ref(out.get(), f);
        sample.frame = Share(std::move(out));
        pace(sample.time);
        s->WithPins([&] { s->video->Send(sample); });
        if (s->abort) return;
        firstDelivery();
    };
    auto sendAudio = [&](AVFrame* f) {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : nextAudioTs;
        const AVRational tb = audio.stream->time_base;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        nextAudioTs = ts + av_rescale_q(f->nb_samples, {1, std::max(f->sample_rate, 1)}, tb);
        AudioSample sample;
        sample.time = toTime(ts, tb);
        AVChannelLayout layout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
            av_channel_layout_default(&layout, std::max(f->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&layout, &f->ch_layout);
        FramePtr out = MakeFrame();
        if (f->format == AV_SAMPLE_FMT_S16 && av_channel_layout_compare(&layout, &f->ch_layout) == 0) {
            av_frame_move_ref(out.get(), f);
        } else {
            if (!swr || swrRate != f->sample_rate || swrFormat != f->format ||
                av_channel_layout_compare(&swrLayout, &f->ch_layout) != 0) {
                SwrContext* ctx = nullptr;
                AVChannelLayout inLayout{};
                av_channel_layout_copy(&inLayout, f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ? &layout : &f->ch_layout);
                swr_alloc_set_opts2(&ctx, &layout, AV_SAMPLE_FMT_S16, f->sample_rate, &inLayout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&inLayout);
                swr.reset(ctx);
                if (!ctx || swr_init(ctx) < 0) {
                    swr.reset();
                    av_channel_layout_uninit(&layout);
                    return;
                }
                av_channel_layout_uninit(&swrLayout);
                av_channel_layout_copy(&swrLayout, &f->ch_layout);
                swrRate = f->sample_rate;
                swrFormat = f->format;
            }
            out->format = AV_SAMPLE_FMT_S16;
            av_channel_layout_copy(&out->ch_layout, &layout);
            out->sample_rate = f->sample_rate;
            out->nb_samples = swr_get_out_samples(swr.get(), f->nb_samples);
            if (av_frame_get_buffer(out.get(), 0) < 0) {
                av_channel_layout_uninit(&layout);
                return;
            }
            const int n = swr_convert(swr.get(), out->data, out->nb_samples,
                                      const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            if (n <= 0) {
                av_channel_layout_uninit(&layout);
                return;
            }
            out->nb_samples = n;
            out->pts = f->pts;
        }
        av_channel_layout_uninit(&layout);
        sample.frame = Share(std::move(out));
        pace(sample.time);
        s->WithPins([&] { s->audio->Send(sample); });
        if (s->abort) return;
        firstDelivery();
    };

    auto drain = [&](Decoder& d) {
        while (!s->abort && avcodec_receive_frame(d.ctx.get(), frame.get()) >= 0) {
            if (&d == &video)
                sendVideo(frame.get());
            else
                sendAudio(frame.get());
            av_frame_unref(frame.get());
        }
    };

    PacketPtr packet = MakePacket();
    s->deadline = av_gettime_relative() + s->stallUs;
    quint8 ending = WMT_ERROR;
    for (;;) {
        const int rc = av_read_frame(ic, packet.get());
        if (s->abort) {
            av_channel_layout_uninit(&swrLayout);
            return;  // stopped or closed: the owner reports it
        }
        if (rc < 0) {
            // A broadcast has no end: when it ends, the connection was lost.
            ending = (rc == AVERROR_EOF && localFile) ? WMT_EOF : WMT_ERROR;
            break;
        }
        s->deadline = av_gettime_relative() + s->stallUs;
        Decoder* d = packet->stream_index == video.index ? &video : packet->stream_index == audio.index ? &audio : nullptr;
        if (d && d->ctx) {
            avcodec_send_packet(d->ctx.get(), packet.get());  // a damaged packet is skipped
            drain(*d);
        }
        av_packet_unref(packet.get());
    }
    // What the decoders still hold belongs to the stream too.
    s->deadline = INT64_MAX;
    for (Decoder* d : {&video, &audio}) {
        if (!d->ctx) continue;
        avcodec_send_packet(d->ctx.get(), nullptr);
        drain(*d);
    }
    av_channel_layout_uninit(&swrLayout);
    {
        std::lock_guard lock(s->m);
        s->phase = Session::Phase::Done;
        if (!s->abort) s->PostLocked(ending);
    }
}

} // namespace platform::media
