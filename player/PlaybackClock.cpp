#include "player/PlaybackClock.h"

#include "platform/system/TimeText.h"

#include <algorithm>
#include <cmath>

PlaybackClock::Split PlaybackClock::SplitMediaTime(qint64 mediaTime) {
    const qint64 s = mediaTime / kTicksPerSecond;
    return Split{int(s / 3600), int((s / 60) % 60), int(s % 60)};
}

QString PlaybackClock::CounterText(qint64 mediaTime) const { return platform::TimeToStr(TimeAt(mediaTime)); }

qint64 PlaybackClock::StartPosition(qint64 wanted, qint64 fileStart) {
    const qint64 minutes = std::max<qint64>(0, std::llround(double(wanted - fileStart) / 60000.0));
    return minutes * kTicksPerMinute;
}
