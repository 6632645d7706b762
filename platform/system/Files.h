#pragma once
// File operations with the semantics the programs rely on.
#include <QFileDevice>
#include <QString>

namespace platform {

// A regular file (or a link to one) exists under the name; a folder does not count.
bool FileExists(const QString& path);
bool DirectoryExists(const QString& path);

// Moves a file; fails, leaving both names as they were, when the target
// name is taken or the source is missing.
bool MoveFileNoReplace(const QString& from, const QString& to);

// Moves an existing file out of the way to the first free name of the form
// "<name>-N<extension>" (N from 1). False when nothing had the name or no
// free name was found.
bool MoveAside(const QString& path);

// Some process (this one included) holds the file open, as far as this
// user may see: a file being written is left alone.
bool FileInUse(const QString& path);

// Space of the file system that holds the folder (or would hold it: a
// missing folder is looked up through its nearest existing parent).
// freeBytes is the space available to this program. False when the file
// system cannot be asked.
bool DiskSpace(const QString& folder, qint64& freeBytes, qint64& totalBytes);

// The system's reason for a failed call, in the words the error log uses;
// errnoValue is read right after the call.
QString SystemReason(int errnoValue);

// Why a step on file failed, errnoValue read right after it: the system's
// reason, or Qt's own text where Qt refused the step itself. A write the
// disk cut short leaves Qt with no text, but errno still tells why.
QString FileFailure(const QFileDevice& file, int errnoValue);

} // namespace platform
