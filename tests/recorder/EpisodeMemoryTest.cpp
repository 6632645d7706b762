// What an episode of trouble piles up is given back when it ends: the
// recording folder gone, so that no file can be created for a while, makes
// the stream's pictures wait for the next file; once the folder is back and
// a file takes them, the stream's decoder keeps no more pictures than it
// did before. A live stream served on 127.0.0.1 by the ffmpeg command.
#include "tests/recorder/RoadEngines.h"
#include "tests/support/MediaKit.h"

#include <QDir>

using testsupport::WaitUntil;
using State = TRecordingRoad::State;

namespace {

using EpisodeMemory = RoadEngines;

TEST_F(EpisodeMemory, PicturesHeldWhileNoFileCouldBeCreatedAreGivenBackWhenTheFolderIsBack) {
    mediakit::ClipSpec spec = mediakit::kBroadcast;
    spec.fps = 50;
    mediakit::StreamServer server(spec);
    ASSERT_TRUE(server.Start());
    Start(server.Url());
    ASSERT_TRUE(Pictures(100));
    // What a running recording keeps: the pictures on their way and those
    // the decoder refers to.
    const int running = player.PictureBuffers();
    ASSERT_GT(running, 0);

    ASSERT_TRUE(QDir(Rec()).removeRecursively());
    Minute(16);
    road->Check();
    ASSERT_EQ(road->GetState(), State::Failed);
    // The pictures wait for a file that cannot be created.
    const int piled = running + 100;
    EXPECT_TRUE(WaitUntil([&] { return player.PictureBuffers() >= piled; }, 30000))
        << player.PictureBuffers() << " pictures, " << running << " before";
    Minute(17);
    road->Check();
    EXPECT_EQ(road->GetState(), State::Failed);

    ASSERT_TRUE(QDir().mkpath(Rec()));
    Minute(18);
    road->Check();
    ASSERT_EQ(road->GetState(), State::Recording);
    // Given back within a few seconds of stream once the file took them.
    EXPECT_TRUE(WaitUntil([&] { return player.PictureBuffers() <= running + 20; }, 30000))
        << player.PictureBuffers() << " pictures, " << running << " before the episode";
    ASSERT_TRUE(Pictures(20));
    Minute(19);
    road->Stop();
    ASSERT_TRUE(WaitUntil([&] { return road->ClosingsPending() == 0; }, 60000));
    const QStringList files = QDir(Rec()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(mediakit::DecodeFile(Rec() + "/" + files[0]).ok);
}

} // namespace
