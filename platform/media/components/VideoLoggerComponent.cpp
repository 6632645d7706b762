/*
 * Passes the engine's write errors on as this component's OnWriteError, with this component as
 * Sender.
 */
#include "platform/media/components/VideoLoggerComponent.h"

#include "platform/ui/Application.h"

namespace platform::media {

TVLDSVideoLogger::TVLDSVideoLogger(QWidget* parent) : TComponent(parent) {
    connect(&engine_, &VideoLogger::OnWriteError, this,
            [this](QObject*, const QString& message) { emit OnWriteError(this, message); });
}

} // namespace platform::media
