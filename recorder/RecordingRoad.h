#pragma once
// The recording road, between the media engines and the main window: it
// starts and stops a recording, switches files at each rotation, looks at
// the stream and the recorder once a minute and reopens what failed, gives
// every closed file its closed name and its backup copy, counts how long
// the recording has run, and tells the window its state, that time and
// each episode of trouble once. Its rotation, minute check and counter run
// on its own timers, and it listens to the stream player itself. It links
// no widgets; the window shows what it reports.
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "platform/system/FileCopier.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TCopyJournal;

class TRecordingRoad : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,              // no recording
        Starting,          // the stream opens; no file yet
        Recording,         // a file is being written
        WaitingForStream,  // the stream was lost; the minute check reopens it
        Failed,            // the recorder has no file it can write; the minute check tries a new one
        Stopping,          // the stop is under way
    };
    // The kinds of trouble; each is one episode at a time, said once when
    // it begins. Compressor (the chosen one cannot be used: pictures go in
    // uncompressed) lasts as long as the recording, since the choice holds
    // until a restart. Behind (the writer does not keep up with the stream)
    // is shown with the growing count of the file being written, and said
    // once for each file that lost pictures, with its final count, when it
    // is complete.
    // Journal: the list of copies still owed cannot be kept on the disk.
    enum class Fault { Stream, Recorder, Backup, Compressor, Behind, Journal };
    Q_ENUM(Fault)

    TRecordingRoad(platform::media::StreamPlayer& player, platform::media::VideoLogger& recorder,
                   QObject* parent = nullptr);
    // A recording still running is stopped; every file let go gets its
    // closed name, and every copy asked for is made, before the road goes.
    ~TRecordingRoad() override;

    // The folders of this run; changed folders take effect at a restart.
    void SetFolders(const QString& recording, const QString& backup);
    // The file that keeps the backup copies still owed across a restart;
    // without one they are owed for this run only.
    void SetJournal(const QString& path);
    // The rotation period, set once at start-up.
    void SetRotationInterval(int ms);
    int RotationInterval() const { return rotation_.interval(); }
    // The minute check's period (a minute unless a test drives the checks itself).
    void SetCheckInterval(int ms);
    // The rotation and the minute check run: from a successful start to the stop.
    bool TimersRunning() const { return rotation_.isActive() && check_.isActive(); }

    State GetState() const { return state_; }
    // From the start until the end of the stop.
    bool Active() const { return state_ != State::Idle; }
    bool Starting() const { return state_ == State::Starting; }
    bool Stopping() const { return state_ == State::Stopping; }
    // A start or a reconnection waits for the stream to open.
    bool Opening() const { return state_ == State::Starting || reconnecting_; }

    // Claims the road for a start (idle only); false when it is not idle.
    bool BeginStart();
    // Opens address in the background; StartDone tells how it went. Raises
    // when the address can never be opened.
    void Start(const QString& address);
    // Claims the road for a stop; false when nothing runs or a stop is
    // under way.
    bool BeginStop();
    // Lets go of the file (its closed name and backup copy follow once the
    // writer has finished it) and closes the stream.
    void Stop();
    // The rotation: the file being written is closed and a new one begun
    // on the running stream.
    void Rotate();
    // The minute check: reopens a lost stream, begins a new file when the
    // recorder's failed or its file can no longer be reached, retries the
    // backup copies that failed.
    void Check();
    // The stream player's report (the road listens to the player itself).
    void PlayerStatus(quint8 status);
    // One tick of the duration counter, four times a second from the claim
    // of a start to the stop: measures how long the recording has run,
    // counts a day when the time shown reaches 23:59:59 and starts again
    // from zero, and says once a run when the end-of-day purge is due.
    void Tick();

    // Recordings a crash left under their first name get their closed name,
    // and they and every recording an earlier run still owed a copy (as the
    // journal says) get their backup copy, on a worker; run it once the
    // start-up purge is over, so nothing it would delete is kept.
    void RepairLeftRecordings();
    bool Repairing() const { return repairs_ > 0; }

    // Completes every closing and backup copy now (the program ends); the
    // journal keeps whatever could not be copied.
    void Finish();

    QString Address() const { return address_; }
    // Start stamp and path of the file being written (empty when none).
    QString CurrentStamp() const { return current_.stamp; }
    QString CurrentFile() const { return current_.path; }
    quint8 LastPlayerStatus() const { return playerStatus_; }
    bool FaultActive(Fault kind) const { return !faults_[size_t(kind)].isEmpty(); }
    // Files let go whose closed name is still to come (also those the
    // folder refused it so far, not those said gone), and copies not yet
    // made (waiting, running or failed).
    int ClosingsPending() const { return int(closings_.size() + unnamed_.size()); }
    int BackupsPending() const { return int(copies_.size()); }
    // What the status line says now.
    QString StatusText() const;

signals:
    void StateChanged(TRecordingRoad::State state);
    // A start that failed has already returned the road to idle.
    void StartDone(bool started, const QString& cause, const QString& detail);
    // How long the recording has run: the days counted and the time since;
    // zero once it has stopped.
    void Elapsed(int days, qint64 ms);
    // 23:59:59 while recording, once a run.
    void PurgeDue();
    // An error escaped a step one of the road's own timers ran.
    void UnexpectedError(std::exception_ptr error);
    // An episode of trouble began; not said again until it is over. detail:
    // the system's own words for the cause, for the error log only.
    void FaultBegan(TRecordingRoad::Fault kind, const QString& message, const QString& detail);
    void FaultEnded(TRecordingRoad::Fault kind);
    // The status line's text changed (scrolling).
    void StatusChanged(const QString& text);
    // A file got its closed name (its name in the recording folder).
    void FileClosed(const QString& name);
    // Every copy asked for so far is made.
    void BackupsDone();
    // Something the error log keeps that is no episode of its own: a backup
    // copy that had to take another name, a closed name refused while the
    // recorder's episode is already open.
    void Noted(TRecordingRoad::Fault kind, const QString& message, const QString& detail);

private:
    struct FileInfo {
        QString path, stamp;
        QDateTime stampTime;  // when the stamp was taken
        QDateTime notBefore;  // nothing it holds came before this
        QDateTime begun;      // when it was begun
        qint64 earlyMs = 0;   // its first picture came this long before it was begun
        QString endStamp;
        bool gone = false;    // said gone when it was let go
    };
    struct Copy {
        QString source;
        bool running = false;  // asked of the copier; false once it failed
    };
    // What the start-up repair found owed, handed from the worker.
    struct CatchUp {
        std::mutex mutex;
        QStringList owed;
        int done = 0;
        QString journalError;
        int journalCode = 0;
    };
    // Files this run writes, which the repair of crash leftovers skips.
    struct Owned {
        std::mutex mutex;
        QSet<QString> paths;
    };

    void SetState(State state);
    // Runs a step of the road's own timers; an error that escapes goes to
    // whoever listens to UnexpectedError.
    template <class F>
    void Guard(F&& step);
    void ConnectInputs();
    void DisconnectInputs();
    // Begins a file on the current stamp; error says why it could not.
    bool BeginFile(QString* error, QString* detail);
    // Lets go of the file being written; the end stamp is this moment.
    void LetGo();
    // Closes the file and begins the next on the running stream.
    void SwitchFile();
    void Reconnect();
    void OnStartDone(bool started);
    void OnWriteError(const QString& message);
    void OnFileOpened(const QString& file, qint64 earlyMs);
    void OnFileClosed(const QString& file);
    void Complete(const FileInfo& file);
    // A file can no longer be reached by its name: said, and owed its name
    // should it come back.
    void SayGone(FileInfo& file);
    // No file could be begun: nothing records until a later try.
    void CannotBegin(const QString& error, const QString& detail);
    // Gives file its closed name (closed: its file name) and asks for its
    // copy; else closed is the name refused and cause says why.
    bool GiveName(const FileInfo& file, QString* closed, int* cause);
    // Tries again the closed names the folder refused, and names the files
    // said gone that can be reached again.
    void RetryNames();
    // A trouble of one file: the recorder's episode when none is open (true),
    // else a record of its own.
    bool TellOfFile(const QString& message, const QString& detail);
    void QueueBackup(const QString& source);
    void OnCopyFinished(const QString& source, const QString& target, bool ok, const QString& error, int code);
    // A change of the journal, on the worker; a failure is an episode.
    void Journal(std::function<bool(TCopyJournal&, QString*)> change);
    void JournalDone(bool ok, const QString& error, int code);
    // Queues the copies the start-up repair found owed.
    void TakeCatchUp();
    void RetryBackups();
    // The file being written has data on the disk and no refused write.
    bool FileHealthy() const;
    // Recording goes on again after the recorder's episode began: a file
    // begun since then is being written.
    bool RecorderBack() const;
    void Begin(Fault kind, const QString& message, const QString& detail = QString());
    void End(Fault kind);
    void ShowStatus();
    void SetOwned(const QString& path, bool owned);

    platform::media::StreamPlayer& player_;
    platform::media::VideoLogger& recorder_;
    platform::TFileCopier copier_;
    QString folder_, backup_, address_;
    State state_ = State::Idle;
    QTimer rotation_, check_, clock_;
    // The duration counter, in milliseconds: the segment start is a time
    // of day, the others are lengths.
    qint64 segmentStart_ = 0, segmentTime_ = 0, accumulated_ = 0;
    int days_ = 0;
    bool midnightPurgeDone_ = false;
    bool reconnecting_ = false;
    bool streamBack_ = false;  // the stream came back after an outage
    quint8 playerStatus_ = 0;
    FileInfo current_;
    // Files begun so far, and how many had been when the recorder's episode began.
    int filesBegun_ = 0, filesBeforeEpisode_ = 0;
    // Since when what the stream sends may wait for the next file: the
    // start of the stream, or the last file let go.
    QDateTime heldSince_;
    std::vector<FileInfo> closings_;
    // Complete files whose folder refused their closed name: owed it until
    // a later try gives it.
    std::vector<FileInfo> unnamed_;
    // Files said gone: owed their closed name should their folder come back.
    std::vector<FileInfo> gone_;
    // The recorder's episode open is a refused closed name: it ends when
    // the names are given, and gives way to any other trouble of the recorder.
    bool namingEpisode_ = false;
    // The recorder's episode open says only that a file went: a new file
    // that cannot be created is said too.
    bool goneEpisode_ = false;
    // Copies not made yet: running, or failed and waiting for a retry.
    std::vector<Copy> copies_;
    std::array<QString, 6> faults_;  // the message of each running episode
    std::shared_ptr<Owned> owned_ = std::make_shared<Owned>();
    int repairs_ = 0;
    std::shared_ptr<TCopyJournal> journal_;
    std::shared_ptr<CatchUp> catchUp_ = std::make_shared<CatchUp>();
    // The road's one worker: the repair and every change of the journal, in order.
    QThreadPool repairPool_;
};
