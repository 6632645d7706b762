#include "recorder/RecordingRoad.h"

#include "platform/media/MediaErrors.h"
#include "platform/system/Clock.h"
#include "platform/system/Files.h"
#include "platform/system/ResourceStrings.h"
#include "platform/system/TimeText.h"
#include "recorder/CopyJournal.h"
#include "recorder/LeftRecordings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace platform;
using namespace platform::media;

namespace {
// A file that took this much after its header is being written: a disk
// that refuses writes never lets a new file get this far.
constexpr qint64 kHealthyBytes = 64 * 1024;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
constexpr int kCheckMs = 60 * 1000;
constexpr int kTickMs = 250;

qint64 TimeOfDay() { return Now().time().msecsSinceStartOfDay(); }

QString InFolder(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }
} // namespace

TRecordingRoad::TRecordingRoad(StreamPlayer& player, VideoLogger& recorder, QObject* parent)
    : QObject(parent), player_(player), recorder_(recorder) {
    repairPool_.setMaxThreadCount(1);
    rotation_.setInterval(10 * 60 * 1000);
    check_.setInterval(kCheckMs);
    clock_.setInterval(kTickMs);
    connect(&rotation_, &QTimer::timeout, this, [this] { Guard([this] { Rotate(); }); });
    connect(&check_, &QTimer::timeout, this, [this] { Guard([this] { Check(); }); });
    connect(&clock_, &QTimer::timeout, this, [this] { Guard([this] { Tick(); }); });
    // The engines' and the copier's reports run through the guard too.
    connect(&player_, &StreamPlayer::OnPlayerStatus, this,
            [this](QObject*, quint8 status) { Guard([&] { PlayerStatus(status); }); });
    connect(&player_, &StreamPlayer::OnStartDone, this,
            [this](QObject*, bool started) { Guard([&] { OnStartDone(started); }); });
    connect(&recorder_, &VideoLogger::OnWriteError, this,
            [this](QObject*, const QString& m) { Guard([&] { OnWriteError(m); }); });
    connect(&recorder_, &VideoLogger::OnFileOpened, this, [this](QObject*, const QString& file, qint64 earlyMs) {
        Guard([&] { OnFileOpened(file, earlyMs); });
    });
    connect(&recorder_, &VideoLogger::OnFileClosed, this,
            [this](QObject*, const QString& file) { Guard([&] { OnFileClosed(file); }); });
    connect(&recorder_, &VideoLogger::OnCompressorFailed, this, [this](QObject*, const QString& m) {
        Guard([&] {
            if (state_ != State::Idle) Begin(Fault::Compressor, m);
        });
    });
    // The status line follows the losses of the file being written as they
    // grow; each file that lost pictures is said once, with its final count,
    // once it is complete (Complete).
    connect(&recorder_, &VideoLogger::OnFallingBehind, this, [this](QObject*, const QString& m) {
        Guard([&] {
            if (state_ == State::Idle) return;
            faults_[size_t(Fault::Behind)] = m;
            ShowStatus();
        });
    });
    connect(&copier_, &TFileCopier::Finished, this,
            [this](const QString& source, const QString& target, bool ok, const QString& error, int code) {
                Guard([&] { OnCopyFinished(source, target, ok, error, code); });
            });
}

TRecordingRoad::~TRecordingRoad() {
    // Whoever listened may be going too: the last steps are told to nobody.
    disconnect(this, nullptr, nullptr, nullptr);
    if (state_ != State::Idle) Stop();
    Finish();
}

void TRecordingRoad::SetFolders(const QString& recording, const QString& backup) {
    folder_ = recording;
    backup_ = backup;
}

void TRecordingRoad::SetJournal(const QString& path) {
    journal_ = path.isEmpty() ? nullptr : std::make_shared<TCopyJournal>(path);
}

void TRecordingRoad::SetRotationInterval(int ms) { rotation_.setInterval(ms); }

void TRecordingRoad::SetCheckInterval(int ms) { check_.setInterval(ms); }

void TRecordingRoad::SetState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit StateChanged(state);
}

template <class F>
void TRecordingRoad::Guard(F&& step) {
    try {
        step();
    } catch (...) {
        emit UnexpectedError(std::current_exception());
    }
}

// ---- start and stop ----

bool TRecordingRoad::BeginStart() {
    if (state_ != State::Idle) return false;
    segmentStart_ = TimeOfDay();
    segmentTime_ = accumulated_ = 0;
    days_ = 0;
    SetState(State::Starting);
    clock_.start();
    return true;
}

void TRecordingRoad::Start(const QString& address) {
    if (state_ == State::Idle) BeginStart();
    if (state_ != State::Starting) return;
    address_ = address;
    streamBack_ = false;
    current_ = FileInfo{};
    current_.stampTime = Now();
    current_.stamp = FileStamp(current_.stampTime);
    // Nothing of this stream came before this moment.
    heldSince_ = current_.notBefore = current_.stampTime;
    // Reconnected, the recorder's inputs are handed what the last recording's
    // stream sent after they left; none of it belongs to this one.
    ConnectInputs();
    recorder_.NewStream();
    player_.SetFileName(address);
    try {
        // The file begins once the stream runs (OnStartDone).
        player_.BeginStart();
    } catch (...) {
        // The address can never be opened: nothing stays claimed.
        Stop();
        throw;
    }
}

bool TRecordingRoad::BeginStop() {
    if (state_ == State::Idle || state_ == State::Stopping) return false;
    SetState(State::Stopping);
    return true;
}

void TRecordingRoad::Stop() {
    if (state_ == State::Idle) return;
    SetState(State::Stopping);
    check_.stop();
    rotation_.stop();
    reconnecting_ = false;
    LetGo();
    DisconnectInputs();
    player_.Stop();
    player_.Close();
    player_.SetFileName(QString());
    player_.FileNamePin.Disconnect();
    // The stream's and the recorder's troubles end with the recording;
    // copies still owed go on being tried.
    streamBack_ = false;
    End(Fault::Stream);
    End(Fault::Recorder);
    End(Fault::Compressor);
    End(Fault::Behind);
    clock_.stop();
    days_ = 0;
    segmentTime_ = accumulated_ = 0;
    SetState(State::Idle);
    emit Elapsed(0, 0);
}

void TRecordingRoad::OnStartDone(bool started) {
    if (state_ == State::Starting) {
        QString error, detail;
        if (!started || !BeginFile(&error, &detail)) {
            // A start that fails undoes itself: whatever the recorder made
            // gets its closed name, and the stream is closed.
            Stop();
            emit StartDone(false, error, detail);
            return;
        }
        SetState(State::Recording);
        rotation_.start();
        check_.start();
        emit StartDone(true, QString(), QString());
        return;
    }
    if (!reconnecting_) return;
    reconnecting_ = false;
    if (state_ != State::WaitingForStream || !started) return;  // still lost: the next check tries again
    streamBack_ = true;
    End(Fault::Stream);
    // The lost stream's last samples stay out; the new one's, handed over
    // when the inputs connect again, open the file.
    recorder_.NewStream();
    ConnectInputs();
    QString error, detail;
    if (BeginFile(&error, &detail))
        SetState(State::Recording);
    else
        CannotBegin(error, detail);
    ShowStatus();
}

// ---- files ----

void TRecordingRoad::ConnectInputs() {
    recorder_.InputPin.Connect(player_.OutputPin);
    recorder_.AudioInputPin.Connect(player_.AudioOutputPin);
}

void TRecordingRoad::DisconnectInputs() {
    recorder_.FileNamePin.Disconnect();
    recorder_.InputPin.Disconnect();
    recorder_.AudioInputPin.Disconnect();
}

bool TRecordingRoad::BeginFile(QString* error, QString* detail) {
    // A name nothing has: an earlier recording of the same minute keeps its
    // own, and the file is created exclusively, so none is written over.
    const QString name = FreeRecordingName(folder_, current_.stamp);
    if (name.isEmpty()) {
        *error = FormatRes(ResString(SRecordingCannotCreate),
                           {InFolder(folder_, current_.stamp + QStringLiteral(".avi")), CauseText(EEXIST)});
        *detail = QString::fromUtf8(std::strerror(EEXIST));
        return false;
    }
    const QString path = InFolder(folder_, name);
    SetOwned(path, true);
    recorder_.SetFileName(path);
    const auto gone = [&](const FileInfo& f) { return f.path == path; };
    try {
        recorder_.SetEnabled(true);
    } catch (const EVideoLoggerError& e) {
        if (std::none_of(gone_.begin(), gone_.end(), gone)) SetOwned(path, false);
        recorder_.SetFileName(QString());
        *error = e.Message();
        *detail = e.Detail();
        return false;
    }
    // A file said gone is not at a name just created: it cannot come back there.
    std::erase_if(gone_, gone);
    current_.path = path;
    ++filesBegun_;
    current_.begun = Now();
    current_.earlyMs = 0;
    // The folder takes files again: the names it refused follow now.
    RetryNames();
    return true;
}

void TRecordingRoad::LetGo() {
    if (current_.path.isEmpty()) return;
    FileInfo closing = current_;
    closing.endStamp = FileStamp(Now());
    // The writer removes nothing before it has finished: a file gone now
    // was deleted, or its folder went, since the last minute check looked.
    if (!FileExists(closing.path)) SayGone(closing);
    // The writer finishes the file on its own thread; the name and the
    // copy follow when it is complete (OnFileClosed).
    recorder_.EndFile();
    recorder_.SetFileName(QString());
    closings_.push_back(closing);
    current_.path.clear();
    heldSince_ = Now();
}

void TRecordingRoad::SwitchFile() {
    LetGo();
    DisconnectInputs();
    current_ = FileInfo{};
    current_.stampTime = Now();
    current_.stamp = FileStamp(current_.stampTime);
    current_.notBefore = heldSince_;
    ConnectInputs();
    QString error, detail;
    if (BeginFile(&error, &detail)) {
        if (state_ == State::Failed) SetState(State::Recording);
    } else {
        CannotBegin(error, detail);
    }
}

void TRecordingRoad::CannotBegin(const QString& error, const QString& detail) {
    SetState(State::Failed);
    if (!goneEpisode_) {
        Begin(Fault::Recorder, error, detail);
        return;
    }
    // The episode open says only that a file went: that nothing records
    // now is said too, and shown in its place.
    goneEpisode_ = false;
    faults_[size_t(Fault::Recorder)] = error;
    emit Noted(Fault::Recorder, error, detail);
    ShowStatus();
}

void TRecordingRoad::Rotate() {
    if (state_ == State::Idle) return;
    // A new timing segment; the one ending is measured now, not at the
    // last tick, so rotations lose no time from the count.
    const qint64 now = TimeOfDay();
    accumulated_ += now >= segmentStart_ ? now - segmentStart_ : now + kDayMs - segmentStart_;
    segmentStart_ = now;
    segmentTime_ = 0;
    // During an outage there is no file to close and no stream to record.
    if (state_ == State::Recording || state_ == State::Failed) SwitchFile();
}

void TRecordingRoad::Tick() {
    if (state_ == State::Idle) return;
    // One reading of the clock serves the whole tick.
    const qint64 now = TimeOfDay();
    segmentTime_ = now >= segmentStart_ ? now - segmentStart_ : now + kDayMs - segmentStart_;
    const qint64 shown = accumulated_ + segmentTime_;
    if (!midnightPurgeDone_ && TimeToStr(now) == QLatin1String("23:59:59")) {
        midnightPurgeDone_ = true;
        emit PurgeDue();
    }
    // The recorder's episode ends as soon as a file records again, not at
    // the next minute check.
    if (FaultActive(Fault::Recorder) && RecorderBack()) End(Fault::Recorder);
    if (TimeToStr(shown) == QLatin1String("23:59:59")) {
        // This tick still shows 23:59:59 with the new day; the next starts
        // again from zero.
        ++days_;
        segmentStart_ = now;
        accumulated_ = 0;
        segmentTime_ = 0;
    }
    emit Elapsed(days_, shown);
}

void TRecordingRoad::OnWriteError(const QString& message) {
    if (state_ == State::Idle) return;
    if (recorder_.Failed() && state_ == State::Recording) SetState(State::Failed);
    Begin(Fault::Recorder, message, recorder_.ErrorDetail());
}

void TRecordingRoad::OnFileOpened(const QString& file, qint64 earlyMs) {
    if (current_.path == file) current_.earlyMs = earlyMs;
    for (FileInfo& f : closings_)
        if (f.path == file) f.earlyMs = earlyMs;
}

void TRecordingRoad::OnFileClosed(const QString& file) {
    const auto it = std::find_if(closings_.begin(), closings_.end(), [&](const FileInfo& f) { return f.path == file; });
    if (it == closings_.end()) return;
    const FileInfo closing = *it;
    closings_.erase(it);
    Complete(closing);
}

void TRecordingRoad::Complete(const FileInfo& file) {
    // The pictures the file lacks are said under the name it has now.
    const auto tellLoss = [&](const QString& path) {
        const VideoLogger::Loss lost = recorder_.TakeLoss(file.path);
        const qint64 seconds = (lost.soundMs + 500) / 1000;
        if (seconds > 0)
            emit FaultBegan(Fault::Behind,
                            FormatRes(ResString(SRecordingLostSound),
                                      {path, QString::number(lost.pictures), QString::number(seconds)}),
                            QString());
        else if (lost.pictures > 0)
            emit FaultBegan(Fault::Behind,
                            FormatRes(ResString(SRecordingLostPictures), {path, QString::number(lost.pictures)}),
                            QString());
    };
    // A file that held nothing was removed by the writer; one gone before
    // was said when it was let go, and is owed its name should it come back.
    if (!FileExists(file.path)) {
        if (file.gone)
            gone_.push_back(file);
        else
            SetOwned(file.path, false);
        tellLoss(file.path);
        return;
    }
    QString closed;
    int cause = 0;
    if (GiveName(file, &closed, &cause)) {
        tellLoss(InFolder(folder_, closed));
        RetryNames();
        return;
    }
    tellLoss(file.path);
    // It keeps its first name, and stays ours, until a later try gives it.
    unnamed_.push_back(file);
    const QString message =
        FormatRes(ResString(SRecordingCannotName), {file.path, closed + QStringLiteral(".avi"), CauseText(cause)});
    if (TellOfFile(message, platform::SystemReason(cause))) namingEpisode_ = true;
}

bool TRecordingRoad::TellOfFile(const QString& message, const QString& detail) {
    if (FaultActive(Fault::Recorder)) {
        // The episode open is about another file: this one is said too.
        emit Noted(Fault::Recorder, message, detail);
        return false;
    }
    Begin(Fault::Recorder, message, detail);
    return true;
}

bool TRecordingRoad::GiveName(const FileInfo& file, QString* closed, int* cause) {
    // Pictures that waited while there was no file open it: its start is
    // the minute of its first picture.
    QDateTime first = file.begun.addMSecs(-file.earlyMs);
    if (file.notBefore.isValid() && first < file.notBefore) first = file.notBefore;
    const QString start = first < file.stampTime ? FileStamp(first) : file.stamp;
    *closed = start + QLatin1Char('a') + file.endStamp;
    const QString name = MoveToClosedName(file.path, folder_, *closed);
    if (name.isEmpty()) {
        *cause = errno;
        return false;
    }
    SetOwned(file.path, false);
    *closed = name;
    emit FileClosed(name);
    QueueBackup(InFolder(folder_, name));
    return true;
}

void TRecordingRoad::SayGone(FileInfo& file) {
    file.gone = true;
    const bool open = FaultActive(Fault::Recorder) && !namingEpisode_;
    Begin(Fault::Recorder, FormatRes(ResString(SRecordingGone), {file.path}));
    if (!open) goneEpisode_ = true;
}

void TRecordingRoad::RetryNames() {
    // Files said gone whose folder came back are named as any other.
    std::vector<FileInfo> back;
    for (auto it = gone_.begin(); it != gone_.end();) {
        if (FileExists(it->path)) {
            back.push_back(*it);
            it = gone_.erase(it);
        } else {
            ++it;
        }
    }
    for (const FileInfo& file : back) Complete(file);
    if (unnamed_.empty()) return;
    std::vector<FileInfo> owed;
    owed.swap(unnamed_);
    for (FileInfo& file : owed) {
        if (!FileExists(file.path)) {
            file.gone = true;
            gone_.push_back(file);
            if (TellOfFile(FormatRes(ResString(SRecordingGone), {file.path}), QString())) goneEpisode_ = true;
            continue;
        }
        QString closed;
        int cause = 0;
        // Refused again: said once already.
        if (!GiveName(file, &closed, &cause)) unnamed_.push_back(file);
    }
    if (unnamed_.empty() && namingEpisode_) End(Fault::Recorder);
}

// ---- the minute check and the stream ----

void TRecordingRoad::PlayerStatus(quint8 status) {
    playerStatus_ = status;
    // Said at once; the minute check reopens the stream.
    if (status == WMT_ERROR && (state_ == State::Recording || state_ == State::Failed))
        Begin(Fault::Stream, FormatRes(ResString(SStreamLost), {address_}));
}

void TRecordingRoad::Check() {
    if (state_ == State::Idle || state_ == State::Starting || state_ == State::Stopping) return;
    RetryNames();
    RetryBackups();
    if (state_ == State::WaitingForStream) {
        if (!reconnecting_) Reconnect();
        return;
    }
    if (streamBack_) {
        streamBack_ = false;
        ShowStatus();
    }
    if (playerStatus_ == WMT_ERROR || playerStatus_ == WMT_OPENED || playerStatus_ == WMT_STOPPED) {
        Begin(Fault::Stream, FormatRes(ResString(SStreamLost), {address_}));
        Reconnect();
        return;
    }
    if (state_ == State::Failed || recorder_.Failed()) {
        SwitchFile();
        return;
    }
    if (!current_.path.isEmpty() && !FileExists(current_.path)) {
        // The folder went (or the file was moved): what is written now is lost.
        SayGone(current_);
        SwitchFile();
        return;
    }
    if (FaultActive(Fault::Recorder) && RecorderBack()) End(Fault::Recorder);
}

void TRecordingRoad::Reconnect() {
    LetGo();
    DisconnectInputs();
    player_.Stop();
    player_.Close();
    SetState(State::WaitingForStream);
    current_ = FileInfo{};
    current_.stampTime = Now();
    current_.stamp = FileStamp(current_.stampTime);
    heldSince_ = current_.notBefore = current_.stampTime;
    reconnecting_ = true;
    try {
        // One open at a time; the new file begins when it has opened.
        player_.BeginStart();
    } catch (const EStreamPlayerError& e) {
        // The address can never be opened: the episode says the stream is
        // lost; the next check tries again.
        reconnecting_ = false;
        player_.Stop();
        player_.Close();
        Begin(Fault::Stream, e.Message(), e.Detail());
    }
}

bool TRecordingRoad::FileHealthy() const {
    return !current_.path.isEmpty() && !recorder_.Failed() && QFileInfo(current_.path).size() >= kHealthyBytes;
}

bool TRecordingRoad::RecorderBack() const {
    return !namingEpisode_ && filesBegun_ > filesBeforeEpisode_ && FileHealthy();
}

// ---- backup copies ----

void TRecordingRoad::QueueBackup(const QString& source) {
    if (backup_.isEmpty()) return;
    if (std::any_of(copies_.begin(), copies_.end(), [&](const Copy& c) { return c.source == source; })) return;
    copies_.push_back({source, true});
    // Owed until it is made, also across a restart.
    Journal([source](TCopyJournal& journal, QString* error) { return journal.Add(source, error); });
    copier_.Copy(source, backup_);
}

void TRecordingRoad::OnCopyFinished(const QString& source, const QString& target, bool ok, const QString& error,
                                    int code) {
    const auto it =
        std::find_if(copies_.begin(), copies_.end(), [&](const Copy& c) { return c.running && c.source == source; });
    if (it == copies_.end()) return;
    const bool gone = !ok && !FileExists(source);  // nothing left to copy (purged or deleted by hand)
    if (ok || gone) {
        copies_.erase(it);
        Journal([source](TCopyJournal& journal, QString* error) { return journal.Remove(source, error); });
    }
    if (ok) {
        const QString name = QFileInfo(source).fileName(), placed = QFileInfo(target).fileName();
        if (placed != name)
            emit Noted(Fault::Backup, FormatRes(ResString(SBackupNameTaken), {backup_, name, source, placed}), QString());
        // The backup takes copies again: those that failed follow now.
        RetryBackups();
    } else if (!gone) {
        it->running = false;
        Begin(Fault::Backup, FormatRes(ResString(SBackupCopyFailed), {source, backup_, CauseText(code)}), error);
    }
    if (std::none_of(copies_.begin(), copies_.end(), [](const Copy& c) { return !c.running; })) End(Fault::Backup);
    if (copies_.empty()) emit BackupsDone();
}

void TRecordingRoad::RetryBackups() {
    for (Copy& c : copies_)
        if (!c.running) {
            c.running = true;
            copier_.Copy(c.source, backup_);
        }
}

void TRecordingRoad::Journal(std::function<bool(TCopyJournal&, QString*)> change) {
    if (!journal_) return;
    QPointer<TRecordingRoad> self(this);
    repairPool_.start([self, journal = journal_, change = std::move(change)] {
        QString error;
        const bool ok = change(*journal, &error);
        const int code = ok ? 0 : journal->LastError();
        if (!self) return;
        QMetaObject::invokeMethod(self, [self, ok, error, code] {
            if (self) self->Guard([&] { self->JournalDone(ok, error, code); });
        }, Qt::QueuedConnection);
    });
}

void TRecordingRoad::JournalDone(bool ok, const QString& error, int code) {
    if (ok)
        End(Fault::Journal);
    else
        Begin(Fault::Journal, FormatRes(ResString(SBackupListNotWritable), {journal_->Path(), CauseText(code)}), error);
}

// ---- crash leftovers ----

void TRecordingRoad::RepairLeftRecordings() {
    ++repairs_;
    QPointer<TRecordingRoad> self(this);
    repairPool_.start([self, folder = folder_, keep = !backup_.isEmpty(), owned = owned_, journal = journal_,
                       catchUp = catchUp_] {
        QStringList owed;
        if (!folder.isEmpty())
            for (const QString& name : CloseLeftRecordings(folder, [&owned](const QString& path) {
                     std::lock_guard lock(owned->mutex);
                     return owned->paths.contains(path);
                 }))
                owed << InFolder(folder, name);
        QString error;
        int code = 0;
        if (journal) {
            // Only what the journal names is looked at: never the whole folder.
            // Recordings purged since, or owed to a backup folder no longer
            // set, are owed nothing.
            bool ok = journal->Retain([keep](const QString& path) { return keep && FileExists(path); }, &error);
            if (!ok) code = journal->LastError();
            // Named just now: owed from here on, whenever the program ends.
            if (keep && !journal->AddAll(owed, &error)) code = journal->LastError();
            for (const QString& path : journal->Owed())
                if (!owed.contains(path)) owed << path;
        }
        {
            std::lock_guard lock(catchUp->mutex);
            catchUp->owed += owed;
            ++catchUp->done;
            if (!error.isEmpty()) {
                catchUp->journalError = error;
                catchUp->journalCode = code;
            }
        }
        if (!self) return;
        QMetaObject::invokeMethod(self, [self] {
            if (self) self->Guard([&] { self->TakeCatchUp(); });
        }, Qt::QueuedConnection);
    });
}

void TRecordingRoad::TakeCatchUp() {
    QStringList owed;
    QString journalError;
    int done = 0, journalCode = 0;
    {
        std::lock_guard lock(catchUp_->mutex);
        owed.swap(catchUp_->owed);
        journalError.swap(catchUp_->journalError);
        journalCode = catchUp_->journalCode;
        std::swap(done, catchUp_->done);
    }
    if (done == 0) return;
    repairs_ -= done;
    if (!journalError.isEmpty()) JournalDone(false, journalError, journalCode);
    for (const QString& path : owed) QueueBackup(path);
    if (copies_.empty()) emit BackupsDone();
}

void TRecordingRoad::SetOwned(const QString& path, bool owned) {
    std::lock_guard lock(owned_->mutex);
    if (owned)
        owned_->paths.insert(path);
    else
        owned_->paths.remove(path);
}

// ---- episodes and the status line ----

void TRecordingRoad::Begin(Fault kind, const QString& message, const QString& detail) {
    // A refused name was said already; the trouble that follows is said too.
    if (kind == Fault::Recorder && namingEpisode_) End(kind);
    QString& running = faults_[size_t(kind)];
    if (!running.isEmpty()) return;
    running = message;
    if (kind == Fault::Recorder) filesBeforeEpisode_ = filesBegun_;
    emit FaultBegan(kind, message, detail);
    ShowStatus();
}

void TRecordingRoad::End(Fault kind) {
    if (kind == Fault::Recorder) namingEpisode_ = goneEpisode_ = false;
    QString& running = faults_[size_t(kind)];
    if (running.isEmpty()) return;
    running.clear();
    emit FaultEnded(kind);
    ShowStatus();
}

QString TRecordingRoad::StatusText() const {
    for (const QString& message : faults_)
        if (!message.isEmpty()) return message;
    if (state_ == State::Idle || state_ == State::Starting || state_ == State::Stopping) return QString();
    if (streamBack_) return FormatRes(ResString(SStreamBack), {address_});
    return address_;
}

void TRecordingRoad::ShowStatus() { emit StatusChanged(StatusText()); }

void TRecordingRoad::Finish() {
    recorder_.WaitForFiles();
    std::vector<FileInfo> closings;
    closings.swap(closings_);
    for (const FileInfo& f : closings) Complete(f);
    // The last try at the names the folder refused; a file still refused
    // keeps its first name, which the next start's repair closes and copies.
    RetryNames();
    // What the start-up repair named is copied too, not dropped with the
    // queued step that would have asked for it.
    repairPool_.waitForDone();
    TakeCatchUp();
    // Each copy made is struck from the journal; a copy that fails stays in it.
    for (;;) {
        copier_.WaitForAll();
        QCoreApplication::sendPostedEvents(&copier_, QEvent::MetaCall);
        if (copier_.Idle()) break;
    }
    repairPool_.waitForDone();
}
