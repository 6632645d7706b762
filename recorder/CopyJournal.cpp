#include "recorder/CopyJournal.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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

bool TCopyJournal::Add(const QString& recording, QString* error) {
    Load();
    if (owed_.contains(recording) || !IsRecording(recording)) return true;
    owed_ << recording;
    return Save(error);
}

bool TCopyJournal::Remove(const QString& recording, QString* error) {
    Load();
    if (!owed_.removeAll(recording)) return true;
    return Save(error);
}

bool TCopyJournal::Clear(QString* error) {
    Load();
    if (owed_.isEmpty() && !QFile::exists(path_)) return true;
    owed_.clear();
    return Save(error);
}

bool TCopyJournal::Save(QString* error) {
    if (owed_.isEmpty()) {
        QFile file(path_);
        if (!file.exists() || file.remove()) return true;
        *error = file.errorString();
        return false;
    }
    // Replaced whole, never left half written.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray data = owed_.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
