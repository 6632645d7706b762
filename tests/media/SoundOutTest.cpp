// The sound output against a real sound server: a PulseAudio daemon of the
// test's own, whose only device is a null sink that the test listens to.
// It has its own test program so the server is in place before Qt's sound
// backend first looks for one.
#include "platform/media/AudioOut.h"
#include "platform/media/FilePlayer.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PrintTo.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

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

    // Plays two beeping clips and compares the pictures with the sound heard.
    void PlayBeeps(bool stall, int lead);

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

// The pictures against the sound the device plays: clips whose pictures
// carry their number and whose sound beeps at each whole second, played one
// after the other as the station does: with the device stalled for a while
// in the first, or written as a lagging compressor writes them (the sound
// seconds ahead of its pictures in the file, few pictures). At each beep the
// device played, the picture of that second went out with it; every second
// of sound is heard once.
TEST_F(SoundOut, PicturesKeepWithTheSoundTheDevicePlaysAndAllOfItIsHeard) {
    const struct {
        const char* name;
        bool stall;
        int lead;  // seconds the sound lies ahead of its pictures in the file, and pictures left out
    } cases[] = {{"stall", true, 0}, {"sound ahead", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayBeeps(c.stall, c.lead);
    }
}

void SoundOut::PlayBeeps(bool stall, int lead) {
    using Clock = std::chrono::steady_clock;
    constexpr int kSeconds = 6, kFps = 25;
    QStringList clips;
    for (int f = 0; f < 2; ++f) {
        const QString clip = dir_->filePath(QString("beeps%1.avi").arg(f));
        ASSERT_TRUE(mediakit::MakeCountedRecording(
            clip, {.seconds = kSeconds, .width = 160, .height = 32, .fps = kFps, .sampleRate = kRate, .beeps = true}));
        if (lead > 0) {
            clips << dir_->filePath(QString("ahead%1.avi").arg(f));
            ASSERT_TRUE(mediakit::WriteSoundAhead(clip, clips.back(), lead, lead));
        } else {
            clips << clip;
        }
    }

    AudioOut out;
    ASSERT_TRUE(out.DeviceAvailable());
    Listener listener;
    // The monitor's samples as the device played them: each read is stamped
    // with the clock time of its first sample were it not late; a stalled
    // device sends nothing, so the least late read just after a sample
    // tells when that sample was played.
    std::vector<std::pair<qsizetype, Clock::time_point>> reads;  // sample count at the end, stamp of sample 0
    auto listen = [&] {
        const qsizetype before = listener.data.size();
        listener.SoundSamples();
        if (listener.data.size() == before) return;
        const qsizetype end = listener.data.size() / 2;
        reads.emplace_back(end, Clock::now() - std::chrono::microseconds(qint64(end) * 1000000 / kRate));
    };
    auto playedAt = [&](qsizetype i) {
        Clock::time_point zero = Clock::time_point::max();
        for (const auto& [end, at] : reads)
            if (end >= i && (end <= i + kRate / 4 || zero == Clock::time_point::max())) zero = std::min(zero, at);
        return zero + std::chrono::microseconds(qint64(i) * 1000000 / kRate);
    };
    ASSERT_TRUE(WaitUntil([&] {
        listen();
        return !listener.data.isEmpty();
    }, 10000));

    // Pictures as they are handed out, by their number across the files.
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, int>> shown;
    int fileBase = 0;
    TVideoSinkPin screen([&](const VideoSample& s) {
        const int n = mediakit::ReadCounter(s.frame.get());
        std::lock_guard lock(mutex);
        shown.emplace_back(Clock::now(), fileBase + n);
    });
    FilePlayer player;
    player.SetSoundClock(out.Clock());
    out.InputPin().Connect(player.AudioOutputPin());
    screen.Connect(player.OutputPin());
    for (int f = 0; f < clips.size(); ++f) {
        {
            std::lock_guard lock(mutex);
            fileBase = f * kSeconds * kFps;
        }
        player.SetFileName(clips[f]);
        player.Open();
        player.SetEnabled(true);
        if (f == 0 && stall) {
            // Between two beeps, the device stops for a second: a beep it
            // stopped in would come back, once the device has caught up,
            // as a beep of its own.
            ASSERT_TRUE(WaitUntil([&] {
                listen();
                return player.CurrentTime() >= 24000000LL;
            }, 20000));
            ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "counted", "1"}), 0);
            const QDeadlineTimer stall(1000);
            while (!stall.hasExpired()) {
                listen();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "counted", "0"}), 0);
        }
        ASSERT_TRUE(WaitUntil([&] {
            listen();
            return player.CurrentFrame() == player.FrameCount();
        }, 30000));
    }
    // Beeps: loud after at least half a second of quiet.
    std::vector<qsizetype> beeps;
    auto findBeeps = [&] {
        listen();
        beeps.clear();
        const auto* sample = reinterpret_cast<const qint16*>(listener.data.constData());
        qsizetype quiet = kRate;  // the device was quiet before the listener came
        for (qsizetype i = 0; i < listener.data.size() / 2; ++i) {
            if (std::abs(int(sample[i])) > 3000) {
                if (quiet >= kRate / 2) beeps.push_back(i);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return beeps.size() >= size_t(clips.size() * kSeconds);
    };
    WaitUntil(findBeeps, 5000);
    out.InputPin().Disconnect();
    player.Close();

    QStringList heardAt;  // seconds into what the device played
    for (qsizetype b : beeps) heardAt << QString::number(double(b) / kRate, 'f', 3);
    EXPECT_EQ(beeps.size(), size_t(clips.size() * kSeconds))
        << "every second of sound is heard once; beeps at " << heardAt.join(' ').toStdString();
    // How far each second's first picture went out before its beep was
    // heard (ms): positive when the picture leads the sound.
    std::vector<double> offsets;
    std::lock_guard lock(mutex);
    for (size_t k = 0; k < beeps.size(); ++k) {
        const auto heard = playedAt(beeps[k]);
        const auto picture = std::find_if(shown.begin(), shown.end(), [&](const auto& p) { return p.second >= int(k) * kFps; });
        if (picture == shown.end()) break;
        // A picture after the second's first is due that much after the beep.
        offsets.push_back(std::chrono::duration<double, std::milli>(heard - picture->first).count() +
                          (picture->second - int(k) * kFps) * 1000.0 / kFps);
    }
    ASSERT_FALSE(offsets.empty());
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(std::abs(sorted[sorted.size() / 2]), 60) << "median of picture minus sound, ms";
    // No lasting offset: a stall or a file change costs a picture or so, a
    // busy machine a late picture now and then (a fifth of a second and
    // more while every processor is taken); a picture that ran ahead of the
    // sound stayed a second and more ahead.
    for (size_t k = 0; k < offsets.size(); ++k) EXPECT_LE(std::abs(offsets[k]), 500) << "second " << k;
}

} // namespace
