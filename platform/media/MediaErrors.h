#pragma once
// Errors the capture components raise; their messages come from the
// resource strings so a language pack can translate them.
#include "platform/system/Exceptions.h"

#include <QString>

namespace platform::media {

PLATFORM_EXCEPTION(EStreamPlayerError, Exception);
PLATFORM_EXCEPTION(EVideoLoggerError, Exception);

// The cause of a failure that FFmpeg reported (an AVERROR code, which holds
// the system's errno values too), in the operator's language.
QString AvCauseText(int code);
// FFmpeg's own words for it, for the error log.
QString AvReason(int code);

} // namespace platform::media
