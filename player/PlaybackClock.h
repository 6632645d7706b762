#pragma once
// The clock counter's arithmetic: the time of day at which the picture on
// screen was recorded, from the playing file's start stamp and the player's
// position in that file.
#include <QString>
#include <QtGlobal>

class PlaybackClock {
public:
    static constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 kTicksPerSecond = 10000000;  // media time: 100 ns
    static constexpr qint64 kTicksPerMinute = 60 * kTicksPerSecond;

    // A file starts playing; fileStart is the clock time at its position 0
    // (when its first picture came, or its name's start stamp), counted on
    // the chosen day (negative for a file that began the day before). Every
    // file's counter starts from its own start, so a gap between two files
    // shows as a jump, never as a wrong time.
    void FileOpened(qint64 fileStart) { base_ = fileStart; }
    // Clock time (ms, may pass midnight either way) at position 0 of the file.
    qint64 Base() const { return base_; }
    // Clock time of the picture at a media position, to the millisecond:
    // with a base that has its own fraction of a second, whole seconds of
    // each would add up to nearly two seconds short.
    qint64 TimeAt(qint64 mediaTime) const { return base_ + mediaTime / (kTicksPerSecond / 1000); }
    // The counter's text for that picture: its time of day, "hh:mm:ss".
    QString CounterText(qint64 mediaTime) const;

    // Where the wanted minute lies in a file that starts at fileStart, as a
    // media time; a file that begins after it plays from its start.
    static qint64 StartPosition(qint64 wanted, qint64 fileStart);

private:
    qint64 base_ = 0;
};
