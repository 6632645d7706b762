#include "platform/media/AudioOut.h"

#include <QAudioSink>
#include <QMediaDevices>

namespace platform::media {
namespace {
constexpr int kFeedMs = 20;
// More than this waiting while the device is full: the producer runs ahead
// of the device, and the oldest sound goes so the rest keeps its time.
constexpr int kMaxQueuedMs = 500;
// All that is kept for a device that takes nothing (not open yet, refused).
constexpr int kMaxHeldMs = 5000;

// Media time (100 ns) that bytes of sound in format last.
int64_t Ticks(qint64 bytes, const QAudioFormat& format) {
    const int frame = format.bytesPerFrame();
    return frame > 0 && format.sampleRate() > 0 ? bytes / frame * 10000000 / format.sampleRate() : 0;
}

// Drops the oldest whole sample frames until at most cap bytes remain.
void KeepNewest(QByteArray& buffer, qsizetype cap, qsizetype frameBytes) {
    if (frameBytes <= 0 || buffer.size() <= cap) return;
    buffer.remove(0, (buffer.size() - cap + frameBytes - 1) / frameBytes * frameBytes);
}
} // namespace

AudioOut::AudioOut(QObject* parent) : QObject(parent) {
    device_ = QMediaDevices::defaultAudioOutput();
    available_ = !device_.isNull();
    timer_.setInterval(kFeedMs);
    connect(&timer_, &QTimer::timeout, this, &AudioOut::Feed);
    if (available_) input_.SetReceiver([this](const AudioSample& s) { Receive(s); });
    input_.SetConnectionHandler([this](bool connected) {
        if (!available_) return;
        if (connected) {
            {
                std::lock_guard lock(mutex_);
                plugged_ = true;
            }
            timer_.start();
        } else {
            timer_.stop();
            pendingWrite_.clear();
            std::lock_guard lock(mutex_);
            plugged_ = false;
            buffer_.clear();
            queued_.clear();
        }
    });
}

AudioOut::~AudioOut() {
    input_.SetConnectionHandler({});
    input_.Release();
    CloseSink();
}

qsizetype AudioOut::Pending() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

// Producer thread: copy into the bounded buffer and return at once.
void AudioOut::Receive(const AudioSample& sample) {
    const AVFrame* f = sample.frame.get();
    if (!f || f->format != AV_SAMPLE_FMT_S16 || f->nb_samples <= 0 || f->sample_rate <= 0) return;
    const int channels = f->ch_layout.nb_channels;
    if (channels <= 0) return;
    const qsizetype bytes = qsizetype(f->nb_samples) * channels * 2;

    std::lock_guard lock(mutex_);
    if (!plugged_) return;
    if (format_.sampleRate() != f->sample_rate || format_.channelCount() != channels) {
        format_.setSampleRate(f->sample_rate);
        format_.setChannelCount(channels);
        format_.setSampleFormat(QAudioFormat::Int16);
        formatChanged_ = true;
        buffer_.clear();
        queued_.clear();
        received_ = 0;
    }
    queued_.push_back({received_, sample.time, clock_->Run()});
    buffer_.append(reinterpret_cast<const char*>(f->data[0]), bytes);
    received_ += bytes;
    // Sound waits here also while the device opens or this thread is late:
    // only the device, when it is fed, can tell that the producer runs ahead.
    const qsizetype frameBytes = qsizetype(channels) * 2;
    KeepNewest(buffer_, qsizetype(f->sample_rate) * kMaxHeldMs / 1000 * frameBytes, frameBytes);
    while (queued_.size() > 1 && queued_[1].offset <= received_ - buffer_.size()) queued_.pop_front();
}

void AudioOut::Feed() {
    QAudioFormat format;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (formatChanged_) {
            formatChanged_ = false;
            changed = true;
            format = format_;
        }
    }
    if (changed) OpenSink(format);
    if (!io_ || !sink_) return;
    Read();

    // The bytes are taken under the lock and written outside it: the device
    // may be slow, and the stream's thread waits for this lock while it
    // holds its pins.
    const qsizetype frameBytes = qsizetype(sinkFormat_.bytesPerFrame());
    if (pendingWrite_.isEmpty()) {
        std::lock_guard lock(mutex_);
        if (format_ != sinkFormat_) return;  // a newer format waits for the next tick
        qsizetype n = std::min<qsizetype>(sink_->bytesFree(), buffer_.size());
        n = frameBytes > 0 ? n / frameBytes * frameBytes : 0;
        // Where each piece taken starts on the device, so what it plays
        // can be told as media time.
        const qint64 from = received_ - buffer_.size();
        while (queued_.size() > 1 && queued_[1].offset <= from) queued_.pop_front();
        for (const Mark& m : queued_) {
            if (m.offset >= from + n) break;
            const qint64 at = std::max(m.offset, from);
            handed_.push_back({sinkWritten_ + at - from, m.time + Ticks(at - m.offset, sinkFormat_), m.run});
        }
        pendingWrite_ = buffer_.left(n);
        buffer_.remove(0, n);
    }
    if (!pendingWrite_.isEmpty()) {
        const qint64 written = io_->write(pendingWrite_.constData(), pendingWrite_.size());
        if (written > 0) {
            pendingWrite_.remove(0, written);  // what the device did not take goes first next time
            written_ += written;
            sinkWritten_ += written;
        }
    }
    if (pendingWrite_.isEmpty() && sink_->bytesFree() >= frameBytes) return;  // the device wants more
    std::lock_guard lock(mutex_);
    if (format_ == sinkFormat_)
        KeepNewest(buffer_, qsizetype(sinkFormat_.bytesForDuration(qint64(kMaxQueuedMs) * 1000)), frameBytes);
}

// The device's own position (what it has played, its latency taken off) as
// the media time of the sound there.
void AudioOut::Read() {
    const qint64 frames = sink_->processedUSecs() * sinkFormat_.sampleRate() / 1000000;
    const qint64 played = std::min(frames * sinkFormat_.bytesPerFrame(), sinkWritten_);
    while (handed_.size() > 1 && handed_[1].offset <= played) handed_.pop_front();
    if (handed_.empty() || handed_.front().offset > played) return;
    const Mark& m = handed_.front();
    qint64 queued = 0;
    {
        std::lock_guard lock(mutex_);
        if (format_ == sinkFormat_) queued = buffer_.size();
    }
    clock_->Publish({m.run, m.time + Ticks(played - m.offset, sinkFormat_),
                     Ticks(sinkWritten_ - played + pendingWrite_.size() + queued, sinkFormat_), played > sinkPlayed_,
                     SoundClock::Clock::now()});
    sinkPlayed_ = played;
}

void AudioOut::OpenSink(const QAudioFormat& format) {
    CloseSink();
    if (!available_ || !format.isValid()) return;
    sink_ = std::make_unique<QAudioSink>(device_, format);
    sink_->setBufferSize(format.bytesForDuration(200000));
    io_ = sink_->start();
    sinkFormat_ = format;
    if (!io_) CloseSink();  // the device refused: stay silent
}

void AudioOut::CloseSink() {
    pendingWrite_.clear();
    handed_.clear();
    sinkWritten_ = sinkPlayed_ = 0;
    clock_->Forget();
    if (sink_) sink_->stop();
    io_ = nullptr;
    sink_.reset();
    sinkFormat_ = QAudioFormat();
}

} // namespace platform::media
