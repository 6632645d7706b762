// The playback half of the media layer on real files made by the ffmpeg
// command: the file player.
#include "tests/media/PlaybackFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace playbacktest;

namespace {

TEST_F(PlaybackTest, OpensWithCountDurationAndTheFirstPicture) {
    OpenClip();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(player.FrameCount(), kFrames);
    EXPECT_EQ(player.Duration(), kFrames * kFrameTicks);
    EXPECT_EQ(player.CurrentFrame(), 0);
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_FALSE(player.Paused());
    EXPECT_EQ(player.FileName(), Clip());

    player.SetEnabled(true);
    const VideoSample first = WaitForPicture(0);
    EXPECT_TRUE(IsReferenceFrame(first.frame.get(), 0));
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.FrameCount(), 0);
}

TEST_F(PlaybackTest, SeeksLandOnTheExactPicture) {
    OpenClip();
    struct Case {
        bool byFrame;
        int64_t value;
        int64_t frame;  // the picture that must show
    };
    // Key pictures sit at 0, 12, 24 ...; the cases land on, next to and between them.
    const Case cases[] = {
        {true, 13, 13},  {true, 11, 11},       {true, 12, 12},        {true, 99, 99},
        {true, 0, 0},    {true, 50, 50},       {false, 20000000, 50}, {false, 12300000, 30},
        {false, 399999, 0}, {false, 37, 0},    {true, 71, 71},        {false, 39600000, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.byFrame ? "frame " : "time ") << c.value);
        if (c.byFrame) player.SetCurrentFrame(c.value);
        else player.SetCurrentTime(c.value);
        EXPECT_EQ(player.CurrentFrame(), c.frame);
        EXPECT_EQ(player.CurrentTime(), c.byFrame ? c.value * kFrameTicks : c.value);
        const VideoSample shown = WaitForPicture(c.frame * kFrameTicks);
        ASSERT_TRUE(shown.frame);
        EXPECT_TRUE(IsReferenceFrame(shown.frame.get(), int(c.frame)));
    }
}

TEST_F(PlaybackTest, PlaysInOrderInRealTimeWithSoundAndProgress) {
    OpenClip();
    Collector<AudioSample> sound;
    sound.pin.Connect(player.AudioOutputPin());
    int progress = 0;
    bool offMainThread = false;
    QObject::connect(&player, &FilePlayer::OnProgress, [&] {
        ++progress;
        offMainThread |= QThread::currentThread() != qApp->thread();
    });
    player.SetCurrentFrame(80);
    ASSERT_TRUE(WaitForPicture(80 * kFrameTicks).frame);
    QElapsedTimer clock;
    clock.start();
    player.SetEnabled(true);
    // The end: the current frame reaches the frame count, as the window polls it.
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 10000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 700);  // 20 pictures of 40 ms: not faster than real time
    EXPECT_EQ(player.CurrentTime(), player.Duration());

    const auto pictures = video.Take();
    ASSERT_EQ(pictures.size(), 19u);  // 81 to 99; 80 came with the seek
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].time, int64_t(81 + i) * kFrameTicks);
        EXPECT_TRUE(IsReferenceFrame(pictures[i].frame.get(), int(81 + i)));
    }
    EXPECT_TRUE(WaitUntil([&] { return progress > 0; }));
    EXPECT_FALSE(offMainThread);

    const auto audio = sound.Take();
    ASSERT_FALSE(audio.empty());
    int64_t samples = 0;
    for (const auto& a : audio) {
        EXPECT_EQ(a.frame->format, AV_SAMPLE_FMT_S16);
        EXPECT_EQ(a.frame->sample_rate, 8000);
        EXPECT_GE(a.time, 80 * kFrameTicks);
        samples += a.frame->nb_samples;
    }
    EXPECT_NEAR(samples, 8000 * 20 / 25, 8000 / 10);  // the last 0.8 s, give or take a chunk

    // Still at the end a while later; a seek back plays on from there.
    QThread::msleep(100);
    EXPECT_EQ(player.CurrentFrame(), kFrames);
    player.SetCurrentFrame(97);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == kFrames; }, 10000));
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndResumeGoesOn) {
    OpenClip();
    player.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() >= 3; }));
    player.Pause();
    EXPECT_TRUE(player.Paused());
    // The picture of the held position may still be on its way out; once it
    // is here nothing else may follow.
    const qint64 held = player.CurrentFrame();
    ASSERT_TRUE(WaitForPicture(player.CurrentTime()).frame);
    QThread::msleep(250);
    EXPECT_EQ(player.CurrentFrame(), held);
    EXPECT_EQ(video.Count(), 0u);

    // A seek while paused shows the picture without going on.
    player.SetCurrentFrame(40);
    EXPECT_TRUE(IsReferenceFrame(WaitForPicture(40 * kFrameTicks).frame.get(), 40));
    QThread::msleep(150);
    EXPECT_EQ(player.CurrentFrame(), 40);

    player.Resume();
    EXPECT_FALSE(player.Paused());
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() > 41; }));
    const auto after = video.Take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().time, 41 * kFrameTicks);

    // Stopping stops; the position stays.
    player.SetEnabled(false);
    const qint64 stopped = player.CurrentFrame();
    QThread::msleep(200);
    EXPECT_EQ(player.CurrentFrame(), stopped);
}

TEST_F(PlaybackTest, SeekToTheEndIsSeenAtOnce) {
    OpenClip();
    player.SetCurrentTime(player.Duration());
    EXPECT_EQ(player.CurrentFrame(), player.FrameCount());
    player.SetCurrentFrame(kFrames + 50);
    EXPECT_EQ(player.CurrentFrame(), kFrames);
    EXPECT_EQ(player.CurrentTime(), player.Duration());
    player.SetCurrentTime(-5);
    EXPECT_EQ(player.CurrentFrame(), 0);
    // At the end, enabling does not run past it.
    player.SetCurrentFrame(kFrames);
    player.SetEnabled(true);
    QThread::msleep(150);
    EXPECT_EQ(player.CurrentFrame(), kFrames);
}

TEST_F(PlaybackTest, BadFilesRaiseAClearError) {
    QFile text(File("notes.avi"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is a text file, not a recording\n");
    text.close();
    QFile empty(File("empty.avi"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile clip(Clip());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    QFile header(File("header.avi"));
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    header.write(clip.read(2048));  // the headers and nothing to show
    header.close();

    const struct {
        QString path;
        const char* expected;
    } cases[] = {
        {File("missing.avi"), "does not exist"},
        {File("notes.avi"), "Cannot open the file"},
        {File("empty.avi"), "Cannot open the file"},
        {File("header.avi"), "Cannot open the file"},
        {QString(), "does not exist"},
        {dir_->path(), "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        player.SetFileName(c.path);
        try {
            player.Open();
            ADD_FAILURE() << "opened";
        } catch (const EFilePlayerError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.expected))) << e.what();
            EXPECT_TRUE(e.Message().contains(c.path)) << e.what();
            EXPECT_EQ(e.ClassName(), QStringLiteral("EFilePlayerError"));
        }
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(player.FrameCount(), 0);
        player.SetCurrentFrame(5);  // harmless without a file
        EXPECT_EQ(player.CurrentFrame(), 0);
    }
}

TEST_F(PlaybackTest, TruncatedFilePlaysWhatIsThere) {
    // Written to a pipe, the header cannot be updated at the end: it promises
    // no pictures at all, as in a recording whose writer was killed.
    QProcess piped;
    piped.setStandardOutputFile(File("piped.avi"));
    piped.start(QStringLiteral("ffmpeg"),
                {"-hide_banner", "-loglevel", "error", "-y", "-i", Clip(), "-c", "copy", "-f", "avi", "pipe:1"});
    ASSERT_TRUE(piped.waitForFinished(60000) && piped.exitCode() == 0);

    const struct {
        QString source;
        bool cut;
    } cases[] = {{Clip(), true}, {File("piped.avi"), true}, {File("piped.avi"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.toStdString() << (c.cut ? " cut" : " whole"));
        QFile whole(c.source);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray all = whole.readAll();
        QFile cut(File("cut.avi"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(c.cut ? all.left(all.size() / 2) : all);  // cut: no index either
        cut.close();

        OpenClip(File("cut.avi"));
        const qint64 count = player.FrameCount();
        if (c.cut) {
            EXPECT_GT(count, 10);
            EXPECT_LT(count, kFrames);
        } else {
            EXPECT_EQ(count, kFrames);
        }
        EXPECT_EQ(player.Duration(), count * kFrameTicks);
        // Seeking works without the index, back and forth.
        for (int64_t n : {int64_t(count - 1), int64_t(5), int64_t(count / 2)}) {
            player.SetCurrentFrame(n);
            EXPECT_TRUE(IsReferenceFrame(WaitForPicture(n * kFrameTicks).frame.get(), int(n))) << n;
        }
        player.SetCurrentFrame(count - 5);
        player.SetEnabled(true);
        EXPECT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 10000));
        player.SetEnabled(false);
        player.Close();
    }
}

TEST_F(PlaybackTest, DamagedFileOpensAndEndsOrFailsCleanly) {
    QFile clip(Clip());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray all = clip.readAll();
    // Garbage over the headers, over pictures and sound, and over the index.
    const qsizetype offsets[] = {24, 200, all.size() / 3, all.size() * 2 / 3, all.size() - 300};
    for (qsizetype offset : offsets) {
        SCOPED_TRACE(offset);
        QByteArray damaged = all;
        for (int i = 0; i < 96 && offset + i < damaged.size(); ++i) damaged[offset + i] = char(0xA5 ^ i);
        QFile out(File("damaged.avi"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        out.close();

        player.SetFileName(File("damaged.avi"));
        try {
            player.Open();
        } catch (const EFilePlayerError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("Cannot open the file"))) << e.what();
            continue;
        }
        const qint64 count = player.FrameCount();
        ASSERT_GT(count, 0);
        player.SetCurrentFrame(count / 2);
        player.SetCurrentFrame(std::max<qint64>(0, count - 3));
        player.SetEnabled(true);
        EXPECT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 10000));
        player.SetEnabled(false);
        player.Close();
    }
}

TEST_F(PlaybackTest, DroppedPicturesAreSkippedInTime) {
    // Pictures 10 to 30 were never recorded, the sound goes on through the gap.
    ASSERT_TRUE(mediakit::RunFFmpeg({"-f", "lavfi", "-i",
                                     "nullsrc=size=64x48:rate=25:duration=2,geq=lum='mod(N*2,256)':cb=128:cr=128,"
                                     "format=yuv420p,select='not(between(n,10,30))'",
                                     "-f", "lavfi", "-i", "sine=sample_rate=8000:duration=2", "-fps_mode",
                                     "passthrough", "-c:v", "mpeg4", "-g", "12", "-q:v", "2", "-c:a", "pcm_s16le",
                                     File("gap.avi")}));
    OpenClip(File("gap.avi"));
    EXPECT_EQ(player.FrameCount(), 50);
    player.SetCurrentFrame(11);
    const VideoSample next = WaitForPicture(31 * kFrameTicks);  // the first picture after the gap
    ASSERT_TRUE(next.frame);
    EXPECT_NEAR(next.frame->data[0][0], 62, 3);  // picture 31 is grey 62
    EXPECT_EQ(player.CurrentFrame(), 11);

    Collector<AudioSample> sound;
    sound.pin.Connect(player.AudioOutputPin());
    player.SetCurrentFrame(8);
    ASSERT_TRUE(WaitForPicture(8 * kFrameTicks).frame);
    QElapsedTimer played;
    played.start();
    player.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() >= 9; }));
    // The sound of the gap keeps to its time instead of rushing out ahead:
    // judged against the time played so far, so a slow machine is no fault.
    int64_t soundEnd = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& a : sound.Take())
            soundEnd = std::max(soundEnd, a.time + int64_t(a.frame->nb_samples) * 10000000 / 8000);
        return soundEnd > 9 * kFrameTicks;
    }));
    const int64_t clock = 8 * kFrameTicks + played.elapsed() * 10000;
    EXPECT_LT(soundEnd - clock, 4500000);  // rushing would put it at the gap's end, 1.24 s

    // The position moves as a picture goes out: wait for the picture itself.
    std::vector<int64_t> shown;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& s : video.Take()) shown.push_back(s.time / kFrameTicks);
        return !shown.empty() && shown.back() >= 32;
    }, 10000));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(shown.begin(), shown.begin() + 3), (std::vector<int64_t>{9, 31, 32}));
}

// A recording whose compressor lagged and left pictures out: its sound lies
// seconds ahead of its pictures in the file, and after its first picture the
// next comes six seconds later. The sound before each picture goes out
// before it, and all of it goes, from the start and after a seek.
TEST_F(PlaybackTest, SoundAheadOfItsPicturesInTheFileGoesOutInTimeAndWhole) {
    ASSERT_TRUE(mediakit::RunFFmpeg({"-f", "lavfi", "-i", "nullsrc=size=64x48:rate=25:duration=8,format=yuv420p", "-f",
                                     "lavfi", "-i", "sine=sample_rate=8000:duration=8", "-c:v", "mpeg4", "-g", "25",
                                     "-c:a", "pcm_s16le", File("inorder.avi")}));
    ASSERT_TRUE(mediakit::WriteSoundAhead(File("inorder.avi"), File("ahead.avi"), 6, 6));
    OpenClip(File("ahead.avi"));
    // What goes out, in the order it goes: a picture's time, or where the
    // sound sent so far ends (negative).
    std::mutex mutex;
    std::vector<int64_t> order;
    TVideoSinkPin pictures([&](const VideoSample& s) {
        std::lock_guard lock(mutex);
        order.push_back(s.time);
    });
    TAudioSinkPin sound([&](const AudioSample& s) {
        std::lock_guard lock(mutex);
        order.push_back(-(s.time + int64_t(s.frame->nb_samples) * 10000000 / 8000));
    });
    video.pin.Disconnect();
    pictures.Connect(player.OutputPin());
    sound.Connect(player.AudioOutputPin());
    const struct {
        int64_t from;  // frame
    } cases[] = {{0}, {160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        player.SetEnabled(false);
        player.SetCurrentFrame(c.from);
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(mutex);
            return !order.empty() && order.back() == c.from * kFrameTicks;
        }));
        {
            std::lock_guard lock(mutex);
            order.clear();
        }
        player.SetEnabled(true);
        ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 20000));
        std::lock_guard lock(mutex);
        int64_t soundEnd = c.from * kFrameTicks;
        int shown = 0;
        for (const int64_t t : order) {
            if (t < 0) {
                soundEnd = std::max(soundEnd, -t);
            } else {
                ++shown;
                EXPECT_GE(soundEnd, t) << "picture at " << t << " went before the sound up to it";
            }
        }
        EXPECT_GT(shown, 0);
        EXPECT_NEAR(double(soundEnd), 8 * 10000000.0, 10000000 / 10) << "the sound to the end";
    }
}

} // namespace
