// The time of a recording's first picture, written inside the file by the
// recorder and read back by the file player: a live stream served on
// 127.0.0.1 by the ffmpeg command, recorded across a switch of files.
#include "platform/media/FilePlayer.h"
#include "platform/media/MediaFile.h"
#include "platform/media/StartTime.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "platform/system/Clock.h"
#include "tests/support/MediaKit.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

TEST(StartTime, WrittenToTheMillisecondAndReadOnlyWhenWhole) {
    const QDateTime moment(QDate(2026, 12, 10), QTime(10, 20, 30, 250));
    EXPECT_EQ(StartTimeText(moment), "2026-12-10 10:20:30.250");
    EXPECT_EQ(ParseStartTime(StartTimeText(moment)), moment);
    struct Case {
        const char* text;
        QDateTime read;  // invalid: not taken
    };
    const Case cases[] = {
        {"2026-12-10 10:20:30", QDateTime(QDate(2026, 12, 10), QTime(10, 20, 30))},
        {"2026-12-10T10:20:30.5", QDateTime(QDate(2026, 12, 10), QTime(10, 20, 30, 500))},
        {"2026-12-10", {}},                // a date only, as other programs write it
        {"Thu Dec 10 10:20:30 2026", {}},  // free text
        {"2026-12-10 10:20", {}},          // not to the second
        {"2026-13-10 10:20:30", {}},
        {"2026-12-10 24:00:00", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseStartTime(c.text), c.read) << c.text;
}

// Each picture's number, with the time on the station's clock at which
// the stream handed it over.
struct Arrivals {
    explicit Arrivals(StreamPlayer& player) {
        pin.SetReceiver([this](const VideoSample& s) {
            const QDateTime now = platform::Now();
            std::lock_guard lock(mutex);
            at.emplace(mediakit::ReadCounter(s.frame.get()), now);
        });
        pin.Connect(player.OutputPin);
    }
    int Count() {
        std::lock_guard lock(mutex);
        return int(at.size());
    }
    std::mutex mutex;
    std::map<int, QDateTime> at;
    TVideoSinkPin pin;
};

TEST(StartTime, ARecordingHoldsWhenItsPicturesCameAcrossASwitchOfFiles) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.asf");
    ASSERT_TRUE(mediakit::MakeCountedClip(clip, {.seconds = 4}));
    // The station's clock half a minute past 10:20, running.
    QElapsedTimer running;
    running.start();
    const QDateTime started(QDate(2026, 12, 10), QTime(10, 20, 30));
    platform::SetClockForTesting([&] { return started.addMSecs(running.elapsed()); });
    struct Reset {
        ~Reset() { platform::SetClockForTesting(nullptr); }
    } reset;

    mediakit::StreamServer server(clip);
    ASSERT_TRUE(server.Listening());
    StreamPlayer player;
    Arrivals arrivals(player);
    VideoLogger rec;
    const QStringList files{dir.filePath("a.avi"), dir.filePath("b.avi")};
    rec.SetFileName(files[0]);
    rec.InputPin.Connect(player.OutputPin);
    rec.AudioInputPin.Connect(player.AudioOutputPin);
    player.SetFileName(server.Url());
    player.Start();
    rec.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return arrivals.Count() >= 40; }, 10000));
    // As the station switches files.
    rec.EndFile();
    rec.InputPin.Disconnect();
    rec.AudioInputPin.Disconnect();
    rec.SetFileName(files[1]);
    rec.InputPin.Connect(player.OutputPin);
    rec.AudioInputPin.Connect(player.AudioOutputPin);
    rec.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return arrivals.Count() >= 80; }, 10000));
    rec.SetEnabled(false);
    rec.WaitForFiles();
    player.Stop();
    player.Close();

    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        FilePlayer reader;
        reader.SetFileName(file);
        reader.Open();
        const QDateTime start = reader.StartTime();
        ASSERT_TRUE(start.isValid());
        reader.Close();
        // Every picture came when the file's start and its place in the
        // file say, within a second.
        MediaFile media(file);
        MediaFile::Item item;
        int pictures = 0;
        std::lock_guard lock(arrivals.mutex);
        while (media.Next(item)) {
            if (item.kind != MediaFile::Item::Video) continue;
            const int number = mediakit::ReadCounter(item.frame.get());
            ASSERT_EQ(arrivals.at.count(number), 1u) << number;
            const qint64 off = arrivals.at[number].msecsTo(start.addMSecs(item.time / 10000));
            EXPECT_LT(std::abs(off), 1000) << "picture " << number << " at " << item.time;
            ++pictures;
        }
        EXPECT_GE(pictures, 20);
    }
}

} // namespace
