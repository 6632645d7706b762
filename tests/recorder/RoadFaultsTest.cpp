// The recording road under faults: a disk that refuses writes, servers
// that never answer, the end of the session during a failed start, a
// double press, and recordings a crash left behind. Real streams on
// 127.0.0.1, real files, the main window on Qt's offscreen platform.
#include "platform/media/components/StreamPlayerComponent.h"
#include "platform/ui/Dialogs.h"
#include "recorder/LeftRecordings.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PauseMeter.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PictureCount.h"
#include "tests/support/RefusingFolder.h"
#include "tests/support/SlowCompressor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using mediakit::DecodedFile;
using testsupport::PauseMeter;
using testsupport::WaitUntil;

namespace {

// Longest main-thread pause a test accepts: far above the ~100 ms aimed at
// (the benchmark measures that), far below the seconds a blocking open takes.
constexpr qint64 kPauseBound = 700;

class RoadFaults : public RecorderFixture {
protected:
    QByteArray Config(const QString& url) { return "sEnderecoUrl=" + url.toUtf8() + "\r\n"; }
    QByteArray Log() const { return dir.Read("Erros.log"); }
    int LogRecords() const { return Log().count("Data/Hora"); }
    static QByteArray GoneRecord(const QString& file) {
        return ("A gravação " + file + " não pode mais ser alcançada pelo seu nome").toUtf8();
    }
    // The file being written once it records and no episode is open; empty
    // if that never comes.
    static QString RecordingFile(TfrmPrincipal& w) {
        const bool healthy = WaitUntil([&] {
            return QFileInfo(w.Road()->CurrentFile()).size() >= 64 * 1024 &&
                   !w.Road()->FaultActive(TRecordingRoad::Fault::Recorder);
        }, 30000);
        return healthy ? w.Road()->CurrentFile() : QString();
    }
    // A server that takes connections and never sends a byte.
    struct SilentServer {
        SilentServer() { fd = testsupport::ListenOnLoopback(port); }
        ~SilentServer() {
            if (fd >= 0) ::close(fd);
        }
        QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
        int port = 0, fd = -1;
    };
};

TEST_F(RoadFaults, AFullDiskIsLoggedOnceAndTheCheckResumesWhenThereIsRoom) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 15);
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(15));
    const QString failing = Rec() + "/1003121015.avi";
    ASSERT_GT(QFileInfo(failing).size(), 0);
    {
        testsupport::FileSizeLimit full(rlim_t(QFileInfo(failing).size() + 20000));
        // The window writes the record once the road's step is over.
        ASSERT_TRUE(WaitUntil(
            [&] { return w.Road()->FaultActive(TRecordingRoad::Fault::Recorder) && LogRecords() > 0; }, 10000));
        EXPECT_EQ(LogRecords(), 1);
        EXPECT_TRUE(Log().contains(failing.toUtf8())) << Log().toStdString();
        // The operator reads the cause in the pack's language; the system's
        // own words go to the log only.
        EXPECT_TRUE(Log().contains(("Não foi possível escrever a gravação " + failing + ": o disco está cheio (" +
                                    std::strerror(EFBIG) + ")").toUtf8()))
            << Log().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return w.LabelStatus->Caption().contains("O DISCO ESTA CHEIO"); }))
            << w.LabelStatus->Caption().toStdString();
        EXPECT_FALSE(w.LabelStatus->Caption().contains(QString::fromUtf8(std::strerror(EFBIG)).toUpper()));
        full.Set(1000);  // now not even a new file's header fits

        // Still full at the checks: each new file fails, holds nothing and
        // goes; nothing more is logged about the recorder. The closed file's
        // backup copy fails too (the limit holds for every write), once.
        for (int minute : {16, 17}) {
            Set(2012, 3, 10, 10, minute);
            w.Road()->Check();
            EXPECT_TRUE(w.GravaVideo->Enabled());
            ASSERT_TRUE(stream.More(25));
        }
        // The closed file's copy was tried while the disk was still full.
        ASSERT_TRUE(WaitUntil([&] { return w.Road()->FaultActive(TRecordingRoad::Fault::Backup); }, 30000));
        EXPECT_EQ(Log().count("EVideoLoggerError"), 1);
    }
    // Room again: the next check starts a file that records.
    Set(2012, 3, 10, 10, 18);
    w.Road()->Check();
    ASSERT_TRUE(stream.More(20));
    EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    Set(2012, 3, 10, 10, 19);
    w.Road()->Check();  // the episode is over: the address scrolls again
    EXPECT_TRUE(WaitUntil([&] { return w.LabelStatus->Caption().endsWith(server.Url().toUpper()); }));
    Set(2012, 3, 10, 10, 20);
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));

    // No empty file got a name; the failed one keeps what it had.
    EXPECT_EQ(Files(Rec()), (QStringList{"1003121015a1003121016.avi", "1003121018a1003121020.avi"}));
    // The copy that failed while the disk was full was made once there was room.
    EXPECT_EQ(Files(Bak()), Files(Rec()));
    for (const QString& f : Files(Rec())) {
        const DecodedFile d = mediakit::DecodeFile(Rec() + "/" + f);
        ASSERT_TRUE(d.ok) << f.toStdString();
        EXPECT_GE(d.counters.size(), 5u) << f.toStdString();
        EXPECT_EQ(Read(Bak() + "/" + f), Read(Rec() + "/" + f)) << f.toStdString();
    }
    EXPECT_EQ(Log().count("EVideoLoggerError"), 1);
    EXPECT_EQ(Log().count("EBackupCopyError"), 1);
}

// An episode's text leaves the status line as soon as its episode ends:
// once a file records again, not at some later minute check.
TEST_F(RoadFaults, TheStatusLineClearsAsSoonAsRecordingResumes) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 15);
    auto& w = Window(Config(server.Url()));
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    const QString address = server.Url().toUpper();
    const auto shows = [&](const QString& text) {
        return WaitUntil([&] { return w.LabelStatus->Caption().contains(text); }, 30000);
    };
    ASSERT_TRUE(shows(address));
    std::unique_ptr<testsupport::FileSizeLimit> full;
    struct Case {
        const char* what;
        const char* shown;
        std::function<void()> fail, mend;
    };
    const Case cases[] = {
        {"recording folder gone", "NAO FOI POSSIVEL CRIAR A GRAVACAO",
         [&] { ASSERT_TRUE(QDir().rename(Rec(), dir.File("away"))); },
         [&] { ASSERT_TRUE(QDir().rename(dir.File("away"), Rec())); }},
        {"disk full", "O DISCO ESTA CHEIO",
         [&] {
             ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
             full = std::make_unique<testsupport::FileSizeLimit>(
                 rlim_t(QFileInfo(w.Road()->CurrentFile()).size() + 20000));
             ASSERT_TRUE(WaitUntil([&] { return w.Road()->FaultActive(TRecordingRoad::Fault::Recorder); }, 20000));
             full->Set(1000);  // now not even a new file's header fits
         },
         [&] { full.reset(); }},
    };
    int minute = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fail();
        Set(2012, 3, 10, 10, ++minute);
        w.Road()->Check();
        ASSERT_TRUE(shows(c.shown)) << w.LabelStatus->Caption().toStdString();
        c.mend();
        // The next check begins a file that records; nothing more is asked
        // of the road, and the address comes back once the file is written.
        Set(2012, 3, 10, 10, ++minute);
        w.Road()->Check();
        EXPECT_TRUE(shows(address)) << w.LabelStatus->Caption().toStdString();
        EXPECT_FALSE(w.Road()->FaultActive(TRecordingRoad::Fault::Recorder));
        EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    }
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));
}

// A copy never replaces another file of its name in the backup folder: it
// goes beside it under the next free "-N" name, and the log says so.
// A compressor slower than the stream at every picture: the status line
// scrolls on as the count of pictures left out grows, and the file that
// lost them is logged once, when it is complete, by its closed name and
// with its final count, whether the recording is stopped by its button or
// by the end of the session.
class FallingBehind : public RoadFaults, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(RoadFaults, FallingBehind, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BySigTerm" : "ByButton"; });

TEST_P(FallingBehind, ScrollsOnAsItsCountGrowsAndIsLoggedOnceAFile) {
    const bool bySigTerm = GetParam();
    mediakit::StreamServer server(mediakit::ClipSpec{.seconds = 120, .width = 320, .height = 240, .fps = 25});
    ASSERT_TRUE(server.Start());
    if (bySigTerm) platform::Application()->InstallEndSessionHandler();
    Set(2012, 3, 10, 10, 15);
    auto& w = Window(Config(server.Url()));
    platform::media::VideoLogger& rec = w.GravaVideo->Engine();
    mediakit::UseCompressor(rec, "MPEG-4 part 2");
    // A stream of 25 a second; it goes before the window that owns the recorder.
    auto slow = std::make_unique<mediakit::SlowCompressor>(rec, std::chrono::milliseconds(100));
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    const QString behind = "NAO ACOMPANHA O STREAMING";
    // A new count while the text has scrolled on: it goes on from there.
    QString last;
    int stepBefore = 0, grown = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QString now = w.LabelStatus->Caption();
            if (!now.contains(behind)) return false;
            if (!last.isEmpty() && now != last) {
                ++grown;
                EXPECT_GE(w.LabelStatus->CurrentStep(), stepBefore) << now.toStdString();
            }
            last = now;
            stepBefore = w.LabelStatus->CurrentStep();
            return grown >= 2;
        },
        30000))
        << last.toStdString();
    EXPECT_TRUE(last.contains("1003121015.AVI")) << last.toStdString();
    EXPECT_EQ(LogRecords(), 0);  // the file is logged when it is complete
    Set(2012, 3, 10, 10, 16);
    if (bySigTerm) {
        ::raise(SIGTERM);
        ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }));
        slow.reset();
        frm.reset();
    } else {
        w.BDesativar->Click();
        ASSERT_TRUE(Closed(w));
        ASSERT_TRUE(WaitUntil([&] { return LogRecords() > 0; }, 10000));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(LogRecords(), 1) << Log().toStdString();
    EXPECT_TRUE(Log().contains("A gravação " + Rec().toUtf8() + "/1003121015a1003121016.avi está completa: "))
        << Log().toStdString();
}

TEST_F(RoadFaults, ACopyNeverReplacesAnotherFileInTheBackupFolder) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    const QString name = "1003121015a1003121017.avi", beside = "1003121015a1003121017-1.avi";
    Write(Bak() + "/" + name, "another station's recording");
    auto& w = Window(Config(server.Url()));
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
    Set(2012, 3, 10, 10, 17);
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(Files(Rec()), QStringList{name});
    EXPECT_EQ(Files(Bak()), (QStringList{beside, name}));
    EXPECT_EQ(Read(Bak() + "/" + name), "another station's recording");
    EXPECT_EQ(Read(Bak() + "/" + beside), Read(Rec() + "/" + name));
    ASSERT_TRUE(WaitUntil([&] { return LogRecords() == 1; }));
    EXPECT_TRUE(Log().contains(("A pasta de backup " + Bak() + " já tem outro arquivo chamado " + name +
                                ": a cópia de " + Rec() + "/" + name + " foi gravada como " + beside).toUtf8()))
        << Log().toStdString();
}

// Copies the backup folder could not take before the program ended are
// made at the next start, once the folder takes them again; recordings
// that owe nothing are left alone, so the start never reads the folder.
TEST_F(RoadFaults, CopiesOwedOutliveTheProgram) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    platform::Application()->InstallEndSessionHandler();
    Write(Rec() + "/0903121000a0903121010.avi", "its copy was made long ago and since deleted");
    auto& w = Window(Config(server.Url()));
    Purged(w);
    ASSERT_TRUE(QDir().rename(Bak(), dir.File("away")));  // the backup disk went away
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    for (int minute : {16, 17}) {
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
        Set(2012, 3, 10, 10, minute);
        w.Road()->Rotate();
    }
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return w.Road()->FaultActive(TRecordingRoad::Fault::Backup); }, 30000));
    Set(2012, 3, 10, 10, 18);
    ::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }));
    frm.reset();
    const QStringList owed{"1003121015a1003121016.avi", "1003121016a1003121017.avi", "1003121017a1003121018.avi"};
    EXPECT_EQ(Files(Rec()), QStringList{"0903121000a0903121010.avi"} + owed);

    ASSERT_TRUE(QDir().rename(dir.File("away"), Bak()));
    platform::Application()->ResetForTesting();
    auto& again = Window();
    Purged(again);
    ASSERT_TRUE(Closed(again));
    EXPECT_EQ(Files(Bak()), owed);
    for (const QString& f : owed) EXPECT_EQ(Read(Bak() + "/" + f), Read(Rec() + "/" + f)) << f.toStdString();
    frm.reset();
    EXPECT_FALSE(QFile::exists(dir.File("CopiasPendentes.txt")));  // nothing is owed any more
}

// A rotation while the recording folder takes no writes: the file it
// closes is owed its closed name, given once the folder takes writes again
// (at the minute check that begins a file, or at the program's end), and
// then copied; the refused name is a record of its own beside the episode
// of the file that could not be created.
TEST_F(RoadFaults, AClosedNameTheFolderRefusedIsGivenOnceItTakesWritesAgain) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    platform::Application()->InstallEndSessionHandler();
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_TRUE(stream.More(15));
    const QString first = Rec() + "/1003121015.avi";
    {
        testsupport::RefusingFolder refusing(Rec());
        ASSERT_TRUE(refusing.Error().empty()) << refusing.Error();
        Set(2012, 3, 10, 10, 16);
        w.Road()->Rotate();
        ASSERT_TRUE(WaitUntil([&] { return LogRecords() == 2; }, 30000)) << Log().toStdString();
        EXPECT_TRUE(Log().contains(("Não foi possível dar à gravação " + first +
                                    " o nome de arquivo fechado 1003121015a1003121016.avi: acesso negado")
                                       .toUtf8()))
            << Log().toStdString();
        EXPECT_EQ(Files(Rec()), QStringList{"1003121015.avi"});
        Set(2012, 3, 10, 10, 17);
        w.Road()->Check();  // still refused: tried again, not said again
        ASSERT_TRUE(stream.More(10));
        EXPECT_EQ(Files(Rec()), QStringList{"1003121015.avi"});
    }
    Set(2012, 3, 10, 10, 18, 30);
    w.Road()->Check();
    ASSERT_TRUE(WaitUntil([&] { return Files(Bak()) == QStringList{"1003121015a1003121016.avi"}; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(w.Road()->CurrentFile()).size() > 0; }));
    EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);

    // Refused again at the stop; the folder takes writes before the end.
    {
        testsupport::RefusingFolder refusing(Rec());
        ASSERT_TRUE(refusing.Error().empty()) << refusing.Error();
        Set(2012, 3, 10, 10, 20);
        w.BDesativar->Click();
        ASSERT_TRUE(WaitUntil([&] { return LogRecords() == 3; }, 30000)) << Log().toStdString();
        EXPECT_EQ(w.Road()->ClosingsPending(), 1);
    }
    ::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }));
    frm.reset();
    const QStringList closed{"1003121015a1003121016.avi", "1003121018a1003121020.avi"};
    EXPECT_EQ(Files(Rec()), closed);
    EXPECT_EQ(Files(Bak()), closed);
    for (const QString& f : closed) {
        EXPECT_TRUE(mediakit::DecodeFile(Rec() + "/" + f).ok) << f.toStdString();
        EXPECT_EQ(Read(Bak() + "/" + f), Read(Rec() + "/" + f)) << f.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.File("CopiasPendentes.txt")));
    EXPECT_EQ(LogRecords(), 3) << Log().toStdString();
}

// A recording that goes in its last minute, with no minute check before
// the rotation to find it gone, is said by the rotation. When its folder
// went, so that no new file can be created, the rotation says that too, on
// the status line and in one record however many checks find the folder
// still gone; a file whose folder comes back is named and copied then.
TEST_F(RoadFaults, ARecordingGoneBeforeItsRotationIsSaid) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    const QString away = Rec() + ".away";
    struct Case {
        const char* what;
        std::function<bool(const QString& file)> lose;
        std::function<bool()> restore;  // none: the rotation creates its file
    };
    const Case cases[] = {
        {"the file deleted", [](const QString& file) { return QFile::remove(file); }, nullptr},
        {"the folder removed and made again",
         [&](const QString&) { return QDir(Rec()).removeRecursively() && QDir().mkpath(Rec()); }, nullptr},
        {"the folder removed", [&](const QString&) { return QDir(Rec()).removeRecursively(); },
         [&] { return QDir().mkpath(Rec()); }},
        {"the folder renamed away", [&](const QString&) { return QDir().rename(Rec(), away); },
         [&] { return QDir().rename(away, Rec()); }},
    };
    int minute = 15, records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString lost = RecordingFile(w);
        ASSERT_FALSE(lost.isEmpty());
        ASSERT_TRUE(c.lose(lost));
        Set(2012, 3, 10, 10, ++minute);
        w.Road()->Rotate();
        records += c.restore ? 2 : 1;
        ASSERT_TRUE(WaitUntil([&] { return LogRecords() == records; }, 30000)) << Log().toStdString();
        EXPECT_TRUE(Log().contains(GoneRecord(lost))) << Log().toStdString();
        if (!c.restore) {
            EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
            continue;
        }
        const QString next = Rec() + QStringLiteral("/10031210%1.avi").arg(minute);
        EXPECT_TRUE(Log().contains(("Não foi possível criar a gravação " + next + ": ele não existe").toUtf8()))
            << Log().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return w.LabelStatus->Caption().contains("NAO FOI POSSIVEL CRIAR A GRAVACAO"); }))
            << w.LabelStatus->Caption().toStdString();
        EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Failed);
        // Still gone at the check: tried again, not said again.
        Set(2012, 3, 10, 10, ++minute);
        w.Road()->Check();
        ASSERT_TRUE(stream.More(10));
        EXPECT_EQ(LogRecords(), records) << Log().toStdString();
        EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Failed);
        ASSERT_TRUE(c.restore());
        // The new file opens with the seconds that waited: still this minute.
        Set(2012, 3, 10, 10, ++minute, 30);
        w.Road()->Check();
        EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    }
    ASSERT_FALSE(RecordingFile(w).isEmpty());
    Set(2012, 3, 10, 10, ++minute);
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));
    // The file whose folder was renamed away and back has its closed name
    // and its copy like the last one.
    const QStringList closed{"1003121020a1003121021.avi", "1003121023a1003121024.avi"};
    EXPECT_EQ(Files(Rec()), closed);
    EXPECT_EQ(Files(Bak()), closed);
    for (const QString& f : closed) EXPECT_EQ(Read(Bak() + "/" + f), Read(Rec() + "/" + f)) << f.toStdString();
    EXPECT_EQ(LogRecords(), records) << Log().toStdString();
}

TEST_F(RoadFaults, ARecordingFolderThatRefusesTheFileIsLoggedWithItsCause) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    auto& w = Window(Config(server.Url()));
    ASSERT_TRUE(QDir(Rec()).removeRecursively());
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("Não foi possível se conectar em: "));
    EXPECT_FALSE(w.Road()->Active());
    ASSERT_EQ(LogRecords(), 1);
    EXPECT_TRUE(Log().contains(": ele não existe (" + QByteArray(std::strerror(ENOENT)) + ")")) << Log().toStdString();
    EXPECT_TRUE(Log().contains(Rec().toUtf8()));
}

TEST_F(RoadFaults, ASilentServerNeverHoldsTheWindowAndSigTermEndsItAtOnce) {
    SilentServer silent;
    ASSERT_GE(silent.fd, 0);
    platform::Application()->InstallEndSessionHandler();
    auto& w = Window(Config(silent.Url()));
    w.PlayerVideo->SetTimeout(2500);
    ASSERT_TRUE(testsupport::ShowPainted(w));
    PauseMeter meter;
    QElapsedTimer t;
    t.start();
    w.BAtivar->Click();
    EXPECT_TRUE(w.Road()->Starting());
    w.BAtivar->Click();  // ignored while the start is under way
    ASSERT_TRUE(Settled(w));
    // The open waited for the server rather than failing at once; the
    // reader's own clock may start a little later or end a little sooner.
    EXPECT_GE(t.elapsed(), 1500);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Não foi possível se conectar em: \"" + silent.Url() + "\"");
    EXPECT_FALSE(w.Road()->Active());
    EXPECT_LT(meter.LongestMs(), kPauseBound);

    // A reconnection to a server that went silent: the check returns at
    // once, and the end of the session during the open is answered.
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    w.FEnderecoUrl = server.Url();
    w.PlayerVideo->SetTimeout(30000);  // a loaded machine may take a while to open a real stream
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    w.BAtivar->Click();
    ASSERT_TRUE(Settled(w));
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(10));
    w.PlayerVideo->SetTimeout(2500);
    w.PlayerVideo->SetFileName(silent.Url());
    w.Road()->PlayerStatus(platform::media::WMT_ERROR);
    Set(2012, 3, 10, 10, 16);
    meter.Reset();
    w.Road()->Check();
    EXPECT_TRUE(w.Road()->Opening());
    Pump(1000);
    ::raise(SIGTERM);
    t.restart();
    ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }, 2000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(w.Road()->Active());
    EXPECT_FALSE(w.PlayerVideo->Starting());
    EXPECT_LT(meter.LongestMs(), kPauseBound);
    Pump(3000);  // the open's time-out passes: nothing comes back to life
    EXPECT_FALSE(w.Road()->Active());
    EXPECT_FALSE(w.GravaVideo->Enabled());
    EXPECT_EQ(Files(Rec()), QStringList{"1003121015a1003121016.avi"});
}

TEST_F(RoadFaults, SigTermWhileTheFailedStartIsShownStartsNothingAnew) {
    const QString url = QString("http://127.0.0.1:%1/").arg(testsupport::FreePort());
    platform::Application()->InstallEndSessionHandler();
    auto& w = Window(Config(url));
    int shown = 0;
    platform::SetMessageBoxHook([&](const QString&, const QString&, unsigned) {
        ++shown;
        // The session ends while the operator has not answered yet.
        ::raise(SIGTERM);
        WaitUntil([] { return platform::Application()->Terminated(); }, 2000);
        return platform::IDOK;
    });
    QElapsedTimer t;
    t.start();
    w.BAtivar->Click();
    ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }, 10000));
    Pump(500);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w.Road()->Active());
    EXPECT_FALSE(w.Road()->Starting());
    EXPECT_FALSE(w.PlayerVideo->Starting());
    EXPECT_FALSE(w.PlayerVideo->Enabled());
    EXPECT_TRUE(w.PlayerVideo->FileName().isEmpty());
}

TEST_F(RoadFaults, TwoQueuedPressesMakeOneRecording) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    w.show();
    // Both presses wait in the queue before the first is handled.
    for (int i = 0; i < 2; ++i) {
        const QPointF at(w.BAtivar->width() / 2.0, w.BAtivar->height() / 2.0);
        QCoreApplication::postEvent(w.BAtivar, new QMouseEvent(QEvent::MouseButtonPress, at, w.BAtivar->mapToGlobal(at),
                                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(w.BAtivar, new QMouseEvent(QEvent::MouseButtonRelease, at, w.BAtivar->mapToGlobal(at),
                                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    ASSERT_TRUE(WaitUntil([&] { return w.Road()->Active() && !w.Road()->Starting(); }, 40000));
    ASSERT_TRUE(stream.More(15));
    EXPECT_TRUE(w.Road()->Active());
    Set(2012, 3, 10, 10, 17);
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(Files(Rec()), QStringList{"1003121015a1003121017.avi"});
    EXPECT_EQ(Files(Bak()), QStringList{"1003121015a1003121017.avi"});
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RoadFaults, RecordingsLeftByACrashGetTheirClosedNameAfterThePurge) {
    WriteSettings("iDiasGravar=30\r\n");
    const auto stampOnly = [&](const QString& name, const QByteArray& data, const QDateTime& written) {
        Write(Rec() + "/" + name, data);
        QFile f(Rec() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    };
    stampOnly("1003121015.avi", "left by a crash", QDateTime(QDate(2012, 3, 10), QTime(10, 27, 40)));
    stampOnly("0903122355.AVI", "over midnight", QDateTime(QDate(2012, 3, 10), QTime(0, 5)));
    stampOnly("1003120900.avi", "its closed name is taken", QDateTime(QDate(2012, 3, 10), QTime(9, 10)));
    Write(Rec() + "/1003120900a1003120910.avi", "earlier");
    // Written beside an earlier file of its minute.
    stampOnly("1003121020-1.avi", "numbered", QDateTime(QDate(2012, 3, 10), QTime(10, 25)));
    // Older than the days to keep: the purge deletes it, and no copy of it
    // may reach the backup folder, which is never purged.
    stampOnly("2901121000.avi", "forty days old", QDateTime(QDate(2012, 1, 29), QTime(10, 30)));
    Write(Rec() + "/1003120800.avi", "");  // holds nothing
    Write(Rec() + "/1003121030.avi", "written by another station");
    Write(Rec() + "/notes.avi", "not a recording name");
    // Another process writes this one.
    QProcess writer;
    writer.start("sh", {"-c", "exec 3>>\"$0\"; echo held; exec sleep 30", Rec() + "/1003121030.avi"});
    ASSERT_TRUE(writer.waitForReadyRead(5000));

    auto& w = Window();
    Purged(w);
    ASSERT_TRUE(Closed(w));
    writer.kill();
    writer.waitForFinished(5000);

    EXPECT_EQ(Files(Rec()), (QStringList{"0903122355a1003120005.avi", "1003120900a1003120910-1.avi",
                                         "1003120900a1003120910.avi", "1003121015a1003121027.avi",
                                         "1003121020a1003121025.avi", "1003121030.avi", "notes.avi"}));
    EXPECT_EQ(Read(Rec() + "/1003121015a1003121027.avi"), "left by a crash");
    EXPECT_EQ(Read(Rec() + "/1003120900a1003120910.avi"), "earlier");
    EXPECT_EQ(Read(Rec() + "/1003120900a1003120910-1.avi"), "its closed name is taken");
    EXPECT_EQ(Files(Bak()), (QStringList{"0903122355a1003120005.avi", "1003120900a1003120910-1.avi",
                                         "1003121015a1003121027.avi", "1003121020a1003121025.avi"}));
    EXPECT_EQ(LogRecords(), 0);
}

TEST_F(RoadFaults, AProgramFolderThatTakesNoSettingsIsSaidOnceAndTheWindowRunsOnDefaults) {
    std::unique_ptr<TfrmPrincipal> w;
    {
        testsupport::FileSizeLimit unwritable(0);
        w = std::make_unique<TfrmPrincipal>();
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains(dir.Path())) << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x30u);
    EXPECT_EQ(w->CBIdiomas->Properties()->Items()->Count(), 3);
    EXPECT_EQ(w->BSair->Hint(), "Sair");
    EXPECT_TRUE(w->TimerInicio->Enabled());
    EXPECT_TRUE(w->TimerAtualizaInformacao->Enabled());
    EXPECT_EQ(w->FTempoGravar, 10);
}

} // namespace
