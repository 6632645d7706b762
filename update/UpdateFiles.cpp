#include "update/UpdateFiles.h"

#include "platform/system/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace update {

void ListSubfolders(const QString& folder, QStringList& list) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    list << dir.entryList(QDir::Dirs | QDir::NoSymLinks, QDir::Name);
}

void ClearUpdateFolder(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    // Links go as files: nothing outside the folder is ever followed.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(f.filePath());
    for (const QFileInfo& f : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (f.isSymLink()) QFile::remove(f.filePath());
    QStringList subfolders;
    ListSubfolders(folder, subfolders);
    for (const QString& name : subfolders) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        ClearUpdateFolder(folder + name + QLatin1Char('/'));
        dir.rmdir(name);
    }
}

QString SafetyCopyName(const QString& target, const QString& suffix) {
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash) return target + suffix;
    return target.left(dot) + suffix + target.mid(dot);
}

FileInstaller::FileInstaller(QString workFolder, QString programFolder, std::function<void()> idle)
    : work_(std::move(workFolder)), program_(std::move(programFolder)), idle_(std::move(idle)) {}

void FileInstaller::Install(const QString& folder) {
    const QDir dir(folder);
    const QString relative = folder.startsWith(work_) ? folder.mid(work_.size()) : QString();
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
        // The downloaded archive, and any archive inside it, is never installed.
        if (f.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) continue;
        InstallFile(f.filePath(), program_ + relative + f.fileName());
    }
    QStringList subfolders;
    ListSubfolders(folder, subfolders);
    for (const QString& name : subfolders) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        if (idle_) idle_();
        Install(folder + name + QLatin1Char('/'));
    }
}

void FileInstaller::InstallFile(const QString& source, const QString& target) {
    // No folder is made below the program folder.
    if (!QFileInfo(QFileInfo(target).path()).isDir()) return;

    const QString old = SafetyCopyName(target, QStringLiteral("-old"));
    const QString old1 = SafetyCopyName(target, QStringLiteral("-old1"));
    QFile::remove(old);
    QFile::remove(old1);

    Step step{target, {}};
    QFileDevice::Permissions permissions = QFile::permissions(source);
    if (platform::FileExists(target)) {
        // A program file stays runnable whatever the archive stored.
        permissions |= QFile::permissions(target) & (QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                      QFileDevice::ExeGroup | QFileDevice::ExeOther);
        if (platform::MoveFileNoReplace(target, old))
            step.safetyCopy = old;
        else if (platform::MoveFileNoReplace(target, old1))
            step.safetyCopy = old1;
        else
            throw EInstallCancelled(QStringLiteral("Cannot move aside ") + target);
    }
    // An earlier file of the name that is not a regular file (a folder)
    // makes the copy fail; anything else is overwritten.
    if (QFileInfo(target).isSymLink() || QFileInfo(target).isFile()) QFile::remove(target);
    done_.push_back(step);
    if (!QFile::copy(source, target) || !QFile::setPermissions(target, permissions)) {
        RollBack();
        throw EInstallCopyFailed(QStringLiteral("Cannot copy ") + source + QStringLiteral(" to ") + target);
    }
}

void FileInstaller::RollBack() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        if (QFileInfo(it->target).isFile()) QFile::remove(it->target);
        if (!it->safetyCopy.isEmpty()) platform::MoveFileNoReplace(it->safetyCopy, it->target);
    }
    done_.clear();
}

} // namespace update
