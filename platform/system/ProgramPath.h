#pragma once
#include <QString>

namespace platform {

// Full path of the running program file, as it was when first asked for
// (/proc/self/exe). Tests may point it at a program file in a folder of
// their own.
QString ProgramPath();
// Takes the path now; the programs do so first thing, before anything can
// replace their file.
void TakeProgramPath();
// Folder of the program file, ending with "/".
QString ProgramFolder();
void SetProgramPath(const QString& path);

} // namespace platform

namespace platform {
// The application's title, as the error log's header carries it.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
} // namespace platform

namespace platform {
// The program-wide short date format (Qt date-format syntax) used where a
// date becomes text with the default formats.
QString ShortDateFormat();
void SetShortDateFormat(const QString& format);
} // namespace platform
