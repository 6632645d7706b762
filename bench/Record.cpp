// Records one live stream with our media layer and with the ffmpeg command
// doing the same job (same encoder, PCM sound, files of the same length), in
// several rounds, at several picture sizes, and compares what each cost and
// what each kept. The command runs twice: with its default threads and with
// `-threads 1`.
//
//   record [--seconds S] [--segment S] [--sizes WxH,WxH,...] [--compressor NAME] [--rounds N]
//
// An empty --compressor records raw pictures, against `-c:v rawvideo`.
//
// Last lines, one per size: WxH cpu_ratio=R rss_ratio=M frames_lost=N
// cpu_ratio_threads1=R1 rss_ratio_threads1=M1 (ours over the command's,
// medians of the rounds; pictures of the stream missing from our files, worst
// round).
#include "bench/BenchArgs.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaKit.h"

#include <QCoreApplication>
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
    if (!compressor.isEmpty()) mediakit::UseCompressor(rec, compressor);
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
    QTimer::singleShot(10 * 60 * 1000, qApp, &QCoreApplication::quit);  // never run away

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

struct Setup {
    double seconds = 20, segment = 5;
    int rounds = 3;
    QString compressor;
    std::string encoder;  // the command's name of it
    std::string self;
};

struct Ratios {
    std::vector<double> cpu, rss, cpu1, rss1;
    int worstLost = 0;
};

double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; }

void PrintSide(const char* label, const Kept& k, const Cost& c) {
    std::printf("  %-17s %d files (%s, %s), %zu pictures, %d repeated, cpu %.2fs, peak rss %ld kB\n", label, k.files,
                k.codec.toUtf8().constData(), k.pcm ? "pcm" : "not pcm", k.frames.size(), k.repeated, c.cpu, c.rssKb);
}

// All rounds at one picture size; false when a recording failed.
bool RunSize(const Setup& s, int width, int height, const QString& work, Ratios& out) {
    mediakit::ClipSpec spec;
    spec.seconds = s.seconds;
    spec.width = width;
    spec.height = height;
    spec.busy = true;
    const QString clip = work + "/clip.asf";
    std::fprintf(stderr, "making a %gs %dx%d clip...\n", s.seconds, width, height);
    if (!mediakit::MakeCountedClip(clip, spec)) return false;
    const int sourceFrames = int(s.seconds * spec.fps + 0.5);

    auto recordOurs = [&](const QString& into) {
        mediakit::StreamServer server(clip);
        if (!server.Listening()) return Cost{};
        return RunMeasured({s.self, "--ours", server.Url().toStdString(), into.toStdString(),
                            std::to_string(s.segment), s.compressor.toStdString()});
    };
    auto recordTheirs = [&](const QString& into, bool oneThread) {
        mediakit::StreamServer server(clip);
        if (!server.Listening()) return Cost{};
        std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
        if (oneThread) args.insert(args.end(), {"-threads", "1"});
        args.insert(args.end(), {"-i", server.Url().toStdString()});
        if (oneThread) args.insert(args.end(), {"-threads", "1"});
        // Without -reset_timestamps every file after the first starts late
        // and is written as non-interleaved with wrong durations.
        const QString name = into + (oneThread ? "/theirs1_%03d.avi" : "/theirs_%03d.avi");
        args.insert(args.end(), {"-c:v", s.encoder, "-c:a", "pcm_s16le", "-f", "segment", "-segment_time",
                                 std::to_string(s.segment), "-segment_format", "avi", "-reset_timestamps", "1",
                                 name.toStdString()});
        return RunMeasured(args);
    };

    for (int round = 1; round <= s.rounds; ++round) {
        const QString into = work + QStringLiteral("/round%1").arg(round);
        QDir().mkpath(into);
        // Turns about, so that a machine growing slower or faster favours neither.
        Cost ours, theirs, theirs1;
        std::fprintf(stderr, "%dx%d round %d of %d...\n", width, height, round, s.rounds);
        if (round % 2) {
            ours = recordOurs(into);
            theirs = recordTheirs(into, false);
            theirs1 = recordTheirs(into, true);
        } else {
            theirs1 = recordTheirs(into, true);
            theirs = recordTheirs(into, false);
            ours = recordOurs(into);
        }
        if (!ours.ok || !theirs.ok || !theirs1.ok) {
            std::fprintf(stderr, "a recording failed (ours %d, ffmpeg %d, ffmpeg -threads 1 %d)\n", ours.ok,
                         theirs.ok, theirs1.ok);
            return false;
        }
        const Kept a = Inspect(into, "ours_");
        int lost = 0;
        for (int i = 0; i < sourceFrames; ++i)
            if (!a.frames.count(i)) ++lost;
        out.worstLost = std::max(out.worstLost, lost);
        out.cpu.push_back(Ratio(ours.cpu, theirs.cpu));
        out.rss.push_back(Ratio(double(ours.rssKb), double(theirs.rssKb)));
        out.cpu1.push_back(Ratio(ours.cpu, theirs1.cpu));
        out.rss1.push_back(Ratio(double(ours.rssKb), double(theirs1.rssKb)));
        std::printf("%dx%d round %d (%d pictures sent, %d lost by us):\n", width, height, round, sourceFrames, lost);
        PrintSide("ours:", a, ours);
        PrintSide("ffmpeg:", Inspect(into, "theirs_"), theirs);
        PrintSide("ffmpeg -threads 1:", Inspect(into, "theirs1_"), theirs1);
        std::printf("  cpu ratio %.2f (threads 1: %.2f), rss ratio %.2f (threads 1: %.2f)\n", out.cpu.back(),
                    out.cpu1.back(), out.rss.back(), out.rss1.back());
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 6 && std::strcmp(argv[1], "--ours") == 0)
        return RecordOurs(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atof(argv[4]),
                          QString::fromUtf8(argv[5]));

    Setup s;
    s.seconds = std::atof(Arg(argc, argv, "--seconds", "20"));
    s.segment = std::atof(Arg(argc, argv, "--segment", "5"));
    s.rounds = std::max(1, std::atoi(Arg(argc, argv, "--rounds", "3")));
    // --size is the one-size form of --sizes.
    const QStringList sizes = QString::fromUtf8(Arg(argc, argv, "--sizes", Arg(argc, argv, "--size",
                                                    "320x240,720x576,1920x1080")))
                                  .split(',', Qt::SkipEmptyParts);
    s.compressor = QString::fromUtf8(Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    // Found by name without trying the encoders here: this process stays
    // small, as the recorders it starts would inherit its peak memory. No
    // compressor records raw pictures.
    if (s.compressor.isEmpty()) s.encoder = "rawvideo";
    void* it = nullptr;
    const AVCodec* c = nullptr;
    while (s.encoder.empty() && (c = av_codec_iterate(&it)))
        if (av_codec_is_encoder(c) && c->type == AVMEDIA_TYPE_VIDEO && c->long_name && s.compressor == c->long_name)
            s.encoder = c->name;
    if (s.encoder.empty()) {
        std::fprintf(stderr, "no installed compressor named \"%s\"\n", s.compressor.toUtf8().constData());
        return 2;
    }
    for (const QString& size : sizes)
        if (size.section('x', 0, 0).toInt() <= 0 || size.section('x', 1, 1).toInt() <= 0) {
            std::fprintf(stderr, "not a picture size: %s (WxH)\n", size.toUtf8().constData());
            return 2;
        }
    s.self = QCoreApplication::applicationFilePath().toStdString();
    QTemporaryDir dir;

    // The fixed cost of each side: starting, loading its libraries and
    // failing to reach an address nobody serves.
    std::vector<double> oursStart, theirsStart;
    for (int i = 0; i < 3; ++i) {
        const std::string nobody = QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort()).toStdString();
        oursStart.push_back(RunMeasured({s.self, "--ours", nobody, dir.path().toStdString(),
                                         std::to_string(s.segment), s.compressor.toStdString()}).cpu);
        theirsStart.push_back(RunMeasured({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-i", nobody, "-f", "null",
                                           "-"}).cpu);
    }

    std::vector<Ratios> results;
    for (const QString& size : sizes) {
        const QString work = dir.filePath(size);
        QDir().mkpath(work);
        results.emplace_back();
        if (!RunSize(s, size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt(), work, results.back()))
            return 1;
        // What a size recorded is not needed once it is counted.
        QDir(work).removeRecursively();
    }

    std::printf("%gs of stream at 25 fps, %gs files, encoder %s, %d rounds\n", s.seconds, s.segment, s.encoder.c_str(),
                s.rounds);
    std::printf("start-up alone (median cpu): ours %.3fs, ffmpeg %.3fs\n", Median(oursStart), Median(theirsStart));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("processors: %d; the ffmpeg command with its default threads pays more on more processors\n",
                CPU_COUNT(&cpus));
    for (size_t i = 0; i < results.size(); ++i) {
        const Ratios& r = results[i];
        std::printf("%s cpu_ratio=%.2f rss_ratio=%.2f frames_lost=%d cpu_ratio_threads1=%.2f rss_ratio_threads1=%.2f\n",
                    sizes[int(i)].toUtf8().constData(), Median(r.cpu), Median(r.rss), r.worstLost, Median(r.cpu1),
                    Median(r.rss1));
    }
    return 0;
}
