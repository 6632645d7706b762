#pragma once
// The network stream player: reads any address FFmpeg can read (HTTP and
// MMSH ASF, RTSP, UDP, HLS, a local file), decodes it on a worker thread
// and hands pictures and sound to its source pins. Status reports use the
// Windows Media reader's numbering and reach the main thread in order.
#include "platform/media/MediaTypes.h"

#include <QObject>
#include <QString>

#include <memory>

namespace platform::media {

// The reader's status codes (WMT_STATUS).
enum WmtStatus : quint8 {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
};

class StreamPlayer : public QObject {
    Q_OBJECT
public:
    explicit StreamPlayer(QObject* parent = nullptr);
    ~StreamPlayer() override;

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // How long Open waits for the reader, in milliseconds.
    int Timeout() const { return timeout_; }
    void SetTimeout(int ms) { timeout_ = ms; }
    // A running stream that delivers nothing for this long (ms) reports an error.
    int StallTimeout() const { return stallTimeout_; }
    void SetStallTimeout(int ms) { stallTimeout_ = ms; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Opens FileName and waits on the calling thread until the reader reports
    // the stream opened or failed, at most Timeout ms. A failure reported by
    // the reader or the end of the wait returns normally (status 0 follows);
    // an address that cannot be opened at all raises EStreamPlayerError.
    void Open();
    // Opens first when not open, then starts delivering; Enabled reads false
    // when the stream could not be opened.
    void Start();
    // Start without waiting: the stream opens on the player's thread (at
    // most Timeout ms) and starts; OnStartDone tells the outcome on the
    // main thread, after the status reports of the open. Ignored while a
    // start is under way; Stop and Close give it up without an outcome.
    // An address that cannot be opened at all raises EStreamPlayerError.
    void BeginStart();
    bool Starting() const { return starting_; }
    void Stop();
    void Close();
    bool IsOpen() const;
    // The size and nominal rate (0/1 when unknown) of the pictures of the
    // stream now open; false before its first picture or when none is open.
    bool PictureFormat(int& width, int& height, AVRational& frameRate) const;
    // The pictures of the stream now open that its decoder has mapped: alive
    // (held by the sinks, the pins or the decoder) or kept for the next ones.
    int PictureBuffers() const;

    TVideoSourcePin OutputPin;
    TAudioSourcePin AudioOutputPin;
    TTextSinkPin FileNamePin;

signals:
    void OnPlayerStatus(QObject* Sender, quint8 Status);
    void OnStartDone(QObject* Sender, bool Started);

private:
    struct Session;
    class Reader;
    class Joiner;
    std::shared_ptr<Session> NewSession(bool autoStart);
    void StartDone(const Session* s, bool started);
    void Post(quint8 status);
    void EndSession(bool wasRunning);
    static void Run(std::shared_ptr<Session> session);

    QString fileName_;
    int timeout_ = 30000;
    int stallTimeout_ = 10000;
    bool enabled_ = false;
    bool starting_ = false;
    bool closePending_ = false;  // something was open since the last close
    std::shared_ptr<Session> session_;
    std::unique_ptr<Joiner> joiner_;
};

} // namespace platform::media
