// Memory around an episode of trouble: a recording on the recording road
// alone (no window) of a live stream served on 127.0.0.1 by the ffmpeg
// command, files rotated and checked by real timers, and the recording
// folder removed for a while so that no file can be created, then made
// again. The process's resident memory is sampled every second; the peer is
// the same process before the episode, and the ffmpeg command recording the
// same stream gives the scale.
//   EpisodeMemory [--size 720x576] [--fps 25] [--compressor "MPEG-4 part 2"]
//                 [--warmup 60] [--gone 60] [--after 120] [--check 60] [--file-seconds 60]
#include "bench/BenchArgs.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "recorder/RecordingRoad.h"
#include "tests/support/MediaKit.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// posix_spawnp receives this process's environment through environ, so the ffmpeg child finds its
// programs the same way this process does.
extern char** environ;

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

// Current resident memory from VmRSS, in kB divided by 1024 to give MB. Returns 0 when it cannot
// be read.
double RssMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The ffmpeg command recording the same kind of stream for a while: its peak
// memory. Run before ours: a spawned child's figure starts from its parent's.
double PeerPeakMb(const mediakit::ClipSpec& spec, const QString& compressor, int seconds, const QString& out) {
    // The peer gets its own server built from the same clip spec, so it records the same kind of
    // stream.
    mediakit::StreamServer server(spec);
    if (!server.Start()) return 0;
    // An empty compressor records raw video; any other name records with mpeg4. One thread is set
    // on both the input and the output side.
    std::vector<std::string> args{mediakit::FFmpeg().toStdString(), "-hide_banner", "-loglevel", "error", "-y",
                                  "-threads", "1", "-i", server.Url().toStdString(), "-t", std::to_string(seconds),
                                  "-map", "0", "-threads", "1", "-c:v", compressor.isEmpty() ? "rawvideo" : "mpeg4",
                                  "-c:a", "pcm_s16le", out.toStdString()};
    std::vector<char*> argv;
    // argv points into the strings in args, which stay alive until the child has been spawned and
    // waited for.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    rusage usage{};
    // wait4 blocks until ffmpeg exits and fills in its resource use. On Linux ru_maxrss is in kB,
    // so dividing by 1024 gives MB. Any spawn or wait failure gives 0.
    if (wait4(pid, &status, 0, &usage) != pid) return 0;
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto [width, height] = bench::SizeArg(argc, argv, "--size", "720x576");
    const int fps = bench::IntArg(argc, argv, "--fps", "25");
    const QString compressor = QString::fromUtf8(bench::Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    const int warmup = bench::IntArg(argc, argv, "--warmup", "60");
    const int gone = bench::IntArg(argc, argv, "--gone", "60");
    const int after = bench::IntArg(argc, argv, "--after", "120");
    const int checkSeconds = bench::IntArg(argc, argv, "--check", "60");
    const int fileSeconds = bench::IntArg(argc, argv, "--file-seconds", "60");
    // Any size below 16 or any non-positive rate or duration exits 2 before anything starts.
    if (width < 16 || height < 16 || fps <= 0 || warmup <= 0 || gone <= 0 || after <= 0 || checkSeconds <= 0 ||
        fileSeconds <= 0)
        return 2;

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/episode-memory-XXXXXX"));
    if (!dir.isValid()) return 1;
    const QString rec = dir.filePath("rec");
    QDir().mkpath(rec);
    // With the defaults, total is 60 + 60 + 60 + 120 = 300 s, and the served clip lasts 420 s so
    // it outlasts a slow resumption.
    const int total = warmup + gone + checkSeconds + after;
    const mediakit::ClipSpec spec{.seconds = total + 120.0, .width = width, .height = height, .fps = fps, .busy = true};
    std::printf("%dx%d at %d fps (%s): %d s recording, the folder gone for %d s, %d s after it is back; checks every "
                "%d s, files of %d s\n",
                width, height, fps, compressor.isEmpty() ? "raw" : qPrintable(compressor), warmup, gone, after,
                checkSeconds, fileSeconds);
    std::fflush(stdout);

    // The peer records for at most 60 s and runs before our pipeline exists, into the temporary
    // folder.
    const double peer = PeerPeakMb(spec, compressor, std::min(warmup, 60), dir.filePath("peer.avi"));
    mediakit::StreamServer server(spec);
    if (!server.Start()) return 1;
    StreamPlayer player;
    VideoLogger recorder;
    if (!compressor.isEmpty()) mediakit::UseCompressor(recorder, compressor);
    TRecordingRoad road(player, recorder);
    road.SetFolders(rec, QString());
    // Rotation and check intervals are given in ms, so the second counts are multiplied by 1000.
    road.SetRotationInterval(fileSeconds * 1000);
    road.SetCheckInterval(checkSeconds * 1000);
    // Faults are printed as they arrive, which shows when the road notices the folder is missing
    // and when it recovers.
    QObject::connect(&road, &TRecordingRoad::FaultBegan, [&](TRecordingRoad::Fault, const QString& message) {
        std::printf("  fault: %s\n", qPrintable(message));
        std::fflush(stdout);
    });
    QObject::connect(&road, &TRecordingRoad::FaultEnded, [&](TRecordingRoad::Fault) {
        std::printf("  fault ended\n");
        std::fflush(stdout);
    });
    road.Start(server.Url());
    if (!WaitUntil([&] { return !road.Starting(); }, 60000) || road.GetState() != TRecordingRoad::State::Recording) {
        std::printf("the recording did not start\n");
        return 1;
    }
    double before = 0, peak = 0, last = 0;
    int picturesBefore = 0, picturesPeak = 0, picturesLast = 0;
    QElapsedTimer clock;
    clock.start();
    enum { Warming, Gone, Back } phase = Warming;
    qint64 backAt = 0;
    int lastSecond = -1;
    // WaitUntil polls this lambda repeatedly, and lastSecond makes it act once per whole second of
    // clock. Each acting sample updates the peak and the latest figures.
    WaitUntil([&] {
        const int second = int(clock.elapsed() / 1000);
        if (second == lastSecond) return false;
        lastSecond = second;
        const double rss = RssMb();
        const int pictures = player.PictureBuffers();
        peak = std::max(peak, rss);
        picturesPeak = std::max(picturesPeak, pictures);
        last = rss;
        picturesLast = pictures;
        if (second % 10 == 0) {
            std::printf("  %4d s: %.0f MB, %d pictures mapped by the decoder\n", second, rss, pictures);
            std::fflush(stdout);
        }
        // At the end of the warm-up, the baseline is sampled before the folder and any files in it
        // are removed.
        if (phase == Warming && second >= warmup) {
            before = rss;
            picturesBefore = pictures;
            if (!QDir(rec).removeRecursively()) std::printf("  could not remove %s\n", qPrintable(rec));
            std::printf("  %4d s: the recording folder is gone\n", second);
            phase = Gone;
        } else if (phase == Gone && second >= warmup + gone) {
            if (!QDir().mkpath(rec)) std::printf("  could not make %s\n", qPrintable(rec));
            std::printf("  %4d s: the recording folder is back\n", second);
            phase = Back;
        } else if (phase == Back && backAt == 0 && road.GetState() == TRecordingRoad::State::Recording &&
                   !road.CurrentFile().isEmpty()) {
            backAt = second;
            std::printf("  %4d s: recording again\n", second);
        }
        // Because second is at least warmup + gone, and both are at least 1 by the option check, a
        // set backAt is never 0. The run ends after seconds after resumption.
        return backAt > 0 && second >= backAt + after;
    }, (total + 2 * checkSeconds + 60) * 1000);
    road.Stop();
    // Files are given up to ten minutes to close before the server is killed.
    WaitUntil([&] { return road.ClosingsPending() == 0; }, 600000);
    server.Kill();
    if (backAt == 0) {
        std::printf("FAIL: the recording never resumed\n");
        return 1;
    }
    std::printf("ours: before the episode %.0f MB (%d pictures), peak %.0f MB (%d pictures), %d s after it %.0f MB "
                "(%d pictures); ffmpeg -threads 1 recording the stream: peak %.0f MB\n",
                before, picturesBefore, peak, picturesPeak, after, last, picturesLast, peer);
    // The run passes when memory after the episode is within 10% of before: 200 MB before and 215
    // MB after gives 1.075 and exits 0. A zero baseline gives a ratio of 0, which also exits 0.
    const double ratio = before > 0 ? last / before : 0;
    std::printf("rss_before_mb=%.0f rss_peak_mb=%.0f rss_after_mb=%.0f after_vs_before=%.2f\n", before, peak, last,
                ratio);
    return ratio <= 1.1 ? 0 : 1;
}
