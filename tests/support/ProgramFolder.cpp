#include "tests/support/ProgramFolder.h"

#include "platform/system/ProgramPath.h"

#include <QFile>

namespace testsupport {

ProgramFolder::ProgramFolder(const QString& programName) {
    platform::SetProgramPath(Path() + programName);
}

ProgramFolder::~ProgramFolder() { platform::SetProgramPath(QString()); }

QByteArray ProgramFolder::Read(const QString& name) const {
    QFile f(File(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::Write(const QString& name, const QByteArray& data) const {
    QFile f(File(name));
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

bool ProgramFolder::ShipLanguagePack(const QString& programName) const {
    const QString pack = programName + QStringLiteral(".lcf");
    return QFile::copy(QStringLiteral(CRAVELO_BIN_DIR "/") + pack, File(pack));
}

} // namespace testsupport
