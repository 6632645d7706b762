// Every offered compressor at a broadcast's size: the verdict of the trial
// that "Carregar codec" runs, then a recording on the recording road of a
// live stream of counted pictures served on 127.0.0.1 by the ffmpeg command,
// cut into files by rotations and ended by a stop: the peak memory of the
// recording process, the pictures kept, the seconds of sound each file kept,
// and the seconds from the first rotation (and the stop) to the file's
// closed name. Each compressor records in a process of its own.
//   compressors [--size 720x576] [--fps 25] [--seconds 20] [--files 2] [--only NAME] [--skip N] [--trial-only]
#include "bench/BenchArgs.h"
#include "platform/media/CompressorTrial.h"
#include "platform/media/Compressors.h"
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

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

// Checks run in a fixed order and the first one that fails gives the reason. Memory is in bytes,
// and shifting right by 20 gives whole MB, so 50,000,000 bytes prints as 47 MB. Speed is printed
// with two decimals when it fails to keep up and with one when the compressor is loaded.
QString Verdict(const CompressorTrialResult& r, int width, int height) {
    if (!r.opened) return QStringLiteral("does not accept %1x%2").arg(width).arg(height);
    if (!r.FitsMemory()) return QStringLiteral("needs too much memory (%1 MB)").arg(r.memory >> 20);
    if (!r.KeepsUp()) return QStringLiteral("cannot keep up (%1x real time)").arg(r.speed, 0, 'f', 2);
    return QStringLiteral("loaded (%1x real time, %2 MB)").arg(r.speed, 0, 'f', 1).arg(r.memory >> 20);
}

// Reads the kernel's high-water mark of resident memory for this process, in kB, from
// /proc/self/status. Returns -1 when the file cannot be opened or has no VmHWM line.
long PeakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The label "VmHWM:" is six characters, so mid(6) drops it. Trimming and splitting on spaces
    // leaves the number first and the "kB" unit after it.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One compressor, in this process: prints one line starting with RESULT.
int RecordOne(const QString& name, int width, int height, int fps, int seconds, int files, bool trialOnly) {
    // An unknown name exits with 2 and prints no RESULT line, so the parent shows it as a failed
    // row with that exit code.
    const AVCodec* codec = LookUpCompressor(name);
    if (!codec) return 2;
    // The trial gets empty options and the frame rate as the fraction fps/1, and it runs before
    // any stream is served.
    const CompressorTrialResult trial = TryCompressor(codec, {}, width, height, {fps, 1});
    const QString verdict = Verdict(trial, width, height);
    // This RESULT line has exactly three tab-separated fields, the shape the parent prints as a
    // two-column row.
    if (trialOnly) {
        std::printf("RESULT\t%s\t%s\n", qPrintable(name), qPrintable(verdict));
        return 0;
    }
    // The XXXXXX in the template becomes a unique suffix, and the folder and everything recorded
    // in it are removed when dir leaves scope on any return.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/compressors-XXXXXX"));
    if (!dir.isValid()) return 1;
    const QString rec = dir.filePath("rec");
    QDir().mkpath(rec);
    // The served clip runs 60 s longer than the recording, so the stream is still going through
    // the last rotation and the stop.
    const mediakit::ClipSpec spec{.seconds = seconds + 60.0, .width = width, .height = height, .fps = fps, .busy = true};
    mediakit::StreamServer server(spec);
    if (!server.Start()) return 1;
    StreamPlayer player;
    VideoLogger recorder;
    mediakit::UseCompressor(recorder, name);
    TRecordingRoad road(player, recorder);
    road.SetFolders(rec, QString());
    QStringList closed;
    QElapsedTimer clock;
    std::vector<qint64> closedAt;  // ms on clock, in the order the files got their names
    // FileClosed carries a bare file name, so it is joined to rec here for decoding later. The
    // closing moment is taken on clock in the same order the names arrive.
    QObject::connect(&road, &TRecordingRoad::FileClosed, [&](const QString& file) {
        closed << rec + "/" + file;
        closedAt.push_back(clock.elapsed());
    });
    // Delivered pictures and sound, counted beside the recorder.
    TVideoSinkPin counter;
    TAudioSinkPin sound;
    std::atomic<long> delivered{0};
    std::atomic<int64_t> soundSent{0};  // in 100 ns units of stream
    counter.SetReceiver([&](const VideoSample&) { ++delivered; });
    sound.SetReceiver([&](const AudioSample& s) {
        // Each sound frame's sample count is turned into 100 ns units: 1024 samples at 22050 Hz
        // add about 464,399. Clamping the rate to at least 1 keeps a zero rate from dividing by
        // zero.
        soundSent += av_rescale(s.frame->nb_samples, 10'000'000, std::max(s.frame->sample_rate, 1));
    });
    counter.Connect(player.OutputPin);
    sound.Connect(player.AudioOutputPin);
    road.Start(server.Url());
    // Waits up to 60 s for the start to settle. Any state other than Recording exits 1 with no
    // RESULT line.
    if (!WaitUntil([&] { return !road.Starting(); }, 60000) || road.GetState() != TRecordingRoad::State::Recording)
        return 1;
    // The clock starts only once recording is under way, so rotation, stop and closing times all
    // count from the first recorded moment.
    clock.start();
    qint64 rotatedAt = -1;
    for (int f = 1; f < files; ++f) {
        // Rotation f of files-1 falls at seconds*f/files, in ms. With 20 s and 2 files there is
        // one rotation at 10,000 ms. The product is taken in qint64 before dividing.
        WaitUntil([&] { return clock.elapsed() >= qint64(seconds) * 1000 * f / files; }, seconds * 1000);
        // Only the first rotation's time is kept; it is paired with the first closed name below.
        if (rotatedAt < 0) rotatedAt = clock.elapsed();
        road.Rotate();
    }
    WaitUntil([&] { return clock.elapsed() >= seconds * 1000; }, seconds * 1000);
    // The delivered count is read before the pins are cut, so pictures arriving while the road
    // stops are not counted as sent.
    const long sent = delivered;
    counter.Disconnect();
    sound.Disconnect();
    const qint64 stoppedAt = clock.elapsed();
    road.Stop();
    // Closing happens after Stop returns, so this waits up to ten minutes for every file to get
    // its name before the closing times are read.
    WaitUntil([&] { return road.ClosingsPending() == 0; }, 600000);
    // The first closed name follows the first rotation, but only when more than one file closed;
    // the stop is measured against the last name. A missing figure is -1.
    const double rotationToName = closedAt.size() > 1 ? (closedAt[0] - rotatedAt) / 1000.0 : -1;
    const double stopClose = !closedAt.empty() ? (closedAt.back() - stoppedAt) / 1000.0 : -1;
    // The server is killed only after every file is closed, so the stream does not end while the
    // road is still stopping.
    server.Kill();
    long kept = 0;
    QStringList soundKept;
    // A file that cannot be decoded adds no pictures and reports 0.0 s of sound, which keeps the
    // sound list one entry per closed file.
    for (const QString& path : closed) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(path);
        if (d.ok) kept += long(d.counters.size());
        soundKept << QString::number(d.ok ? d.AudioSeconds() : 0.0, 'f', 1);
    }
    // Split on tabs, this line gives ten fields: RESULT, name, verdict, peak MB, pictures kept,
    // pictures sent, rotation and stop seconds, dropped pictures, and sound. The parent reads them
    // by those positions.
    std::printf("RESULT\t%s\t%s\t%ld\t%ld\t%ld\t%.1f\t%.1f\t%lld\t%s of %.1f s\n", qPrintable(name),
                qPrintable(verdict), PeakRssKb() / 1024, kept, sent, rotationToName, stopClose,
                static_cast<long long>(recorder.DroppedFrames()), qPrintable(soundKept.join(" + ")),
                soundSent / 1e7);
    return 0;
}

} // namespace

// Without --one, this process runs itself once per compressor with --one, so each peak memory
// figure comes from a fresh process.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The size is also kept as raw text so it can be handed to each child unchanged.
    const QByteArray size = bench::Arg(argc, argv, "--size", "720x576");
    const auto [width, height] = bench::SizeArg(argc, argv, "--size", "720x576");
    const int fps = bench::IntArg(argc, argv, "--fps", "25");
    const int seconds = bench::IntArg(argc, argv, "--seconds", "20");
    const int files = bench::IntArg(argc, argv, "--files", "2");
    const bool trialOnly = bench::Flag(argc, argv, "--trial-only");
    const QString one = QString::fromUtf8(bench::Arg(argc, argv, "--one", ""));
    // Each file needs at least 2 seconds, so 2 files need --seconds 4 or more. Bad options exit 2.
    if (width < 16 || height < 16 || fps <= 0 || files < 1 || seconds < 2 * files) return 2;
    if (!one.isEmpty()) return RecordOne(one, width, height, fps, seconds, files, trialOnly);

    // --only replaces the list with a single name, and --skip then drops that many names from the
    // front. A skip past the end leaves no names.
    QStringList names = InstalledVideoCompressorNames();
    const QString only = QString::fromUtf8(bench::Arg(argc, argv, "--only", ""));
    if (!only.isEmpty()) names = QStringList{only};
    names = names.mid(bench::IntArg(argc, argv, "--skip", "0"));
    std::printf("%lld compressors at %dx%d, %d fps, %d s in %d files\n", static_cast<long long>(names.size()), width,
                height, fps, seconds, files);
    std::printf("| compressor | trial | peak memory | pictures kept | sound kept, file by file | rotation to closed name "
                "| stop to closed name |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    for (const QString& name : names) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{"--one",   name, "--size", QString::fromUtf8(size), "--fps", QString::number(fps),
                         "--seconds", QString::number(seconds), "--files", QString::number(files)};
        if (trialOnly) args << "--trial-only";
        child.start(QCoreApplication::applicationFilePath(), args);
        // Each child gets the recording time plus 15 minutes, and its output is read whether or
        // not it finished in time.
        child.waitForFinished(seconds * 1000 + 900000);
        QString line;
        // Only the last RESULT line counts; any other output from the child is ignored.
        for (const QByteArray& l : child.readAllStandardOutput().split('\n'))
            if (l.startsWith("RESULT\t")) line = QString::fromUtf8(l);
        // Three fields mean a trial-only result. Ten or more give the full row, which shows f[4]
        // of f[5] pictures, sound f[9], rotation f[6] and stop f[7]; the dropped count f[8] is not
        // shown.
        const QStringList f = line.split('\t');
        if (f.size() == 3) {
            std::printf("| %s | %s |\n", qPrintable(name), qPrintable(f[2]));
        } else if (f.size() >= 10) {
            std::printf("| %s | %s | %s MB | %s of %s | %s | %s s | %s s |\n", qPrintable(name), qPrintable(f[2]),
                        qPrintable(f[3]), qPrintable(f[4]), qPrintable(f[5]), qPrintable(f[9]), qPrintable(f[6]),
                        qPrintable(f[7]));
        } else {
            // Any other shape, including no RESULT line at all, is printed with the child's exit
            // code.
            std::printf("| %s | failed (exit %d) |\n", qPrintable(name), child.exitCode());
        }
        std::fflush(stdout);
    }
    return 0;
}
