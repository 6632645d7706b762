#pragma once
// Sound output: plays what reaches its input pin on the system's default
// output device. Without a device it plays nothing and reports nothing.
#include "platform/media/MediaTypes.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QTimer>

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

private:
    void Receive(const AudioSample& sample);
    void Feed();
    void OpenSink(const QAudioFormat& format);
    void CloseSink();

    TAudioSinkPin input_;
    bool available_ = false;
    QAudioDevice device_;

    mutable std::mutex mutex_;
    QByteArray buffer_;    // S16 interleaved in format_
    QAudioFormat format_;  // of buffer_
    bool formatChanged_ = false;
    bool plugged_ = false;  // sound sent before the unplugging is not played

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    QAudioFormat sinkFormat_;
    QByteArray pendingWrite_;  // taken from buffer_, not yet taken by the device
    qint64 written_ = 0;
    QTimer timer_;
};

} // namespace platform::media
