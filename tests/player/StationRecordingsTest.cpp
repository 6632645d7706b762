// The recording station's own recordings played back through the window:
// two recordings begun and ended in one minute, a third in the next minute
// with a rotation, all begun half a minute into their minute, recorded by
// the recording road from a stream served in real time on 127.0.0.1 by the
// ffmpeg command. F10 at the first minute plays every file in recording
// order, and the counter tells when each picture came.
#include "platform/media/MediaFile.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "platform/system/TimeText.h"
#include "recorder/RecordingRoad.h"
#include "tests/player/PlayerFixture.h"
#include "tests/support/MediaKit.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

constexpr qint64 kSecondMs = 1000;

// Each picture the stream handed over, by its number, with the time of day
// on the station's clock at which it came.
struct Arrivals {
    explicit Arrivals(StreamPlayer& player) {
        pin.SetReceiver([this](const VideoSample& s) {
            const qint64 at = platform::Now().time().msecsSinceStartOfDay();
            std::lock_guard lock(mutex);
            ms.emplace(mediakit::ReadCounter(s.frame.get()), at);
        });
        pin.Connect(player.OutputPin);
    }
    int Count() {
        std::lock_guard lock(mutex);
        return int(ms.size());
    }
    std::mutex mutex;
    std::map<int, qint64> ms;
    TVideoSinkPin pin;
};

class StationRecordings : public PlayerFixture {};

TEST_F(StationRecordings, PlayInRecordingOrderWithTheTimeTheirPicturesCame) {
    // The station's clock runs; the test sets it between recordings.
    QElapsedTimer running;
    running.start();
    std::atomic<qint64> offset{0};
    auto setClock = [&](const QTime& t) { offset = t.msecsSinceStartOfDay() - running.elapsed(); };
    const QDate day(2026, 12, 10);
    platform::SetClockForTesting([&] { return QDateTime(day, QTime(0, 0)).addMSecs(offset + running.elapsed()); });
    struct Restore {
        ~Restore() { platform::SetClockForTesting(nullptr); }
    } restore;

    std::vector<std::unique_ptr<Arrivals>> recordings;
    std::vector<std::pair<QString, size_t>> closed;  // name, recording
    {
        // A counted clip sent as it is, in real time: a server that had to
        // make its pictures first would, on a busy machine, send the first
        // ones late and the rest in a burst, off the broadcast's own time.
        const QString clip = dir.File("broadcast.asf");
        ASSERT_TRUE(mediakit::MakeCountedClip(clip, {.seconds = 30, .fps = 10}));
        mediakit::StreamServer server(clip);
        StreamPlayer player;
        VideoLogger recorder;
        TRecordingRoad road(player, recorder);
        road.SetFolders(Rec(), QString());
        QObject::connect(&road, &TRecordingRoad::FileClosed, &road,
                         [&](const QString& name) { closed.emplace_back(name, recordings.size() - 1); });
        auto record = [&](const QTime& at, bool rotate) {
            ASSERT_TRUE(server.Start());
            setClock(at);
            recordings.push_back(std::make_unique<Arrivals>(player));
            Arrivals& arrivals = *recordings.back();
            ASSERT_TRUE(road.BeginStart());
            road.Start(server.Url());
            ASSERT_TRUE(WaitUntil([&] { return road.GetState() == TRecordingRoad::State::Recording; }, 20000));
            ASSERT_TRUE(WaitUntil([&] { return arrivals.Count() >= 25; }, 20000));
            if (rotate) {
                road.Rotate();
                ASSERT_TRUE(WaitUntil([&] { return arrivals.Count() >= 50; }, 20000));
            }
            ASSERT_TRUE(road.BeginStop());
            road.Stop();
            ASSERT_TRUE(WaitUntil([&] { return road.ClosingsPending() == 0; }, 20000));
            recordings.back()->pin.Release();
        };
        record(QTime(10, 20, 30), false);
        record(QTime(10, 20, 40), false);
        record(QTime(10, 21, 30), true);
    }
    if (HasFatalFailure()) return;
    const std::vector<QString> names{"1012261020a1012261020.avi", "1012261020a1012261020-1.avi",
                                     "1012261021a1012261021.avi", "1012261021a1012261021-1.avi"};
    ASSERT_EQ(closed.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(closed[i].first, names[i]);

    // Each file's pictures by their place in it.
    std::map<QString, std::vector<std::pair<int64_t, int>>> pictures;
    for (const auto& [name, recording] : closed) {
        MediaFile media(Rec() + "/" + name);
        MediaFile::Item item;
        while (media.Next(item))
            if (item.kind == MediaFile::Item::Video)
                pictures[name].emplace_back(item.time, mediakit::ReadCounter(item.frame.get()));
        ASSERT_FALSE(pictures[name].empty()) << name.toStdString();
    }

    struct Shown {
        QString file;
        qint64 time;
        QString counter;
    };
    std::vector<Shown> shown;
    Window();
    QObject::connect(frm->PlayerVideo, &TVLDSVideoPlayer::OnProgress, frm.get(), [&] {
        const QString file = frm->PlayerVideo->FileName();
        shown.push_back({file.mid(file.lastIndexOf('/') + 1), frm->PlayerVideo->CurrentTime(), frm->Contador->Caption()});
    });
    frm->activateWindow();
    Choose(day, 10, 20);
    QWidget* focused = frm->focusWidget() ? frm->focusWidget() : frm.get();
    QTest::keyClick(focused, Qt::Key_F10);
    ASSERT_TRUE(boxes.Boxes().empty());
    ASSERT_TRUE(WaitUntil([&] { return !frm->FPlaying && !frm->TimerVideo->Enabled(); }, 90000));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");

    std::vector<QString> played;
    for (const Shown& s : shown)
        if (!s.file.isEmpty() && (played.empty() || played.back() != s.file)) played.push_back(s.file);
    EXPECT_EQ(played, names);
    for (const auto& [name, recording] : closed) {
        SCOPED_TRACE(name.toStdString());
        int checked = 0;
        for (const Shown& s : shown) {
            if (s.file != name || s.counter == "00:00:00") continue;
            const auto& list = pictures[name];
            auto after = std::upper_bound(list.begin(), list.end(), std::make_pair(int64_t(s.time), INT_MAX));
            // A file begun by a rotation may open with sound: until its
            // first picture, none of its own is on screen.
            if (after == list.begin()) {
                EXPECT_LT(list.front().first, kSecondMs * 10000) << "the first picture comes late";
                continue;
            }
            const int number = std::prev(after)->second;
            const auto& came = recordings[recording]->ms;
            ASSERT_EQ(came.count(number), 1u) << number;
            // The counter shows whole seconds: it is within one of the
            // second the picture came in.
            const qint64 cameSecond = came.at(number) / kSecondMs * kSecondMs;
            EXPECT_LE(std::abs(platform::StrToTime(s.counter) - cameSecond), kSecondMs)
                << "picture " << number << " came at " << platform::TimeToStr(came.at(number)).toStdString()
                << ", counter " << s.counter.toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 10);
    }
}

} // namespace
