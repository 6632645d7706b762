#pragma once
// The file player on a clip made by the ffmpeg command, whose pictures are
// compared with what the command itself decodes.
#include "platform/media/FilePlayer.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PrintTo.h"
#include "tests/support/Wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace playbacktest {

using namespace platform::media;
using testsupport::WaitUntil;

constexpr int kW = 64, kH = 48, kFrames = 100;
constexpr int64_t kFrameTicks = 400000;  // 25 fps in 100 ns

// Collects what a source pin sends, from the producer's thread.
template <class T>
struct Collector {
    std::mutex mutex;
    std::vector<T> samples;
    // Last, so it leaves the source before what it fills is gone: a sample
    // still arriving would go into a destroyed list and never be freed.
    TSinkPin<T> pin{[this](const T& s) {
        std::lock_guard lock(mutex);
        samples.push_back(s);
    }};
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
        ASSERT_TRUE(mediakit::RunFFmpeg({"-f", "lavfi", "-i",
                                         "nullsrc=size=64x48:rate=25:duration=4,geq=lum='mod(N*2,256)':cb=128:cr=128,"
                                         "format=yuv420p",
                                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4", "-c:v",
                                         "mpeg4", "-g", "12", "-q:v", "2", "-c:a", "pcm_s16le", Clip()}));
        // What the ffmpeg command decodes, picture by picture, as the reference.
        ASSERT_TRUE(mediakit::RunFFmpeg({"-i", Clip(), "-f", "rawvideo", "-pix_fmt", "yuv420p", File("ref.yuv")}));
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
        }, 10000);
        return found;
    }

    inline static QTemporaryDir* dir_ = nullptr;
    inline static QByteArray* reference_ = nullptr;
    FilePlayer player;
    Collector<VideoSample> video;
};

} // namespace playbacktest
