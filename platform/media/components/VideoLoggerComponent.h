/*
 * Wraps a VideoLogger so layouts can place it and set it through Qt properties. Properties,
 * methods and pins forward to the owned engine. Write errors are re-emitted with this component as
 * Sender.
 */
#pragma once
// The recorder as the layouts place it: owns the engine and carries its
// properties; write errors reach handlers with this component as Sender.
#include "platform/media/VideoLogger.h"
#include "platform/ui/Controls.h"

namespace platform::media {

class TVLDSVideoLogger : public platform::TComponent {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(platform::media::TVideoCompression* VideoCompression READ VideoCompression CONSTANT)
    Q_PROPERTY(platform::media::TAudioCompression* AudioCompression READ AudioCompression CONSTANT)
    Q_PROPERTY(qint64 DroppedFrames READ DroppedFrames)
    Q_PROPERTY(qint64 DroppedSoundBuffers READ DroppedSoundBuffers)
public:
    explicit TVLDSVideoLogger(QWidget* parent = nullptr);

    VideoLogger& Engine() { return engine_; }

    QString FileName() const { return engine_.FileName(); }
    void SetFileName(const QString& name) { engine_.SetFileName(name); }
    bool Enabled() const { return engine_.Enabled(); }
    void SetEnabled(bool enabled) { engine_.SetEnabled(enabled); }
    void Stop() { engine_.Stop(); }
    TVideoCompression* VideoCompression() const { return engine_.VideoCompression(); }
    TAudioCompression* AudioCompression() const { return engine_.AudioCompression(); }
    // Failed and ErrorDetail read the engine's state after a write error.
    bool Failed() const { return engine_.Failed(); }
    QString ErrorDetail() const { return engine_.ErrorDetail(); }
    qint64 DroppedFrames() const { return engine_.DroppedFrames(); }
    qint64 DroppedSoundBuffers() const { return engine_.DroppedSoundBuffers(); }

private:
    VideoLogger engine_;

public:
    // References bound to members of engine_, valid because they are declared after it and so
    // initialised after it.
    TVideoSinkPin& InputPin = engine_.InputPin;
    TAudioSinkPin& AudioInputPin = engine_.AudioInputPin;
    TTextSinkPin& FileNamePin = engine_.FileNamePin;

signals:
    void OnWriteError(QObject* Sender, const QString& Message);
};

} // namespace platform::media
