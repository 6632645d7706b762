/*
 * Writes and reads a recording's start moment as a local date and time with milliseconds.
 */
#include "platform/media/StartTime.h"

#include <QRegularExpression>

namespace platform::media {

QString StartTimeText(const QDateTime& local) { return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

QDateTime ParseStartTime(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Only the first three fraction digits count, padded on the right: ".5" gives 500 ms and
    // ".123456" gives 123.
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid()) return {};
    // Built without a zone, so it is read as local time.
    return QDateTime(date, time);
}

} // namespace platform::media
