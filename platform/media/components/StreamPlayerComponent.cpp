/*
 * Passes the engine's status and start reports on as this component's signals, with this component
 * as Sender.
 */
#include "platform/media/components/StreamPlayerComponent.h"

#include "platform/ui/Application.h"

namespace platform::media {

TVLASFPlayer::TVLASFPlayer(QWidget* parent) : TComponent(parent) {
    connect(&engine_, &StreamPlayer::OnPlayerStatus, this,
            [this](QObject*, quint8 status) { emit OnPlayerStatus(this, status); });
    connect(&engine_, &StreamPlayer::OnStartDone, this,
            [this](QObject*, bool started) { emit OnStartDone(this, started); });
}

} // namespace platform::media
