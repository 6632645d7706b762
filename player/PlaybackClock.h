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

    // Whole hours, minutes and seconds of a media time.
    struct Split {
        int hours = 0, minutes = 0, seconds = 0;
        qint64 Ms() const { return ((qint64(hours) * 60 + minutes) * 60 + seconds) * 1000; }
    };
    static Split SplitMediaTime(qint64 mediaTime);

    // A file starts playing; fileStart is the time of day of its name's
    // start stamp, counted on the chosen day (negative for a file that began
    // the day before). Every file's counter starts from its own stamp, so a
    // gap between two files shows as a jump, never as a wrong time.
    void FileOpened(qint64 fileStart) { base_ = fileStart; }
    // Clock time (ms, may pass midnight either way) at position 0 of the file.
    qint64 Base() const { return base_; }
    // Clock time of the picture at a media position, to the whole second.
    qint64 TimeAt(qint64 mediaTime) const { return base_ + SplitMediaTime(mediaTime).Ms(); }
    // The counter's text for that picture: its time of day, "hh:mm:ss".
    QString CounterText(qint64 mediaTime) const;

    // Where the wanted minute lies in a file that starts at fileStart, as a
    // media time on a whole minute; a file that begins after it plays from
    // its start.
    static qint64 StartPosition(qint64 wanted, qint64 fileStart);

private:
    qint64 base_ = 0;
};
