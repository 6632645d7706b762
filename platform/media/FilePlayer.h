#pragma once
// The file player: plays a recording in real time on its own thread and
// hands pictures and sound to its source pins. Positions are in 100 ns
// units; the end of the file is reached when CurrentFrame equals
// FrameCount (and CurrentTime equals Duration).
#include "platform/media/MediaFile.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/SoundClock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::media {

class FilePlayer : public QObject {
    Q_OBJECT
public:
    explicit FilePlayer(QObject* parent = nullptr);
    ~FilePlayer() override;

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }

    // Opens FileName, closing any file before; the first picture is ready at
    // position 0. Raises EFilePlayerError when the file cannot be played.
    bool Open();
    void Close();
    bool IsOpen() const { return static_cast<bool>(file_); }

    // True plays from the present position, false stops.
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Paused() const;
    void Pause();
    void Resume();

    qint64 FrameCount() const { return frameCount_; }
    qint64 Duration() const { return duration_; }
    // The local time at position 0 that the recorder wrote inside the open
    // file; invalid when it holds none.
    QDateTime StartTime() const { return startTime_; }
    // The frame on show; FrameCount at the end.
    qint64 CurrentFrame() const;
    void SetCurrentFrame(qint64 frame);
    qint64 CurrentTime() const;
    void SetCurrentTime(qint64 time);

    // The clock of the output that plays this player's sound: a file with
    // sound then shows its pictures with the sound that is heard, not on
    // the wall clock. Takes effect at the next Open.
    void SetSoundClock(std::shared_ptr<SoundClock> clock) { soundClock_ = std::move(clock); }

    TVideoSourcePin& OutputPin() { return output_; }
    TAudioSourcePin& AudioOutputPin() { return audioOutput_; }

signals:
    // On the main thread, after each picture shown and at the end.
    void OnProgress();

private:
    void Run();
    void PostProgress();
    void Seek(int64_t time);

    QString fileName_;
    std::unique_ptr<MediaFile> file_;  // the worker's while it runs
    int64_t frameCount_ = 0, duration_ = 0;
    QDateTime startTime_;
    std::shared_ptr<SoundClock> soundClock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool enabled_ = false, paused_ = false, quit_ = false;
    std::optional<int64_t> seekTo_;
    int64_t position_ = 0;  // 100 ns
    std::thread worker_;
    std::atomic<bool> progressPosted_{false};
    std::atomic<uint64_t> session_{0};

    TVideoSourcePin output_;
    TAudioSourcePin audioOutput_;
};

} // namespace platform::media
