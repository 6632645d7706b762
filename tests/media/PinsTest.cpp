// Source and sink pins: what a sink gets when it connects again, and what
// the source keeps for it meanwhile.
#include "platform/media/Pins.h"
#include "tests/support/HeldStep.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace platform::media;

namespace {

struct Sink {
    explicit Sink(bool replay) { pin.SetReplayOnReconnect(replay); }
    std::vector<int> got;
    TSinkPin<int> pin{[this](const int& v) { got.push_back(v); }};
};

void SendRange(TSourcePin<int>& source, int from, int to) {
    for (int i = from; i < to; ++i) source.Send(i);
}

} // namespace

TEST(Pins, OnlyASinkThatAskedGetsWhatItMissedAndOnlyWhileItIsAwayIsAnythingKept) {
    TSourcePin<int> source(100);
    Sink recorder(true), display(false);
    recorder.pin.Connect(source);
    display.pin.Connect(source);
    SendRange(source, 0, 5);
    EXPECT_EQ(source.HeldCount(), 0u);  // everyone is connected: nothing held

    display.pin.Disconnect();
    SendRange(source, 5, 8);
    EXPECT_EQ(source.HeldCount(), 0u);  // the display never asked
    recorder.pin.Disconnect();
    SendRange(source, 8, 12);
    EXPECT_EQ(source.HeldCount(), 4u);

    display.pin.Connect(source);
    recorder.pin.Connect(source);
    EXPECT_EQ(source.HeldCount(), 0u);
    SendRange(source, 12, 14);
    EXPECT_EQ(recorder.got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(display.got, (std::vector<int>{0, 1, 2, 3, 4, 12, 13}));

    // Away twice in a row: each time what it missed, once.
    recorder.pin.Disconnect();
    SendRange(source, 14, 16);
    recorder.pin.Connect(source);
    recorder.pin.Connect(source);
    EXPECT_EQ(std::vector<int>(recorder.got.end() - 3, recorder.got.end()), (std::vector<int>{13, 14, 15}));
}

TEST(Pins, WhatIsKeptIsBoundedAndANewStreamIsNotMixedWithTheOld) {
    TSourcePin<int> source(3);
    Sink recorder(true);
    recorder.pin.Connect(source);
    source.Send(0);
    recorder.pin.Disconnect();
    SendRange(source, 1, 10);
    EXPECT_EQ(source.HeldCount(), 3u);
    recorder.pin.Connect(source);
    EXPECT_EQ(recorder.got, (std::vector<int>{0, 7, 8, 9}));  // as far as the history reaches

    // The stream is opened again while the recorder is away: it gets the new one from its start.
    recorder.pin.Disconnect();
    source.Send(100);
    source.ResetHistory();
    source.Send(200);
    source.Send(201);
    recorder.pin.Connect(source);
    EXPECT_EQ(std::vector<int>(recorder.got.end() - 2, recorder.got.end()), (std::vector<int>{200, 201}));

    // A sink released for good leaves nothing held behind it.
    recorder.pin.Release();
    source.Send(300);
    EXPECT_EQ(source.HeldCount(), 0u);
    recorder.pin.Connect(source);
    EXPECT_EQ(recorder.got.back(), 201);
}

// A receiver that does not return (a recorder writing to a disk that
// stalls) holds up the producer only: connecting and disconnecting any sink,
// that one included, goes on meanwhile. What was sent before a sink left
// may still reach it; Release waits for it, and nothing reaches the sink
// after Release.
TEST(Pins, ASinkThatDoesNotReturnHoldsUpNoConnectOrDisconnect) {
    TSourcePin<int> source(100);
    testsupport::HeldStep held;
    std::mutex m;
    std::vector<int> slowGot, otherGot;
    TSinkPin<int> slow([&](const int& v) {
        if (v == 1) held.Arrive();
        std::lock_guard lock(m);
        slowGot.push_back(v);
    });
    slow.SetReplayOnReconnect(true);
    TSinkPin<int> other([&](const int& v) {
        std::lock_guard lock(m);
        otherGot.push_back(v);
    });
    std::vector<int> lateGot;
    TSinkPin<int> late([&](const int& v) {
        std::lock_guard lock(m);
        lateGot.push_back(v);
    });
    slow.Connect(source);
    other.Connect(source);
    late.Connect(source);
    source.Send(0);
    std::thread producer([&] { source.Send(1); });
    ASSERT_TRUE(held.WaitArrived());

    // The rotation's steps, and a sink that joins or goes.
    EXPECT_TRUE(testsupport::ReturnsWhileHeld(
        [&] {
            slow.Disconnect();
            other.Disconnect();
            other.Connect(source);
            slow.Connect(source);
            late.Release();
            TSinkPin<int> newcomer;
            newcomer.Connect(source);
            newcomer.Disconnect();
        },
        held));
    EXPECT_EQ(source.SinkCount(), 2u);
    EXPECT_EQ(source.HeldCount(), 0u);

    held.LetGo();
    producer.join();
    source.Send(2);
    slow.Release();
    other.Release();
    EXPECT_EQ(slowGot, (std::vector<int>{0, 1, 2}));  // once each, in order
    EXPECT_EQ(otherGot, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(lateGot, std::vector<int>{0});  // 1 was on its way when it was released
}
