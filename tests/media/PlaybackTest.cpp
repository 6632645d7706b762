// The playback half of the media layer on real files made by the ffmpeg
// command: the file player and the picture display.
#include "platform/media/FilePlayer.h"
#include "platform/media/components/ImageDisplay.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

constexpr int kW = 64, kH = 48, kFrames = 100;
constexpr int64_t kFrameTicks = 400000;  // 25 fps in 100 ns

bool RunFfmpeg(const QStringList& args) {
    return mediakit::Run(mediakit::FFmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args) == 0;
}

// Collects what a source pin sends, from the producer's thread.
template <class T>
struct Collector {
    TSinkPin<T> pin{[this](const T& s) {
        std::lock_guard lock(mutex);
        samples.push_back(s);
    }};
    std::mutex mutex;
    std::vector<T> samples;
    size_t Count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    std::vector<T> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(samples, {});
    }
};

class PlaybackTest : public ::testing::Test {
protected:
    // One clip for the whole suite: 100 pictures of 64x48 at 25 fps, a key
    // picture every 12, picture n uniformly grey at level 2n; 8 kHz sound.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i",
                               "nullsrc=size=64x48:rate=25:duration=4,geq=lum='mod(N*2,256)':cb=128:cr=128,format=yuv420p",
                               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4", "-c:v", "mpeg4",
                               "-g", "12", "-q:v", "2", "-c:a", "pcm_s16le", Clip()}));
        // What the ffmpeg command decodes, picture by picture, as the reference.
        ASSERT_TRUE(RunFfmpeg({"-i", Clip(), "-f", "rawvideo", "-pix_fmt", "yuv420p", File("ref.yuv")}));
        QFile ref(File("ref.yuv"));
        ASSERT_TRUE(ref.open(QIODevice::ReadOnly));
        reference_ = new QByteArray(ref.readAll());
        ASSERT_EQ(reference_->size(), qsizetype(kFrames) * kW * kH * 3 / 2);
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete dir_;
    }
    static QString File(const QString& name) { return dir_->filePath(name); }
    static QString Clip() { return File(QStringLiteral("clip.avi")); }

    // Whether a decoded picture equals reference picture n, plane by plane.
    static bool IsReferenceFrame(const AVFrame* f, int n) {
        if (!f || f->format != AV_PIX_FMT_YUV420P || f->width != kW || f->height != kH) return false;
        const char* ref = reference_->constData() + qsizetype(n) * kW * kH * 3 / 2;
        const int widths[3] = {kW, kW / 2, kW / 2}, heights[3] = {kH, kH / 2, kH / 2};
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y < heights[plane]; ++y) {
                if (memcmp(f->data[plane] + y * f->linesize[plane], ref, widths[plane]) != 0) return false;
                ref += widths[plane];
            }
        }
        return true;
    }

    void OpenClip(const QString& path = Clip()) {
        player.SetFileName(path);
        player.Open();
        video.pin.Connect(player.OutputPin());
    }

    // Waits for the picture that a seek or play shows at time t.
    VideoSample WaitForPicture(int64_t time) {
        VideoSample found;
        WaitUntil([&] {
            for (auto& s : video.Take())
                if (s.time == time) found = s;
            return found.frame != nullptr;
        }, 3000);
        return found;
    }

    static QTemporaryDir* dir_;
    static QByteArray* reference_;
    FilePlayer player;
    Collector<VideoSample> video;
};
QTemporaryDir* PlaybackTest::dir_ = nullptr;
QByteArray* PlaybackTest::reference_ = nullptr;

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
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 5000));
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
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() == kFrames; }, 3000));
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndResumeGoesOn) {
    OpenClip();
    player.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() >= 3; }));
    player.Pause();
    EXPECT_TRUE(player.Paused());
    QThread::msleep(60);  // a picture already due may still go out
    const qint64 held = player.CurrentFrame();
    video.Take();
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
    QThread::msleep(60);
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
        EXPECT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 3000));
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
        EXPECT_TRUE(WaitUntil([&] { return player.CurrentFrame() == player.FrameCount(); }, 3000));
        player.SetEnabled(false);
        player.Close();
    }
}

TEST_F(PlaybackTest, DroppedPicturesAreSkippedInTime) {
    // Pictures 10 to 30 were never recorded, the sound goes on through the gap.
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i",
                           "nullsrc=size=64x48:rate=25:duration=2,geq=lum='mod(N*2,256)':cb=128:cr=128,"
                           "format=yuv420p,select='not(between(n,10,30))'",
                           "-f", "lavfi", "-i", "sine=sample_rate=8000:duration=2", "-fps_mode", "passthrough",
                           "-c:v", "mpeg4", "-g", "12", "-q:v", "2", "-c:a", "pcm_s16le", File("gap.avi")}));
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

    ASSERT_TRUE(WaitUntil([&] { return player.CurrentFrame() >= 32; }));
    std::vector<int64_t> shown;
    for (const auto& s : video.Take()) shown.push_back(s.time / kFrameTicks);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<int64_t>(shown.begin(), shown.begin() + 3), (std::vector<int64_t>{9, 31, 32}));
}

TEST_F(PlaybackTest, DisplayShowsThePlayersPictureAndClearsWhenUnplugged) {
    QWidget window;
    window.resize(700, 400);
    auto* display = new TVLImageDisplay(&window);
    display->setGeometry(10, 10, 648, 304);
    display->SetColor(Qt::blue);
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    display->SetPopupMenu(&menu);
    window.show();

    player.SetFileName(Clip());
    player.Open();
    display->InputPin().Connect(player.OutputPin());
    player.SetCurrentFrame(60);  // grey level 120
    ASSERT_TRUE(WaitUntil([&] { return !display->Picture().isNull(); }));
    EXPECT_GE(display->FramesReceived(), 1u);
    EXPECT_EQ(display->Picture().size(), QSize(405, 304));  // converted at the size it is drawn

    // Stretched: 4:3 inside 648x304 is 405x304, centred.
    QImage shot = display->grab().toImage();
    const QColor inside = shot.pixelColor(324, 152), outside = shot.pixelColor(20, 152);
    EXPECT_EQ(outside, QColor(Qt::blue));
    EXPECT_NEAR(inside.red(), (120 - 16) * 255 / 219, 6);  // limited-range grey 120
    EXPECT_EQ(inside.red(), inside.blue());
    EXPECT_EQ(shot.pixelColor(125, 5), inside);
    EXPECT_EQ(shot.pixelColor(118, 5), QColor(Qt::blue));

    // 100%: the picture's own size in the middle.
    display->SetStretch(false);
    shot = display->grab().toImage();
    EXPECT_EQ(shot.pixelColor(324, 152), inside);
    EXPECT_EQ(shot.pixelColor(324, 100), QColor(Qt::blue));

    // The pop-up menu on a right click.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), display->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(display, &click);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    // Playing feeds it; unplugging clears it (AutoClear).
    const quint64 before = display->FramesReceived();
    player.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return display->FramesReceived() > before + 3; }));
    display->InputPin().Disconnect();
    EXPECT_TRUE(display->Picture().isNull());
    QApplication::processEvents();
    EXPECT_TRUE(display->Picture().isNull());
    EXPECT_EQ(display->grab().toImage().pixelColor(324, 152), QColor(Qt::blue));

    // Without AutoClear the last picture stays; Clear drops it.
    display->SetAutoClear(false);
    display->InputPin().Connect(player.OutputPin());
    ASSERT_TRUE(WaitUntil([&] { return !display->Picture().isNull(); }));
    display->InputPin().Disconnect();
    EXPECT_FALSE(display->Picture().isNull());
    display->Clear();
    EXPECT_TRUE(display->Picture().isNull());
    player.Close();
}

// A picture whose left half is red and right half blue, as a decoder gives it.
std::shared_ptr<const AVFrame> RedBluePicture(int w, int h) {
    FramePtr f = MakeFrame();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = x < w / 2 ? 81 : 41;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const bool red = x < w / 4;
            f->data[1][y * f->linesize[1] + x] = red ? 90 : 240;
            f->data[2][y * f->linesize[2] + x] = red ? 240 : 110;
        }
    return Share(std::move(f));
}

// The display keeps the last picture: a resize or a change of Stretch draws
// it again at the new size, without waiting for the next one.
TEST(ImageDisplayPicture, RedrawnAtEveryNewSizeAndMode) {
    QWidget window;
    window.resize(700, 420);
    TVLImageDisplay display(&window);
    display.setGeometry(0, 0, 648, 304);
    display.SetColor(Qt::green);
    window.show();
    TVideoSourcePin source;
    display.InputPin().Connect(source);
    source.Send({RedBluePicture(160, 120), 0, {25, 1}});
    ASSERT_TRUE(WaitUntil([&] { return !display.Picture().isNull(); }));

    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto check = [&](QRect where, const char* what) {
        SCOPED_TRACE(what);
        const QImage shot = display.grab().toImage();
        EXPECT_EQ(display.Picture().size(), where.size());
        const int y = where.center().y();
        EXPECT_TRUE(isRed(shot.pixelColor(where.left() + 2, y)));
        EXPECT_TRUE(isRed(shot.pixelColor(where.center().x() - 3, y)));
        EXPECT_TRUE(isBlue(shot.pixelColor(where.center().x() + 4, y)));
        // The last columns too: a converter working in blocks may leave them unwritten.
        for (int x = where.right() - 8; x <= where.right(); ++x)
            EXPECT_TRUE(isBlue(shot.pixelColor(x, where.bottom() - 1))) << x;
        if (where.left() > 0) EXPECT_EQ(shot.pixelColor(where.left() - 1, y), QColor(Qt::green));
        if (where.top() > 0) EXPECT_EQ(shot.pixelColor(where.center().x(), where.top() - 1), QColor(Qt::green));
        if (where.right() + 1 < shot.width()) EXPECT_EQ(shot.pixelColor(where.right() + 1, y), QColor(Qt::green));
    };
    check({121, 0, 405, 304}, "stretched, 4:3");
    display.resize(400, 400);
    check({0, 50, 400, 300}, "resized");
    display.SetStretch(false);
    check({120, 140, 160, 120}, "100%");
    display.SetStretch(true);
    display.SetAspectRatio({});
    check({0, 0, 400, 400}, "whole area");
    EXPECT_EQ(display.FramesReceived(), 1u);

    display.Clear();
    EXPECT_TRUE(display.Picture().isNull());
    EXPECT_EQ(display.grab().toImage().pixelColor(200, 200), QColor(Qt::green));
}

TEST(ImageDisplayGeometry, PictureRect) {
    const struct {
        QSize area, picture;
        bool stretch;
        QSize aspect;
        QRect expected;
    } cases[] = {
        {{648, 304}, {64, 48}, true, {4, 3}, {121, 0, 405, 304}},
        {{648, 304}, {320, 240}, true, {4, 3}, {121, 0, 405, 304}},
        {{400, 400}, {64, 48}, true, {4, 3}, {0, 50, 400, 300}},
        {{648, 304}, {64, 48}, true, {0, 0}, {0, 0, 648, 304}},
        {{648, 304}, {64, 48}, false, {4, 3}, {292, 128, 64, 48}},
        {{648, 304}, {720, 576}, false, {4, 3}, {-36, -136, 720, 576}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVLImageDisplay::PictureRect(c.area, c.picture, c.stretch, c.aspect), c.expected)
            << c.area.width() << "x" << c.area.height() << " stretch " << c.stretch;
}

} // namespace
