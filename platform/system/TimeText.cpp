/*
 * Converts between times of day as text and milliseconds since midnight, parsing strictly and
 * formatting with wrap-around.
 */
#include "platform/system/TimeText.h"

#include "platform/system/Exceptions.h"
#include "platform/system/ResourceStrings.h"

#include <QStringList>
#include <QTime>

namespace platform {

int StrToTime(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    const int limits[3] = {23, 59, 59};
    int value[3] = {0, 0, 0};
    // Only two or three fields of one or two digits each pass, so "7:05" gives {7, 5, 0} and
    // ((7*60+5)*60+0)*1000 = 25500000.
    bool ok = parts.size() == 2 || parts.size() == 3;
    for (qsizetype i = 0; ok && i < parts.size(); ++i) {
        const QString& part = parts[i];
        ok = !part.isEmpty() && part.size() <= 2;
        for (const QChar c : part) ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (ok) value[i] = part.toInt();
        ok = ok && value[i] <= limits[i];
    }
    if (!ok) throw EConvertError(FormatRes(ResString(SInvalidTime), {text}));
    return ((value[0] * 60 + value[1]) * 60 + value[2]) * 1000;
}

QString TimeToStr(qint64 ms) {
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // Adding a day before the second modulo brings negative counts into range: -1000 becomes
    // 86399000, shown as "23:59:59".
    return QTime::fromMSecsSinceStartOfDay(int(((ms % kDayMs) + kDayMs) % kDayMs)).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace platform
