#pragma once
// Sound output: plays what reaches its input pin on the system's default
// output device. Without a device it plays nothing and reports nothing.
#include "platform/media/MediaTypes.h"
#include "platform/media/SoundClock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <mutex>

class QAudioSink;
class QIODevice;

namespace platform::media {

class AudioOut : public QObject {
    Q_OBJECT
public:
    explicit AudioOut(QObject* parent = nullptr);
    ~AudioOut() override;

    TAudioSinkPin& InputPin() { return input_; }

    // Whether a default output device was found when the output was made.
    bool DeviceAvailable() const { return available_; }
    // Sound waiting for the device (bytes). Bounded: the oldest is dropped
    // when the producer runs ahead of a device that is full.
    qsizetype Pending() const;
    // Sound handed to the device so far (bytes).
    qint64 Written() const { return written_; }
    // What the device has played, read each time it is fed; a player that
    // sends sound here can keep its pictures with it.
    const std::shared_ptr<SoundClock>& Clock() const { return clock_; }

private:
    void Receive(const AudioSample& sample);
    void Feed();
    void OpenSink(const QAudioFormat& format);
    void CloseSink();
    void Read();

    // Where a piece of sound starts: its media time and the player's run.
    struct Mark {
        qint64 offset = 0;  // bytes, in the stream received or handed to the device
        int64_t time = 0;
        uint64_t run = 0;
    };

    TAudioSinkPin input_;
    bool available_ = false;
    QAudioDevice device_;

    mutable std::mutex mutex_;
    QByteArray buffer_;    // S16 interleaved in format_
    QAudioFormat format_;  // of buffer_
    bool formatChanged_ = false;
    bool plugged_ = false;  // sound sent before the unplugging is not played
    qint64 received_ = 0;   // bytes received in format_; buffer_ ends there
    std::deque<Mark> queued_;  // by offset received

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    QAudioFormat sinkFormat_;
    QByteArray pendingWrite_;  // taken from buffer_, not yet taken by the device
    qint64 written_ = 0;
    qint64 sinkWritten_ = 0, sinkPlayed_ = 0;  // bytes, since the device opened
    std::deque<Mark> handed_;  // by offset handed to the device
    std::shared_ptr<SoundClock> clock_ = std::make_shared<SoundClock>();
    QTimer timer_;
};

} // namespace platform::media
