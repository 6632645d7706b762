#pragma once
// The recording road on its engines, without a window: the stream player
// and the recorder, real files in a temporary recording folder, a clock the
// test sets, and a sink that counts the stream's pictures.
#include "platform/system/Clock.h"
#include "recorder/RecordingRoad.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

class RoadEngines : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        QDir().mkpath(Rec());
        platform::SetClockForTesting([this] { return now; });
        pictures.SetReceiver([this](const platform::media::VideoSample&) { ++seen; });
        pictures.Connect(player.OutputPin);
        road = std::make_unique<TRecordingRoad>(player, recorder);
        road->SetFolders(Rec(), QString());
        QObject::connect(&player, &platform::media::StreamPlayer::OnPlayerStatus, road.get(),
                         [this](QObject*, quint8 s) { road->PlayerStatus(s); });
    }
    void TearDown() override {
        road.reset();
        pictures.Release();
        platform::SetClockForTesting(nullptr);
    }
    QString Rec() const { return tmp.filePath("rec"); }
    void Minute(int m) { now = QDateTime(QDate(2012, 3, 10), QTime(10, m)); }
    // The stream runs and a file is being written.
    void Start(const QString& url) {
        road->Start(url);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !road->Opening(); }, 40000));
        ASSERT_EQ(road->GetState(), TRecordingRoad::State::Recording);
    }
    // Waits for n more pictures from the stream.
    bool Pictures(int n) {
        const int target = seen + n;
        return testsupport::WaitUntil([&] { return seen >= target; }, 30000);
    }

    QTemporaryDir tmp;
    QDateTime now = QDateTime(QDate(2012, 3, 10), QTime(10, 15));
    platform::media::StreamPlayer player;
    platform::media::VideoLogger recorder;
    platform::media::TVideoSinkPin pictures;
    std::atomic<int> seen{0};
    std::unique_ptr<TRecordingRoad> road;
};
