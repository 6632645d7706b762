#pragma once
// Names of recordings in the recording folder: the free name a new file
// takes, the closed name a finished file takes, and the repair of files a
// crash, a kill or a power loss left under the name they were written
// under, which the playback station never finds.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// The recording time stamp of a moment: day, month, two-digit year, hour
// and minute, ten digits.
QString FileStamp(const QDateTime& moment);

// The first name of the folder that nothing holds: stamp ".avi", else
// stamp "-N.avi" (N from 1). Empty when none is free.
QString FreeRecordingName(const QString& folder, const QString& stamp);

// Gives the file at from the closed name closed ".avi" in folder, or, when
// that is taken, closed "-N.avi": the playback station's day mask allows
// text between the end stamp and ".avi", so every such name is found.
// Never replaces a file. Returns the name given, empty when the move
// failed (errno says why).
QString MoveToClosedName(const QString& from, const QString& folder, const QString& closed);

// Gives each stamp-only ".avi" of the folder (stamp ".avi" or stamp
// "-N.avi") that no process holds open, and that skip does not claim, its
// closed name: its start stamp, "a" and the stamp of its last write. A
// file that holds nothing at all is removed. Returns the closed names given.
QStringList CloseLeftRecordings(const QString& folder, const std::function<bool(const QString& path)>& skip = {});
