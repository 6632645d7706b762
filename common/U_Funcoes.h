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

// Drops leading blanks and control characters, then pads on the left with
// fill to width, or keeps the first width characters of a longer text.
QString PadLeft(const QString& text, QChar fill, int width);

// Portuguese accented letters and the ordinal signs become plain letters.
QString RemoveAccents(const QString& text);

// The nine texts of a file's version information.
struct FileInf {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
};

// Fills the fields whose keys the file's version information holds; the
// others keep their values. A missing file shows "Arquivo não encontrado".
void GetFileInfo(const QString& fileName, FileInf& info);

// The running program's own file version, built into it, as Y.BB.CC.D
// (2012.0.0.0 gives 2012.00.00.0).
QString GetVersionString();
// The version information built into the running program; empty when it has none.
QByteArray BuiltInVersionInfo();
// The text step of GetVersionString on its own.
QString VersionText(const QString& fileVersion);

// Programs carry their version information in an ELF section of this name
// (a C identifier, so that the linker marks where it lies in the program):
// NUL-terminated pairs of a query path and its value, the paths being
// "\VarFileInfo\Translation" (value: language and code page as eight hex
// digits, e.g. 041604E4) and "\StringFileInfo\<block>\<key>".
#define CRAVELO_VERSION_SECTION "cravelo_versioninfo"
