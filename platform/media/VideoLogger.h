#pragma once
// The AVI recorder: writes what its input pins receive into FileName while
// Enabled. An encoder that keeps up easily writes each sample at once on the
// player's thread; otherwise encoding and writing run on the recorder's own
// thread behind a queue bounded in bytes and in the writer's own time (its
// measured pace), so a slow encoder holds up the player at most half of each
// large picture's time and a file let go is finished within seconds; what
// does not fit is left out and counted. Files begin and end on the
// recorder's thread.
#include "platform/media/Compressors.h"
#include "platform/media/MediaTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace platform::media {

// One video compression item: the compressor it names and its settings.
class TVideoCompressionItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Compressor READ Compressor WRITE SetCompressor)
public:
    explicit TVideoCompressionItem(QObject* parent = nullptr) : QObject(parent) {}
    QString Compressor() const { return compressor_; }
    // Looks the name up among the installed compressors; a name that
    // matches none leaves the item without a compressor, and is no error.
    void SetCompressor(const QString& name);
    // The compressor found, null when none.
    const AVCodec* Codec() const { return codec_; }
    EncoderOptions& Options() { return options_; }
    const EncoderOptions& Options() const { return options_; }

private:
    QString compressor_;
    const AVCodec* codec_ = nullptr;
    EncoderOptions options_;
};

class TVideoCompressions : public QObject {
    Q_OBJECT
public:
    explicit TVideoCompressions(QObject* parent = nullptr) : QObject(parent) {}
    int Count() const { return int(items_.size()); }
    TVideoCompressionItem* Items(int index) const;
    TVideoCompressionItem* Add();
    void Clear();
    // Fills list with the installed compressors' friendly names, one per compressor.
    void GetCompressorList(QStringList& list) const;

private:
    std::vector<TVideoCompressionItem*> items_;
};

class TVideoCompression : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit TVideoCompression(QObject* parent = nullptr) : QObject(parent), compressions_(new TVideoCompressions(this)) {}
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    TVideoCompressions* Compressions() const { return compressions_; }

private:
    bool enabled_ = false;
    TVideoCompressions* compressions_;
};

// The sound is always written as PCM, as delivered; this only carries the switch.
class TAudioCompression : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit TAudioCompression(QObject* parent = nullptr) : QObject(parent) {}
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

private:
    bool enabled_ = false;
};

class VideoLogger : public QObject {
    Q_OBJECT
public:
    explicit VideoLogger(QObject* parent = nullptr);
    ~VideoLogger() override;

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    bool Enabled() const { return enabled_; }
    // True creates FileName, which must not exist yet (raising
    // EVideoLoggerError when it cannot), and writes into it from the
    // connected inputs; false ends the file, and returns once it is
    // complete on the disk.
    void SetEnabled(bool enabled);
    // Ends the file being written without waiting for the writer's
    // backlog: OnFileClosed tells when it is complete on the disk.
    void EndFile();
    // Returns once every file let go is complete on the disk.
    void WaitForFiles();
    // Another stream begins: what the inputs had from the one before, and
    // kept for a next file, opens none (a recording stopped or a stream
    // lost is over; only a switch of files carries it on).
    void NewStream();
    // Closes the graph and the file.
    void Stop();

    TVideoCompression* VideoCompression() const { return videoCompression_; }
    TAudioCompression* AudioCompression() const { return audioCompression_; }

    // The file being written stopped taking pictures and sound: the disk
    // refused a write or the media could not be written. Cleared when the
    // next file is begun.
    bool Failed() const { return failed_; }
    // The system's or FFmpeg's own words for the last failure reported by
    // OnWriteError, for the error log.
    QString ErrorDetail() const { return errorDetail_; }

    // What the queue had to leave out because the writer fell behind (or
    // because no file was open for long).
    qint64 DroppedFrames() const;
    // What of the stream File lacks in all, once it is complete: the
    // pictures left out by the writer's bounds or while no file could be
    // opened before it, and the sound that waited for it too long. Said
    // once; nothing afterwards and for a file that lost nothing.
    struct Loss {
        qint64 pictures = 0;
        qint64 soundMs = 0;
    };
    Loss TakeLoss(const QString& File);
    qint64 DroppedSoundBuffers() const;

    // Runs before each picture is encoded, on the thread that encodes it:
    // tests make the compressor slower than the stream on purpose with it.
    // Set before the inputs are connected.
    void SetEncodeHook(std::function<void()> hook);

    TVideoSinkPin InputPin;
    TAudioSinkPin AudioInputPin;
    TTextSinkPin FileNamePin;

    class Engine;

signals:
    // A file stopped being written (the current one, or one just let go);
    // Message names the file and the cause in the operator's language. Once
    // per file, on the main thread.
    void OnWriteError(QObject* Sender, const QString& Message);
    // The writer began File; its first picture or sound arrived EarlyMs
    // before the file was asked for (what waited while there was no file).
    void OnFileOpened(QObject* Sender, const QString& File, qint64 EarlyMs);
    // File is complete on the disk (or gone, when it held nothing).
    void OnFileClosed(QObject* Sender, const QString& File);
    // The chosen compressor is not installed or does not take the stream's
    // pictures: the file goes on with uncompressed pictures, losing nothing.
    // Once per file, on the main thread.
    void OnCompressorFailed(QObject* Sender, const QString& Message);
    // The writer falls behind the stream (a compressor slower than the
    // stream): pictures of the file being written were left out (counted in
    // DroppedFrames); Message names the file and how many so far. A moment
    // after its first picture left out, then at most once a second while
    // the count grows; an empty Message once that file is let go. On the
    // main thread.
    void OnFallingBehind(QObject* Sender, const QString& Message);
    // A file that lost pictures is complete: Message names it (by the name
    // it was written under) and how many it lost in all. Once per file,
    // before its OnFileClosed, on the main thread.
    void OnFileLostPictures(QObject* Sender, const QString& Message);

private:
    struct Tally;
    void ReportFailure(const QString& file, const QString& message, const QString& detail);
    // The file whose losses the status reports tell is let go.
    void EndBehindReports();

    QString fileName_;
    QString errorDetail_;
    bool enabled_ = false;
    bool failed_ = false;
    TVideoCompression* videoCompression_;
    TAudioCompression* audioCompression_;
    // The losses of the file being written, told once a second as they grow.
    QTimer behindReports_;
    std::shared_ptr<Tally> behind_;
    qint64 behindTold_ = 0;
    std::unique_ptr<Engine> engine_;
};

} // namespace platform::media
