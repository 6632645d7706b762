/*
 * Wraps a StreamPlayer so layouts can place it and set it through Qt properties. The properties,
 * methods and pins forward to the owned engine. The two report signals are re-emitted by the
 * constructor with this component as Sender.
 */
#pragma once
// The stream player as the layouts place it: owns the engine and carries
// its properties; reports reach handlers with this component as Sender.
#include "platform/media/StreamPlayer.h"
#include "platform/ui/Controls.h"

namespace platform::media {

class TVLASFPlayer : public platform::TComponent {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int StallTimeout READ StallTimeout WRITE SetStallTimeout)
public:
    explicit TVLASFPlayer(QWidget* parent = nullptr);

    StreamPlayer& Engine() { return engine_; }

    QString FileName() const { return engine_.FileName(); }
    void SetFileName(const QString& name) { engine_.SetFileName(name); }
    int Timeout() const { return engine_.Timeout(); }
    void SetTimeout(int ms) { engine_.SetTimeout(ms); }
    int StallTimeout() const { return engine_.StallTimeout(); }
    void SetStallTimeout(int ms) { engine_.SetStallTimeout(ms); }
    bool Enabled() const { return engine_.Enabled(); }
    void SetEnabled(bool enabled) { engine_.SetEnabled(enabled); }

    // Open, Start and the rest forward with no state kept here; BeginStart's outcome arrives later
    // through OnStartDone.
    void Open() { engine_.Open(); }
    void Start() { engine_.Start(); }
    void BeginStart() { engine_.BeginStart(); }
    bool Starting() const { return engine_.Starting(); }
    void Stop() { engine_.Stop(); }
    void Close() { engine_.Close(); }
    bool IsOpen() const { return engine_.IsOpen(); }
    // Fills width, height and frameRate from the engine, and passes its result straight through.
    bool PictureFormat(int& width, int& height, AVRational& frameRate) const {
        return engine_.PictureFormat(width, height, frameRate);
    }

private:
    StreamPlayer engine_;

public:
    // The pins are references bound to members of engine_. They are declared after engine_, so
    // engine_ is already built when they are initialised.
    TVideoSourcePin& OutputPin = engine_.OutputPin;
    TAudioSourcePin& AudioOutputPin = engine_.AudioOutputPin;
    TTextSinkPin& FileNamePin = engine_.FileNamePin;

signals:
    // Sender is always this component, never the engine.
    void OnPlayerStatus(QObject* Sender, quint8 Status);
    void OnStartDone(QObject* Sender, bool Started);
};

} // namespace platform::media
