// Records one live stream with our media layer and with the ffmpeg command
// doing the same job (same encoder, PCM sound, files of the same length), in
// several rounds, and compares what each cost and what each kept.
//
//   record [--seconds S] [--segment S] [--size WxH] [--compressor NAME] [--rounds N]
//
// Last line: cpu_ratio=R rss_ratio=M frames_lost=N (ours over the command's,
// medians of the rounds; pictures of the stream missing from our files, worst
// round).
#include "bench/BenchArgs.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaKit.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace platform::media;
using bench::Arg;
using bench::Median;

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct Cost {
    double cpu = 0;   // user + system seconds
    long rssKb = 0;   // peak resident set
    bool ok = false;
};

// Runs a program to its end and takes its cost from the kernel.
Cost RunMeasured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Cost cost;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    cost.rssKb = usage.ru_maxrss;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

// Our side, in a process of its own: the recording station's rotation,
// done every `segment` seconds until the stream ends.
int RecordOurs(const QString& url, const QString& dir, double segment, const QString& compressor) {
    StreamPlayer player;
    VideoLogger rec;
    rec.VideoCompression()->Compressions()->Add()->SetCompressor(compressor);
    rec.VideoCompression()->SetEnabled(true);
    int index = 0;
    auto connect = [&] {
        rec.SetFileName(QStringLiteral("%1/ours_%2.avi").arg(dir).arg(index++, 3, 10, QLatin1Char('0')));
        rec.InputPin.Connect(player.OutputPin);
        rec.AudioInputPin.Connect(player.AudioOutputPin);
    };
    auto close = [&] {
        rec.SetEnabled(false);
        rec.Stop();
        rec.SetFileName(QString());
        rec.InputPin.Disconnect();
        rec.AudioInputPin.Disconnect();
    };
    bool started = false;
    QObject::connect(&player, &StreamPlayer::OnPlayerStatus, qApp, [&](QObject*, quint8 status) {
        if (status == WMT_STARTED) started = true;
        if (started && (status == WMT_ERROR || status == WMT_EOF)) qApp->quit();
    });
    QTimer rotation;
    rotation.setInterval(int(segment * 1000));
    QObject::connect(&rotation, &QTimer::timeout, qApp, [&] {
        close();
        connect();
        rec.SetEnabled(true);
    });
    QTimer::singleShot(10 * 60 * 1000, qApp, &QApplication::quit);  // never run away

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    connect();
    player.SetFileName(url);
    player.Start();
    if (!player.Enabled()) return 1;
    rec.SetEnabled(true);
    rotation.start();
    qApp->exec();
    rotation.stop();
    close();
    player.Stop();
    player.Close();
    getrusage(RUSAGE_SELF, &after);
    std::fprintf(stderr, "ours: recording cpu %.2fs\n",
                 Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime));
    std::fprintf(stderr, "ours: dropped %lld pictures, %lld sound buffers\n", (long long)rec.DroppedFrames(),
                 (long long)rec.DroppedSoundBuffers());
    return 0;
}

struct Kept {
    int files = 0;
    std::set<int> frames;
    int repeated = 0;
    QString codec;
    bool pcm = true;
};
Kept Inspect(const QString& dir, const QString& prefix) {
    Kept k;
    const QStringList files = QDir(dir).entryList({prefix + "*.avi"}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(dir + "/" + f);
        if (!d.ok) continue;
        ++k.files;
        k.codec = d.videoCodec;
        k.pcm = k.pcm && d.audioCodec == "pcm_s16le";
        for (int c : d.counters)
            if (!k.frames.insert(c).second) ++k.repeated;
    }
    return k;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 6 && std::strcmp(argv[1], "--ours") == 0)
        return RecordOurs(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atof(argv[4]),
                          QString::fromUtf8(argv[5]));

    const double seconds = std::atof(Arg(argc, argv, "--seconds", "20"));
    const double segment = std::atof(Arg(argc, argv, "--segment", "5"));
    const QString size = QString::fromUtf8(Arg(argc, argv, "--size", "320x240"));
    const QString compressor = QString::fromUtf8(Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    // Found by name without trying the encoders here: this process stays
    // small, as the recorders it starts would inherit its peak memory.
    const AVCodec* codec = nullptr;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && c->type == AVMEDIA_TYPE_VIDEO && c->long_name && compressor == c->long_name) {
            codec = c;
            break;
        }
    if (!codec) {
        std::fprintf(stderr, "no installed compressor named \"%s\"\n", compressor.toUtf8().constData());
        return 2;
    }

    const int rounds = std::max(1, std::atoi(Arg(argc, argv, "--rounds", "3")));

    QTemporaryDir dir;
    mediakit::ClipSpec spec;
    spec.seconds = seconds;
    spec.width = size.section('x', 0, 0).toInt();
    spec.height = size.section('x', 1, 1).toInt();
    spec.busy = true;
    const QString clip = dir.filePath("clip.asf");
    std::fprintf(stderr, "making a %gs %dx%d clip...\n", seconds, spec.width, spec.height);
    if (!mediakit::MakeCountedClip(clip, spec)) return 2;
    const int sourceFrames = int(seconds * spec.fps + 0.5);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    auto recordOurs = [&](const QString& into) {
        mediakit::StreamServer server(clip);
        if (!server.Listening()) return Cost{};
        return RunMeasured({self, "--ours", server.Url().toStdString(), into.toStdString(), std::to_string(segment),
                            compressor.toStdString()});
    };
    auto recordTheirs = [&](const QString& into) {
        mediakit::StreamServer server(clip);
        if (!server.Listening()) return Cost{};
        return RunMeasured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", server.Url().toStdString(), "-c:v",
                            codec->name, "-c:a", "pcm_s16le", "-f", "segment", "-segment_time", std::to_string(segment),
                            "-segment_format", "avi", (into + "/theirs_%03d.avi").toStdString()});
    };

    // The fixed cost of each side: starting, loading its libraries and
    // failing to reach an address nobody serves.
    std::vector<double> oursStart, theirsStart;
    for (int i = 0; i < 3; ++i) {
        const std::string nobody = QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort()).toStdString();
        oursStart.push_back(RunMeasured({self, "--ours", nobody, dir.path().toStdString(), std::to_string(segment),
                                         compressor.toStdString()}).cpu);
        theirsStart.push_back(RunMeasured({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-i", nobody, "-f", "null",
                                           "-"}).cpu);
    }

    std::vector<double> cpuRatios, rssRatios;
    int worstLost = 0;
    for (int round = 1; round <= rounds; ++round) {
        const QString into = dir.filePath(QStringLiteral("round%1").arg(round));
        QDir().mkpath(into);
        // Turns about, so that a machine growing slower or faster favours neither.
        Cost ours, theirs;
        std::fprintf(stderr, "round %d of %d...\n", round, rounds);
        if (round % 2) {
            ours = recordOurs(into);
            theirs = recordTheirs(into);
        } else {
            theirs = recordTheirs(into);
            ours = recordOurs(into);
        }
        if (!ours.ok || !theirs.ok) {
            std::fprintf(stderr, "a recording failed (ours %d, ffmpeg %d)\n", ours.ok, theirs.ok);
            return 1;
        }
        const Kept a = Inspect(into, "ours_");
        const Kept b = Inspect(into, "theirs_");
        int lost = 0;
        for (int i = 0; i < sourceFrames; ++i)
            if (!a.frames.count(i)) ++lost;
        worstLost = std::max(worstLost, lost);
        cpuRatios.push_back(theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0.0);
        rssRatios.push_back(theirs.rssKb > 0 ? double(ours.rssKb) / double(theirs.rssKb) : 0.0);
        std::printf("round %d:\n", round);
        std::printf("  ours:   %d files (%s, %s), %zu pictures, %d repeated, %d lost, cpu %.2fs, peak rss %ld kB\n",
                    a.files, a.codec.toUtf8().constData(), a.pcm ? "pcm" : "not pcm", a.frames.size(), a.repeated, lost,
                    ours.cpu, ours.rssKb);
        std::printf("  ffmpeg: %d files (%s, %s), %zu pictures, %d repeated, cpu %.2fs, peak rss %ld kB\n", b.files,
                    b.codec.toUtf8().constData(), b.pcm ? "pcm" : "not pcm", b.frames.size(), b.repeated, theirs.cpu,
                    theirs.rssKb);
        std::printf("  cpu ratio %.2f, rss ratio %.2f\n", cpuRatios.back(), rssRatios.back());
        std::fflush(stdout);
    }

    std::printf("source: %d pictures, %gs files, encoder %s, %d rounds\n", sourceFrames, segment, codec->name, rounds);
    std::printf("start-up alone (median cpu): ours %.3fs, ffmpeg %.3fs\n", Median(oursStart), Median(theirsStart));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("processors: %d; the ffmpeg command runs with its default threads, which cost it more on more processors\n",
                CPU_COUNT(&cpus));
    std::printf("cpu_ratio=%.2f rss_ratio=%.2f frames_lost=%d\n", Median(cpuRatios), Median(rssRatios), worstLost);
    return 0;
}
