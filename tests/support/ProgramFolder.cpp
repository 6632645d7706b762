/*
 * Gives a test a temporary folder to use as the program's own. The constructor points the program
 * path at programName inside the folder, and the destructor clears the path. Read, Write and the
 * copies all go through File, so they land in the same folder.
 */
#include "tests/support/ProgramFolder.h"

#include "platform/system/ProgramPath.h"

#include <QFile>
#include <QFileInfo>

namespace testsupport {

ProgramFolder::ProgramFolder(const QString& programName) {
    platform::SetProgramPath(Path() + programName);
}

ProgramFolder::~ProgramFolder() { platform::SetProgramPath(QString()); }

// A missing or unreadable file reads as an empty array, the same as an empty file.
QByteArray ProgramFolder::Read(const QString& name) const {
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::Write(const QString& name, const QByteArray& data) const {
    QFile f(File(name));
    // Nothing is written when the file cannot be opened.
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

bool ProgramFolder::ShipLanguagePack(const QString& programName) const {
    const QString pack = programName + QStringLiteral(".lcf");
    // QFile::copy never overwrites, so an existing pack in the folder makes this return false.
    return QFile::copy(QStringLiteral(CRAVELO_BIN_DIR "/") + pack, File(pack));
}

// Both the program and its pack must copy, and either target already existing fails the copy; the
// copy gains owner execute permission.
QString CopyProgram(const QString& program, const QString& folder) {
    const QString copy = folder + QLatin1Char('/') + QFileInfo(program).fileName();
    if (!QFile::copy(program, copy) || !QFile::copy(program + QStringLiteral(".lcf"), copy + QStringLiteral(".lcf")))
        return QString();
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    return copy;
}

} // namespace testsupport
