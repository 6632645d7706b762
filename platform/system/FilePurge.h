#pragma once
// Deletes the old files of one folder: those whose name ends in a given
// extension (letter case aside) and whose last write lies at or before a
// limit. Files Windows would refuse to delete stay: read-only ones and the
// file held open for writing. Sub-folders are never entered.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>

namespace platform {

struct PurgeJob {
    QString folder;
    QString extension;  // with its dot, e.g. ".avi"
    // Wall-clock local time: a file last written at or before it goes.
    QDateTime limit;
    // The file being written, kept whatever its age; empty when none.
    QString keep;
};

// The limit for files older than days whole days before now, on the local
// wall clock as the date-time arithmetic of the windows does it.
QDateTime PurgeLimit(const QDateTime& now, int days);

// A file's age as the file-age function reports it: last write in local
// wall-clock time, cut to the two-second steps of the DOS form. Invalid
// when it cannot be read or lies outside the years that form holds.
QDateTime FileAge(const QString& path);

// The purge on the calling thread; returns how many files were deleted.
int PurgeNow(const PurgeJob& job);

// Runs purges one after another on a worker, so a folder of many thousand
// files never stalls the window. Finished is raised on the owner's thread.
class TFilePurger : public QObject {
    Q_OBJECT
public:
    explicit TFilePurger(QObject* parent = nullptr);
    // Waits for the purge that runs: it must not be cut off mid-folder.
    ~TFilePurger() override;

    void Purge(const PurgeJob& job);
    void WaitForAll();

signals:
    void Finished(int deleted);

private:
    QThreadPool pool_;
};

} // namespace platform
