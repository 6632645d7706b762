#include "platform/system/ProgramPath.h"

#include <QFileInfo>
#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
QString g_override;
} // namespace

// Read once: a program file replaced while the program runs (an update of
// another station, a repair at start) would make the link name a deleted file.
QString TakenProgramPath() {
    static const QString taken = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return taken;
}

void TakeProgramPath() { TakenProgramPath(); }

QString ProgramPath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty()) return g_override;
    }
    return TakenProgramPath();
}

QString ProgramFolder() {
    const QString path = ProgramPath();
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void SetProgramPath(const QString& path) {
    std::lock_guard lock(g_mutex);
    g_override = path;
}

} // namespace platform

namespace platform {
namespace {
QString g_title;
}
QString ApplicationTitle() {
    std::lock_guard lock(g_mutex);
    return g_title;
}
void SetApplicationTitle(const QString& title) {
    std::lock_guard lock(g_mutex);
    g_title = title;
}
} // namespace platform

#include <QLocale>

namespace platform {
namespace {
QString g_shortDateFormat;
}
QString ShortDateFormat() {
    std::lock_guard lock(g_mutex);
    return g_shortDateFormat.isEmpty() ? QLocale::system().dateFormat(QLocale::ShortFormat) : g_shortDateFormat;
}
void SetShortDateFormat(const QString& format) {
    std::lock_guard lock(g_mutex);
    g_shortDateFormat = format;
}
} // namespace platform
