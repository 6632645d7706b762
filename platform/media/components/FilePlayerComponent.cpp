/*
 * Passes the engine's progress signal on as this component's own OnProgress.
 */
#include "platform/media/components/FilePlayerComponent.h"

#include "platform/ui/Application.h"

namespace platform::media {

TVLDSVideoPlayer::TVLDSVideoPlayer(QWidget* parent) : TComponent(parent) {
    connect(&engine_, &FilePlayer::OnProgress, this, [this] { emit OnProgress(); });
}

} // namespace platform::media
