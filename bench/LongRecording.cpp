// A long recording on the recording road, without a window: a live stream
// of counted pictures served on 127.0.0.1 by the ffmpeg command, recorded
// into files rotated every few minutes by the road's own timers with the
// minute check beside them, each closed file copied to a backup folder. At the end
// every file is decoded: how many pictures the files miss inside and across
// the rotations, and whether every backup copy is identical. The peer is
// the ffmpeg command cutting the same kind of stream into segments of the
// same length for a while after.
//   LongRecording [--minutes 30] [--file-minutes 1] [--size 720x576] [--fps 25]
//                 [--compressor "MPEG-4 part 2"] [--peer-minutes 3] [--keep]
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

#include <cstdio>
#include <vector>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

// Holds the decoded picture total, the counter gaps found inside a file and at the first picture
// of a file, and the number of files that could not be decoded.
struct Count {
    size_t pictures = 0;
    long lostInside = 0, lostAcross = 0;
    int unreadable = 0;
};

// Counters are compared across every file in order, and last carries over from one file to the
// next, so the first picture of a file is checked against the previous file's last.
Count CountPictures(const QStringList& paths, int width) {
    Count c;
    // Counters wrap at a range that depends on the picture width, so gaps are taken modulo that
    // range.
    const int range = mediakit::CounterRange(width);
    int last = -1;
    for (const QString& path : paths) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(path);
        // An unreadable file leaves last unchanged, so a gap spanning it is counted as lost across
        // at the next readable file's first picture.
        if (!d.ok) {
            ++c.unreadable;
            std::printf("  unreadable: %s (%s)\n", qPrintable(path), qPrintable(d.error));
            continue;
        }
        for (size_t i = 0; i < d.counters.size(); ++i) {
            const int n = d.counters[i];
            c.pictures += 1;
            if (last >= 0) {
                // A picture shown twice keeps the time; only forward gaps are lost pictures.
                const int gap = (n - last + range) % range - 1;
                // A gap at a file's first picture lies across a rotation; any later gap lies
                // inside the file.
                if (gap > 0 && gap < range / 2) (i == 0 ? c.lostAcross : c.lostInside) += gap;
            }
            last = n;
        }
    }
    return c;
}

// Files of different sizes, or a copy that cannot be opened, count as different. Otherwise both
// are compared 1 MiB at a time.
bool SameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = bench::IntArg(argc, argv, "--minutes", "30");
    const int fileMinutes = bench::IntArg(argc, argv, "--file-minutes", "1");
    const auto [width, height] = bench::SizeArg(argc, argv, "--size", "720x576");
    const int fps = bench::IntArg(argc, argv, "--fps", "25");
    const QString compressor = QString::fromUtf8(bench::Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    const int peerMinutes = bench::IntArg(argc, argv, "--peer-minutes", "3");
    bool keep = false;
    // Any argument equal to --keep turns keeping on, whatever its position.
    for (int i = 1; i < argc; ++i) keep = keep || QByteArray(argv[i]) == "--keep";
    if (minutes <= 0 || fileMinutes <= 0 || width < 16 || height < 16 || fps <= 0) return 2;

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/long-recording-XXXXXX"));
    if (!dir.isValid()) return 1;
    // With --keep the folder outlives the run at the path printed below; otherwise it is removed
    // on exit.
    dir.setAutoRemove(!keep);
    const QString rec = dir.filePath("rec"), bak = dir.filePath("bak");
    QDir().mkpath(rec);
    QDir().mkpath(bak);
    // The served clip lasts two minutes longer than the recording, so the stream is still going
    // when the road stops.
    const mediakit::ClipSpec spec{.seconds = minutes * 60.0 + 120, .width = width, .height = height, .fps = fps,
                                  .busy = true};
    std::printf("recording %d minutes of %dx%d at %d fps into %d-minute files (%s) in %s\n", minutes, width, height,
                fps, fileMinutes, compressor.isEmpty() ? "raw" : qPrintable(compressor), qPrintable(dir.path()));
    std::fflush(stdout);

    // --- ours ---
    mediakit::StreamServer server(spec);
    if (!server.Start()) return 1;
    StreamPlayer player;
    VideoLogger recorder;
    if (!compressor.isEmpty()) mediakit::UseCompressor(recorder, compressor);
    TRecordingRoad road(player, recorder);
    road.SetFolders(rec, bak);
    road.SetRotationInterval(fileMinutes * 60000);
    QStringList closed;
    int faults = 0;
    // Names are collected in the order the files close, which is the order CountPictures relies on
    // to check counters across rotations.
    QObject::connect(&road, &TRecordingRoad::FileClosed, [&](const QString& name) { closed << rec + "/" + name; });
    QObject::connect(&road, &TRecordingRoad::FaultBegan, [&](TRecordingRoad::Fault, const QString& message) {
        ++faults;
        std::printf("  fault: %s\n", qPrintable(message));
        std::fflush(stdout);
    });

    road.Start(server.Url());
    if (!WaitUntil([&] { return !road.Starting(); }, 60000) || road.GetState() != TRecordingRoad::State::Recording) {
        std::printf("the recording did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    int lastReport = 0;
    WaitUntil([&] {
        const int m = int(clock.elapsed() / 60000);
        if (m != lastReport) {
            lastReport = m;
            std::printf("  %d min: %lld files closed, %lld pictures left out by the queue\n", m,
                        static_cast<long long>(closed.size()), static_cast<long long>(recorder.DroppedFrames()));
            std::fflush(stdout);
        }
        return clock.elapsed() >= qint64(minutes) * 60000;
    }, minutes * 60000 + 60000);
    road.Stop();
    // Both closings and backup copies must finish before counting and comparing, or a backup could
    // still be incomplete.
    WaitUntil([&] { return road.ClosingsPending() == 0 && road.BackupsPending() == 0; }, 600000);
    server.Kill();

    const Count ours = CountPictures(closed, width);
    int identical = 0;
    // Each backup is found by the same file name in bak, and each matching pair adds 1.
    for (const QString& path : closed) identical += SameBytes(path, bak + "/" + QFileInfo(path).fileName());
    // The clock is read after stopping and closing, so this estimate also counts that time. 30
    // minutes at 25 fps gives about 45,000.
    const double expected = double(clock.elapsed()) / 1000.0 * fps;
    std::printf("ours: files %lld, pictures %zu (stream sent about %.0f), lost inside %ld, lost across rotations %ld, "
                "unreadable %d, left out by the queue %lld, identical backups %d of %lld, faults %d\n",
                static_cast<long long>(closed.size()), ours.pictures, expected, ours.lostInside, ours.lostAcross,
                ours.unreadable, static_cast<long long>(recorder.DroppedFrames()), identical,
                static_cast<long long>(closed.size()), faults);
    std::fflush(stdout);

    // --- the peer: ffmpeg cutting the same kind of stream into segments ---
    if (peerMinutes > 0) {
        mediakit::StreamServer peerServer(spec);
        if (!peerServer.Start()) return 1;
        QProcess peer;
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-i", peerServer.Url(), "-t",
                         QString::number(peerMinutes * 60), "-map", "0"};
        // The segment format cuts files every fileMinutes*60 s, resets each file's timestamps, and
        // names them peer000.avi, peer001.avi and so on.
        args << "-c:v" << (compressor.isEmpty() ? QStringLiteral("rawvideo") : QStringLiteral("mpeg4")) << "-c:a"
             << "pcm_s16le" << "-f" << "segment" << "-segment_time" << QString::number(fileMinutes * 60)
             << "-segment_format" << "avi" << "-reset_timestamps" << "1" << dir.filePath("peer%03d.avi");
        peer.start(mediakit::FFmpeg(), args);
        peer.waitForFinished(peerMinutes * 60000 + 120000);
        QStringList peerFiles;
        // Peer files are gathered by number until the first one that does not exist.
        for (int i = 0; QFile::exists(dir.filePath(QString::asprintf("peer%03d.avi", i))); ++i)
            peerFiles << dir.filePath(QString::asprintf("peer%03d.avi", i));
        const Count theirs = CountPictures(peerFiles, width);
        std::printf("peer (ffmpeg segments, %d min): files %lld, pictures %zu, lost inside %ld, lost across %ld\n",
                    peerMinutes, static_cast<long long>(peerFiles.size()), theirs.pictures, theirs.lostInside,
                    theirs.lostAcross);
    }
    // Only our own losses, unreadable files and backups decide the result; the peer's counts,
    // queue drops and faults are reported but not checked.
    const bool ok = ours.lostInside + ours.lostAcross == 0 && ours.unreadable == 0 && identical == int(closed.size());
    std::printf("%s\n", ok ? "PASS: nothing lost, every backup identical" : "FAIL");
    return ok ? 0 : 1;
}
