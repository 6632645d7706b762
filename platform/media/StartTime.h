#pragma once
// The local time at which a recording's first picture came, as the
// recorder writes it inside the file: the AVI's creation date (ICRD of the
// INFO list), which every AVI reader either shows or skips. Its name holds
// only the minute; this holds the moment, on the same clock as the name.
#include <QDateTime>
#include <QString>

namespace platform::media {

// The metadata key under which FFmpeg's AVI muxer writes ICRD and its
// demuxer reads it back.
inline constexpr const char* kStartTimeKey = "date";

// "yyyy-MM-dd HH:mm:ss.zzz", local time without a zone: a date in the form
// ICRD asks for, with the time after it.
QString StartTimeText(const QDateTime& local);

// The moment such a text gives; invalid for anything that is not a whole
// date with a time to the second (ICRD from elsewhere often holds a date
// only, or free text).
QDateTime ParseStartTime(const QString& text);

} // namespace platform::media
