// The sound output against a real sound server: a PulseAudio daemon of the
// test's own, whose only device is a null sink that the test listens to.
// It has its own test program so the server is in place before Qt's sound
// backend first looks for one.
#include "platform/media/AudioOut.h"
#include "platform/media/FilePlayer.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PrintTo.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

constexpr int kRate = 8000;

class SoundOut : public ::testing::Test {
protected:
    // One server for the program: its device runs at the clip's own format,
    // so what reaches it can be counted sample for sample.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        const QString socket = dir_->filePath("native");
        server_ = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_->path());
        env.insert("XDG_RUNTIME_DIR", dir_->path());
        env.insert("PULSE_RUNTIME_PATH", dir_->path());
        server_->setProcessEnvironment(env);
        // Left behind by a crashed test, it ends by itself once idle.
        server_->start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=20", "--use-pid-file=no", "--disable-shm=yes",
                        "-F", "/dev/null", "--log-target=stderr",
                        QString("--load=module-null-sink sink_name=counted rate=%1 channels=1 format=s16le").arg(kRate),
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        ASSERT_TRUE(server_->waitForStarted(10000)) << "pulseaudio is missing (tools/bootstrap.sh installs it)";
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(socket); }, 10000));
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        ASSERT_TRUE(mediakit::RunFFmpeg({"-f", "lavfi", "-i", "color=c=gray:size=64x48:rate=25:duration=2", "-f",
                                         "lavfi", "-i",
                                         QString("sine=frequency=440:sample_rate=%1:duration=2").arg(kRate), "-c:v",
                                         "mpeg4", "-c:a", "pcm_s16le", Clip()}));
    }
    static void TearDownTestSuite() {
        server_->kill();
        server_->waitForFinished(5000);
        delete server_;
        delete dir_;
    }
    static QString Clip() { return dir_->filePath("clip.avi"); }

    // Records what reaches the device, from its monitor.
    struct Listener {
        Listener() {
            process.start("parec", {"--raw", "-d", "counted.monitor", "--format=s16le", "--channels=1",
                                    QString("--rate=%1").arg(kRate), "--latency-msec=20"});
        }
        ~Listener() {
            process.kill();
            process.waitForFinished(5000);
        }
        // Samples that are not silence: the sine is zero only once in 200.
        qint64 SoundSamples() {
            data += process.readAllStandardOutput();
            qint64 n = 0;
            const auto* s = reinterpret_cast<const qint16*>(data.constData());
            for (qsizetype i = 0; i < data.size() / 2; ++i) n += s[i] != 0;
            return n;
        }
        QProcess process;
        QByteArray data;
    };

    static QTemporaryDir* dir_;
    static QProcess* server_;
};
QTemporaryDir* SoundOut::dir_ = nullptr;
QProcess* SoundOut::server_ = nullptr;

TEST_F(SoundOut, EverySampleThePlayerSendsReachesTheDevice) {
    AudioOut out;
    ASSERT_TRUE(out.DeviceAvailable());
    Listener listener;
    // The device's silence comes through once the listener hears it.
    ASSERT_TRUE(WaitUntil([&] {
        listener.SoundSamples();
        return !listener.data.isEmpty();
    }, 10000));

    FilePlayer player;
    player.SetFileName(Clip());
    player.Open();
    // What the player sends is counted and passed on, each piece once the
    // output has handed the one before to the device: the device sets the
    // pace, so a device the machine's load slows never has the player run
    // far ahead of it (where the output rightly drops the oldest).
    std::atomic<qint64> sent{0};
    std::atomic<bool> gaveUp{false};
    TAudioSourcePin relay;
    TAudioSinkPin counter([&](const AudioSample& s) {
        const QDeadlineTimer bound(10000);
        while (out.Pending() > 0 && !gaveUp)
            if (bound.hasExpired()) gaveUp = true;
            else QThread::msleep(1);
        sent += qint64(s.frame->nb_samples) * s.frame->ch_layout.nb_channels * 2;
        relay.Send(s);
    });
    counter.Connect(player.AudioOutputPin());
    out.InputPin().Connect(relay);
    player.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 10000));

    EXPECT_FALSE(gaveUp) << "the device took nothing for 10 s";
    // Nothing lost or doubled between the pin and the device.
    EXPECT_TRUE(WaitUntil([&] { return out.Pending() == 0 && out.Written() == sent.load(); }, 5000))
        << "written " << out.Written() << " of " << sent.load() << ", pending " << out.Pending();
    EXPECT_NEAR(double(sent.load()), 2.0 * kRate * 2, kRate * 2 * 0.1);
    // And the device played it.
    EXPECT_TRUE(WaitUntil([&] { return listener.SoundSamples() >= sent.load() / 2 * 95 / 100; }, 5000))
        << "heard " << listener.SoundSamples() << " of " << sent.load() / 2 << " in " << listener.data.size() / 2;

    out.InputPin().Disconnect();
    EXPECT_EQ(out.Pending(), 0);
    counter.Disconnect();
    player.Close();
}

// Sound that is there before the device could take any (the device still
// opening, this thread late) is played; only sound far ahead of a device
// that is full is dropped.
TEST_F(SoundOut, SoundWaitingForALateDeviceIsKeptAndOnlyAProducerFarAheadIsCut) {
    const struct {
        int ms;
        bool kept;
    } cases[] = {{600, true}, {3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        AudioOut out;
        ASSERT_TRUE(out.DeviceAvailable());
        TAudioSourcePin source;
        out.InputPin().Connect(source);
        // All of it at once, before the output had a turn of the event loop.
        qint64 sent = 0;
        for (int at = 0; at < c.ms; at += 100) {
            FramePtr f = MakeFrame();
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = kRate;
            f->nb_samples = kRate / 10;
            av_channel_layout_default(&f->ch_layout, 1);
            ASSERT_EQ(av_frame_get_buffer(f.get(), 0), 0);
            auto* s = reinterpret_cast<int16_t*>(f->data[0]);
            for (int i = 0; i < f->nb_samples; ++i) s[i] = int16_t(1000 + i);
            sent += qint64(f->nb_samples) * 2;
            source.Send(AudioSample{Share(std::move(f)), int64_t(at) * 10000});
        }
        if (c.kept) {
            EXPECT_TRUE(WaitUntil([&] { return out.Written() == sent; }, 10000))
                << "written " << out.Written() << " of " << sent << ", pending " << out.Pending();
        } else {
            ASSERT_TRUE(WaitUntil([&] { return out.Written() > 0 && out.Pending() == 0; }, 10000));
            EXPECT_LT(out.Written(), sent);
            EXPECT_GE(out.Written(), qint64(kRate) * 2 / 2);  // at least what the bound keeps
        }
        out.InputPin().Disconnect();
    }
}

} // namespace
