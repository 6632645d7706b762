// Finds a recording among many names and plays one from its middle, through
// the playback station's window, with the ffmpeg and find commands doing
// the nearest same job as peers.
//
//   find [--names N] [--rounds R] [--clip PATH] [--drop-caches]
//
// Last line: find_ms=F first_picture_ms=P (medians: the search of the play
// action in a folder of N names with a warm directory cache, and the play
// action up to the first painted picture of minute 30 of a 60-minute
// 720x576 recording).
//
// --drop-caches empties the kernel's directory and inode caches of
// the whole machine before the first search (root only), to time a cold
// search; it slows everything else running there, so it is never the
// default.
#include "bench/BenchArgs.h"
#include "platform/media/components/FilePlayerComponent.h"
#include "platform/system/ProgramPath.h"
#include "platform/ui/Application.h"
#include "player/U_Tocar.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

QString Stamp(const QDateTime& t) { return t.toString(QStringLiteral("ddMMyyHHmm")); }

// Ten-minute recordings, one after another from 1 January 2025.
QDate MakeNames(const QString& folder, int count) {
    QDateTime t(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i, t = t.addSecs(600)) {
        QFile f(folder + "/" + Stamp(t) + "a" + Stamp(t.addSecs(600)) + ".avi");
        f.open(QIODevice::WriteOnly);
    }
    return QDate(2025, 1, 1).addDays(count / 144 / 2);
}

// Whether the kernel's caches could be emptied (root with a writable
// /proc/sys).
bool DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "2\n";
    drop.flush();
    return bool(drop);
}

double CommandMs(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    if (mediakit::Run(program, args) != 0) return -1;
    return Ms(t);
}

// Marks the first paint of the display once the wanted picture went out.
class PaintWatch : public QObject {
public:
    std::atomic<bool> sent{false};
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && sent) painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int names = std::atoi(bench::Arg(argc, argv, "--names", "50000"));
    const int rounds = std::max(1, std::atoi(bench::Arg(argc, argv, "--rounds", "5")));
    QString clip = QDir::tempPath() + "/cravelo-bench-720x576-60min.avi";
    if (const char* given = bench::Arg(argc, argv, "--clip", nullptr)) clip = given;
    const bool dropCaches = bench::Flag(argc, argv, "--drop-caches");

    testsupport::ProgramFolder dir(QStringLiteral("CraveloPlayer"));
    testsupport::MessageBoxAnswerer boxes;
    dir.ShipLanguagePack(QStringLiteral("CraveloPlayer"));
    platform::Application()->SetTitle(QStringLiteral("Cravelo (Player)"));
    const QString rec = dir.File("rec");
    QDir().mkpath(rec);
    std::printf("making %d names...\n", names);
    std::fflush(stdout);
    const QDate day = MakeNames(rec, names);
    dir.Write("Cravelo.ini", "[Configuracao]\r\nsLocalGravar=" + rec.toUtf8() + "\r\n");

    TfrmTocar frm;
    frm.show();
    frm.Calendario->SetDate(day);
    frm.LedHora->SetValue(12);
    frm.LedMinuto->SetValue(5);
    const QString mask = DayText(day) + "*a" + DayText(day) + "*.avi";
    auto find = [&] {
        frm.FFileName.clear();
        QElapsedTimer t;
        t.start();
        frm.FindRecording(mask, {});
        return Ms(t);
    };

    const bool dropped = dropCaches && DropCaches();
    const double first = find();
    std::vector<double> warm;
    for (int i = 0; i < 20; ++i) warm.push_back(find());
    const double findMs = bench::Median(warm);
    const double peerFind = CommandMs("find", {rec, "-maxdepth", "1", "-iname", mask});
    const char* firstKind = dropped       ? "cold, kernel caches dropped"
                          : dropCaches    ? "kernel caches not dropped: no permission"
                                          : "first of the run, kernel caches left alone";
    std::printf("search among %d names: first %.2f ms (%s), warm %.2f ms (median of 20); found %s\n", names, first,
                firstKind, findMs, qPrintable(frm.FFileName));
    std::printf("peer: find -iname, process start included: %.2f ms\n", peerFind);

    if (!QFile::exists(clip)) {
        std::printf("making %s (60 minutes of 720x576 at 25 fps, sound)...\n", qPrintable(clip));
        std::fflush(stdout);
        const QString minute = QDir::tempPath() + "/cravelo-bench-minute.avi";
        const bool made =
            mediakit::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=s=720x576:r=25:d=60", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=22050:duration=60", "-c:v", "mpeg4", "-g", "240",
                                 "-q:v", "8", "-c:a", "pcm_s16le", "-ac", "1", minute}) &&
            mediakit::RunFFmpeg({"-stream_loop", "59", "-i", minute, "-c", "copy", clip}, 600000);
        QFile::remove(minute);
        if (!made) {
            std::printf("could not make the recording\n");
            return 1;
        }
    }
    const QString name = DayText(day) + "1000a" + DayText(day) + "1100.avi";
    QFile::link(clip, rec + "/" + name);
    frm.LedHora->SetValue(10);
    frm.LedMinuto->SetValue(30);

    PaintWatch watch;
    frm.DisplayVideo->installEventFilter(&watch);
    platform::media::TVideoSinkPin tap([&watch](const platform::media::VideoSample& s) {
        if (s.time >= 30 * 600000000LL - 400000) watch.sent = true;
    });
    tap.Connect(frm.PlayerVideo->OutputPin());

    std::vector<double> firsts;
    for (int r = 0; r < rounds; ++r) {
        frm.BStopClick();
        app.processEvents();
        watch.sent = false;
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        frm.BPlayClick();
        if (!testsupport::WaitUntil([&] { return watch.painted; }, 60000)) {
            std::printf("round %d: no picture within 60 s\n", r + 1);
            continue;
        }
        firsts.push_back(Ms(t));
        std::printf("round %d: first picture of minute 30 painted after %.1f ms\n", r + 1, firsts.back());
        std::fflush(stdout);
    }
    const double peerFirst = CommandMs(mediakit::FFmpeg(), {"-hide_banner", "-loglevel", "error", "-ss", "1800", "-i", clip,
                                                             "-frames:v", "1", "-f", "null", "-"});
    std::printf("peer: ffmpeg -ss 1800 -frames:v 1, process start included: %.1f ms\n", peerFirst);
    if (!boxes.Boxes().empty()) std::printf("message: %s\n", qPrintable(boxes.Boxes().back().text));
    frm.BStopClick();
    std::printf("find_ms=%.2f first_picture_ms=%.1f\n", findMs, firsts.empty() ? -1.0 : bench::Median(firsts));
    return 0;
}
