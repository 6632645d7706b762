#include "platform/media/StreamPlayer.h"

#include "platform/media/Decoder.h"
#include "platform/media/MediaErrors.h"
#include "platform/media/SoundConverter.h"
#include "platform/system/ResourceStrings.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <thread>
#include <vector>

namespace platform::media {
namespace {

constexpr AVRational kTime100ns{1, 10000000};
// The most the pins keep for a recorder that is away switching files (they
// keep nothing while it is connected), bounded so large pictures do not eat
// the memory when a switch takes long.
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

} // namespace

struct StreamPlayer::Session : std::enable_shared_from_this<StreamPlayer::Session> {
    enum class Phase { Opening, Opened, Failed, Running, Done };

    std::mutex m;
    std::condition_variable cv;
    // Held while the worker hands a sample to a pin (never while the sinks
    // take it): once abort is set under it, the pins are never touched
    // again, so ending a session waits neither for the worker nor for a
    // sink, such as the recorder writing to a disk that stalls.
    std::mutex sendMutex;
    Phase phase = Phase::Opening;
    // Under m. The reader is in its lookup of the stream's host, which
    // nothing interrupts; there it touches only what it owns.
    bool lookingUp = false;
    bool finished = false;  // the reader has let go of all but this session
    bool started = false;
    bool autoStart = false;  // started as soon as it opens, without a caller waiting
    StreamPlayer* owner = nullptr;  // null once nobody listens any more
    std::atomic<bool> abort{false};
    std::atomic<int64_t> deadline{INT64_MAX};  // av_gettime_relative() microseconds
    std::string url;
    int64_t stallUs = 10'000'000;
    TVideoSourcePin* video = nullptr;
    TAudioSourcePin* audio = nullptr;
    std::thread thread;
    // The size and rate of the last picture delivered; 0 before the first.
    std::atomic<int> width{0}, height{0}, rateNum{0}, rateDen{1};
    std::shared_ptr<PicturePool> pictures;  // under m, once the stream opened

    // Called with m held or from the worker; drops the report when nobody listens.
    void PostLocked(quint8 status) {
        if (StreamPlayer* o = owner) QMetaObject::invokeMethod(o, [o, status] { o->Post(status); }, Qt::QueuedConnection);
    }
    void Post(quint8 status) {
        std::lock_guard lock(m);
        PostLocked(status);
    }
    // The end of a start nobody waits for, queued behind the status reports.
    void PostDoneLocked(bool started) {
        if (StreamPlayer* o = owner)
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

// Joins the readers of ended sessions on a thread of its own: one still on
// its way out (an open being interrupted, a sink taking its last sample)
// never holds up the caller, and none outlives the player but one stuck in
// its name lookup: it holds only what it owns and is left to end by itself.
class StreamPlayer::Joiner {
public:
    ~Joiner() {
        std::shared_ptr<Session> current;
        {
            std::lock_guard lock(m_);
            quit_ = true;
            current = current_;
        }
        cv_.notify_all();
        if (current) {
            std::lock_guard lock(current->m);
            current->cv.notify_all();
        }
        if (worker_.joinable()) worker_.join();
    }
    // Takes the reader of an ended session.
    void Add(const std::shared_ptr<Session>& s) {
        std::lock_guard lock(m_);
        ended_.push_back(s);
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        cv_.notify_all();
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "stream joiner");
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return quit_ || !ended_.empty(); });
            if (ended_.empty()) return;
            std::shared_ptr<Session> s = std::move(ended_.front());
            ended_.pop_front();
            current_ = s;
            lock.unlock();
            bool finished;
            {
                std::unique_lock sessionLock(s->m);
                s->cv.wait(sessionLock, [&] { return s->finished || (s->lookingUp && Quitting()); });
                finished = s->finished;
            }
            if (finished)
                s->thread.join();
            else
                s->thread.detach();
            lock.lock();
            current_.reset();
        }
    }
    bool Quitting() {
        std::lock_guard lock(m_);
        return quit_;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Session>> ended_;
    std::shared_ptr<Session> current_;  // the one being waited for
    bool quit_ = false;
    std::thread worker_;
};

StreamPlayer::StreamPlayer(QObject* parent) : QObject(parent), joiner_(std::make_unique<Joiner>()) {
    FileNamePin.SetReceiver([this](const QString& name) {
        QMetaObject::invokeMethod(this, [this, name] { fileName_ = name; }, Qt::QueuedConnection);
    });
}

StreamPlayer::~StreamPlayer() {
    FileNamePin.Release();
    if (session_) EndSession(false);
    // Every reader has ended before the pins it fed go.
    joiner_.reset();
}

void StreamPlayer::Post(quint8 status) {
    // Reached on the main thread through the queue; reports from the worker
    // and from the main thread's own calls keep the order they were made in.
    if (QThread::currentThread() != thread()) return;
    emit OnPlayerStatus(this, status);
}

void StreamPlayer::StartDone(const Session* s, bool started) {
    if (!starting_ || session_.get() != s) return;
    starting_ = false;
    enabled_ = started;
    emit OnStartDone(this, started);
}

bool StreamPlayer::IsOpen() const {
    if (!session_) return false;
    std::lock_guard lock(session_->m);
    return session_->phase == Session::Phase::Opened || session_->phase == Session::Phase::Running;
}

bool StreamPlayer::PictureFormat(int& width, int& height, AVRational& frameRate) const {
    if (!session_ || session_->width <= 0 || session_->height <= 0) return false;
    width = session_->width;
    height = session_->height;
    frameRate = {session_->rateNum, session_->rateDen};
    return true;
}

int StreamPlayer::PictureBuffers() const {
    if (!session_) return 0;
    std::lock_guard lock(session_->m);
    return session_->pictures ? session_->pictures->Buffers() : 0;
}

void StreamPlayer::SetEnabled(bool enabled) {
    if (enabled)
        Start();
    else
        Stop();
}

std::shared_ptr<StreamPlayer::Session> StreamPlayer::NewSession(bool autoStart) {
    if (session_) EndSession(false);
    const std::string url = Utf8(fileName_);
    if (url.empty()) throw EStreamPlayerError(ResString(SStreamNoAddress));
    for (const std::string& candidate : Candidates(url)) {
        // A scheme that no protocol reads can never open: say so at once.
        if (candidate.find("://") != std::string::npos && !avio_find_protocol_name(candidate.c_str()))
            throw EStreamPlayerError(
                FormatRes(ResString(SStreamCannotOpen), {fileName_, AvCauseText(AVERROR_PROTOCOL_NOT_FOUND)}),
                AvReason(AVERROR_PROTOCOL_NOT_FOUND));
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
    s->thread = std::thread(&StreamPlayer::Run, s);
    return s;
}

void StreamPlayer::BeginStart() {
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
        emit OnStartDone(this, false);
    });
}

void StreamPlayer::Open() {
    if (IsOpen()) return;
    std::shared_ptr<Session> s = NewSession(false);

    // The caller waits here, as the reader's open blocks its caller.
    std::unique_lock lock(s->m);
    const bool decided = s->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_, 0)),
                                        [&] { return s->phase != Session::Phase::Opening; });
    if (decided) return;
    // Out of time: the open is interrupted, and its reader ends by itself.
    s->owner = nullptr;
    s->abort = true;
    lock.unlock();
    joiner_->Add(s);
    session_.reset();
    QMetaObject::invokeMethod(this, [this] { Post(WMT_ERROR); }, Qt::QueuedConnection);
}

void StreamPlayer::Start() {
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

void StreamPlayer::Stop() {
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

void StreamPlayer::Close() {
    enabled_ = false;
    starting_ = false;
    const bool had = session_ != nullptr;
    if (session_) EndSession(false);
    if (had || closePending_) QMetaObject::invokeMethod(this, [this] { Post(WMT_CLOSED); }, Qt::QueuedConnection);
    closePending_ = false;
}

void StreamPlayer::EndSession(bool wasRunning) {
    std::shared_ptr<Session> s = std::move(session_);
    {
        std::lock_guard lock(s->sendMutex);
        s->abort = true;
    }
    {
        std::lock_guard lock(s->m);
        s->cv.notify_all();
    }
    // The worker ends by itself (its reads are interrupted); the caller
    // never waits for it, so a stalled server never holds up the window.
    if (s->thread.joinable()) joiner_->Add(s);
    {
        std::lock_guard lock(s->m);
        if (s->phase == Session::Phase::Opened || s->phase == Session::Phase::Running ||
            s->phase == Session::Phase::Done)
            closePending_ = true;
        s->owner = nullptr;
    }
    if (wasRunning) QMetaObject::invokeMethod(this, [this] { Post(WMT_STOPPED); }, Qt::QueuedConnection);
}

// Reads one session's stream on its worker thread: opens it, waits to be
// started, then hands what it decodes to the player's pins until the
// stream ends or the session is given up.
class StreamPlayer::Reader {
public:
    explicit Reader(std::shared_ptr<Session> session)
        : s_(std::move(session)), frame_(MakeFrame()), packet_(MakePacket()) {}

    void Run() {
        pthread_setname_np(pthread_self(), "stream player");
        const bool opened = LookUp() && OpenCandidates();
        if (!ReportOpen(opened) || !WaitForStart()) return;
        ConfigureHistory();
        Pump();
    }

private:
    // The stream's host is looked up here first, marked so, as nothing
    // interrupts a lookup: the player's end never waits for one that hangs.
    // FFmpeg's own lookup of the name then finds it answered. False when
    // the name is unknown.
    bool LookUp() {
        if (s_->url.find("://") == std::string::npos) return true;
        char host[1024] = "";
        av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, nullptr, nullptr, 0, s_->url.c_str());
        if (!host[0]) return true;
        {
            std::lock_guard lock(s_->m);
            s_->lookingUp = true;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        addrinfo* found = nullptr;
        const int rc = getaddrinfo(host, nullptr, &hints, &found);
        if (found) freeaddrinfo(found);
        std::lock_guard lock(s_->m);
        s_->lookingUp = false;
        return rc == 0;
    }

    // The first candidate address that opens with a picture or sound we can decode.
    bool OpenCandidates() {
        for (const std::string& url : Candidates(s_->url)) {
            AVFormatContext* ic = avformat_alloc_context();
            if (!ic) break;
            ic->interrupt_callback = {&Session::Interrupt, s_.get()};
            // Half a second of probing finds the frame rate; the default
            // keeps the window waiting over a second longer at every open.
            AVDictionary* options = nullptr;
            av_dict_set(&options, "analyzeduration", "500000", 0);
            const int rc = avformat_open_input(&ic, url.c_str(), nullptr, &options);
            DictionaryPtr unused(options);
            if (rc < 0) continue;  // avformat_open_input frees ic on failure
            input_.reset(ic);
            if (avformat_find_stream_info(ic, nullptr) < 0) {
                input_.reset();
                continue;
            }
            const char* proto = avio_find_protocol_name(url.c_str());
            localFile_ = proto && std::string(proto) == "file";
            break;
        }
        if (!input_) return false;
        // Pictures held for a while (no file to write them to) go back to
        // the system once they are let go.
        video_ = OpenBestDecoder(input_.get(), AVMEDIA_TYPE_VIDEO, -1, DecoderThreads::BySize,
                                 DecoderPictures::GivenBack);
        if (video_.pictures) {
            std::lock_guard lock(s_->m);
            s_->pictures = video_.pictures;
        }
        audio_ = OpenBestDecoder(input_.get(), AVMEDIA_TYPE_AUDIO, -1, DecoderThreads::BySize);
        if (!video_.ctx && !audio_.ctx) input_.reset();
        return input_ != nullptr;
    }

    // Tells the owner how the open went; false when the session ends here.
    bool ReportOpen(bool opened) {
        std::lock_guard lock(s_->m);
        if (!opened) {
            if (s_->phase == Session::Phase::Opening) {
                s_->phase = Session::Phase::Failed;
                s_->PostLocked(WMT_ERROR);
                if (s_->autoStart) s_->PostDoneLocked(false);
            }
            s_->cv.notify_all();
            return false;
        }
        if (s_->abort) return false;
        s_->phase = Session::Phase::Opened;
        s_->PostLocked(WMT_OPENED);
        if (s_->autoStart) {
            s_->phase = Session::Phase::Running;
            s_->started = true;
        }
        s_->cv.notify_all();
        return true;
    }

    bool WaitForStart() {
        std::unique_lock lock(s_->m);
        s_->cv.wait(lock, [&] { return s_->started || s_->abort.load(); });
        if (s_->abort) return false;
        s_->PostLocked(WMT_STARTED);
        s_->PostLocked(WMT_BUFFERING_START);
        if (s_->autoStart) s_->PostDoneLocked(true);
        return true;
    }

    // How much the pins keep for a recorder that switches files, and the stream's clock.
    void ConfigureHistory() {
        AVFormatContext* ic = input_.get();
        if (video_.ctx) {
            frameRate_ = av_guess_frame_rate(ic, video_.stream, nullptr);
            if (frameRate_.num <= 0 || frameRate_.den <= 0 || av_q2d(frameRate_) > 240) frameRate_ = {0, 1};
            const double fps = frameRate_.num ? av_q2d(frameRate_) : 25.0;
            const AVCodecContext* c = video_.ctx.get();
            const size_t frameBytes = std::max<size_t>(
                1, av_image_get_buffer_size(c->pix_fmt, std::max(c->width, 1), std::max(c->height, 1), 1));
            const size_t byTime = size_t(fps * kHistorySeconds + 0.5);
            s_->WithPins([&] {
                s_->video->SetHistorySize(std::clamp<size_t>(std::min(byTime, kHistoryBytes / frameBytes), 8, 1200));
            });
        }
        if (audio_.ctx) {
            const AVCodecContext* c = audio_.ctx.get();
            const int perFrame = c->frame_size > 0 ? c->frame_size : 1024;
            const double framesPerSecond = c->sample_rate > 0 ? double(c->sample_rate) / perFrame : 50.0;
            s_->WithPins([&] {
                s_->audio->SetHistorySize(std::clamp<size_t>(size_t(framesPerSecond * kHistorySeconds + 0.5), 16, 2000));
            });
        }
        zero_ = ic->start_time != AV_NOPTS_VALUE ? av_rescale_q(ic->start_time, AV_TIME_BASE_Q, kTime100ns) : 0;
    }

    void Pump() {
        wallStart_ = av_gettime_relative();
        s_->deadline = av_gettime_relative() + s_->stallUs;
        quint8 ending = WMT_ERROR;
        for (;;) {
            const int rc = av_read_frame(input_.get(), packet_.get());
            if (s_->abort) return;  // stopped or closed: the owner reports it
            if (rc < 0) {
                // A broadcast has no end: when it ends, the connection was lost.
                ending = (rc == AVERROR_EOF && localFile_) ? WMT_EOF : WMT_ERROR;
                break;
            }
            s_->deadline = av_gettime_relative() + s_->stallUs;
            OpenedDecoder* d = packet_->stream_index == video_.index ? &video_
                             : packet_->stream_index == audio_.index ? &audio_
                                                                      : nullptr;
            if (d && d->ctx) {
                avcodec_send_packet(d->ctx.get(), packet_.get());  // a damaged packet is skipped
                Drain(*d);
            }
            av_packet_unref(packet_.get());
        }
        // What the decoders still hold belongs to the stream too.
        s_->deadline = INT64_MAX;
        for (OpenedDecoder* d : {&video_, &audio_}) {
            if (!d->ctx) continue;
            avcodec_send_packet(d->ctx.get(), nullptr);
            Drain(*d);
        }
        std::lock_guard lock(s_->m);
        s_->phase = Session::Phase::Done;
        if (!s_->abort) s_->PostLocked(ending);
    }

    void Drain(OpenedDecoder& d) {
        while (!s_->abort && avcodec_receive_frame(d.ctx.get(), frame_.get()) >= 0) {
            if (&d == &video_)
                SendPicture(frame_.get());
            else
                SendSound(frame_.get());
            av_frame_unref(frame_.get());
        }
    }

    void SendPicture(AVFrame* f) {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : nextVideoTs_;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        nextVideoTs_ = ts + std::max<int64_t>(f->pkt_duration, 1);
        VideoSample sample;
        sample.time = ToTime(ts, video_.stream->time_base);
        sample.frameRate = frameRate_;
        s_->width = f->width;
        s_->height = f->height;
        s_->rateNum = frameRate_.num;
        s_->rateDen = frameRate_.den;
        FramePtr out = MakeFrame();
        av_frame_move_ref(out.get(), f);
        sample.frame = Share(std::move(out));
        Pace(sample.time);
        TVideoSourcePin::Delivery delivery;
        s_->WithPins([&] { delivery = s_->video->Take(sample); });
        delivery.Run();
        Delivered();
    }

    void SendSound(AVFrame* f) {
        const AVRational tb = audio_.stream->time_base;
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : nextAudioTs_;
        if (ts == AV_NOPTS_VALUE) ts = 0;
        nextAudioTs_ = ts + av_rescale_q(f->nb_samples, {1, std::max(f->sample_rate, 1)}, tb);
        FramePtr out = sound_.Convert(f);
        if (!out) return;
        AudioSample sample;
        sample.time = ToTime(ts, tb);
        sample.frame = Share(std::move(out));
        Pace(sample.time);
        TAudioSourcePin::Delivery delivery;
        s_->WithPins([&] { delivery = s_->audio->Take(sample); });
        delivery.Run();
        Delivered();
    }

    // The first delivery ends the buffering.
    void Delivered() {
        if (s_->abort || delivered_) return;
        delivered_ = true;
        s_->Post(WMT_BUFFERING_STOP);
    }

    // A local file plays at its own pace, as a live stream arrives.
    void Pace(int64_t time) {
        if (!localFile_) return;
        if (firstTime_ == AV_NOPTS_VALUE) firstTime_ = time;
        const int64_t due = wallStart_ + (time - firstTime_) / 10;
        std::unique_lock lock(s_->m);
        s_->cv.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(0, due - av_gettime_relative())),
                        [&] { return s_->abort.load(); });
    }

    int64_t ToTime(int64_t ts, AVRational tb) const { return av_rescale_q(ts, tb, kTime100ns) - zero_; }

    std::shared_ptr<Session> s_;
    InputContextPtr input_;
    OpenedDecoder video_, audio_;
    bool localFile_ = false;
    AVRational frameRate_{0, 1};
    int64_t zero_ = 0;  // the stream's start, 100 ns
    int64_t wallStart_ = 0, firstTime_ = AV_NOPTS_VALUE;
    int64_t nextVideoTs_ = AV_NOPTS_VALUE, nextAudioTs_ = AV_NOPTS_VALUE;
    bool delivered_ = false;
    SoundConverter sound_;
    FramePtr frame_;
    PacketPtr packet_;
};

void StreamPlayer::Run(std::shared_ptr<Session> session) {
    Reader(session).Run();
    std::lock_guard lock(session->m);
    session->finished = true;
    session->cv.notify_all();
}

} // namespace platform::media
