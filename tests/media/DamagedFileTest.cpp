// A recording with noise written over its middle, as a failing disk leaves
// it: every picture read after the damage carries the position it was
// recorded at, whether the reader got there by playing or by a seek.
#include "platform/media/MediaErrors.h"
#include "platform/media/MediaFile.h"
#include "platform/system/ResourceStrings.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PrintTo.h"

#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::media::MediaFile;

constexpr int kFps = 10;
constexpr int64_t kFrameTicks = 10000000 / kFps;

class DamagedFile : public ::testing::Test {
protected:
    // A minute at 10 pictures a second, 96 KB of noise from 45% of the file
    // on: some seconds of pictures and sound are lost.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        mediakit::ClipSpec spec;
        spec.seconds = 60;
        spec.fps = kFps;
        spec.sampleRate = 8000;
        ASSERT_TRUE(mediakit::MakeDamagedRecording(Clip(), spec, 0.45, 96 * 1024));
    }
    static void TearDownTestSuite() { delete dir_; }
    static QString Clip() { return dir_->filePath("damaged.avi"); }
    inline static QTemporaryDir* dir_ = nullptr;

    struct Picture {
        int64_t index, time;
        int counted;  // the number the picture shows
    };
};

TEST_F(DamagedFile, PicturesAndSoundAfterTheDamageKeepTheirRecordedTime) {
    MediaFile file(Clip());
    EXPECT_EQ(file.FrameCount(), 60 * kFps);
    std::vector<Picture> pictures;
    MediaFile::Item item;
    int64_t lastSound = -1;
    std::vector<std::pair<int64_t, int64_t>> soundNearPicture;  // (picture time, next sound time)
    while (file.Next(item)) {
        if (item.kind == MediaFile::Item::Video) {
            pictures.push_back({item.index, item.time, mediakit::ReadCounter(item.frame.get())});
        } else if (!pictures.empty()) {
            soundNearPicture.push_back({pictures.back().time, item.time});
            lastSound = item.time;
        }
    }
    ASSERT_GT(pictures.size(), 300u);
    // Some pictures were lost in the noise...
    ASSERT_LT(pictures.size(), size_t(60 * kFps - 20));
    // ...and the last ones were read with the right numbers.
    const Picture& last = pictures.back();
    EXPECT_EQ(last.counted, 60 * kFps - 1);
    int wrong = 0;
    for (size_t i = 1; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        EXPECT_GT(p.index, pictures[i - 1].index) << "picture " << i;
        EXPECT_EQ(p.time, p.index * kFrameTicks);
        // A picture patched up by the decoder right after the noise may not
        // show its number; every other one shows the number it is read as.
        if (p.counted != p.index) ++wrong;
    }
    EXPECT_LE(wrong, kFps) << "pictures read under another number than they show";
    EXPECT_EQ(last.index, last.counted);
    // Sound stays with the pictures it was recorded with (the file
    // interleaves it up to a second ahead); the lost stretch is longer.
    ASSERT_GT(lastSound, 0);
    for (const auto& [pictureTime, soundTime] : soundNearPicture)
        ASSERT_LT(std::abs(soundTime - pictureTime), 25000000) << "sound at " << soundTime << " after picture at " << pictureTime;
    std::printf("%zu of %d pictures read\n", pictures.size(), 60 * kFps);
}

TEST_F(DamagedFile, ASeekBeforeOrAfterTheDamageLandsOnTheWantedPicture) {
    MediaFile file(Clip());
    for (const int64_t n : {int64_t(50), int64_t(45 * kFps), int64_t(57 * kFps), int64_t(100)}) {
        SCOPED_TRACE(n);
        MediaFile::Item item;
        ASSERT_TRUE(file.SeekToFrame(n, item));
        EXPECT_EQ(item.index, n);
        EXPECT_EQ(mediakit::ReadCounter(item.frame.get()), n);
        // Reading on from there keeps the numbers.
        for (int i = 1; i <= 2 * kFps; ++i) {
            do ASSERT_TRUE(file.Next(item));
            while (item.kind != MediaFile::Item::Video);
            EXPECT_EQ(item.index, n + i);
            EXPECT_EQ(mediakit::ReadCounter(item.frame.get()), n + i);
        }
    }
}

// What a failure of FFmpeg or the system is called where no pack speaks.
TEST(FailureCauses, FFmpegsAndTheSystemsCodesByCause) {
    using platform::media::AvCauseText;
    struct Case {
        int code;
        const char* cause;
    };
    const Case cases[] = {
        {AVERROR(ENOENT), "it does not exist"},
        {AVERROR_HTTP_NOT_FOUND, "it does not exist"},
        {AVERROR(EACCES), "access is denied"},
        {AVERROR(EPERM), "access is denied"},
        {AVERROR(EROFS), "access is denied"},
        {AVERROR_HTTP_FORBIDDEN, "access is denied"},
        {AVERROR_INVALIDDATA, "it is not a video file, or it is damaged"},
        {AVERROR_DEMUXER_NOT_FOUND, "it is not a video file, or it is damaged"},
        {AVERROR_EOF, "it is not a video file, or it is damaged"},
        {AVERROR(ENOSPC), "the disk is full"},
        {AVERROR(EFBIG), "the disk is full"},
        {AVERROR(EBUSY), "it is in use"},
        {AVERROR_PROTOCOL_NOT_FOUND, "the address uses a protocol that is not supported"},
        {AVERROR(EIO), "unexpected error"},
        {AVERROR_BUG, "unexpected error"},
    };
    for (const Case& c : cases) EXPECT_EQ(AvCauseText(c.code), c.cause) << platform::media::AvReason(c.code).toStdString();
    EXPECT_EQ(platform::CauseText(ENOENT), "it does not exist");
}

} // namespace
