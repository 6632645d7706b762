#pragma once
// The file side of an update: the work folder, and putting its unpacked
// files in their places below the program folder, each replaced file moved
// aside to a safety copy ("-old", or "-old1" when that name cannot be used).
#include "platform/system/Exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace update {

using platform::Exception;
// A program file could be moved aside under neither safety copy name.
PLATFORM_EXCEPTION(EInstallCancelled, Exception);
// A new file could not be copied in; the install was rolled back.
PLATFORM_EXCEPTION(EInstallCopyFailed, Exception);

// Appends the names of the folder's subfolders ("." and ".." included,
// hidden ones and links left out).
void ListSubfolders(const QString& folder, QStringList& list);

// Deletes what the folder holds (what cannot be deleted stays); the folder
// itself stays.
void ClearUpdateFolder(const QString& folder);

// Base + "-old" + extension: "Cravelo" gives "Cravelo-old", "a.b/x.html"
// gives "a.b/x-old.html".
QString SafetyCopyName(const QString& target, const QString& suffix);

class FileInstaller {
public:
    // workFolder and programFolder end with "/". idle runs between folders.
    FileInstaller(QString workFolder, QString programFolder, std::function<void()> idle = {});

    // Installs the files of folder (below the work folder) and of its
    // subfolders. A file whose folder does not exist below the program
    // folder is skipped; ".zip" files are never installed. Raises
    // EInstallCancelled when a file cannot be moved aside (files installed
    // before stay), EInstallCopyFailed when a copy fails (every file of this
    // install is put back as it was).
    void Install(const QString& folder);

private:
    struct Step {
        QString target;
        QString safetyCopy; // empty: nothing was replaced
    };
    void InstallFile(const QString& source, const QString& target);
    void RollBack();

    QString work_, program_;
    std::function<void()> idle_;
    std::vector<Step> done_;
};

} // namespace update
