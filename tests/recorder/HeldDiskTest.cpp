// The recording road never waits for the disk: a write to the recording is
// held in the kernel by the test (the writing thread waits inside pwrite,
// as on a disk that stopped answering) while the road switches files,
// reopens the stream or stops. A live stream served on 127.0.0.1 by the
// ffmpeg command; the files are decoded once the disk answers again.
#include "tests/recorder/RoadEngines.h"
#include "tests/support/HeldStep.h"
#include "tests/support/HeldWrites.h"
#include "tests/support/MediaKit.h"

#include <QFileInfo>

#include <atomic>
#include <functional>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

constexpr int kRange = mediakit::CounterRange(mediakit::kBroadcast.width);

using HeldDisk = RoadEngines;

TEST_F(HeldDisk, RotationReconnectionAndStopReturnWhileAWriteIsHeld) {
    struct Step {
        const char* name;
        std::function<void(TRecordingRoad&)> act;
        bool switches;  // a new file is begun on the running stream
    };
    const Step steps[] = {
        {"rotation", [](TRecordingRoad& r) { r.Rotate(); }, true},
        {"reopening a lost stream",
         [](TRecordingRoad& r) {
             r.PlayerStatus(WMT_ERROR);
             r.Check();
         },
         false},
        {"stop", [](TRecordingRoad& r) { r.Stop(); }, false},
    };
    mediakit::StreamServer server(mediakit::kBroadcast);
    int minute = 15;
    QStringList rotated;  // the two files of the rotation, in order
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(server.Start());
        Minute(minute);
        Start(server.Url());
        ASSERT_TRUE(Pictures(30));
        // A recorder that keeps up writes pictures on the player's thread as
        // they come: that write is the one held, if there is one.
        const QString file = road->CurrentFile();
        testsupport::HeldWrites hold(testsupport::OpenDescriptor(file.toStdString()), "avi recorder", 200);
        ASSERT_EQ(hold.Error(), "");
        std::string writer;
        ASSERT_TRUE(hold.WaitHeld(&writer));
        SCOPED_TRACE("the write held was made by the thread \"" + writer + "\"");

        Minute(++minute);
        {
            testsupport::Deadline deadline([&] { hold.LetGo(); });
            step.act(*road);
            EXPECT_TRUE(deadline.Returned()) << "the " << step.name << " waited for the disk";
        }
        if (step.switches) {
            // The next file is there while the last one's write is still held.
            EXPECT_GT(hold.Held(), 0);
            EXPECT_NE(road->CurrentFile(), file);
            EXPECT_TRUE(QFileInfo::exists(road->CurrentFile()));
        }
        hold.LetGo();
        if (step.switches) {
            ASSERT_TRUE(Pictures(10));
        }
        Minute(++minute);
        road->Stop();
        ASSERT_TRUE(WaitUntil([&] { return road->ClosingsPending() == 0; }, 60000));
        EXPECT_FALSE(QFileInfo::exists(file)) << "the file the disk held did not get its closed name";
        if (step.switches) rotated = QDir(Rec()).entryList({"*.avi"}, QDir::Files, QDir::Name);
        ++minute;
    }
    // Each file the disk held is whole once it answers again.
    const QStringList files = QDir(Rec()).entryList(QDir::Files, QDir::Name);
    EXPECT_GE(files.size(), 4) << files.join(' ').toStdString();
    for (const QString& f : files) {
        EXPECT_EQ(f.size(), 25) << f.toStdString();
        const mediakit::DecodedFile d = mediakit::DecodeFile(Rec() + "/" + f);
        EXPECT_TRUE(d.ok) << f.toStdString() << ": " << d.error.toStdString();
        EXPECT_FALSE(d.counters.empty()) << f.toStdString();
    }
    // Nothing was lost across the rotation that took place while the disk held a write.
    ASSERT_EQ(rotated.size(), 2) << rotated.join(' ').toStdString();
    const mediakit::DecodedFile a = mediakit::DecodeFile(Rec() + "/" + rotated[0]);
    const mediakit::DecodedFile b = mediakit::DecodeFile(Rec() + "/" + rotated[1]);
    ASSERT_FALSE(a.counters.empty());
    ASSERT_FALSE(b.counters.empty());
    EXPECT_EQ((b.counters.front() - a.counters.back() + kRange) % kRange, 1);
}

} // namespace

namespace {

// The stream player is stopped and closed (a stop, a reconnection) while
// its thread is held in a sink: neither waits for it, and the player opens
// the stream again meanwhile.
TEST_F(HeldDisk, TheStreamPlayerStopsAndReopensWhileItsThreadIsHeldInASink) {
    mediakit::StreamServer first(mediakit::kBroadcast), second(mediakit::kBroadcast);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    testsupport::HeldStep held;
    std::atomic<bool> holding{true};
    TVideoSinkPin slow([&](const VideoSample&) {
        if (holding.exchange(false)) held.Arrive();
    });
    slow.Connect(player.OutputPin);
    player.SetFileName(first.Url());
    player.Start();
    ASSERT_TRUE(player.Enabled());
    ASSERT_TRUE(held.WaitArrived());
    {
        testsupport::Deadline deadline([&] { held.LetGo(); });
        player.Stop();
        player.Close();
        player.SetFileName(second.Url());
        player.BeginStart();
        EXPECT_TRUE(deadline.Returned()) << "the player waited for its thread";
    }
    const int before = seen;
    ASSERT_TRUE(WaitUntil([&] { return !player.Starting(); }, 40000));
    EXPECT_TRUE(player.Enabled());
    ASSERT_TRUE(Pictures(5));  // from the second stream, while the first thread is still held
    EXPECT_GT(seen, before);
    EXPECT_EQ(held.Arrived(), 1);
    held.LetGo();
    player.Stop();
    player.Close();
    slow.Release();
}

} // namespace
