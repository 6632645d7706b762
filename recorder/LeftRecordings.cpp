#include "recorder/LeftRecordings.h"

#include "common/U_Funcoes.h"
#include "platform/system/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace platform;

namespace {
QString Two(int value) { return PadLeft(QString::number(value), QLatin1Char('0'), 2); }
} // namespace

QString FileStamp(const QDateTime& moment) {
    QString year = QString::number(moment.date().year());
    if (year.size() == 4) year = year.mid(2, 2);
    return Two(moment.date().day()) + Two(moment.date().month()) + year + Two(moment.time().hour()) +
           Two(moment.time().minute());
}

QStringList CloseLeftRecordings(const QString& folder) {
    static const QRegularExpression stampOnly(QStringLiteral("^[0-9]{10}\\.avi$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList closed;
    if (folder.isEmpty()) return closed;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!stampOnly.match(fi.fileName()).hasMatch() || FileInUse(fi.filePath())) continue;
        if (fi.size() == 0) {
            QFile::remove(fi.filePath());
            continue;
        }
        const QString name = fi.fileName().left(10) + QLatin1Char('a') + FileStamp(fi.lastModified()) + QStringLiteral(".avi");
        if (MoveFileNoReplace(fi.filePath(), dir.filePath(name))) closed << name;
    }
    return closed;
}
