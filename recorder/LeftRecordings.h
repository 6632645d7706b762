#pragma once
// Recordings that a crash, a kill or a power loss left under their
// stamp-only name, which the playback station never finds.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The recording time stamp of a moment: day, month, two-digit year, hour
// and minute, ten digits.
QString FileStamp(const QDateTime& moment);

// Gives each stamp-only ".avi" of the folder that no process holds open its
// closed name: its start stamp, "a" and the stamp of its last write. A
// taken name is never replaced; a file that holds nothing at all is removed.
// Returns the closed names given.
QStringList CloseLeftRecordings(const QString& folder);
