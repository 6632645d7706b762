// Every picture at its true time, through troubles of the recording folder:
// a recording on the recording road alone (no window, real rotation and
// minute-check timers) of a live stream served on 127.0.0.1 by the ffmpeg
// command, whose pictures carry their frame number and whose sound beeps at
// each whole second. The folder can be made to refuse changes for a while
// and renamed away for a while; the process can kill itself (kill -9) at a
// given second. Afterwards every file is decoded and placed on the stream's
// clock: pictures against their sound, what each file lacks against what the
// road said it lost, and the playback station's counter against the moment
// each picture was sent.
//   truetimes [--size 720x576] [--compressor "MPEG-4 part 2"] [--seconds 270] [--file-seconds 60]
//             [--refuse-from S --refuse-to S] [--away-from S --away-to S] [--kill-at S] [--dir D]
//   truetimes --decode D [--zero-ms Z --kill-ms K]     # the files a killed run left
#include "bench/BenchArgs.h"
#include "platform/media/Pins.h"
#include "platform/media/StartTime.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "platform/system/Clock.h"
#include "player/PlaybackClock.h"
#include "recorder/RecordingRoad.h"
#include "tests/support/MediaKit.h"
#include "tests/support/RefusingFolder.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

// Pictures per second of the served stream: frame n is sent n × 1000 / kFps ms after the stream's
// time zero, so frame 50 at 2000 ms.
constexpr int kFps = 25;

// When each picture reached the recorder's side, by its frame number.
class Arrivals {
public:
    explicit Arrivals(StreamPlayer& player) {
        // The receiver runs for each picture leaving the player's output pin; the readers below
        // take the same mutex.
        pin_.SetReceiver([this](const VideoSample& s) {
            const int n = mediakit::ReadCounter(s.frame.get());
            const qint64 now = platform::Now().toMSecsSinceEpoch();
            std::lock_guard lock(mutex_);
            // A picture with no readable counter (negative) is only counted; a repeated number
            // keeps its latest arrival time.
            if (n >= 0) at_[n] = now;
            ++count_;
        });
        pin_.Connect(player.OutputPin);
    }
    // The wall time of the stream's time zero, by its least delayed picture.
    qint64 Zero() const {
        std::lock_guard lock(mutex_);
        // Each arrival minus its frame's nominal offset is a candidate zero, and the smallest
        // belongs to the least delayed picture: frame 50 arriving at 10 002 000 ms gives 10 000
        // 000. With no arrivals the result is 0.
        qint64 zero = 0;
        for (const auto& [n, at] : at_)
            if (const qint64 z = at - qint64(n) * 1000 / kFps; zero == 0 || z < zero) zero = z;
        return zero;
    }
    // Ascending, since std::map keeps its keys sorted; Report prints front and back as the lowest
    // and highest numbers.
    std::vector<int> Numbers() const {
        std::lock_guard lock(mutex_);
        std::vector<int> out;
        for (const auto& [n, at] : at_) out.push_back(n);
        return out;
    }
    // Includes unreadable and repeated pictures, so it can exceed the size of Numbers().
    int Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, qint64> at_;
    int count_ = 0;
    // Declared last, so it is destroyed first, before the map and mutex its receiver uses.
    TVideoSinkPin pin_;
};

// Start time of the playback station's counter for a file, as its window
// takes it: the time written in the file when it lies within the minutes
// the name gives, else the name's start minute.
QDateTime CounterBase(const QString& name, const QDateTime& written) {
    // The first ten characters are read as day, month, two-digit year, hour and minute; Qt takes
    // "yy" as 19xx, hence the added hundred years.
    const QString base = QFileInfo(name).completeBaseName();
    const QDateTime named = QDateTime::fromString(base.left(10), "ddMMyyHHmm").addYears(100);
    QDateTime namedEnd = named.addSecs(60);
    // A name of 21 characters or more carries a second minute at positions 11–20, and the span
    // runs to 60 s after it; otherwise it is just the start minute.
    if (base.size() >= 21) namedEnd = QDateTime::fromString(base.mid(11, 10), "ddMMyyHHmm").addYears(100).addSecs(60);
    // Example: a name giving 15:30 with no second minute accepts a written 15:30:12; a written
    // 15:31:00 or an invalid one gives 15:30:00.
    return written.isValid() && named <= written && written < namedEnd ? written : named;
}

// The picture count the road gave in its "complete" message for one file, and that message; -1
// until set.
struct Said {
    qint64 lost = -1;
    QString text;
};

void Report(const QString& folder, qint64 zeroMs, const std::vector<int>& delivered, const std::map<QString, Said>& said,
            qint64 killMs) {
    // Name order is taken as recording order: the sound gap compares each file with the one listed
    // before it, and the kill line goes with the last name.
    QStringList names = QDir(folder).entryList({"*.avi"}, QDir::Files, QDir::Name);
    double lastSoundEnd = NAN;
    qint64 keptAll = 0, saidAll = 0;
    std::printf("\nfile | pictures | sound s | first pic s | last pic s | max gap s | pic spread ms | beep vs pic ms min/med/max | "
                "sound gap to previous s | lacks (delivered in span - kept) | loss said | counter err ms start/mid/end | "
                "ICRD\n");
    for (const QString& name : names) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(QDir(folder).filePath(name));
        // Such a file is listed with its error and adds nothing to the totals; the next file's
        // sound gap is taken against the last good file.
        if (!d.ok || d.counters.empty()) {
            std::printf("%s | %s, %zu pictures, %.2f s sound\n", qPrintable(name), qPrintable(d.error),
                        d.counters.size(), d.AudioSeconds());
            continue;
        }
        std::vector<double> offsets;
        // Offset = file time of a picture minus its frame's stream time: counter 100 shown at 7.0
        // s gives 7.0 − 4.0 = 3.0, so the stream's zero sits at 3.0 s into the file.
        for (size_t i = 0; i < d.counters.size(); ++i) offsets.push_back(d.pictureTimes[i] - double(d.counters[i]) / kFps);
        const double clock = bench::Median(offsets);  // where the stream's time zero stands in the file
        double spread = 0, gap = 0;
        for (size_t i = 0; i < offsets.size(); ++i) {
            // Spread is the furthest any picture sits from the median offset; gap is the longest
            // interval between consecutive pictures in the file.
            spread = std::max(spread, std::abs(offsets[i] - clock));
            if (i > 0) gap = std::max(gap, d.pictureTimes[i] - d.pictureTimes[i - 1]);
        }
        // Each beep against the whole second the pictures' clock puts it on.
        std::vector<double> beeps;
        for (double at : d.beeps)
            if (at >= 0.2) beeps.push_back((at - clock) - std::round(at - clock));
        // Sorted so front and back are the minimum and maximum and the median is taken over
        // ordered values.
        std::sort(beeps.begin(), beeps.end());
        const QString beep = beeps.empty() ? QString("-")
                                           : QString("%1/%2/%3").arg(beeps.front() * 1000, 0, 'f', 0)
                                                 .arg(bench::Median(beeps) * 1000, 0, 'f', 0)
                                                 .arg(beeps.back() * 1000, 0, 'f', 0);
        // File time t is stream time t − clock, with the sound taken to start at file time 0:
        // clock 3.0 and 60 s of sound give −3.0 to 57.0.
        const double soundFrom = -clock, soundTo = -clock + d.AudioSeconds();  // on the stream's clock
        // Positive means sound missing between this file and the previous one, negative an
        // overlap; there is none for the first file.
        const double soundGap = std::isnan(lastSoundEnd) ? NAN : soundFrom - lastSoundEnd;
        lastSoundEnd = soundTo;
        qint64 inSpan = 0;
        for (int n : delivered)
            if (n >= std::lround(soundFrom * kFps) && n < std::lround(soundTo * kFps)) ++inSpan;
        // With no delivered list (decode or peer runs) this is minus the kept count.
        const qint64 lacks = inSpan - qint64(d.counters.size());
        keptAll += qint64(d.counters.size());
        const auto s = said.find(name);
        // A file with no "complete" message counts as 0 lost, and negative values are not added to
        // the total.
        const qint64 lost = s == said.end() ? 0 : s->second.lost;
        saidAll += std::max<qint64>(lost, 0);
        QString counter;
        const QDateTime written = ParseStartTime(d.created);
        const QDateTime base = CounterBase(name, written);
        PlaybackClock playback;
        // The counter starts at the base's time of day in ms; the date is dropped.
        playback.FileOpened(base.time().msecsSinceStartOfDay());
        // Compares the first, middle and last picture.
        for (size_t i : {size_t(0), d.counters.size() / 2, d.counters.size() - 1}) {
            // Shown is the player's counter at the picture's file time, in its ticks; sent is the
            // time of day the frame left the server by the zero from Arrivals; their difference is
            // the counter's error in ms.
            const qint64 shown = playback.TimeAt(qint64(std::llround(d.pictureTimes[i] * PlaybackClock::kTicksPerSecond)));
            const qint64 sent = QDateTime::fromMSecsSinceEpoch(zeroMs + qint64(d.counters[i]) * 1000 / kFps)
                                    .time()
                                    .msecsSinceStartOfDay();
            counter += QString::number(shown - sent) + (i + 1 < d.counters.size() ? "/" : "");
        }
        std::printf("%s | %zu | %.2f | %.3f | %.3f | %.2f | %.0f | %s | %s | %lld | %s | %s | %s\n", qPrintable(name),
                    d.counters.size(), d.AudioSeconds(), d.pictureTimes.front(), d.pictureTimes.back(), gap,
                    spread * 1000, qPrintable(beep), std::isnan(soundGap) ? "-" : qPrintable(QString::number(soundGap, 'f', 2)),
                    (long long)lacks, s == said.end() ? "none" : qPrintable(QString::number(lost)), qPrintable(counter),
                    qPrintable(d.created));
        if (killMs > 0 && name == names.back()) {
            // Milliseconds from the stream's zero to the kill, as seconds; the gap to soundTo is
            // sound that never reached the last file.
            const double sent = (killMs - zeroMs) / 1000.0;  // the stream's clock at the kill
            std::printf("  killed at %.2f s of the stream's clock; the file's sound ends at %.2f: %.2f s of sound lost\n",
                        sent, soundTo, sent - soundTo);
        }
    }
    // Unaccounted = delivered − kept − reported lost; 0 means every delivered picture is either in
    // a file or in a road message.
    if (!delivered.empty())
        std::printf("delivered %zu pictures (numbers %d..%d), kept %lld, loss said %lld, unaccounted %lld\n",
                    delivered.size(), delivered.front(), delivered.back(), (long long)keptAll, (long long)saidAll,
                    (long long)(qint64(delivered.size()) - keptAll - saidAll));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Decode only: no delivered list or road messages; the zero and kill times come from the line
    // printed just before the self-kill.
    if (const char* decode = bench::Arg(argc, argv, "--decode", nullptr)) {
        Report(QString::fromUtf8(decode), QByteArray(bench::Arg(argc, argv, "--zero-ms", "0")).toLongLong(), {}, {},
               QByteArray(bench::Arg(argc, argv, "--kill-ms", "0")).toLongLong());
        return 0;
    }
    const auto [width, height] = bench::SizeArg(argc, argv, "--size", "720x576");
    // The option's value is passed to ffmpeg as the -t duration, and the report uses zero 0, so
    // its counter errors are not against real send times.
    if (const char* peer = bench::Arg(argc, argv, "--peer", nullptr)) {
        // The ffmpeg command recording the same stream: the measure's own bias.
        const QString folder = QString::fromUtf8(bench::Arg(argc, argv, "--dir", "/tmp/truetimes-peer"));
        // Emptied first so the report sees only this run's files; the main run does the same with
        // its own folder.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        mediakit::StreamServer server(mediakit::ClipSpec{
            .seconds = 120, .width = width, .height = height, .fps = kFps, .busy = true, .beeps = true});
        if (!server.Start()) return 1;
        if (!mediakit::RunFFmpeg({"-i", server.Url(), "-t", peer, "-map", "0", "-c:v", "mpeg4", "-q:v", "5", "-c:a",
                                  "pcm_s16le", folder + "/peer.avi"}))
            return 1;
        Report(folder, 0, {}, {}, 0);
        return 0;
    }
    const QString compressor = QString::fromUtf8(bench::Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    const int seconds = bench::IntArg(argc, argv, "--seconds", "270");
    const int fileSeconds = bench::IntArg(argc, argv, "--file-seconds", "60");
    const int refuseFrom = bench::IntArg(argc, argv, "--refuse-from", "-1");
    const int refuseTo = bench::IntArg(argc, argv, "--refuse-to", "-1");
    const int awayFrom = bench::IntArg(argc, argv, "--away-from", "-1");
    const int awayTo = bench::IntArg(argc, argv, "--away-to", "-1");
    const int killAt = bench::IntArg(argc, argv, "--kill-at", "-1");
    const QString dir = QString::fromUtf8(bench::Arg(argc, argv, "--dir", "/tmp/truetimes"));
    // rec is where the road writes; away is the name the folder takes during the away window.
    const QString rec = dir + "/rec", away = dir + "/rec-away";
    QDir(dir).removeRecursively();
    QDir().mkpath(rec);

    // The clip lasts 120 s beyond the run so the stream outlasts the stop and the closings.
    mediakit::StreamServer server(mediakit::ClipSpec{
        .seconds = seconds + 120.0, .width = width, .height = height, .fps = kFps, .busy = true, .beeps = true});
    if (!server.Start()) return 1;
    StreamPlayer player;
    Arrivals arrivals(player);
    VideoLogger recorder;
    if (!compressor.isEmpty()) mediakit::UseCompressor(recorder, compressor);
    TRecordingRoad road(player, recorder);
    road.SetFolders(rec, QString());
    // Rotation interval in ms: the default 60 s gives a new file each minute.
    road.SetRotationInterval(fileSeconds * 1000);
    QElapsedTimer clock;
    std::map<QString, Said> said;
    const auto say = [&](const char* what, const QString& message) {
        std::printf("  %6.1f s %s: %s\n", clock.isValid() ? clock.elapsed() / 1000.0 : 0.0, what, qPrintable(message));
        std::fflush(stdout);
        // Each "complete" message is stored under the file name without its folder, the form
        // Report lists, and a later message for the same file replaces the earlier one.
        static const QRegularExpression loss("The recording (.*) is complete: (\\d+) pictures");
        if (const auto m = loss.match(message); m.hasMatch())
            said[QFileInfo(m.captured(1)).fileName()] = {m.captured(2).toLongLong(), message};
    };
    QObject::connect(&road, &TRecordingRoad::FaultBegan,
                     [&](TRecordingRoad::Fault, const QString& m, const QString& detail) { say("fault", m + " | " + detail); });
    QObject::connect(&road, &TRecordingRoad::Noted,
                     [&](TRecordingRoad::Fault, const QString& m, const QString& detail) { say("noted", m + " | " + detail); });
    QObject::connect(&road, &TRecordingRoad::FaultEnded, [&](TRecordingRoad::Fault kind) {
        say("fault ended", QString::number(int(kind)));
    });
    QObject::connect(&road, &TRecordingRoad::FileClosed, [&](const QString& name) { say("closed", name); });
    QObject::connect(&road, &TRecordingRoad::StatusChanged, [&](const QString& text) { say("status", text); });

    std::printf("%dx%d at %d fps (%s), files of %d s, %d s; refused %d..%d s, away %d..%d s, kill at %d s\n", width,
                height, kFps, qPrintable(compressor), fileSeconds, seconds, refuseFrom, refuseTo, awayFrom, awayTo, killAt);
    road.Start(server.Url());
    // Starting may take up to 60 s, and only the Recording state counts as started.
    if (!WaitUntil([&] { return !road.Starting(); }, 60000) || road.GetState() != TRecordingRoad::State::Recording) {
        std::printf("the recording did not start\n");
        return 1;
    }
    // The clock starts once recording runs, so every --*-from, --*-to and --kill-at second counts
    // from here.
    clock.start();
    std::unique_ptr<testsupport::RefusingFolder> refusing;
    bool refused = false, wentAway = false;
    QString lastFile;
    // Polled until it returns true; each step below is one-shot, guarded by its flag or by the
    // folder's state.
    WaitUntil([&] {
        const double t = clock.elapsed() / 1000.0;
        if (road.CurrentFile() != lastFile) {
            lastFile = road.CurrentFile();
            say("writing", lastFile.isEmpty() ? "(no file)" : lastFile);
        }
        if (!refused && refuseFrom >= 0 && t >= refuseFrom) {
            refused = true;
            // The folder refuses changes for as long as this object lives; resetting it ends the
            // refusal.
            refusing = std::make_unique<testsupport::RefusingFolder>(rec);
            say("folder", refusing->Error().empty() ? "refuses" : QString::fromStdString(refusing->Error()));
        }
        if (refusing && t >= refuseTo) {
            refusing.reset();
            say("folder", "accepts again");
        }
        if (!wentAway && awayFrom >= 0 && t >= awayFrom) {
            wentAway = true;
            say("folder", QDir().rename(rec, away) ? "renamed away" : "could not be renamed away");
        }
        // Once renamed back, the away folder no longer exists, so this fires once.
        if (wentAway && QDir(away).exists() && t >= awayTo)
            say("folder", QDir().rename(away, rec) ? "renamed back" : "could not be renamed back");
        if (killAt >= 0 && t >= killAt) {
            // The zero and kill times are printed for a later --decode run; the flush is needed
            // since SIGKILL leaves buffered stdout unwritten.
            std::printf("kill -9: --zero-ms %lld --kill-ms %lld, file %s\n", (long long)arrivals.Zero(),
                        (long long)platform::Now().toMSecsSinceEpoch(), qPrintable(road.CurrentFile()));
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        }
        // Ends after the run's seconds; the timeout allows 60 s more.
        return t >= seconds;
    }, (seconds + 60) * 1000);
    say("stop", "");
    road.Stop();
    // Waits up to 10 minutes for the road to go idle and finish every closing before the files are
    // read.
    WaitUntil([&] { return !road.Active() && road.ClosingsPending() == 0; }, 600000);
    say("stopped", QString("closings pending %1").arg(road.ClosingsPending()));
    // The server stops only after the files are closed, and the numbers are read after both.
    server.Kill();
    std::vector<int> numbers = arrivals.Numbers();
    std::printf("the stream delivered %d pictures\n", arrivals.Count());
    Report(rec, arrivals.Zero(), numbers, said, 0);
    return 0;
}
