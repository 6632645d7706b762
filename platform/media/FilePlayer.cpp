#include "platform/media/FilePlayer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace platform::media {

FilePlayer::FilePlayer(QObject* parent) : QObject(parent) {}

FilePlayer::~FilePlayer() { Close(); }

bool FilePlayer::Open() {
    Close();
    auto file = std::make_unique<MediaFile>(fileName_);
    frameCount_ = file->FrameCount();
    duration_ = file->Duration();
    startTime_ = file->StartTime();
    file_ = std::move(file);
    {
        std::lock_guard lock(mutex_);
        position_ = 0;
        paused_ = false;
        quit_ = false;
        seekTo_.reset();
    }
    ++session_;
    worker_ = std::thread(&FilePlayer::Run, this);
    return true;
}

void FilePlayer::Close() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    file_.reset();
    frameCount_ = duration_ = 0;
    startTime_ = {};
    std::lock_guard lock(mutex_);
    position_ = 0;
    paused_ = false;
    quit_ = false;
    seekTo_.reset();
    ++session_;  // progress already on its way belongs to the closed file
}

bool FilePlayer::Enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void FilePlayer::SetEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
        paused_ = false;  // running or stopped, never paused
    }
    wake_.notify_all();
}

bool FilePlayer::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void FilePlayer::Pause() {
    {
        std::lock_guard lock(mutex_);
        paused_ = true;
    }
    wake_.notify_all();  // the clock stops now, not when the next picture is due
}

void FilePlayer::Resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    wake_.notify_all();
}

qint64 FilePlayer::CurrentFrame() const {
    std::lock_guard lock(mutex_);
    if (!file_) return 0;
    return position_ >= duration_ ? frameCount_ : file_->FrameAt(position_);
}

void FilePlayer::SetCurrentFrame(qint64 frame) {
    if (!file_) return;
    frame = std::clamp<qint64>(frame, 0, frameCount_);
    Seek(frame >= frameCount_ ? duration_ : file_->FrameTime(frame));
}

qint64 FilePlayer::CurrentTime() const {
    std::lock_guard lock(mutex_);
    return position_;
}

void FilePlayer::SetCurrentTime(qint64 time) { Seek(time); }

void FilePlayer::Seek(int64_t time) {
    if (!file_) return;
    {
        std::lock_guard lock(mutex_);
        position_ = std::clamp<int64_t>(time, 0, duration_);
        seekTo_ = position_;
    }
    wake_.notify_all();
}

void FilePlayer::PostProgress() {
    if (progressPosted_.exchange(true)) return;
    const uint64_t session = session_;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            progressPosted_ = false;
            if (session != session_) return;
            emit OnProgress();
        },
        Qt::QueuedConnection);
}

namespace {
// Sound goes out this much ahead of its time, so the output never runs dry.
constexpr int64_t kSoundLead = 2000000;  // 200 ms
// How often the sound device's position is looked at while waiting: it may
// stall or jump at any time.
constexpr auto kSoundPoll = std::chrono::milliseconds(10);
} // namespace

// The worker: hands out pictures and sound when their time comes on a clock
// that runs while the player is enabled and not paused. With a sound clock
// and a file with sound, that clock is set again and again to what the
// device plays: pictures wait for the sound heard, and one whose time has
// gone by with the next one's is left out.
void FilePlayer::Run() {
    using Clock = std::chrono::steady_clock;
    auto toWall = [](int64_t ticks) { return std::chrono::nanoseconds(ticks * 100); };
    auto toTicks = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100; };

    const std::shared_ptr<SoundClock> sound = file_->HasAudio() ? soundClock_ : nullptr;
    uint64_t run = sound ? sound->NewRun() : 0;
    std::optional<MediaFile::Item> pending;
    bool endPending = false;  // every picture is out; the end comes at Duration
    bool atEnd = false;
    bool running = false;
    Clock::time_point anchorWall{};
    int64_t anchorMedia = 0;

    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_) return;
        if (seekTo_) {
            const int64_t target = *seekTo_;
            seekTo_.reset();
            lock.unlock();
            pending.reset();
            endPending = false;
            MediaFile::Item item;
            const bool found = target < duration_ && file_->SeekToFrame(file_->FrameAt(target), item);
            lock.lock();
            if (seekTo_ || quit_) continue;  // overtaken by a newer request
            if (sound) run = sound->NewRun();  // the device still plays what came before
            atEnd = !found;
            if (atEnd) position_ = duration_;
            anchorMedia = position_;
            anchorWall = Clock::now();
            if (found) {
                lock.unlock();
                output_.Send(VideoSample{Share(std::move(item.frame)), item.time});
                lock.lock();
            }
            PostProgress();
            continue;
        }
        if (!enabled_ || paused_ || atEnd) {
            running = false;
            wake_.wait(lock);
            continue;
        }
        if (!running) {
            running = true;
            anchorMedia = position_;
            anchorWall = Clock::now();
        }
        if (!pending && !endPending) {
            lock.unlock();
            MediaFile::Item item;
            const bool got = file_->Next(item);
            lock.lock();
            if (got) pending = std::move(item);
            else endPending = true;
            continue;
        }
        const auto now = Clock::now();
        bool heard = false;
        if (sound) {
            if (const auto at = sound->HeardAt(run, now)) {
                anchorMedia = *at;
                anchorWall = now;
                heard = true;
            }
        }
        const int64_t mediaNow = anchorMedia + toTicks(now - anchorWall);
        const bool isSound = pending && pending->kind == MediaFile::Item::Audio;
        const int64_t due = !pending ? duration_ : isSound ? pending->time - kSoundLead : pending->time;
        if (mediaNow < due) {
            auto wallDue = now + toWall(due - mediaNow);
            if (sound) wallDue = std::min(wallDue, now + kSoundPoll);
            wake_.wait_until(lock, wallDue);
            continue;
        }
        if (isSound) {
            MediaFile::Item item = std::move(*pending);
            pending.reset();
            lock.unlock();
            audioOutput_.Send(AudioSample{Share(std::move(item.frame)), item.time});
            lock.lock();
            continue;
        }
        if (pending && heard && pending->index + 1 < frameCount_ && file_->FrameTime(pending->index + 1) <= mediaNow) {
            pending.reset();  // the sound has gone past it: the next one is due already
            continue;
        }
        if (pending) {
            // A picture past the counted end (a miscounted file) does not
            // reach the end position: only the end does.
            position_ = std::min(pending->time, file_->FrameTime(std::max<int64_t>(0, frameCount_ - 1)));
            MediaFile::Item item = std::move(*pending);
            pending.reset();
            lock.unlock();
            output_.Send(VideoSample{Share(std::move(item.frame)), item.time});
            lock.lock();
        } else {
            endPending = false;
            atEnd = true;
            position_ = duration_;
        }
        PostProgress();
    }
}

} // namespace platform::media
