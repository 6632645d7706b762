#include "platform/media/VideoLogger.h"

#include "platform/media/AviWriter.h"
#include "platform/media/MediaErrors.h"
#include "platform/system/ResourceStrings.h"

#include <QFile>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform::media {
namespace {

// The queue between the player and the writer holds a few seconds; beyond
// this the newest samples are left out and counted.
constexpr size_t kQueueBytes = 128u << 20;
constexpr size_t kQueueItems = 4000;
// What arrives between two files waits for the next one, within bounds.
constexpr size_t kBetweenBytes = 128u << 20;
constexpr size_t kBetweenItems = 4000;
// Left over from a recording that ended long ago: not part of the next one.
constexpr int64_t kStaleUs = 30'000'000;
// How often the writer takes what has queued up, and how much it lets
// queue up before it takes it at once: large pictures are not left waiting
// in the player's picture pool, which keeps every buffer it ever handed out.
constexpr int kRoundMs = 200;
constexpr size_t kWakeBytes = 4u << 20;

size_t BytesOf(const AVFrame* f) {
    size_t n = 0;
    for (AVBufferRef* b : f->buf)
        if (b) n += b->size;
    return n + sizeof(AVFrame);
}

} // namespace

// --- compression items ---------------------------------------------------

void TVideoCompressionItem::SetCompressor(const QString& name) {
    compressor_ = name;
    codec_ = LookUpCompressor(name);
}

TVideoCompressionItem* TVideoCompressions::Items(int index) const {
    return index >= 0 && index < Count() ? items_[size_t(index)] : nullptr;
}

TVideoCompressionItem* TVideoCompressions::Add() {
    items_.push_back(new TVideoCompressionItem(this));
    return items_.back();
}

void TVideoCompressions::Clear() {
    for (TVideoCompressionItem* item : items_) delete item;
    items_.clear();
}

void TVideoCompressions::GetCompressorList(QStringList& list) const { list << InstalledVideoCompressorNames(); }

// --- the writer's thread -------------------------------------------------

class VideoLogger::Engine {
public:
    // failed is told, on the writer's thread, once per file that stops
    // being written, with the file and what went wrong.
    // The writer's raw reason and its AVERROR code.
    using FailureHandler = std::function<void(const std::string& path, const std::string& error, int code)>;
    // Told on the writer's thread when a file begins (with how long before
    // its Begin its first sample arrived, in microseconds) and when it ends.
    using OpenedHandler = std::function<void(const std::string& path, int64_t earlyUs)>;
    using ClosedHandler = std::function<void(const std::string& path)>;
    Engine(FailureHandler failed, OpenedHandler opened, ClosedHandler closed)
        : failed_(std::move(failed)), opened_(std::move(opened)), closed_(std::move(closed)), thread_([this] { Run(); }) {}
    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Push(const VideoSample& s) { Push(Item{Item::Video, s, {}, {}, 0, BytesOf(s.frame.get())}); }
    void Push(const AudioSample& s) { Push(Item{Item::Audio, {}, s, {}, 0, BytesOf(s.frame.get())}); }

    void Begin(std::unique_ptr<RecordingFile> file, std::vector<VideoEncoderChoice> encoders, bool video, bool audio) {
        auto begin = std::make_shared<BeginInfo>(BeginInfo{std::move(file), std::move(encoders), video, audio});
        Push(Item{Item::Begin, {}, {}, std::move(begin), 0, 0});
    }

    // Ends the file after everything queued before it; with wait, returns
    // once the file is closed.
    void End(bool wait) {
        uint64_t ticket;
        {
            std::lock_guard lock(mutex_);
            ticket = ++lastTicket_;
        }
        Push(Item{Item::End, {}, {}, {}, ticket, 0});
        if (wait) WaitFor(ticket);
    }
    // Returns once every file ended so far is closed.
    void WaitForEnds() {
        uint64_t ticket;
        {
            std::lock_guard lock(mutex_);
            ticket = lastTicket_;
        }
        WaitFor(ticket);
    }

    std::atomic<qint64> droppedVideo{0}, droppedAudio{0};

private:
    struct BeginInfo {
        std::unique_ptr<RecordingFile> file;
        std::vector<VideoEncoderChoice> encoders;
        bool video, audio;
    };
    struct Item {
        enum Kind { Video, Audio, Begin, End } kind;
        VideoSample video;
        AudioSample audio;
        std::shared_ptr<BeginInfo> begin;
        uint64_t ticket;
        size_t bytes;
        int64_t arrived = 0;
    };

    void Push(Item item) {
        item.arrived = av_gettime_relative();
        {
            std::lock_guard lock(mutex_);
            const bool media = item.kind == Item::Video || item.kind == Item::Audio;
            if (media && (queuedBytes_ + item.bytes > kQueueBytes || queue_.size() >= kQueueItems)) {
                ++(item.kind == Item::Video ? droppedVideo : droppedAudio);
                return;
            }
            queuedBytes_ += item.bytes;
            queue_.push_back(std::move(item));
            // Pictures and sound wait for the writer's next round: waking it
            // for each one costs more than the encoding of small pictures.
            if (media && queuedBytes_ < kWakeBytes) return;
        }
        wake_.notify_one();
    }

    void WaitFor(uint64_t ticket) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return doneTicket_ >= ticket; });
    }

    bool Commands() const {
        for (const Item& i : queue_)
            if (i.kind == Item::Begin || i.kind == Item::End) return true;
        return false;
    }

    void Feed(const Item& item) {
        if (item.kind == Item::Video)
            writer_->Add(item.video);
        else
            writer_->Add(item.audio);
    }

    void Hold(Item item) {
        between_.push_back(std::move(item));
        betweenBytes_ += between_.back().bytes;
        while (!between_.empty() && (betweenBytes_ > kBetweenBytes || between_.size() > kBetweenItems)) {
            betweenBytes_ -= between_.front().bytes;
            between_.pop_front();
        }
    }

    void Run() {
        pthread_setname_np(pthread_self(), "avi recorder");
        for (;;) {
            std::deque<Item> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(kRoundMs),
                               [&] { return quit_ || queuedBytes_ >= kWakeBytes || Commands(); });
                batch.swap(queue_);
                queuedBytes_ = 0;
                if (batch.empty() && quit_) break;
            }
            // Each sample is let go once written, not with the whole batch.
            for (; !batch.empty(); batch.pop_front()) Process(batch.front());
            if (writer_) writer_->Tick();
            Report();
        }
        if (writer_) writer_->Finish();
        Report();
    }

    // A failure is told once, as soon as the writer notices it.
    void Report() {
        if (!writer_ || reported_ || writer_->Error().empty()) return;
        reported_ = true;
        if (failed_) failed_(path_, writer_->Error(), writer_->ErrorCode());
    }

    void Process(Item& item) {
        switch (item.kind) {
        case Item::Video:
        case Item::Audio:
            if (writer_)
                Feed(item);
            else
                Hold(std::move(item));
            break;
        case Item::Begin: {
            BeginInfo& b = *item.begin;
            path_ = b.file->Path();
            reported_ = false;
            writer_ = std::make_unique<AviWriter>(std::move(b.file), std::move(b.encoders), b.video, b.audio);
            // What arrived since the last file ended opens this one.
            int64_t earlyUs = 0;
            for (; !between_.empty(); between_.pop_front())
                if (item.arrived - between_.front().arrived < kStaleUs) {
                    earlyUs = std::max(earlyUs, item.arrived - between_.front().arrived);
                    Feed(between_.front());
                }
            betweenBytes_ = 0;
            if (opened_) opened_(path_, earlyUs);
            break;
        }
        case Item::End:
            if (writer_) {
                writer_->Finish();
                Report();
                writer_.reset();
                if (closed_) closed_(path_);
            }
            {
                std::lock_guard lock(mutex_);
                doneTicket_ = item.ticket;
            }
            done_.notify_all();
            break;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Item> queue_;
    size_t queuedBytes_ = 0;
    bool quit_ = false;
    uint64_t lastTicket_ = 0, doneTicket_ = 0;
    FailureHandler failed_;
    OpenedHandler opened_;
    ClosedHandler closed_;
    // Owned by the thread:
    std::unique_ptr<AviWriter> writer_;
    std::string path_;
    bool reported_ = false;
    std::deque<Item> between_;
    size_t betweenBytes_ = 0;
    std::thread thread_;
};

// --- the recorder ----------------------------------------------------------

VideoLogger::VideoLogger(QObject* parent)
    : QObject(parent),
      videoCompression_(new TVideoCompression(this)),
      audioCompression_(new TAudioCompression(this)),
      engine_(std::make_unique<Engine>(
          [this](const std::string& path, const std::string& error, int code) {
              const QString file = QFile::decodeName(QByteArray::fromStdString(path));
              const QString detail = QString::fromUtf8(error.c_str());
              // The cause is named in the operator's language when the thread
              // that shows it runs (the pack is the main thread's).
              QMetaObject::invokeMethod(
                  this,
                  [this, file, detail, code] {
                      ReportFailure(file, FormatRes(ResString(SRecordingWriteFailed), {file, AvCauseText(code)}), detail);
                  },
                  Qt::QueuedConnection);
          },
          [this](const std::string& path, int64_t earlyUs) {
              const QString file = QFile::decodeName(QByteArray::fromStdString(path));
              QMetaObject::invokeMethod(this, [this, file, earlyUs] { emit OnFileOpened(this, file, earlyUs / 1000); },
                                        Qt::QueuedConnection);
          },
          [this](const std::string& path) {
              const QString file = QFile::decodeName(QByteArray::fromStdString(path));
              QMetaObject::invokeMethod(this, [this, file] { emit OnFileClosed(this, file); }, Qt::QueuedConnection);
          })) {
    InputPin.SetReceiver([this](const VideoSample& s) { engine_->Push(s); });
    AudioInputPin.SetReceiver([this](const AudioSample& s) { engine_->Push(s); });
    // Files follow each other without a gap: what the stream sent while the
    // inputs were unplugged for a switch opens the next file.
    InputPin.SetReplayOnReconnect(true);
    AudioInputPin.SetReplayOnReconnect(true);
    FileNamePin.SetReceiver([this](const QString& name) {
        QMetaObject::invokeMethod(this, [this, name] { fileName_ = name; }, Qt::QueuedConnection);
    });
}

VideoLogger::~VideoLogger() {
    InputPin.Release();
    AudioInputPin.Release();
    FileNamePin.Release();
    if (enabled_) engine_->End(true);
    engine_.reset();
}

void VideoLogger::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    if (!enabled) {
        enabled_ = false;
        engine_->End(true);
        return;
    }
    if (fileName_.isEmpty()) throw EVideoLoggerError(ResString(SRecordingNoFileName));
    const QByteArray encoded = QFile::encodeName(fileName_);
    int error = EINVAL;
    std::unique_ptr<RecordingFile> file;
    // A name the file system cannot hold is refused rather than mangled.
    if (QFile::decodeName(encoded) == fileName_ && !encoded.contains('\0'))
        file = RecordingFile::Create(encoded.toStdString(), error);
    if (!file)
        throw EVideoLoggerError(FormatRes(ResString(SRecordingCannotCreate), {fileName_, CauseText(error)}),
                                QString::fromUtf8(std::strerror(error)));
    failed_ = false;
    std::vector<VideoEncoderChoice> encoders;
    if (videoCompression_->Enabled())
        for (int i = 0; i < videoCompression_->Compressions()->Count(); ++i) {
            const TVideoCompressionItem* item = videoCompression_->Compressions()->Items(i);
            if (item->Codec()) encoders.push_back({item->Codec(), item->Options()});
        }
    engine_->Begin(std::move(file), std::move(encoders), InputPin.Connected(), AudioInputPin.Connected());
    enabled_ = true;
}

void VideoLogger::Stop() { SetEnabled(false); }

void VideoLogger::EndFile() {
    if (!enabled_) return;
    enabled_ = false;
    engine_->End(false);
}

void VideoLogger::WaitForFiles() { engine_->WaitForEnds(); }

void VideoLogger::ReportFailure(const QString& file, const QString& message, const QString& detail) {
    // A file already let go (the report crossed a switch of files) does not
    // make the one now written a failed one.
    if (enabled_ && file == fileName_) failed_ = true;
    errorDetail_ = detail;
    emit OnWriteError(this, message);
}

qint64 VideoLogger::DroppedFrames() const { return engine_->droppedVideo.load(); }
qint64 VideoLogger::DroppedSoundBuffers() const { return engine_->droppedAudio.load(); }

} // namespace platform::media
