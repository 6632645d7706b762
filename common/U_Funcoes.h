#pragma once
// Helpers shared by the recording station: the error log, and the small
// text and version helpers.
#include <QDateTime>
#include <QString>

// Appends one record to Erros.log beside the program. 0 when written and
// closed, -1 on any failure; never raises and shows nothing.
int LogError(const QString& screen, const QString& user, const QString& description,
             const QString& errorType, const QString& process);

// The date and time text of a record: the short date format and the time
// "hh:mm:ss", the date alone in the first second of a day.
QString LogDateTimeText(const QDateTime& when);
