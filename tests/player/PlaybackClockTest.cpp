// The clock counter's arithmetic, without the window.
#include "player/PlaybackClock.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMinute = 60000, kHour = 60 * kMinute;
constexpr qint64 kSecond = PlaybackClock::kTicksPerSecond;

TEST(PlaybackClock, TheCounterIsTheFilesStartPlusItsPosition) {
    struct Case {
        qint64 fileStart, position;
        const char* counter;
    };
    const Case cases[] = {
        {10 * kHour, 0, "10:00:00"},
        {10 * kHour, 5 * 60 * kSecond + 9999999, "10:05:00"},  // whole seconds only
        {10 * kHour, 3600 * kSecond, "11:00:00"},              // past an hour of one file
        {23 * kHour + 52 * kMinute - PlaybackClock::kDayMs, 13 * 60 * kSecond, "00:05:00"},  // began the day before
        {23 * kHour + 55 * kMinute, 10 * 60 * kSecond, "00:05:00"},                          // runs into the next day
        {PlaybackClock::kDayMs + 30 * kMinute, 61 * kSecond, "00:31:01"},                    // a file of the next day
        // A base with its own fraction of a second adds up to the millisecond.
        {10 * kHour + 20 * kMinute + 30900, 9 * kSecond / 10, "10:20:31"},
        {10 * kHour + 20 * kMinute + 30900, 0, "10:20:30"},
    };
    for (const Case& c : cases) {
        PlaybackClock clock;
        clock.FileOpened(c.fileStart);
        EXPECT_EQ(clock.Base(), c.fileStart);
        EXPECT_EQ(clock.CounterText(c.position), c.counter) << c.fileStart << " + " << c.position;
    }
}

TEST(PlaybackClock, EachFileCountsFromItsOwnStampWhateverCameBefore) {
    PlaybackClock clock;
    clock.FileOpened(10 * kHour);
    EXPECT_EQ(clock.CounterText(600 * kSecond), "10:10:00");
    clock.FileOpened(10 * kHour + 11 * kMinute);  // a minute after the last one ended
    EXPECT_EQ(clock.CounterText(0), "10:11:00");
}

TEST(PlaybackClock, TheStartPositionIsTheWantedMinuteInTheFile) {
    struct Case {
        qint64 wanted, fileStart, position;
    };
    const Case cases[] = {
        {10 * kHour + 5 * kMinute, 10 * kHour, 5 * PlaybackClock::kTicksPerMinute},
        {10 * kHour, 10 * kHour, 0},
        {5 * kMinute, 23 * kHour + 55 * kMinute - PlaybackClock::kDayMs, 10 * PlaybackClock::kTicksPerMinute},
        {23 * kHour + 52 * kMinute, 23 * kHour + 55 * kMinute, 0},  // the file begins after it: from its start
        // A file whose first picture came half a minute and 600 ms into its minute.
        {10 * kHour + 21 * kMinute, 10 * kHour + 20 * kMinute + 30600, 29400 * 10000},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaybackClock::StartPosition(c.wanted, c.fileStart), c.position);
}

} // namespace
