/*
 * Turns media positions into counter text, and a wanted clock time into a media start position.
 */
#include "player/PlaybackClock.h"

#include "platform/system/TimeText.h"

#include <algorithm>

QString PlaybackClock::CounterText(qint64 mediaTime) const { return platform::TimeToStr(TimeAt(mediaTime)); }

qint64 PlaybackClock::StartPosition(qint64 wanted, qint64 fileStart) {
    return std::max<qint64>(0, wanted - fileStart) * (kTicksPerSecond / 1000);
}
