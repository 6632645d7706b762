#pragma once
// Copies files into a folder on a worker thread of its own, one after
// another, so the caller never waits for a copy. A copy never replaces a
// file: a file of the same name and the same bytes is the copy already
// made; a different one is left alone and the copy takes the next free
// "-N" name beside it. Each copy is written under a hidden temporary name
// in the folder and takes its own name only once it is complete on the
// disk, so no partial file ever carries a final name; a failed copy leaves
// no temporary file behind. Finished is raised on the thread that owns the
// copier, in the order the copies were asked for.
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

class TFileCopier : public QObject {
    Q_OBJECT
public:
    explicit TFileCopier(QObject* parent = nullptr);
    // Waits for the copies already asked for: a backup must not be cut off.
    ~TFileCopier() override;

    // Copies source into folder under the source's own name.
    void Copy(const QString& source, const QString& folder);
    // No copy is waiting or running.
    bool Idle() const;
    void WaitForAll();

    // The copy itself, on the calling thread. placed is the file that holds
    // the copy (made now or found already made); error says why it failed,
    // code its errno value.
    static bool CopyNow(const QString& source, const QString& folder, QString* placed, QString* error = nullptr,
                        int* code = nullptr);

signals:
    // target: the file that holds the copy, empty when it failed; error is
    // the system's reason when it failed, code its errno value.
    void Finished(const QString& source, const QString& target, bool ok, const QString& error, int code);

private:
    struct Job {
        QString source, folder;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread worker_;
};

} // namespace platform
