/*
 * Wraps a FilePlayer so layouts can place it and set it through Qt properties. Every property and
 * method forwards straight to the owned engine, and the component keeps no state of its own.
 */
#pragma once
// The file player as the layouts place it: owns the engine and carries its
// properties.
#include "platform/media/FilePlayer.h"
#include "platform/ui/Controls.h"

namespace platform::media {

class TVLDSVideoPlayer : public platform::TComponent {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Paused READ Paused)
    Q_PROPERTY(qint64 FrameCount READ FrameCount)
    Q_PROPERTY(qint64 CurrentFrame READ CurrentFrame WRITE SetCurrentFrame)
    Q_PROPERTY(qint64 CurrentTime READ CurrentTime WRITE SetCurrentTime)
    Q_PROPERTY(qint64 Duration READ Duration)
public:
    explicit TVLDSVideoPlayer(QWidget* parent = nullptr);

    // Direct access to the engine for anything the wrapper does not forward.
    FilePlayer& Engine() { return engine_; }

    QString FileName() const { return engine_.FileName(); }
    void SetFileName(const QString& name) { engine_.SetFileName(name); }
    // Open and Close forward without a property, so a layout sets FileName and then opens it in
    // code.
    bool Open() { return engine_.Open(); }
    void Close() { engine_.Close(); }
    bool IsOpen() const { return engine_.IsOpen(); }
    bool Enabled() const { return engine_.Enabled(); }
    void SetEnabled(bool enabled) { engine_.SetEnabled(enabled); }
    bool Paused() const { return engine_.Paused(); }
    void Pause() { engine_.Pause(); }
    void Resume() { engine_.Resume(); }
    qint64 FrameCount() const { return engine_.FrameCount(); }
    qint64 Duration() const { return engine_.Duration(); }
    QDateTime StartTime() const { return engine_.StartTime(); }
    qint64 CurrentFrame() const { return engine_.CurrentFrame(); }
    // Seeking by frame or by time is left to the engine; the wrapper adds no range checks.
    void SetCurrentFrame(qint64 frame) { engine_.SetCurrentFrame(frame); }
    qint64 CurrentTime() const { return engine_.CurrentTime(); }
    void SetCurrentTime(qint64 time) { engine_.SetCurrentTime(time); }
    TVideoSourcePin& OutputPin() { return engine_.OutputPin(); }
    TAudioSourcePin& AudioOutputPin() { return engine_.AudioOutputPin(); }

signals:
    // Re-emitted whenever the engine emits its OnProgress.
    void OnProgress();

private:
    FilePlayer engine_;
};

} // namespace platform::media
