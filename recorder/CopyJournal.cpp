#include "recorder/CopyJournal.h"

#include "platform/system/Files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>

namespace {
// Far above what a long outage of the backup disk leaves owed.
constexpr qint64 kMaxBytes = 4 << 20;

// Only recordings are ever owed: any other line (a hand edit, a damaged
// file) would name something that is not ours to copy.
bool IsRecording(const QString& path) {
    return QDir::isAbsolutePath(path) && path.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive) &&
           !path.contains(QLatin1Char('\0'));
}
} // namespace

void TCopyJournal::Load() {
    if (loaded_) return;
    loaded_ = true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;  // nothing owed yet
    const QByteArray data = file.read(kMaxBytes);
    for (const QByteArray& line : data.split('\n')) {
        const QString path = QString::fromUtf8(line).trimmed();
        if (IsRecording(path) && !owed_.contains(path)) owed_ << path;
    }
}

QStringList TCopyJournal::Owed() {
    Load();
    return owed_;
}

bool TCopyJournal::Add(const QString& recording, QString* error) { return AddAll({recording}, error); }

bool TCopyJournal::AddAll(const QStringList& recordings, QString* error) {
    Load();
    bool changed = false;
    for (const QString& recording : recordings)
        if (!owed_.contains(recording) && IsRecording(recording)) {
            owed_ << recording;
            changed = true;
        }
    return !changed || Save(error);
}

bool TCopyJournal::Remove(const QString& recording, QString* error) {
    Load();
    if (!owed_.removeAll(recording)) return true;
    return Save(error);
}

bool TCopyJournal::Retain(const std::function<bool(const QString& recording)>& keep, QString* error) {
    Load();
    const qsizetype before = owed_.size();
    owed_.removeIf([&keep](const QString& recording) { return !keep(recording); });
    return owed_.size() == before || Save(error);
}

bool TCopyJournal::Save(QString* error) {
    if (owed_.isEmpty()) {
        QFile file(path_);
        if (!file.exists() || file.remove()) return true;
        lastError_ = errno;
        *error = platform::FileFailure(file, lastError_);
        return false;
    }
    // Replaced whole, never left half written.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        lastError_ = errno;
        *error = platform::FileFailure(file, lastError_);
        return false;
    }
    const QByteArray data = owed_.join(QLatin1Char('\n')).toUtf8() + '\n';
    // Flushed apart, so errno still tells why the disk refused the rest.
    if (file.write(data) != data.size() || !file.flush() || !file.commit()) {
        lastError_ = errno;
        *error = platform::FileFailure(file, lastError_);
        return false;
    }
    return true;
}
