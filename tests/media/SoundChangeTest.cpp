// A file whose sound changes its rate and channels part-way, made by the
// ffmpeg command: the file player hands on every piece in its own shape.
#include "platform/media/FilePlayer.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PrintTo.h"
#include "tests/support/Wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

// A second of pictures with a 440 Hz tone; audioFilter shapes the tone.
bool MakePart(const QString& path, int rate, const QStringList& audioShape) {
    return mediakit::RunFFmpeg(QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f",
                                           "lavfi", "-i", QStringLiteral("sine=f=440:r=%1:d=1").arg(rate), "-c:v",
                                           "mpeg4", "-c:a", "mp2"} +
                               audioShape + QStringList{path});
}

// Loudness of one channel of interleaved S16 sound, over its first samples.
double Rms(const AVFrame* f, int channel, int samples) {
    const int channels = f->ch_layout.nb_channels;
    const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
    double sum = 0;
    for (int i = 0; i < samples; ++i) sum += double(s[i * channels + channel]) * s[i * channels + channel];
    return std::sqrt(sum / std::max(samples, 1));
}

} // namespace

TEST(SoundChange, AFileWhoseSoundChangesRateAndChannelsPlaysEverySampleInItsOwnShape) {
    QTemporaryDir dir;
    const QString mono = dir.filePath("mono.ts"), stereo = dir.filePath("stereo.ts"), list = dir.filePath("list.txt");
    ASSERT_TRUE(MakePart(mono, 22050, {"-ac", "1"}));
    // Stereo with the tone on the right only, so a converter still set up
    // for mono (which reads the left) gives itself away.
    ASSERT_TRUE(MakePart(stereo, 44100, {"-af", "pan=stereo|c0=0*c0|c1=c0"}));
    QFile listFile(list);
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(QStringLiteral("file '%1'\nfile '%2'\n").arg(mono, stereo).toUtf8());
    listFile.close();
    const QString joined = dir.filePath("joined.ts");
    ASSERT_TRUE(mediakit::RunFFmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", joined}));

    FilePlayer player;
    std::mutex mutex;
    std::vector<AudioSample> sound;
    TAudioSinkPin pin([&](const AudioSample& s) {
        std::lock_guard lock(mutex);
        sound.push_back(s);
    });
    player.SetFileName(joined);
    ASSERT_TRUE(player.Open());
    pin.Connect(player.AudioOutputPin());
    player.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() >= player.FrameCount(); }, 15000));
    player.Close();

    std::lock_guard lock(mutex);
    // The decoder itself names the new rate one frame late; the channels and
    // the samples are what must come through.
    int64_t samples = 0;
    int monoFrames = 0, stereoFrames = 0, toneOnTheRightOnly = 0;
    for (const AudioSample& s : sound) {
        const AVFrame* f = s.frame.get();
        ASSERT_EQ(f->format, AV_SAMPLE_FMT_S16);
        samples += f->nb_samples;
        if (f->ch_layout.nb_channels == 1) {
            ++monoFrames;
            EXPECT_GT(Rms(f, 0, f->nb_samples), 1000.0);
            continue;
        }
        ASSERT_EQ(f->ch_layout.nb_channels, 2);
        ++stereoFrames;
        // A converter left set up for mono fills only the first half, from the silent left.
        const int half = f->nb_samples / 2;
        if (Rms(f, 0, f->nb_samples) < 50.0 && Rms(f, 1, half) > 1000.0) ++toneOnTheRightOnly;
    }
    // As the ffmpeg command decodes it: mp2 frames of 1152 samples, 20 mono and 39 stereo.
    EXPECT_EQ(monoFrames, 20);
    EXPECT_EQ(stereoFrames, 39);
    EXPECT_EQ(samples, 59 * 1152);
    EXPECT_GE(toneOnTheRightOnly, stereoFrames - 1);
}
