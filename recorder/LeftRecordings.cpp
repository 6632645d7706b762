/*
 * Gives recordings their names in the recording folder. FileStamp builds the ten-digit stamp, and
 * FreeRecordingName and MoveToClosedName both try the bare name first, then "-1" up to "-999".
 * CloseLeftRecordings picks out stamp-only files, skips the ones claimed or held open, removes the
 * empty ones and renames the rest through MoveToClosedName.
 */
#include "recorder/LeftRecordings.h"

#include "common/U_Funcoes.h"
#include "platform/system/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

using namespace platform;

namespace {
QString Two(int value) { return PadLeft(QString::number(value), QLatin1Char('0'), 2); }

// A name nothing has, not even a link that leads nowhere.
bool Taken(const QString& path) {
    const QFileInfo fi(path);
    // exists() follows a link, so a link that leads nowhere reads as absent unless isSymLink is
    // asked too.
    return fi.exists() || fi.isSymLink();
}

QString Numbered(const QString& base, int n) {
    // For example, base "0102241530" gives "0102241530.avi" at n 0 and "0102241530-2.avi" at n 2.
    return n == 0 ? base + QStringLiteral(".avi") : base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".avi");
}

constexpr int kMaxNumber = 1000;
} // namespace

QString FileStamp(const QDateTime& moment) {
    QString year = QString::number(moment.date().year());
    if (year.size() == 4) year = year.mid(2, 2);
    return Two(moment.date().day()) + Two(moment.date().month()) + year + Two(moment.time().hour()) +
           Two(moment.time().minute());
}

QString FreeRecordingName(const QString& folder, const QString& stamp) {
    for (int n = 0; n < kMaxNumber; ++n)
        if (!Taken(folder + QLatin1Char('/') + Numbered(stamp, n))) return Numbered(stamp, n);
    return {};
}

QString MoveToClosedName(const QString& from, const QString& folder, const QString& closed) {
    for (int n = 0; n < kMaxNumber; ++n) {
        const QString name = Numbered(closed, n);
        if (MoveFileNoReplace(from, folder + QLatin1Char('/') + name)) return name;
        // Taken below queries the file system again and may overwrite errno, so errno is saved
        // first.
        const int error = errno;
        // Only a taken name is worth another number.
        if (error != EEXIST && !Taken(folder + QLatin1Char('/') + name)) {
            errno = error;  // the caller tells why
            return {};
        }
    }
    // All 1000 numbers were taken.
    errno = EEXIST;
    return {};
}

QStringList CloseLeftRecordings(const QString& folder, const std::function<bool(const QString& path)>& skip) {
    // Closed names hold an "a" after the stamp, so they never match here and are never closed
    // twice.
    static const QRegularExpression stampOnly(QStringLiteral("^([0-9]{10})(-[0-9]+)?\\.avi$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList closed;
    if (folder.isEmpty()) return closed;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QRegularExpressionMatch match = stampOnly.match(fi.fileName());
        if (!match.hasMatch() || (skip && skip(fi.filePath())) || FileInUse(fi.filePath())) continue;
        // An empty file is removed, not named.
        if (fi.size() == 0) {
            QFile::remove(fi.filePath());
            continue;
        }
        const QString name =
            MoveToClosedName(fi.filePath(), folder, match.captured(1) + QLatin1Char('a') + FileStamp(fi.lastModified()));
        if (!name.isEmpty()) closed << name;
    }
    return closed;
}
