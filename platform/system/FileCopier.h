#pragma once
// Copies files on a worker thread of its own, one after another, so the
// caller never waits for a copy. Each copy is written under a temporary
// name in the target's folder and takes the target's name only once it is
// complete, replacing a file of that name then; a failed copy leaves the
// target as it was and no temporary file behind. Finished is raised on the
// thread that owns the copier, in the order the copies were asked for.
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

    void CopyReplacing(const QString& source, const QString& target);
    // No copy is waiting or running.
    bool Idle() const;
    void WaitForAll();

    // The copy itself, on the calling thread; error says why it failed.
    static bool CopyNow(const QString& source, const QString& target, QString* error = nullptr, int* code = nullptr);

signals:
    // error is the system's reason when the copy failed, empty otherwise;
    // code its errno value.
    void Finished(const QString& target, bool ok, const QString& error, int code);

private:
    struct Job {
        QString source, target;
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
