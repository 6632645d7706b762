#include "platform/media/MediaErrors.h"

#include "platform/media/FFmpeg.h"
#include "platform/system/ResourceStrings.h"

namespace platform::media {

QString AvCauseText(int code) {
    switch (code) {
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_EOF:  // nothing to read where a header should be
        return ResString(SCauseNotVideo);
    case AVERROR_PROTOCOL_NOT_FOUND:
        return ResString(SCauseNoProtocol);
    case AVERROR_HTTP_NOT_FOUND:
        return ResString(SCauseNotFound);
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return ResString(SCauseNoPermission);
    default:
        // FFmpeg's own codes are tags far below any errno value.
        return code < 0 && code > -4096 ? CauseText(-code) : ResString(SCauseOther);
    }
}

QString AvReason(int code) { return QString::fromStdString(AvErrorText(code)); }

} // namespace platform::media
