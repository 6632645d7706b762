#pragma once
// Errors the capture components raise; their messages come from the
// resource strings so a language pack can translate them.
#include "platform/system/Exceptions.h"

namespace platform::media {

PLATFORM_EXCEPTION(EStreamPlayerError, Exception);
PLATFORM_EXCEPTION(EVideoLoggerError, Exception);

} // namespace platform::media
