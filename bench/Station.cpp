// The whole recording station against the commands doing its job, on a
// 720x576 25 fps stream served on 127.0.0.1, under an X server:
//   - picture on: the station recording and showing the stream, against
//     `ffmpeg` recording it plus `ffplay` showing it;
//   - picture off: the station only recording, against `ffmpeg -threads 1`.
// The station and its peers run at the same time, each on a stream of its
// own; CPU time comes from /proc over the same stretch of stream for all,
// after a warm-up, and is given in CPU-seconds per minute of stream.
//
//   station [--seconds S] [--rounds N] [--warmup S] [--size WxH] [--compressor NAME]
//           [--display :N] [--bin FOLDER]
//
// Last line: station_vs_peers=R record_only_vs_ffmpeg1=Q (medians of the rounds).
#include "bench/BenchArgs.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using bench::Arg;
using bench::Median;

namespace {

// User plus system time from a /proc stat file.
double StatCpu(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // The command name may hold blanks; the fields start after its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}
double ProcessCpu(qint64 pid) { return StatCpu(QStringLiteral("/proc/%1/stat").arg(pid)); }
// The main thread's id is the process's.
double MainThreadCpu(qint64 pid) { return StatCpu(QStringLiteral("/proc/%1/task/%1/stat").arg(pid)); }

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000))); }

// One program of a side, with its own stream server when it reads the stream.
struct Job {
    QString name, program;
    QStringList args;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString workDir;
    std::unique_ptr<mediakit::StreamServer> server;
};

struct Cost {
    bool ok = false;
    std::vector<double> perMinute;  // CPU-s per minute of stream, one per job
    double mainPerMinute = 0;       // the first job's main thread
    double Total() const {
        double t = 0;
        for (double v : perMinute) t += v;
        return t;
    }
};

// Runs the jobs side by side, measures them over `seconds` after `warmup`,
// and ends them as a person would (SIGTERM).
Cost Measure(std::vector<Job>& jobs, double warmup, double seconds) {
    Cost cost;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (Job& j : jobs) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(j.env);
        if (!j.workDir.isEmpty()) p->setWorkingDirectory(j.workDir);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QDir::temp().filePath(QStringLiteral("station-bench-%1.log").arg(j.name)));
        p->start(j.program, j.args);
        if (!p->waitForStarted(10000)) {
            std::fprintf(stderr, "%s did not start\n", j.name.toUtf8().constData());
            return cost;
        }
        procs.push_back(std::move(p));
    }
    Sleep(warmup);
    std::vector<double> before, after;
    const qint64 mainPid = procs.front()->processId();
    const double mainBefore = MainThreadCpu(mainPid);
    for (auto& p : procs) before.push_back(ProcessCpu(p->processId()));
    Sleep(seconds);
    for (auto& p : procs) after.push_back(ProcessCpu(p->processId()));
    const double mainAfter = MainThreadCpu(mainPid);
    cost.ok = true;
    for (size_t i = 0; i < procs.size(); ++i) {
        if (before[i] < 0 || after[i] < 0 || procs[i]->state() != QProcess::Running) {
            std::fprintf(stderr, "%s ended before the measurement did\n", jobs[i].name.toUtf8().constData());
            cost.ok = false;
        }
        cost.perMinute.push_back((after[i] - before[i]) * 60 / seconds);
    }
    cost.mainPerMinute = (mainAfter - mainBefore) * 60 / seconds;
    for (auto& p : procs) p->terminate();
    for (auto& p : procs)
        if (!p->waitForFinished(30000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    return cost;
}

QStringList Recordings(const QString& dir) { return QDir(dir).entryList({"*.avi"}, QDir::Files, QDir::Name); }

// Pictures kept in the recordings of a folder.
int PicturesIn(const QString& dir) {
    int n = 0;
    for (const QString& f : Recordings(dir)) n += int(mediakit::DecodeFile(dir + "/" + f).counters.size());
    return n;
}

struct Setup {
    QString clip, display, binDir, compressor, encoder, work;
    double warmup = 5, seconds = 120;
};

// The station in a program folder of its own, recording on start.
Job Station(const Setup& s, const QString& folder, bool picture) {
    Job j;
    j.name = picture ? "station" : "station-recording-only";
    j.server = std::make_unique<mediakit::StreamServer>(s.clip);
    QDir().mkpath(folder + "/rec");
    for (const char* f : {"Cravelo", "Cravelo.lcf"}) QFile::copy(s.binDir + "/" + f, folder + "/" + f);
    QFile ini(folder + "/Cravelo.ini");
    if (ini.open(QIODevice::WriteOnly))
        // The start-up update check asks an address on 127.0.0.1 that nobody serves.
        ini.write(QStringLiteral("[System]\r\niSomAtivo=1\r\niVideoAtivo=%1\r\niTamanhoVideo=0\r\n"
                                 "sServidorAtualizacao=http://127.0.0.1:%5\r\n"
                                 "[Configuracao]\r\nsAutoGravar=S\r\niDiasGravar=30\r\niTempoGravar=60\r\n"
                                 "sEnderecoUrl=%2\r\nsLocalGravar=%3\r\nsLocalBackup=\r\nsCodec=%4\r\n")
                      .arg(picture ? 1 : 0)
                      .arg(j.server->Url(), folder + "/rec", s.compressor)
                      .arg(testsupport::FreePort())
                      .toUtf8());
    j.program = folder + "/Cravelo";
    j.env.insert("DISPLAY", s.display);
    j.env.insert("QT_QPA_PLATFORM", "xcb");
    j.workDir = folder;
    return j;
}

Job Recorder(const Setup& s, const QString& folder, bool oneThread) {
    Job j;
    j.name = oneThread ? "ffmpeg-threads-1" : "ffmpeg";
    j.server = std::make_unique<mediakit::StreamServer>(s.clip);
    QDir().mkpath(folder);
    j.program = mediakit::FFmpeg();
    j.args = QStringList{"-hide_banner", "-loglevel", "error", "-nostdin"};
    if (oneThread) j.args << "-threads" << "1";
    j.args << "-i" << j.server->Url();
    if (oneThread) j.args << "-threads" << "1";
    j.args << "-c:v" << s.encoder << "-c:a" << "pcm_s16le" << "-y" << folder + "/ffmpeg.avi";
    return j;
}

Job Player(const Setup& s) {
    Job j;
    j.name = "ffplay";
    j.server = std::make_unique<mediakit::StreamServer>(s.clip);
    j.program = QStringLiteral("ffplay");
    j.args = QStringList{"-hide_banner", "-loglevel", "error", "-i", j.server->Url()};
    j.env.insert("DISPLAY", s.display);
    // Its default OpenGL path is emulated on the processor under Xvfb.
    j.env.insert("SDL_RENDER_DRIVER", "software");
    j.env.insert("SDL_FRAMEBUFFER_ACCELERATION", "0");
    return j;
}

struct Side {
    const char* label;
    Cost cost;
    int pictures = 0;
    bool station = false;
};

struct Case {
    Side station, peers;
};

// The station and the commands doing its job run at the same time, each on
// a stream of its own, so a shared machine's changing load touches both alike.
Case RunCase(const Setup& s, const QString& folder, bool picture) {
    std::vector<Job> jobs;
    jobs.push_back(Station(s, folder + "/station", picture));
    jobs.push_back(Recorder(s, folder + "/peers", !picture));
    if (picture) jobs.push_back(Player(s));
    const Cost all = Measure(jobs, s.warmup, s.seconds);
    // The first job is the station, the others its peers.
    const auto split = all.perMinute.begin() + std::min<std::ptrdiff_t>(1, std::ssize(all.perMinute));
    Case c;
    c.station = {picture ? "station, picture on" : "station, picture off",
                 Cost{all.ok, {all.perMinute.begin(), split}, all.mainPerMinute}, PicturesIn(folder + "/station/rec"),
                 true};
    c.peers = {picture ? "ffmpeg + ffplay" : "ffmpeg -threads 1", Cost{all.ok, {split, all.perMinute.end()}},
               PicturesIn(folder + "/peers")};
    return c;
}

void Print(const Side& side) {
    std::printf("  %-22s %6.2f CPU-s/min", side.label, side.cost.Total());
    if (side.station) std::printf(", main thread %.2f", side.cost.mainPerMinute);
    if (side.cost.perMinute.size() > 1) {
        std::printf(" (");
        for (size_t i = 0; i < side.cost.perMinute.size(); ++i)
            std::printf("%s%.2f", i ? " + " : "", side.cost.perMinute[i]);
        std::printf(")");
    }
    std::printf(", %d pictures recorded\n", side.pictures);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup s;
    s.seconds = std::max(5.0, std::atof(Arg(argc, argv, "--seconds", "120")));
    s.warmup = std::max(1.0, std::atof(Arg(argc, argv, "--warmup", "8")));
    const int rounds = std::max(1, std::atoi(Arg(argc, argv, "--rounds", "3")));
    const QString size = QString::fromUtf8(Arg(argc, argv, "--size", "720x576"));
    s.compressor = QString::fromUtf8(Arg(argc, argv, "--compressor", "MPEG-4 part 2"));
    s.binDir = QString::fromUtf8(Arg(argc, argv, "--bin", CRAVELO_BIN_DIR));
    s.display = QString::fromUtf8(Arg(argc, argv, "--display", qgetenv("DISPLAY").constData()));

    // The command's name of the station's compressor; none is raw video.
    s.encoder = QStringLiteral("rawvideo");
    if (!s.compressor.isEmpty()) {
        s.encoder.clear();
        void* it = nullptr;
        while (const AVCodec* c = av_codec_iterate(&it))
            if (av_codec_is_encoder(c) && c->type == AVMEDIA_TYPE_VIDEO && c->long_name && s.compressor == c->long_name)
                s.encoder = QString::fromUtf8(c->name);
        if (s.encoder.isEmpty()) {
            std::fprintf(stderr, "no installed compressor named \"%s\"\n", s.compressor.toUtf8().constData());
            return 2;
        }
    }
    if (!QFile::exists(s.binDir + "/Cravelo")) {
        std::fprintf(stderr, "no station in %s (build it, or give --bin)\n", s.binDir.toUtf8().constData());
        return 2;
    }
    if (s.display.isEmpty()) {
        std::fprintf(stderr, "no X server: start one (Xvfb :N) and give --display :N\n");
        return 2;
    }

    QTemporaryDir dir;
    mediakit::ClipSpec spec;
    spec.width = size.section('x', 0, 0).toInt();
    spec.height = size.section('x', 1, 1).toInt();
    spec.busy = true;
    // Enough stream for the warm-up, the measurement and a slow start.
    spec.seconds = s.warmup + s.seconds + 20;
    s.clip = dir.filePath("clip.asf");
    std::fprintf(stderr, "making a %gs %dx%d clip...\n", spec.seconds, spec.width, spec.height);
    if (!mediakit::MakeCountedClip(s.clip, spec)) return 2;

    std::vector<double> withPicture, recordOnly;
    for (int round = 1; round <= rounds; ++round) {
        std::fprintf(stderr, "round %d of %d...\n", round, rounds);
        const QString into = dir.filePath(QStringLiteral("round%1").arg(round));
        // Turns about, so that a machine growing slower or faster favours neither case.
        Case on, off;
        if (round % 2) {
            on = RunCase(s, into + "/on", true);
            off = RunCase(s, into + "/off", false);
        } else {
            off = RunCase(s, into + "/off", false);
            on = RunCase(s, into + "/on", true);
        }
        Side &peers = on.peers, &ffmpeg1 = off.peers;
        std::printf("round %d (%gs of stream each):\n", round, s.seconds);
        for (const Side* side : {&on.station, &peers, &off.station, &ffmpeg1}) Print(*side);
        for (const Side* side : {&on.station, &peers, &off.station, &ffmpeg1})
            if (!side->cost.ok || side->pictures == 0) {
                std::fprintf(stderr, "%s failed (logs: %s/station-bench-*.log)\n", side->label,
                             QDir::tempPath().toUtf8().constData());
                return 1;
            }
        withPicture.push_back(on.station.cost.Total() / peers.cost.Total());
        recordOnly.push_back(off.station.cost.Total() / ffmpeg1.cost.Total());
        std::printf("  ratios: picture on %.2f, picture off %.2f\n", withPicture.back(), recordOnly.back());
        std::fflush(stdout);
    }
    std::printf("stream %s at 25 fps, compressor %s (ffmpeg -c:v %s), %d rounds\n", size.toUtf8().constData(),
                s.compressor.isEmpty() ? "none" : s.compressor.toUtf8().constData(), s.encoder.toUtf8().constData(),
                rounds);
    std::printf("station_vs_peers=%.2f record_only_vs_ffmpeg1=%.2f\n", Median(withPicture), Median(recordOnly));
    return 0;
}
