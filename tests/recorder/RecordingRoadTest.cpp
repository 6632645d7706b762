// The road of a recording end to end: a live stream served on 127.0.0.1 by
// the ffmpeg command, the main window on Qt's offscreen platform, and the
// AVI files it writes decoded again by the ffmpeg command.
#include "platform/media/components/StreamPlayerComponent.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PictureCount.h"

#include <QThread>
#include <csignal>
#include <mutex>

using mediakit::DecodedFile;
using testsupport::WaitUntil;

namespace {

constexpr int kRange = mediakit::CounterRange(mediakit::kBroadcast.width);

class Road : public RecorderFixture {
protected:
    QByteArray Config(const QString& url, const char* autoStart = "N") {
        return "sEnderecoUrl=" + url.toUtf8() + "\r\nsAutoGravar=" + autoStart + "\r\n";
    }
    bool Idle(TfrmPrincipal& w) {
        return w.Road()->GetState() == TRecordingRoad::State::Idle && w.BAtivar->Visible() && w.BAtivar->Enabled() &&
               !w.BDesativar->Visible() && w.MenuAtivar_Desativar->Enabled() &&
               w.MenuAtivar_Desativar->Caption() == "Gravar" && w.MenuAtivar_Desativar->ImageIndex() == 3 &&
               !w.Road()->TimersRunning() && !w.TimerIcone->Enabled() && w.LabelStatus->Caption().isEmpty() &&
               !w.PlayerVideo->Enabled() && !w.GravaVideo->Enabled();
    }
    int LogRecords() const { return dir.Read("Erros.log").count("Data/Hora"); }
    static void Press(TfrmPrincipal& w, platform::TPNGButton* button) {
        button->Click();
        Settled(w);
    }
};

TEST_F(Road, NoAddressGivesItsMessageAndNothingElse) {
    auto& w = Window(Config("   "));
    w.BAtivar->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Sem streaming configurado");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x30u);
    EXPECT_TRUE(Idle(w));

    // The automatic start in lower case does nothing at all.
    w.FAutoGravar = "s";
    w.TimerInicioTimer();
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(w.TimerInicio->Enabled());
    w.FAutoGravar = "S";
    w.TimerInicioTimer();
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(Road, AnUnreachableAddressIsReportedAndTheWindowEndsIdle) {
    const QString url = QString("http://127.0.0.1:%1/").arg(testsupport::FreePort());
    auto& w = Window(Config(url));
    w.show();
    Press(w, w.BAtivar);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Não foi possível se conectar em: \"" + url + "\"");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x30u);
    EXPECT_TRUE(Idle(w));
    EXPECT_FALSE(w.DisplayVideo->Visible());
    EXPECT_EQ(LogRecords(), 0);  // the silent abort leaves no record
    // Whatever the recorder made of it has its closed name.
    for (const QString& f : Files(Rec())) EXPECT_EQ(f.size(), 25) << f.toStdString();
}

TEST_F(Road, AutomaticStartRotationBackupAndStop) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 15, 30);
    auto& w = Window(Config(server.Url(), "S"));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    EXPECT_EQ(w.Road()->RotationInterval(), 10 * 60000);
    EXPECT_TRUE(w.TimerInicio->Enabled());
    ASSERT_TRUE(WaitUntil([&] { return w.Road()->Active() && w.BDesativar->Enabled(); }, 15000));
    EXPECT_FALSE(w.TimerInicio->Enabled());
    EXPECT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    EXPECT_TRUE(w.Road()->TimersRunning());
    EXPECT_EQ(w.MenuAtivar_Desativar->Caption(), "Parar");
    EXPECT_EQ(w.MenuAtivar_Desativar->ImageIndex(), 4);
    EXPECT_TRUE(w.LabelStatus->AutoScroll());
    EXPECT_TRUE(w.LabelStatus->Caption().endsWith(server.Url().toUpper()));
    EXPECT_EQ(w.Road()->CurrentStamp(), "1003121015");
    ASSERT_TRUE(stream.More(25));

    Set(2012, 3, 10, 10, 25, 2);
    w.Road()->Rotate();
    EXPECT_EQ(w.Road()->CurrentStamp(), "1003121025");
    ASSERT_TRUE(stream.More(25));

    Set(2012, 3, 10, 10, 27, 40);
    w.MenuAtivar_Desativar->Click();
    EXPECT_TRUE(Idle(w));
    ASSERT_TRUE(Closed(w));

    const QString first = "1003121015a1003121025.avi", second = "1003121025a1003121027.avi";
    EXPECT_EQ(Files(Rec()), (QStringList{first, second}));
    EXPECT_EQ(Files(Bak()), (QStringList{first, second}));
    EXPECT_EQ(Read(Rec() + "/" + first), Read(Bak() + "/" + first));

    const DecodedFile a = mediakit::DecodeFile(Rec() + "/" + first), b = mediakit::DecodeFile(Rec() + "/" + second);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.audioCodec, "pcm_s16le");
    EXPECT_EQ(b.audioCodec, "pcm_s16le");
    ASSERT_GE(a.counters.size(), 15u);
    ASSERT_GE(b.counters.size(), 15u);
    EXPECT_GT(a.AudioSeconds(), 1.5);
    EXPECT_GT(b.AudioSeconds(), 1.5);
    // Nothing of the stream is lost or repeated across the rotation.
    EXPECT_EQ((b.counters.front() - a.counters.back() + kRange) % kRange, 1);
    // Inside a file a picture may be shown twice to keep the time, never skipped.
    for (const auto* d : {&a, &b})
        for (size_t i = 1; i < d->counters.size(); ++i)
            EXPECT_LE((d->counters[i] - d->counters[i - 1] + kRange) % kRange, 1) << i;
    EXPECT_EQ(LogRecords(), 0);
}

TEST_F(Road, ALostStreamIsReopenedAtTheNextCheck) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 25);
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    Press(w, w.BAtivar);
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(15));
    // A check while the stream plays leaves it alone.
    w.Road()->Check();
    EXPECT_EQ(w.Road()->CurrentStamp(), "1003121025");

    server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return w.Road()->LastPlayerStatus() == 0 || w.Road()->LastPlayerStatus() == 1 || w.Road()->LastPlayerStatus() == 12; }, 20000))
        << int(w.Road()->LastPlayerStatus());
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 31);
    w.Road()->Check();
    ASSERT_TRUE(Settled(w));
    EXPECT_TRUE(w.PlayerVideo->Enabled());
    EXPECT_EQ(w.Road()->CurrentStamp(), "1003121031");
    ASSERT_TRUE(stream.More(15));
    Set(2012, 3, 10, 10, 33);
    w.BDesativar->Click();
    ASSERT_TRUE(Closed(w));

    EXPECT_EQ(Files(Rec()), (QStringList{"1003121025a1003121031.avi", "1003121031a1003121033.avi"}));
    // The file closed by the reconnection has its copy too.
    EXPECT_EQ(Files(Bak()), Files(Rec()));
    const DecodedFile b = mediakit::DecodeFile(Rec() + "/1003121031a1003121033.avi");
    ASSERT_TRUE(b.ok);
    EXPECT_GE(b.counters.size(), 5u);
}

TEST_F(Road, SigTermWhileRecordingClosesTheFileAndSavesTheSettings) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    platform::Application()->InstallEndSessionHandler();
    auto& w = Window(Config(server.Url()));
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
    Press(w, w.BAtivar);
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(10));
    Set(2012, 3, 10, 10, 17);
    w.FSomAtivo = 0;
    ::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return platform::Application()->Terminated(); }));
    EXPECT_FALSE(w.Road()->Active());
    EXPECT_TRUE(boxes.Boxes().empty());
    frm.reset();
    EXPECT_EQ(Files(Rec()), QStringList{"1003121015a1003121017.avi"});
    EXPECT_EQ(Files(Bak()), QStringList{"1003121015a1003121017.avi"});
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iSomAtivo=0\r\n"));
}

TEST_F(Road, RecorderFailuresEndIdleAndEarlierRecordingsAreKept) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    auto& w = Window();
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);

    // The recording folder is missing: the recorder cannot create its file.
    ASSERT_TRUE(QDir(Rec()).removeRecursively());
    ASSERT_TRUE(server.Start());
    w.FEnderecoUrl = server.Url();
    Press(w, w.BAtivar);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith("Não foi possível se conectar em: "));
    EXPECT_TRUE(Idle(w));

    // A recording kept under its stamp-only name is not overwritten by a
    // new file of the same minute.
    QDir().mkpath(Rec());
    Write(Rec() + "/1003121015.avi", "earlier");
    ASSERT_TRUE(server.Start());
    Press(w, w.BAtivar);
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(8));
    w.BDesativar->Click();
    EXPECT_TRUE(Idle(w));
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(Files(Rec()), (QStringList{"1003121015.avi", "1003121015a1003121015.avi"}));
    EXPECT_EQ(Read(Rec() + "/1003121015.avi"), "earlier");

    // The folder goes away while recording: the stop still ends idle.
    ASSERT_TRUE(server.Start());
    Press(w, w.BAtivar);
    ASSERT_TRUE(w.Road()->Active());
    ASSERT_TRUE(stream.More(8));
    ASSERT_TRUE(QDir(Rec()).removeRecursively());
    w.BDesativar->Click();
    EXPECT_TRUE(Idle(w));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// A delivery under way when a recording stops reaches the recorder after its
// file was let go; the next recording opens with its own stream, never with
// that picture of the one before.
TEST_F(Road, TheNextRecordingOpensWithItsOwnStreamNotALatePictureOfTheLast) {
    const QString clip = dir.File("clip.asf");
    ASSERT_TRUE(mediakit::MakeCountedClip(clip, {.seconds = 30, .fps = 10}));
    mediakit::StreamServer server(clip);
    auto& w = Window(Config(server.Url()));
    w.show();
    std::mutex mutex;
    platform::media::VideoSample last;
    platform::media::TVideoSinkPin keep([&](const platform::media::VideoSample& s) {
        std::lock_guard lock(mutex);
        last = s;
    });
    keep.Connect(w.PlayerVideo->OutputPin);
    mediakit::PictureCount stream(w.PlayerVideo->OutputPin);

    Set(2012, 3, 10, 10, 15, 30);
    Press(w, w.BAtivar);
    ASSERT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    ASSERT_TRUE(stream.More(20));
    w.MenuAtivar_Desativar->Click();
    ASSERT_TRUE(Idle(w));
    ASSERT_TRUE(Closed(w));
    keep.Release();
    // As if it were still on its way at the stop.
    const int late = mediakit::ReadCounter(last.frame.get());
    ASSERT_GE(late, 10);
    w.PlayerVideo->OutputPin.Send(last);

    Set(2012, 3, 10, 10, 16, 30);
    ASSERT_TRUE(server.Start());
    Press(w, w.BAtivar);
    ASSERT_EQ(w.Road()->GetState(), TRecordingRoad::State::Recording);
    ASSERT_TRUE(stream.More(20));
    w.MenuAtivar_Desativar->Click();
    ASSERT_TRUE(Closed(w));

    ASSERT_EQ(Files(Rec()), (QStringList{"1003121015a1003121015.avi", "1003121016a1003121016.avi"}));
    const DecodedFile b = mediakit::DecodeFile(Rec() + "/1003121016a1003121016.avi");
    ASSERT_TRUE(b.ok) << b.error.toStdString();
    ASSERT_GE(b.counters.size(), 15u);
    // The clip was sent again from its start: the file begins near it and
    // goes on picture by picture.
    EXPECT_LT(b.counters.front(), late) << "the last recording's picture " << late << " opens the next";
    for (size_t i = 1; i < b.counters.size(); ++i)
        EXPECT_LE((b.counters[i] - b.counters[i - 1] + kRange) % kRange, 1) << i;
}

} // namespace
