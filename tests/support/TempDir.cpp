#include "tests/support/TempDir.h"

#include "platform/system/ProgramPath.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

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

MessageBoxAnswerer::MessageBoxAnswerer(int answer) {
    platform::SetMessageBoxHook([this, answer](const QString& text, const QString& caption, unsigned flags) {
        boxes_.push_back({text, caption, flags});
        return answer;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { platform::SetMessageBoxHook(nullptr); }

} // namespace testsupport
