#include "platform/media/VideoLogger.h"

#include "platform/media/AviWriter.h"
#include "platform/media/MediaErrors.h"
#include "platform/system/ResourceStrings.h"

#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace platform::media {
namespace {

// What the player has handed over and the writer has not yet written (queued,
// being written, or waiting between two files) holds a few seconds; beyond
// this the newest pictures are left out and counted (sound only beyond the
// bound in items).
constexpr size_t kQueueBytes = 128u << 20;
constexpr size_t kQueueItems = 4000;
// What waits (and what the encoder holds back) never needs more than this
// of the writer's time, judged from its own pace: a writer slower than the
// stream leaves pictures out as they come instead of piling them up, and a
// file let go is finished soon after.
constexpr int64_t kBacklogUs = 3'000'000;
// A file let go is finished this long after at the latest: whatever of it
// the writer has not written by then is left out. Its pace may have dropped
// since the pictures were let in.
constexpr int64_t kCloseUs = 6'000'000;
// Left over from a recording that ended long ago: not part of the next one.
// While no file is open, what waits for one keeps its newest moments: the
// oldest goes past this age, and its oldest pictures past most of the
// queue's bound in bytes (the rest is for what comes until the writer's
// next round; the sound costs next to nothing).
constexpr int64_t kStaleUs = 30'000'000;
constexpr size_t kBetweenBytes = kQueueBytes / 4 * 3;
// How often the writer takes what has queued up, and how much it lets
// queue up before it takes it at once: large pictures are not left waiting
// in the player's picture pool, which keeps every buffer it ever handed out.
constexpr int kRoundMs = 200;
constexpr size_t kWakeBytes = 4u << 20;
// Beyond this a large picture waits for the writer, up to half its frame
// time: a burst (the stream's opening, or what the player buffered) is taken
// at the writer's pace, as one thread decoding and encoding in turn would,
// instead of swelling the player's picture pool for good. A writer that
// stays slower than the stream costs the player no more than half its time.
// Smaller pictures (720x576 and below) cost little held, and go in batches.
constexpr size_t kPaceBytes = 4u << 20;
constexpr size_t kPacedPicture = 1u << 20;
// A writer that takes each picture in a small part of its frame time writes
// it at once on the thread that delivers it, as one thread decoding and
// encoding in turn would: the picture is still in that processor's cache and
// nobody is woken. It earns this by that many quick pictures in a row on its
// own thread, and loses it to the first slow one.
constexpr int kQuickPictures = 10;
constexpr int64_t kQuickUs = 10'000;
// Pictures handed over closer than this come from a buffer, not at the
// stream's pace, and go through the queue.
constexpr int64_t kBurstUs = 1'000;
// Pictures left out are told this long after the first of a file.
constexpr int kTallyMs = 1000;

QString FileOf(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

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

// The pictures a file lost because the writer fell behind.
struct VideoLogger::Tally {
    explicit Tally(std::string p) : path(std::move(p)) {}
    const std::string path;
    std::atomic<qint64> dropped{0};
    // Sound that waited for no file and was let go before this one opened.
    qint64 soundLostMs = 0;
};

class VideoLogger::Engine {
public:
    // Told on the thread that writes: the writer's own, or the player's for
    // a sample written at once.
    struct Listener {
        // The file stopped being written: the writer's raw reason and its
        // AVERROR code. At most once per file.
        std::function<void(const std::string& path, const std::string& error, int code)> failed;
        // The chosen compressor is not in use: the pictures go in
        // uncompressed. At most once per file.
        std::function<void(const std::string& path, const AviWriter::CompressorFailure&)> compressorFailed;
        // The first picture of a file was left out: the writer does not keep
        // up with the stream. The tally goes on counting.
        std::function<void(const std::shared_ptr<Tally>& tally)> behind;
        // A file that lost pictures ends, with its final count.
        std::function<void(const std::shared_ptr<Tally>& tally)> lost;
        // A file began (with how long before its Begin its first sample
        // arrived, in microseconds), and a file ended.
        std::function<void(const std::string& path, int64_t earlyUs)> opened;
        std::function<void(const std::string& path)> closed;
    };
    explicit Engine(Listener listener) : listener_(std::move(listener)), thread_([this] { Run(); }) {}
    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Push(const VideoSample& s) {
        const size_t bytes = BytesOf(s.frame.get());
        const bool rate = s.frameRate.num > 0 && s.frameRate.den > 0;
        const int64_t halfFrameUs = rate ? av_rescale(500'000, s.frameRate.den, s.frameRate.num) : 20'000;
        Item item{Item::Video, s, {}, {}, 0, bytes};
        item.quickUs = std::min(halfFrameUs / 2, kQuickUs);
        if (WriteAtOnce(item)) return;
        Push(std::move(item), bytes >= kPacedPicture ? std::min<int64_t>(halfFrameUs, 100'000) : 0);
    }
    void Push(const AudioSample& s) {
        Item item{Item::Audio, {}, s, {}, 0, BytesOf(s.frame.get())};
        if (!WriteAtOnce(item)) Push(std::move(item));
    }

    // What a file lacks, once it is complete; nothing for any other. Told once.
    VideoLogger::Loss TakeLost(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto it = lost_.find(path);
        if (it == lost_.end()) return {};
        const VideoLogger::Loss n = it->second;
        lost_.erase(it);
        return n;
    }

    void Begin(std::unique_ptr<RecordingFile> file, std::vector<VideoEncoderChoice> encoders, bool video, bool audio) {
        auto tally = std::make_shared<Tally>(file->Path());
        auto begin = std::make_shared<BeginInfo>(BeginInfo{std::move(file), std::move(encoders), video, audio, tally});
        {
            std::lock_guard lock(mutex_);
            writing_ = true;
            tally_ = std::move(tally);
        }
        Push(Item{Item::Begin, {}, {}, std::move(begin), 0, 0});
    }

    // What came before this waits for no file: it is let go, in order with
    // the samples around it.
    void Forget() { Push(Item{Item::Forget, {}, {}, {}, 0, 0}); }

    // Ends the file after everything queued before it; with wait, returns
    // once the file is closed.
    void End(bool wait) {
        uint64_t ticket;
        {
            std::lock_guard lock(mutex_);
            ticket = ++lastTicket_;
            writing_ = false;
            quick_ = false;
            tally_.reset();
            endsAsked_.push_back(av_gettime_relative());
        }
        room_.notify_all();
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

    // Runs before each picture is encoded, on the thread that encodes it.
    void SetEncodeHook(std::function<void()> hook) {
        std::lock_guard work(work_);
        hook_ = std::move(hook);
    }

private:
    struct BeginInfo {
        std::unique_ptr<RecordingFile> file;
        std::vector<VideoEncoderChoice> encoders;
        bool video, audio;
        std::shared_ptr<Tally> tally;
    };
    struct Item {
        enum Kind { Video, Audio, Begin, End, Forget } kind;
        VideoSample video;
        AudioSample audio;
        std::shared_ptr<BeginInfo> begin;
        uint64_t ticket;
        size_t bytes;
        int64_t arrived = 0;
        int64_t quickUs = 0;  // a picture written within this is a quick one
    };

    // On the delivering thread: writes the sample now when the writer is
    // quick and has caught up (nothing waits, nothing is being written), and
    // the picture is not part of a burst; false when it must be queued. A
    // backlog or a burst is never written here: that would hold the
    // delivering thread for all of it.
    bool WriteAtOnce(const Item& item) {
        std::unique_lock work(work_, std::defer_lock);
        {
            std::lock_guard lock(mutex_);
            bool burst = false;
            if (item.kind == Item::Video) {
                const int64_t now = av_gettime_relative();
                burst = now - lastPicture_ < kBurstUs;
                lastPicture_ = now;
            }
            if (!quick_ || burst || !queue_.empty() || !work.try_lock()) return false;
        }
        // quick_ is cleared by End before it is queued and by Begin while
        // work_ is held: the file being written is open and has begun.
        const int64_t start = av_gettime_relative();
        Feed(item);
        if (item.kind == Item::Video) Earn(av_gettime_relative() - start, item.quickUs);
        Report();
        return true;
    }

    // Counts quick pictures and keeps the writer's pace; under work_.
    void Earn(int64_t tookUs, int64_t quickUs) {
        quickRun_ = tookUs <= quickUs ? quickRun_ + 1 : 0;
        std::lock_guard lock(mutex_);
        quick_ = writing_ && quickRun_ >= kQuickPictures;
        // Slower pictures count at once, faster ones bit by bit: the bound
        // errs on the side of a file finished in time.
        paceUs_ = paceUs_ == 0 || tookUs > paceUs_ ? (paceUs_ + tookUs * 3) / (paceUs_ == 0 ? 3 : 4)
                                                    : (paceUs_ * 7 + tookUs) / 8;
        inEncoder_ = writer_ ? writer_->PicturesInEncoder() : 0;
    }

    // Under mutex_: the picture would make the backlog need more of the
    // writer's time than it may.
    // A writer with no picture waiting always takes one: a pace slower than
    // the bound itself would otherwise keep every later picture out, and
    // that pace is only measured on pictures taken.
    bool TooLate() const {
        return heldPictures_ > 0 && paceUs_ > 0 && int64_t(heldPictures_ + inEncoder_ + 1) * paceUs_ > kBacklogUs;
    }

    // Pictures of the file tally stands for were left out; the first is said.
    void LeftOut(const std::shared_ptr<Tally>& tally, qint64 n = 1) {
        if (tally && n > 0 && tally->dropped.fetch_add(n) == 0 && listener_.behind) listener_.behind(tally);
    }

    void Push(Item item, int64_t paceUs = 0) {
        item.arrived = av_gettime_relative();
        std::shared_ptr<Tally> leftOut;
        bool wake = true;
        {
            std::unique_lock lock(mutex_);
            if (paceUs > 0 && writing_ && heldBytes_ + item.bytes > kPaceBytes) {
                ++pacing_;
                wake_.notify_one();
                room_.wait_for(lock, std::chrono::microseconds(paceUs),
                               [&] { return quit_ || !writing_ || heldBytes_ + item.bytes <= kPaceBytes; });
                --pacing_;
            }
            const bool media = item.kind == Item::Video || item.kind == Item::Audio;
            // The bounds in bytes and in the writer's time are the pictures':
            // sound costs the writer next to nothing and waits only for the
            // bound in items (minutes of it).
            if (media && (heldItems_ >= kQueueItems ||
                          (item.kind == Item::Video && (heldBytes_ + item.bytes > kQueueBytes || TooLate())))) {
                ++(item.kind == Item::Video ? droppedVideo : droppedAudio);
                // Only a file being written falls behind; what the stream
                // sends while there is none counts against the next file.
                if (item.kind == Item::Video && !(leftOut = tally_)) ++unfiledPushed_;
                wake = false;
            } else {
                heldBytes_ += item.bytes;
                if (media) ++heldItems_;
                if (item.kind == Item::Video) ++heldPictures_;
                queuedBytes_ += item.bytes;
                queue_.push_back(std::move(item));
                // Pictures and sound wait for the writer's next round: waking
                // it for each one costs more than the encoding of small pictures.
                wake = !media || queuedBytes_ >= kWakeBytes;
            }
        }
        if (leftOut) LeftOut(leftOut);
        if (wake) wake_.notify_one();
    }

    void WaitFor(uint64_t ticket) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return doneTicket_ >= ticket; });
    }

    // Under work_: the file being written was let go long enough ago that
    // what is left of it must wait no more.
    bool PastClosing() {
        std::lock_guard lock(mutex_);
        return !endsAsked_.empty() && av_gettime_relative() - endsAsked_.front() > kCloseUs;
    }

    bool Commands() const {
        for (const Item& i : queue_)
            if (i.kind == Item::Begin || i.kind == Item::End) return true;
        return false;
    }

    void Feed(const Item& item) {
        const int64_t arrived = item.arrived ? item.arrived : av_gettime_relative();
        if (item.kind == Item::Video) {
            if (hook_) hook_();
            writer_->Add(item.video, arrived);
        } else {
            writer_->Add(item.audio, arrived);
        }
    }

    // Under work_: what the writer itself left out goes to the file's count.
    void TakeWritersLosses() {
        if (!writer_) return;
        const int64_t n = writer_->PicturesLeftOut() - writerLeftOut_;
        writerLeftOut_ += n;
        droppedVideo += n;
        LeftOut(writerTally_, n);
    }

    // Under work_: a sample that waited for no file is let go unwritten;
    // a picture counts against the next file.
    void LeaveBetween(std::deque<Item>::iterator it) {
        if (it->kind == Item::Video) {
            ++unfiled_;
            ++droppedVideo;
            betweenBytes_ -= it->bytes;
        } else if (it->kind == Item::Audio) {
            ++droppedAudio;
            if (const AVFrame* f = it->audio.frame.get(); f && f->sample_rate > 0)
                unfiledSoundUs_ += int64_t(f->nb_samples) * 1'000'000 / f->sample_rate;
        }
        Release(*it);
        between_.erase(it);
    }

    // Under work_: what waits for the next file keeps its newest moments.
    void KeepBetween(int64_t now) {
        while (!between_.empty() && now - between_.front().arrived >= kStaleUs) LeaveBetween(between_.begin());
        while (betweenBytes_ > kBetweenBytes)
            LeaveBetween(std::find_if(between_.begin(), between_.end(), [](const Item& i) { return i.kind == Item::Video; }));
    }

    // The writer is done with a sample the player handed over: it goes
    // before it stops counting.
    void Release(Item& item) {
        item.video = {};
        item.audio = {};
        bool paced;
        {
            std::lock_guard lock(mutex_);
            heldBytes_ -= item.bytes;
            if (item.kind == Item::Video || item.kind == Item::Audio) --heldItems_;
            if (item.kind == Item::Video) --heldPictures_;
            paced = pacing_ > 0;
        }
        if (paced) room_.notify_one();
    }

    void Run() {
        pthread_setname_np(pthread_self(), "avi recorder");
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(kRoundMs),
                               [&] { return quit_ || queuedBytes_ >= kWakeBytes || ((pacing_ || quick_) && !queue_.empty()) || Commands(); });
            }
            // Taken before the batch, so that nothing delivered later is
            // written at once ahead of it.
            std::lock_guard work(work_);
            std::deque<Item> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(queue_);
                queuedBytes_ = 0;
                if (batch.empty() && quit_) break;
            }
            // Each sample is let go once written, not with the whole batch.
            for (; !batch.empty(); batch.pop_front()) {
                Item& item = batch.front();
                // The writer's pace counts each picture it encoded, also
                // those that waited for the file's layout.
                const int64_t frames = item.kind == Item::Video && writer_ ? writer_->VideoFrames() : -1;
                const int64_t start = av_gettime_relative();
                const bool done = Process(item);
                if (frames >= 0 && writer_ && writer_->VideoFrames() > frames)
                    Earn((av_gettime_relative() - start) / (writer_->VideoFrames() - frames), item.quickUs);
                TakeWritersLosses();
                if (done) Release(item);
            }
            if (writer_) writer_->Tick();
            // An encoder no file took soon is let go with its pictures.
            if (spare_ && !writer_ && av_gettime_relative() - spareSince_ > kStaleUs) spare_.reset();
            Report();
        }
        std::lock_guard work(work_);
        if (writer_) writer_->Finish();
        Report();
    }

    // Each is told once per file, as soon as the writer notices it.
    void Report() {
        if (!writer_) return;
        if (!reported_.failed && !writer_->Error().empty()) {
            reported_.failed = true;
            if (listener_.failed) listener_.failed(path_, writer_->Error(), writer_->ErrorCode());
        }
        if (!reported_.compressor && writer_->CompressorFailed().kind != AviWriter::CompressorFailure::None) {
            reported_.compressor = true;
            if (listener_.compressorFailed) listener_.compressorFailed(path_, writer_->CompressorFailed());
        }
    }

    // False when the item is kept for the next file.
    bool Process(Item& item) {
        switch (item.kind) {
        case Item::Video:
        case Item::Audio:
            if (!writer_) {
                if (item.kind == Item::Video) betweenBytes_ += item.bytes;
                between_.push_back(std::move(item));
                KeepBetween(between_.back().arrived);
                return false;
            }
            if (item.kind == Item::Video && (PastClosing() || av_gettime_relative() - item.arrived > kBacklogUs)) {
                // The file was let go long enough ago, or the picture waited
                // longer than the writer may fall behind (its pace unknown
                // yet, or slower than measured): it is left out, so the sound
                // behind it reaches the disk within seconds whatever the
                // compressor does. The sound all goes in, costing nothing.
                ++droppedVideo;
                LeftOut(writerTally_);
                break;
            }
            Feed(item);
            break;
        case Item::Begin: {
            BeginInfo& b = *item.begin;
            path_ = b.file->Path();
            writerTally_ = b.tally;
            reported_ = {};
            quickRun_ = 0;
            {
                std::lock_guard lock(mutex_);
                quick_ = false;  // earned again by the new file's own pictures
            }
            writer_ = std::make_unique<AviWriter>(std::move(b.file), std::move(b.encoders), b.video, b.audio,
                                                  std::move(spare_));
            writerLeftOut_ = 0;
            // What arrived since the last file ended opens this one; the
            // pictures no file could take count against it.
            KeepBetween(item.arrived);
            {
                std::lock_guard lock(mutex_);
                unfiled_ += std::exchange(unfiledPushed_, 0);
            }
            LeftOut(writerTally_, std::exchange(unfiled_, 0));
            if (writerTally_) writerTally_->soundLostMs = std::exchange(unfiledSoundUs_, 0) / 1000;
            int64_t earlyUs = 0;
            betweenBytes_ = 0;
            const int64_t started = av_gettime_relative();
            for (; !between_.empty(); between_.pop_front()) {
                Item& waited = between_.front();
                earlyUs = std::max(earlyUs, item.arrived - waited.arrived);
                if (waited.kind == Item::Video && writer_->VideoFrames() > 0 &&
                    av_gettime_relative() - started > AviWriter::kOpeningUs) {
                    ++droppedVideo;
                    LeftOut(writerTally_);
                } else {
                    Feed(waited);
                }
                Release(waited);
            }
            if (listener_.opened) listener_.opened(path_, earlyUs);
            break;
        }
        case Item::Forget:
            // The last stream's: a new one begins, nothing is owed for it.
            for (; !between_.empty(); between_.pop_front()) Release(between_.front());
            betweenBytes_ = 0;
            {
                std::lock_guard lock(mutex_);
                unfiledPushed_ = 0;
            }
            unfiled_ = 0;
            unfiledSoundUs_ = 0;
            break;
        case Item::End:
            if (writer_) {
                writer_->Finish();
                TakeWritersLosses();
                Report();
                spare_ = writer_->TakeSpareEncoder();
                spareSince_ = av_gettime_relative();
                writer_.reset();
                if (writerTally_ && (writerTally_->dropped > 0 || writerTally_->soundLostMs > 0)) {
                    {
                        std::lock_guard lock(mutex_);
                        lost_[writerTally_->path] = {writerTally_->dropped, writerTally_->soundLostMs};
                    }
                    if (writerTally_->dropped > 0 && listener_.lost) listener_.lost(writerTally_);
                }
                if (listener_.closed) listener_.closed(path_);
            }
            {
                std::lock_guard lock(mutex_);
                doneTicket_ = item.ticket;
                if (!endsAsked_.empty()) endsAsked_.pop_front();
                inEncoder_ = 0;
            }
            writerTally_.reset();
            done_.notify_all();
            break;
        }
        return true;
    }

    std::mutex mutex_;
    // Held by whoever writes: the writer's thread, or a delivering thread
    // writing a sample at once. Taken before mutex_ when both are.
    std::mutex work_;
    std::condition_variable wake_, done_, room_;
    std::deque<Item> queue_;
    size_t queuedBytes_ = 0;            // in queue_: when to wake the writer
    size_t heldBytes_ = 0, heldItems_ = 0;  // handed over and not yet written
    size_t heldPictures_ = 0;           // of those, pictures
    size_t inEncoder_ = 0;              // pictures the encoder holds back
    int64_t paceUs_ = 0;                // the writer's time per picture, 0 until known
    std::deque<int64_t> endsAsked_;     // when each file not yet finished was let go
    std::shared_ptr<Tally> tally_;      // of the file last begun, while it is
    qint64 unfiledPushed_ = 0;          // pictures left out while no file was open
    std::map<std::string, VideoLogger::Loss> lost_;  // final counts not taken yet
    bool writing_ = false;  // a file is open: the writer takes what comes
    int pacing_ = 0;        // pictures waiting for room
    bool quick_ = false;    // samples may be written at once on the delivering thread
    int64_t lastPicture_ = 0;  // when the last picture was handed over
    bool quit_ = false;
    uint64_t lastTicket_ = 0, doneTicket_ = 0;
    Listener listener_;
    // Under work_:
    std::unique_ptr<AviWriter> writer_;
    std::unique_ptr<AviWriter::SpareEncoder> spare_;  // left by the last file for the next
    int64_t spareSince_ = 0;
    int quickRun_ = 0;
    std::string path_;
    struct {
        bool failed = false, compressor = false;
    } reported_;
    std::shared_ptr<Tally> writerTally_;  // of the file being written
    int64_t writerLeftOut_ = 0;           // of its writer's own, counted so far
    qint64 unfiled_ = 0;                  // pictures no file took, for the next one
    int64_t unfiledSoundUs_ = 0;          // and the sound
    size_t betweenBytes_ = 0;             // pictures in between_
    std::function<void()> hook_;
    std::deque<Item> between_;
    std::thread thread_;
};

// --- the recorder ----------------------------------------------------------

VideoLogger::VideoLogger(QObject* parent)
    : QObject(parent),
      videoCompression_(new TVideoCompression(this)),
      audioCompression_(new TAudioCompression(this)),
      engine_(std::make_unique<Engine>(Engine::Listener{
          [this](const std::string& path, const std::string& error, int code) {
              const QString file = FileOf(path);
              const QString detail = QString::fromUtf8(error.c_str());
              // Texts are made in the operator's language on the thread that
              // shows them (the pack is the main thread's).
              QMetaObject::invokeMethod(
                  this,
                  [this, file, detail, code] {
                      ReportFailure(file, FormatRes(ResString(SRecordingWriteFailed), {file, AvCauseText(code)}), detail);
                  },
                  Qt::QueuedConnection);
          },
          [this](const std::string& path, const AviWriter::CompressorFailure& why) {
              QMetaObject::invokeMethod(
                  this,
                  [this, file = FileOf(path), why] {
                      const QString name = QString::fromStdString(why.name);
                      emit OnCompressorFailed(
                          this, why.kind == AviWriter::CompressorFailure::NotInstalled
                                    ? FormatRes(ResString(SCompressorNotInstalled), {name, file})
                                    : FormatRes(ResString(SCompressorRefusedSize),
                                                {name, QStringLiteral("%1x%2").arg(why.width).arg(why.height), file}));
                  },
                  Qt::QueuedConnection);
          },
          [this](const std::shared_ptr<Tally>& tally) {
              QMetaObject::invokeMethod(
                  this,
                  [this, tally] {
                      // Only the file being written is told as it goes; one
                      // let go already is told once, when it is complete.
                      if (!enabled_ || FileOf(tally->path) != fileName_ || behind_ == tally) return;
                      EndBehindReports();
                      behind_ = tally;
                      // The first a moment after the first picture left out,
                      // so the count says whether it is a picture now and
                      // then or most of them.
                      behindReports_.start(kTallyMs);
                  },
                  Qt::QueuedConnection);
          },
          [this](const std::shared_ptr<Tally>& tally) {
              QMetaObject::invokeMethod(
                  this,
                  [this, tally] {
                      emit OnFileLostPictures(this, FormatRes(ResString(SRecordingLostPictures),
                                                              {FileOf(tally->path), QString::number(tally->dropped)}));
                  },
                  Qt::QueuedConnection);
          },
          [this](const std::string& path, int64_t earlyUs) {
              QMetaObject::invokeMethod(
                  this, [this, file = FileOf(path), earlyUs] { emit OnFileOpened(this, file, earlyUs / 1000); },
                  Qt::QueuedConnection);
          },
          [this](const std::string& path) {
              QMetaObject::invokeMethod(this, [this, file = FileOf(path)] { emit OnFileClosed(this, file); },
                                        Qt::QueuedConnection);
          }})) {
    InputPin.SetReceiver([this](const VideoSample& s) { engine_->Push(s); });
    AudioInputPin.SetReceiver([this](const AudioSample& s) { engine_->Push(s); });
    // Files follow each other without a gap: what the stream sent while the
    // inputs were unplugged for a switch opens the next file.
    InputPin.SetReplayOnReconnect(true);
    AudioInputPin.SetReplayOnReconnect(true);
    FileNamePin.SetReceiver([this](const QString& name) {
        QMetaObject::invokeMethod(this, [this, name] { fileName_ = name; }, Qt::QueuedConnection);
    });
    connect(&behindReports_, &QTimer::timeout, this, [this] {
        const qint64 dropped = behind_ ? behind_->dropped.load() : 0;
        if (dropped == behindTold_) return;
        behindTold_ = dropped;
        emit OnFallingBehind(this, FormatRes(ResString(SRecordingFallingBehind),
                                             {FileOf(behind_->path), QString::number(dropped)}));
    });
}

void VideoLogger::EndBehindReports() {
    behindReports_.stop();
    behind_.reset();
    if (std::exchange(behindTold_, 0) > 0) emit OnFallingBehind(this, QString());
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
        EndBehindReports();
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
            if (!item->Compressor().isEmpty())
                encoders.push_back({item->Codec(), item->Options(), item->Compressor().toStdString()});
        }
    engine_->Begin(std::move(file), std::move(encoders), InputPin.Connected(), AudioInputPin.Connected());
    enabled_ = true;
}

void VideoLogger::Stop() { SetEnabled(false); }

void VideoLogger::EndFile() {
    if (!enabled_) return;
    enabled_ = false;
    EndBehindReports();
    engine_->End(false);
}

void VideoLogger::WaitForFiles() { engine_->WaitForEnds(); }

VideoLogger::Loss VideoLogger::TakeLoss(const QString& file) {
    return engine_->TakeLost(QFile::encodeName(file).toStdString());
}

void VideoLogger::NewStream() { engine_->Forget(); }

void VideoLogger::SetEncodeHook(std::function<void()> hook) { engine_->SetEncodeHook(std::move(hook)); }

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
