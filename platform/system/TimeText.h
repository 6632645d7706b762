#pragma once
// Times of day as text: hours and minutes (and optional seconds) on the
// 24-hour clock, separated by ":".
#include <QString>

namespace platform {

// Milliseconds since midnight. Raises EConvertError "'<text>' is not a
// valid time" for anything else, an hour above 23 or a minute or second
// above 59.
int StrToTime(const QString& text);

// "HH:mm:ss" of a count of milliseconds, wrapped into one day.
QString TimeToStr(qint64 ms);

} // namespace platform
