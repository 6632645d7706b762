#pragma once
// The sound output as the layouts place it: owns the engine.
#include "platform/media/AudioOut.h"
#include "platform/ui/Controls.h"

namespace platform::media {

class TALAudioOut : public platform::TComponent {
    Q_OBJECT
public:
    explicit TALAudioOut(QWidget* parent = nullptr) : TComponent(parent) {}

    AudioOut& Engine() { return engine_; }

    TAudioSinkPin& InputPin() { return engine_.InputPin(); }
    bool DeviceAvailable() const { return engine_.DeviceAvailable(); }
    qsizetype Pending() const { return engine_.Pending(); }
    qint64 Written() const { return engine_.Written(); }

private:
    AudioOut engine_;
};

} // namespace platform::media
