// Source and sink pins: what a sink gets when it connects again, and what
// the source keeps for it meanwhile.
#include "platform/media/Pins.h"

#include <gtest/gtest.h>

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
