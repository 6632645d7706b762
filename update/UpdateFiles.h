#pragma once
// The file side of an update: the work folder, and putting its unpacked
// files in their places below the program folder, each replaced file kept
// as a safety copy ("-old", or "-old1" when that name cannot be used).
#include "platform/system/Exceptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace update {

using platform::Exception;
// A program file could be moved aside under neither safety copy name.
PLATFORM_EXCEPTION(EInstallCancelled, Exception);
// A new file could not be put in place; the install was rolled back.
PLATFORM_EXCEPTION(EInstallCopyFailed, Exception);
// Another update (of this program or another one) runs over the folder.
PLATFORM_EXCEPTION(EUpdateRunning, Exception);
// The archive could not be unpacked: which entry or file, and why.
PLATFORM_EXCEPTION(EUnpackFailed, Exception);

// Appends the names of the folder's subfolders ("." and ".." included,
// hidden ones and links left out).
void ListSubfolders(const QString& folder, QStringList& list);

// Deletes what the folder holds (what cannot be deleted stays); the folder
// itself stays.
void ClearUpdateFolder(const QString& folder);

// Base + "-old" + extension: "Cravelo" gives "Cravelo-old", "a.b/x.html"
// gives "a.b/x-old.html".
QString SafetyCopyName(const QString& target, const QString& suffix);

// One update at a time over a program folder, whichever process runs it.
// A process that ends, however it ends, lets go of it.
class UpdateLock {
public:
    // Raises EUpdateRunning when another update holds the folder.
    explicit UpdateLock(const QString& programFolder);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    int fd_ = -1;
};

// Finishes or undoes an install that was cut off (the process killed, the
// power gone), as its journal in the program folder tells. Nothing to do
// when none was cut off, or while another update runs. A finished install
// whose journal names its version hands it to record.
void RepairInterruptedInstall(const QString& programFolder,
                              const std::function<void(const QString&)>& record = {});

class InstallJournal;

class FileInstaller {
public:
    // workFolder and programFolder end with "/".
    FileInstaller(QString workFolder, QString programFolder);
    ~FileInstaller();

    // Installs the files of folder (below the work folder) and of its
    // subfolders. A file whose folder does not exist below the program
    // folder is skipped, and so is one identical to the file it would
    // replace; ".zip" files are never installed. Each new file is written
    // beside its target and renamed into place, so the target name or its
    // safety copy always holds a whole file. Earlier safety copies go only
    // once the install has succeeded. Raises EInstallCancelled when a file
    // cannot be moved aside (the files installed before stay, each with its
    // safety copy), EInstallCopyFailed when a new file cannot be put in
    // place (the program folder is put back exactly as it was).
    void Install(const QString& folder);

    // Tests stop the process here: called after every change to the
    // program folder.
    void SetChangeHook(std::function<void()> hook) { changed_ = std::move(hook); }

    // The version the install brings: its journal names it, and record gets
    // it once the install is committed, before the journal goes; so a cut
    // after the commit leaves it for the repair to record. Called on the
    // thread that installs.
    void SetVersion(QString version, std::function<void(const QString&)> record) {
        version_ = std::move(version);
        record_ = std::move(record);
    }

    struct Entry {
        QString target;     // below the program folder
        QString safetyCopy; // empty: a new file, nothing replaced
        bool hadEarlier = false;
    };

private:
    void Walk(const QString& folder);
    void InstallFile(const QString& source, const QString& target);
    void Commit(const QString& version);
    void RollBack();
    void Changed() const;

    QString work_, program_;
    std::unique_ptr<InstallJournal> journal_;
    std::vector<Entry> done_;
    std::function<void()> changed_;
    QString version_;
    std::function<void(const QString&)> record_;
};

} // namespace update
