// The recording road without a window: the stream player and the recorder
// engines, a live stream served on 127.0.0.1 by the ffmpeg command, real
// files in a recording and a backup folder, decoded again and searched for
// as the playback station searches; a clock the test sets.
#include "platform/media/MediaErrors.h"
#include "platform/system/Clock.h"
#include "recorder/LeftRecordings.h"
#include "recorder/RecordingRoad.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HttpServer.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RefusingFolder.h"
#include "tests/support/SlowCompressor.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

using namespace platform::media;
using mediakit::DecodedFile;
using testsupport::WaitUntil;
using Fault = TRecordingRoad::Fault;
using State = TRecordingRoad::State;

namespace {

constexpr int kRange = mediakit::CounterRange(mediakit::kBroadcast.width);

class RoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        QDir().mkpath(Rec());
        QDir().mkpath(Bak());
        platform::SetClockForTesting([this] { return now; });
        pictures.SetReceiver([this](const VideoSample&) { ++seen; });
        pictures.Connect(player.OutputPin);
        MakeRoad();
    }
    void TearDown() override {
        road.reset();
        pictures.Release();
        platform::SetClockForTesting(nullptr);
    }
    void MakeRoad() {
        road = std::make_unique<TRecordingRoad>(player, recorder);
        road->SetFolders(Rec(), Bak());
        // The tests rotate and check themselves; the road's own timers
        // would race them on a slow machine.
        road->SetRotationInterval(std::numeric_limits<int>::max());
        road->SetCheckInterval(std::numeric_limits<int>::max());
        QObject::connect(road.get(), &TRecordingRoad::FaultBegan,
                         [this](Fault kind, const QString& message) { faults.push_back({kind, message}); });
        QObject::connect(road.get(), &TRecordingRoad::FaultEnded, [this](Fault kind) { ended.push_back(kind); });
    }
    QString Rec() const { return tmp.filePath("rec"); }
    QString Bak() const { return tmp.filePath("bak"); }
    void Set(int h, int mi, int s = 0) { now = QDateTime(QDate(2012, 3, 10), QTime(h, mi, s)); }
    int Faults(Fault kind) const {
        return int(std::count_if(faults.begin(), faults.end(), [&](const auto& f) { return f.first == kind; }));
    }
    // The stream runs and a file is being written.
    void Start(const QString& url) {
        road->Start(url);
        ASSERT_TRUE(WaitUntil([&] { return !road->Opening(); }, 40000));
        ASSERT_EQ(road->GetState(), State::Recording);
    }
    // Waits for n more pictures from the stream.
    bool Pictures(int n) {
        const int target = seen + n;
        return WaitUntil([&] { return seen >= target; }, 30000);
    }
    bool Settled() {
        return WaitUntil([&] { return road->ClosingsPending() == 0 && road->BackupsPending() == 0; }, 60000);
    }
    static QStringList Files(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
public:
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

protected:
    // The names the playback station's day mask finds ("*" any run of
    // characters, letter case aside).
    QStringList Found(const QString& day) const {
        return QDir(Rec()).entryList({day + "*a" + day + "*.avi"}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Every closed recording holds pictures and has an identical copy.
    void ExpectDecodableWithCopies() {
        for (const QString& f : Files(Rec())) {
            const DecodedFile d = mediakit::DecodeFile(Rec() + "/" + f);
            EXPECT_TRUE(d.ok) << f.toStdString();
            EXPECT_FALSE(d.counters.empty()) << f.toStdString();
            EXPECT_EQ(Read(Bak() + "/" + f), Read(Rec() + "/" + f)) << f.toStdString();
        }
    }

    QTemporaryDir tmp;
    QDateTime now = QDateTime(QDate(2012, 3, 10), QTime(10, 15));
    StreamPlayer player;
    VideoLogger recorder;
    TVideoSinkPin pictures;
    std::atomic<int> seen{0};
    std::unique_ptr<TRecordingRoad> road;
    std::vector<std::pair<Fault, QString>> faults;
    std::vector<Fault> ended;
};

// Ten stops and starts in one minute: ten closed recordings, each found and
// read by the playback station's day-mask search, each with its copy.
TEST_F(RoadTest, StopsAndStartsInOneMinuteAreAllFoundAndCopied) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(server.Start());
        Start(server.Url());
        ASSERT_TRUE(Pictures(3));
        road->Stop();
    }
    ASSERT_TRUE(Settled());
    const QStringList found = Found("100312");
    EXPECT_EQ(found.size(), 10) << found.join(' ').toStdString();
    QStringList all = found;
    all.sort();
    EXPECT_EQ(Files(Rec()), all);  // nothing else was left under another name
    for (const QString& name : found) {
        // Characters 1-25 as always: start and end minute where the player reads them.
        EXPECT_EQ(name.left(21), "1003121015a1003121015") << name.toStdString();
        EXPECT_TRUE(name.endsWith(".avi"));
    }
    EXPECT_EQ(Files(Bak()).size(), 10);
    ExpectDecodableWithCopies();
    EXPECT_TRUE(faults.empty());
}

// The road listens to the stream player itself: with nobody forwarding its
// reports, the first minute check leaves a healthy stream alone.
TEST_F(RoadTest, TheFirstCheckLeavesAHealthyStreamAlone) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(10));
    Set(10, 16);
    road->Check();
    EXPECT_EQ(road->GetState(), State::Recording);
    EXPECT_FALSE(road->Opening());
    EXPECT_EQ(road->CurrentStamp(), "1003121015");
    EXPECT_TRUE(faults.empty());
    road->Stop();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Files(Rec()), QStringList{"1003121015a1003121016.avi"});
}

// What a step the road runs for the stream player's, the recorder's or the
// copier's report raises stops at the road's guard and is handed on, as for
// its timers; it never crosses the event loop.
TEST_F(RoadTest, AnErrorInAStepForAnEngineOrTheCopierStopsAtTheGuard) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    std::vector<QString> handed;
    QObject::connect(road.get(), &TRecordingRoad::UnexpectedError, [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            handed.push_back(QString::fromUtf8(e.what()));
        }
    });
    enum class At { Recording, FileClosed, BackupsDone, None };
    At raiseAt = At::None;
    const auto raise = [&](At at) {
        if (at != raiseAt) return;
        raiseAt = At::None;
        throw std::runtime_error("raised at " + std::to_string(int(at)));
    };
    QObject::connect(road.get(), &TRecordingRoad::StateChanged, [&](State s) {
        if (s == State::Recording) raise(At::Recording);
    });
    QObject::connect(road.get(), &TRecordingRoad::FileClosed, [&] { raise(At::FileClosed); });
    QObject::connect(road.get(), &TRecordingRoad::BackupsDone, [&] { raise(At::BackupsDone); });
    struct Case {
        const char* what;
        At at;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the stream player's start", At::Recording, [&] { road->Start(server.Url()); }},
        {"the recorder's closed file", At::FileClosed, [&] {
             Set(10, 16);
             road->Rotate();
         }},
        {"the copier's copy", At::BackupsDone, [&] {
             Set(10, 17);
             road->Rotate();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = handed.size();
        raiseAt = c.at;
        bool crossed = false;
        try {
            c.run();
            WaitUntil([&] { return handed.size() > before; }, 40000);
            ASSERT_TRUE(Settled());
            ASSERT_TRUE(Pictures(5));
        } catch (...) {
            crossed = true;
        }
        EXPECT_FALSE(crossed);
        ASSERT_EQ(handed.size(), before + 1);
        EXPECT_EQ(handed.back(), QString("raised at %1").arg(int(c.at)));
    }
    Set(10, 18);
    road->Stop();
    ASSERT_TRUE(Settled());
    // The steps cut short by the errors took nothing else down.
    EXPECT_EQ(Files(Rec()),
              (QStringList{"1003121015a1003121016.avi", "1003121016a1003121017.avi", "1003121017a1003121018.avi"}));
}

// The road's own timers: from a successful start its rotation switches
// files and its counter counts, with nobody calling it; the stop ends both.
TEST_F(RoadTest, ItsOwnTimersRotateAndCountUntilTheStop) {
    std::vector<State> states;
    QObject::connect(road.get(), &TRecordingRoad::StateChanged, [&](State s) { states.push_back(s); });
    qint64 elapsed = 0;
    QObject::connect(road.get(), &TRecordingRoad::Elapsed, [&](int, qint64 ms) { elapsed = ms; });
    QStringList closed;
    QObject::connect(road.get(), &TRecordingRoad::FileClosed, [&](const QString& name) { closed << name; });
    road->SetRotationInterval(1500);
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    EXPECT_TRUE(road->TimersRunning());
    EXPECT_EQ(states, (std::vector<State>{State::Starting, State::Recording}));
    Set(10, 17, 30);
    ASSERT_TRUE(WaitUntil([&] { return elapsed == 150000; }, 10000)) << elapsed;
    ASSERT_TRUE(WaitUntil([&] { return closed.size() >= 2; }, 30000));
    road->Stop();
    EXPECT_FALSE(road->TimersRunning());
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(states.back(), State::Idle);
    ASSERT_TRUE(Settled());
    // The stop may come right after a rotation, whose file then held nothing.
    EXPECT_GE(Files(Rec()).size(), 2u);
    ExpectDecodableWithCopies();
}

// A start that fails returns the road to idle by itself: the stream is
// closed, no timer runs and nothing is left claimed.
TEST_F(RoadTest, AFailedStartReturnsToIdleByItself) {
    struct Case {
        const char* what;
        bool folderMissing;
    };
    for (const Case& c : {Case{"unreachable stream", false}, Case{"no recording folder", true}}) {
        SCOPED_TRACE(c.what);
        mediakit::StreamServer server(mediakit::kBroadcast);
        QString url = QString("http://127.0.0.1:%1/").arg(testsupport::FreePort());
        if (c.folderMissing) {
            ASSERT_TRUE(server.Start());
            url = server.Url();
            ASSERT_TRUE(QDir(Rec()).removeRecursively());
        }
        int done = 0;
        bool started = true;
        QString cause;
        const auto connection = QObject::connect(road.get(), &TRecordingRoad::StartDone,
                                                 [&](bool ok, const QString& why) {
                                                     ++done;
                                                     started = ok;
                                                     cause = why;
                                                     // Idle already when the window hears of it.
                                                     EXPECT_EQ(road->GetState(), State::Idle);
                                                 });
        road->Start(url);
        ASSERT_TRUE(WaitUntil([&] { return done == 1; }, 40000));
        QObject::disconnect(connection);
        EXPECT_FALSE(started);
        EXPECT_EQ(cause.isEmpty(), !c.folderMissing) << cause.toStdString();
        EXPECT_EQ(road->GetState(), State::Idle);
        EXPECT_FALSE(road->TimersRunning());
        EXPECT_FALSE(player.Enabled());
        EXPECT_FALSE(player.Starting());
        EXPECT_TRUE(player.FileName().isEmpty());
        EXPECT_FALSE(recorder.Enabled());
        ASSERT_TRUE(QDir().mkpath(Rec()));
    }
    // And it starts again.
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    road->Stop();
}

// A new recording never writes over an earlier one: the recorder refuses a
// name that is taken, and the road takes the next free name of the minute.
TEST_F(RoadTest, NoRecordingIsEverWrittenOver) {
    const QString earlier = Rec() + "/1003121015.avi";
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier recording");
    }
    VideoLogger alone;
    alone.SetFileName(earlier);
    EXPECT_THROW(alone.SetEnabled(true), EVideoLoggerError);
    EXPECT_EQ(Read(earlier), "earlier recording");

    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    EXPECT_EQ(road->CurrentFile(), Rec() + "/1003121015-1.avi");
    ASSERT_TRUE(Pictures(3));
    Set(10, 16);
    road->Stop();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Files(Rec()), (QStringList{"1003121015.avi", "1003121015a1003121016.avi"}));
    EXPECT_EQ(Read(earlier), "earlier recording");
}

// A rotation whose next name is held by another process records on under a
// free name; one whose file cannot be made at all counts as a failed
// recorder: said once, tried again at the minute check.
TEST_F(RoadTest, ARotationThatCannotTakeItsNameGoesOnOrIsRetried) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(5));
    QProcess holder;
    holder.start("sh", {"-c", "exec 3>>\"$0\"; echo held; exec sleep 60", Rec() + "/1003121016.avi"});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    Set(10, 16);
    road->Rotate();
    EXPECT_EQ(road->GetState(), State::Recording);
    EXPECT_EQ(road->CurrentFile(), Rec() + "/1003121016-1.avi");
    ASSERT_TRUE(Pictures(5));

    // The folder is gone at the next rotation: the file it closes cannot be
    // reached, and nothing can be created, which the status line shows.
    ASSERT_TRUE(QDir(Rec()).rename(Rec(), tmp.filePath("moved")));
    Set(10, 17);
    road->Rotate();
    EXPECT_EQ(road->GetState(), State::Failed);
    ASSERT_EQ(Faults(Fault::Recorder), 1);
    EXPECT_TRUE(faults[0].second.contains(Rec() + "/1003121016-1.avi")) << faults[0].second.toStdString();
    EXPECT_TRUE(road->StatusText().startsWith("Não foi possível criar a gravação " + Rec() + "/1003121017.avi"))
        << road->StatusText().toStdString();
    Set(10, 18);
    road->Check();  // still no folder: tried, not said again
    EXPECT_EQ(road->GetState(), State::Failed);
    EXPECT_EQ(Faults(Fault::Recorder), 1);
    ASSERT_TRUE(QDir(tmp.filePath("moved")).rename(tmp.filePath("moved"), Rec()));
    // The new file opens with what waited meanwhile, seconds of real time on
    // a busy machine: its stamp is the minute of its first picture.
    Set(10, 19, 30);
    road->Check();
    EXPECT_EQ(road->GetState(), State::Recording);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(road->CurrentFile()).size() >= 64 * 1024; }, 30000));
    Set(10, 20);
    road->Check();  // the new file is written: the episode is over
    EXPECT_EQ(ended, std::vector<Fault>{Fault::Recorder});
    Set(10, 21);
    road->Stop();
    ASSERT_TRUE(Settled());
    holder.kill();
    holder.waitForFinished(5000);
    EXPECT_EQ(Files(Rec()), (QStringList{"1003121015a1003121016.avi", "1003121016.avi", "1003121016a1003121017.avi",
                                         "1003121019a1003121021.avi"}));
    EXPECT_EQ(Read(Rec() + "/1003121016.avi"), "");  // the other process's file is left alone
    QFile::remove(Rec() + "/1003121016.avi");
    ExpectDecodableWithCopies();
}

// Copies that fail are said once, retried at the minute check and when a
// copy succeeds again, until every closed file has its identical copy; the
// files closed by a reconnection have theirs too.
TEST_F(RoadTest, FailedCopiesAreReportedOnceAndRetriedUntilEveryFileHasOne) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(5));
    ASSERT_TRUE(QDir(Bak()).removeRecursively());  // the backup disk went away
    for (int minute : {16, 17, 18}) {
        Set(10, minute);
        road->Rotate();
        ASSERT_TRUE(Pictures(5));
    }
    ASSERT_TRUE(WaitUntil([&] { return road->ClosingsPending() == 0 && Faults(Fault::Backup) == 1; }, 30000));
    EXPECT_EQ(road->BackupsPending(), 3);
    EXPECT_TRUE(faults[0].second.contains(Bak())) << faults[0].second.toStdString();
    Set(10, 19);
    road->Check();
    EXPECT_EQ(road->BackupsPending(), 3);  // tried again; failing again says nothing new
    EXPECT_EQ(Faults(Fault::Backup), 1);

    ASSERT_TRUE(QDir().mkpath(Bak()));
    // A lost stream: the reconnection closes the file, which gets its copy,
    // and the copies owed follow it.
    server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return road->FaultActive(Fault::Stream); }, 30000));
    ASSERT_TRUE(server.Start());
    Set(10, 20);
    road->Check();
    ASSERT_TRUE(WaitUntil([&] { return !road->Opening(); }, 40000));
    ASSERT_TRUE(Pictures(5));
    Set(10, 21);
    road->Stop();
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(road->FaultActive(Fault::Backup));
    EXPECT_EQ(Faults(Fault::Backup), 1);
    EXPECT_EQ(Files(Rec()).size(), 5);
    EXPECT_EQ(Files(Bak()), Files(Rec()));
    ExpectDecodableWithCopies();
}

// A stream outage is said once, and so is its end; nothing is recorded
// meanwhile and nothing is lost around it.
TEST_F(RoadTest, AStreamOutageIsSaidOnceAndSoIsItsEnd) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    EXPECT_EQ(road->StatusText(), server.Url());
    ASSERT_TRUE(Pictures(5));
    server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return road->FaultActive(Fault::Stream); }, 30000));
    ASSERT_EQ(Faults(Fault::Stream), 1);
    EXPECT_TRUE(faults[0].second.contains(server.Url()));
    EXPECT_EQ(road->StatusText(), faults[0].second);
    for (int minute : {16, 17, 18}) {  // still down at the checks: tried, not said again
        Set(10, minute);
        road->Check();
        ASSERT_TRUE(WaitUntil([&] { return !road->Opening(); }, 40000));
        EXPECT_EQ(road->GetState(), State::WaitingForStream);
        road->Rotate();  // nothing to switch during the outage
        EXPECT_TRUE(road->CurrentFile().isEmpty());
    }
    EXPECT_EQ(Faults(Fault::Stream), 1);
    ASSERT_TRUE(server.Start());
    Set(10, 18);
    road->Check();
    ASSERT_TRUE(WaitUntil([&] { return !road->Opening(); }, 40000));
    EXPECT_EQ(road->GetState(), State::Recording);
    EXPECT_EQ(ended, std::vector<Fault>{Fault::Stream});
    EXPECT_TRUE(road->StatusText().contains(server.Url()));
    EXPECT_NE(road->StatusText(), server.Url());  // it says the stream is back
    ASSERT_TRUE(Pictures(5));
    Set(10, 19);
    road->Check();
    EXPECT_EQ(road->StatusText(), server.Url());
    road->Stop();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Files(Rec()), (QStringList{"1003121015a1003121016.avi", "1003121018a1003121019.avi"}));
    EXPECT_EQ(Faults(Fault::Stream), 1);
}

// A full disk with one-minute files: one report for the whole episode,
// whatever the rotations and checks do meanwhile; the next episode is
// reported again.
TEST_F(RoadTest, AFullDiskIsOneEpisodeAcrossRotationsAndChecks) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(5));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(road->CurrentFile()).size() > 0; }));
    int minute = 15;
    for (int episode = 1; episode <= 2; ++episode) {
        {
            testsupport::FileSizeLimit full(1000);
            ASSERT_TRUE(WaitUntil([&] { return road->FaultActive(Fault::Recorder); }, 20000));
            for (int i = 0; i < 3; ++i) {
                // With one-minute files the rotation and the check fall
                // together: the check comes before the new file's first
                // write fails, and must not take that for the end.
                Set(10, ++minute);
                road->Rotate();
                road->Check();
                ASSERT_TRUE(Pictures(10));
                road->Check();
                ASSERT_TRUE(Pictures(10));
            }
            EXPECT_EQ(Faults(Fault::Recorder), episode);
        }
        // Room again: a rotation's file is written, and the check ends the episode.
        Set(10, ++minute);
        road->Rotate();
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(road->CurrentFile()).size() >= 64 * 1024; }, 30000));
        road->Check();
        EXPECT_EQ(std::count(ended.begin(), ended.end(), Fault::Recorder), episode);
        // The copies the full disk refused are made now too.
        ASSERT_TRUE(WaitUntil([&] { return !road->FaultActive(Fault::Backup); }, 30000));
        EXPECT_EQ(road->StatusText(), server.Url());
    }
    road->Stop();
    EXPECT_EQ(Faults(Fault::Recorder), 2);
}

// A saved compressor that is no longer installed: every picture is kept,
// uncompressed, and the operator is told once for the whole recording,
// whatever the rotations do; a new recording tells again.
TEST_F(RoadTest, ACompressorThatCannotBeUsedIsSaidOnceARecording) {
    mediakit::UseCompressor(recorder, "Gone Codec 9");
    mediakit::StreamServer server(mediakit::kBroadcast);
    for (int recording = 1; recording <= 2; ++recording) {
        ASSERT_TRUE(server.Start());
        Start(server.Url());
        ASSERT_TRUE(WaitUntil([&] { return road->FaultActive(Fault::Compressor); }, 20000));
        EXPECT_TRUE(road->StatusText().contains("Gone Codec 9")) << road->StatusText().toStdString();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Pictures(10));
            Set(10, now.time().minute() + 1);
            road->Rotate();
            road->Check();
        }
        ASSERT_TRUE(Pictures(10));
        EXPECT_EQ(Faults(Fault::Compressor), recording);
        road->Stop();
        EXPECT_FALSE(road->FaultActive(Fault::Compressor));
        Set(10, now.time().minute() + 1);
    }
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Faults(Fault::Compressor), 2);
    EXPECT_EQ(Faults(Fault::Recorder), 0);
    ASSERT_EQ(Files(Rec()).size(), 6);
    for (const QString& f : Files(Rec())) {
        const DecodedFile d = mediakit::DecodeFile(Rec() + "/" + f);
        EXPECT_TRUE(d.ok) << f.toStdString();
        EXPECT_EQ(d.videoCodec, "rawvideo") << f.toStdString();
    }
    ExpectDecodableWithCopies();
}

// The recording folder deleted while recording: the minute check notices
// that the file can no longer be reached by its name, says so, and goes on
// as for a failed recorder.
TEST_F(RoadTest, ARecordingFolderDeletedWhileRecordingIsNoticedAtTheCheck) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(5));
    const QString lost = road->CurrentFile();
    ASSERT_TRUE(QDir(Rec()).removeRecursively());
    Set(10, 16);
    road->Check();
    ASSERT_EQ(Faults(Fault::Recorder), 1);
    EXPECT_TRUE(faults[0].second.contains(lost)) << faults[0].second.toStdString();
    EXPECT_EQ(road->GetState(), State::Failed);
    EXPECT_TRUE(road->CurrentFile().isEmpty());
    ASSERT_TRUE(Pictures(5));  // they wait for the next file
    ASSERT_TRUE(QDir().mkpath(Rec()));
    Set(10, 17);
    road->Check();
    EXPECT_EQ(road->GetState(), State::Recording);
    ASSERT_TRUE(Pictures(5));
    Set(10, 18);
    road->Stop();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Faults(Fault::Recorder), 1);
    // The file begun at 10:17 opens with the pictures that waited since 10:16.
    EXPECT_EQ(Files(Rec()), QStringList{"1003121016a1003121018.avi"});
    ExpectDecodableWithCopies();
}

// A file the road said was gone, its folder renamed away, is named and
// copied at the first check that can reach it again, whether it went
// across its rotation or while it was owed the closed name its folder
// refused.
TEST_F(RoadTest, AFileSaidGoneWhoseFolderComesBackIsNamedAndCopiedAtTheNextCheck) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    int noted = 0;
    QObject::connect(road.get(), &TRecordingRoad::Noted, [&] { ++noted; });
    const QString away = tmp.filePath("away");
    struct Case {
        const char* what;
        bool owedName;
    };
    int minute = 15;
    for (const Case& c : {Case{"renamed away across its rotation", false},
                          Case{"renamed away while owed its closed name", true}}) {
        SCOPED_TRACE(c.what);
        const int first = minute;
        Set(10, first);
        ASSERT_TRUE(server.Start());
        Start(server.Url());
        ASSERT_TRUE(Pictures(25));
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(road->CurrentFile()).size() > 0; }));
        const QString lost = road->CurrentFile();
        if (c.owedName) {
            const int before = noted;
            testsupport::RefusingFolder refusing(Rec());
            ASSERT_TRUE(refusing.Error().empty()) << refusing.Error();
            Set(10, ++minute);
            road->Rotate();
            // Complete, and its closed name refused.
            ASSERT_TRUE(WaitUntil([&] { return noted == before + 1; }, 30000));
            refusing.Lift();
            ASSERT_TRUE(QDir().rename(Rec(), away));
            Set(10, ++minute);
            road->Check();
        } else {
            ASSERT_TRUE(QDir().rename(Rec(), away));
            Set(10, ++minute);
            road->Rotate();
        }
        // The writer has finished it in the folder that went.
        ASSERT_TRUE(WaitUntil([&] { return road->ClosingsPending() == 0; }, 30000));
        EXPECT_EQ(road->GetState(), State::Failed);
        ASSERT_TRUE(QDir().rename(away, Rec()));
        Set(10, ++minute);
        road->Check();
        EXPECT_EQ(road->GetState(), State::Recording);
        const QString closed = QStringLiteral("10031210%1a10031210%2.avi").arg(first).arg(first + 1);
        EXPECT_TRUE(WaitUntil([&] { return Files(Bak()).contains(closed); }, 30000))
            << Files(Rec()).join(' ').toStdString();
        EXPECT_TRUE(Files(Rec()).contains(closed)) << Files(Rec()).join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(lost));
        ASSERT_TRUE(Pictures(10));
        road->Stop();
        ASSERT_TRUE(Settled());
        ++minute;
    }
    EXPECT_EQ(Files(Rec()).size(), 4);
    ExpectDecodableWithCopies();
}

// Closing a file never waits for the encoder's backlog: the stop returns
// while the writer still works, the end stamp is the moment of the stop,
// and the name and the copy follow when the file is complete.
TEST_F(RoadTest, AClosingNeverWaitsForTheEncoder) {
    mediakit::UseCompressor(recorder, "MPEG-4 part 2");
    // The encoder is still at work when the stop comes: the test holds it.
    mediakit::SlowCompressor slow(recorder);
    mediakit::StreamServer server(mediakit::ClipSpec{.seconds = 120, .width = 320, .height = 240, .fps = 25, .busy = true});
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(40));
    slow.Hold();
    ASSERT_TRUE(slow.WaitHeld());
    Set(10, 16);
    road->Stop();
    EXPECT_EQ(road->GetState(), State::Idle);
    EXPECT_EQ(road->ClosingsPending(), 1);  // the writer is still at work
    // Minutes go by before the writer is done.
    Set(10, 20);
    slow.LetAll();
    ASSERT_TRUE(Settled());
    const QStringList files = Files(Rec());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], "1003121015a1003121016.avi");
    const DecodedFile d = mediakit::DecodeFile(Rec() + "/" + files[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.videoCodec, "mpeg4");
    EXPECT_GE(d.counters.size(), 40u);
    EXPECT_EQ(Files(Bak()), files);
}

namespace {
// The count of pictures a "falls behind" message tells; -1 when it tells none.
qint64 LeftOutCount(const QString& message) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(": (\\d+) ")).match(message);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}
} // namespace

// A compressor slower than the stream at every picture: the status line
// tells the pictures left out from the file being written as their count
// grows, and each file that lost pictures is said once, with its final
// count, when it is complete: by its closed name, the one it has then.
TEST_F(RoadTest, TheStatusLineFollowsTheLossOfTheFileBeingWrittenAndEachFileIsSaidOnce) {
    mediakit::UseCompressor(recorder, "MPEG-4 part 2");
    mediakit::SlowCompressor slow(recorder, std::chrono::milliseconds(100));  // a stream of 25 a second
    mediakit::StreamServer server(mediakit::ClipSpec{.seconds = 120, .width = 320, .height = 240, .fps = 25});
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    // Told of the file being written, with a count that grows.
    for (int minute : {16, 17, 18}) {
        SCOPED_TRACE(minute);
        const QString file = QFileInfo(road->CurrentFile()).fileName();
        auto told = [&] { return road->StatusText().contains(file) ? LeftOutCount(road->StatusText()) : -1; };
        ASSERT_TRUE(WaitUntil([&] { return told() > 0; }, 30000)) << road->StatusText().toStdString();
        const qint64 first = told();
        ASSERT_TRUE(WaitUntil([&] { return told() > first; }, 30000)) << road->StatusText().toStdString();
        Set(10, minute);
        if (minute < 18)
            road->Rotate();
        else
            road->Stop();
        EXPECT_FALSE(road->StatusText().contains(file)) << road->StatusText().toStdString();
    }
    ASSERT_TRUE(Settled());
    QStringList said;
    for (const auto& [kind, message] : faults)
        if (kind == Fault::Behind) said << message;
    ASSERT_EQ(said.size(), 3) << said.join("; ").toStdString();
    const QStringList closed{"1003121015a1003121016.avi", "1003121016a1003121017.avi", "1003121017a1003121018.avi"};
    EXPECT_EQ(Files(Rec()), closed);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(said[i].contains(Rec() + "/" + closed[i] + " ")) << said[i].toStdString();
        EXPECT_GT(LeftOutCount(said[i]), 0) << said[i].toStdString();
    }
}

// The first file after a failed create opens with the pictures that waited
// meanwhile; its start stamp is the minute of its first picture.
TEST_F(RoadTest, AFileThatOpensWithWaitingPicturesStartsAtTheFirstOfThem) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(10, 15, 20);
    Start(server.Url());
    ASSERT_TRUE(Pictures(5));
    ASSERT_TRUE(QDir(Rec()).rename(Rec(), tmp.filePath("moved")));
    Set(10, 15, 40);
    road->Rotate();  // no folder: the pictures wait for a file
    ASSERT_EQ(road->GetState(), State::Failed);
    ASSERT_TRUE(QDir(tmp.filePath("moved")).rename(tmp.filePath("moved"), Rec()));
    ASSERT_TRUE(Pictures(15));  // over a second of them
    Set(10, 16, 0);
    road->Check();
    ASSERT_EQ(road->GetState(), State::Recording);
    ASSERT_TRUE(Pictures(5));
    Set(10, 17);
    road->Stop();
    ASSERT_TRUE(Settled());
    const QStringList files = Files(Rec());
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    EXPECT_EQ(files[0], "1003121015a1003121015.avi");
    EXPECT_EQ(files[1], "1003121015a1003121017.avi");
    // The waiting pictures are kept: nothing is missing between the two files.
    const DecodedFile a = mediakit::DecodeFile(Rec() + "/" + files[0]), b = mediakit::DecodeFile(Rec() + "/" + files[1]);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_FALSE(a.counters.empty());
    ASSERT_FALSE(b.counters.empty());
    EXPECT_EQ((b.counters.front() - a.counters.back() + kRange) % kRange, 1);
}

// The program ends right after the start-up repair has named a recording a
// crash left behind, before the step that asks for its copy has run: the
// copy is made all the same.
TEST_F(RoadTest, ALeftoverNamedJustBeforeTheEndStillGetsItsCopy) {
    {
        QFile f(Rec() + "/1003120900.avi");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left by a crash");
        ASSERT_TRUE(f.flush());  // before its time is set, which a later write would change
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2012, 3, 10), QTime(9, 10)), QFileDevice::FileModificationTime));
    }
    const QString named = Rec() + "/1003120900a1003120910.avi";
    road->RepairLeftRecordings();
    // No event runs meanwhile: the end comes as soon as the name is given.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(named)) {
        ASSERT_LT(t.elapsed(), 30000) << Files(Rec()).join(' ').toStdString();
        QThread::yieldCurrentThread();
    }
    road.reset();
    EXPECT_EQ(Files(Bak()), QStringList{"1003120900a1003120910.avi"});
    EXPECT_EQ(Read(Bak() + "/1003120900a1003120910.avi"), "left by a crash");
}

// SIGTERM while the program starts (before its window exists, and while a
// start-up box waits for an answer) ends it as at any other time.
TEST(RoadProgram, SigTermDuringStartUpEndsTheProgramNormally) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = testsupport::CopyProgram(QStringLiteral(CRAVELO_PROGRAM), folder.path());
    ASSERT_FALSE(program.isEmpty());
    // The update server offers an update: the start-up question waits for an answer.
    testsupport::HttpServer updates([](const testsupport::HttpRequest&) {
        return testsupport::HttpResponse::Text("atualizacao.zip");
    });
    QFile ini(folder.filePath("Cravelo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[System]\r\niSomAtivo=0\r\nsServidorAtualizacao=" + updates.Address().toUtf8() + "\r\n");
    ini.close();
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    station.setProcessEnvironment(env);
    station.start(program, {});
    ASSERT_TRUE(station.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return !updates.RequestsTo("/adm/versao.asp").empty(); }, 30000));
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0);
    // It ended the normal way: the settings were written on the way out.
    EXPECT_TRUE(RoadTest::Read(folder.filePath("Cravelo.ini")).contains("iSomAtivo=0\r\n"));
    EXPECT_TRUE(RoadTest::Read(folder.filePath("Cravelo.ini")).contains("sAutoGravar="));
}

} // namespace
