// A rotation of the recording while the backup worker copies a large file:
// how many pictures of the stream the two recordings miss across the
// rotation, and the longest time the main thread did not answer around it.
// The ffmpeg command, cutting the same kind of stream into segments while
// the same copy runs, is the peer. Then a reconnection to a server that
// takes the connection and never sends: the longest main-thread pause
// (target under 100 ms), against the stream player's blocking open.
//   RotationBench [size of the large file in MB, default 1024]
#include "platform/media/StreamPlayer.h"
#include "platform/system/Clock.h"
#include "platform/system/FileCopier.h"
#include "platform/ui/Application.h"
#include "recorder/U_Principal.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace testsupport;
using mediakit::DecodedFile;

constexpr mediakit::ClipSpec kStream{.seconds = 60, .fps = 25};

namespace {

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

bool MakeLargeFile(const QString& path, qint64 mb) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, 'x');
    for (qint64 i = 0; i < mb; ++i) {
        block[0] = char(i);
        if (f.write(block) != block.size()) return false;
    }
    return true;
}

// Pictures missing inside and between the files, in order.
int Lost(const std::vector<DecodedFile>& files, int* across) {
    int lost = 0;
    *across = 0;
    int last = -1;
    for (size_t k = 0; k < files.size(); ++k)
        for (size_t i = 0; i < files[k].counters.size(); ++i) {
            const int n = files[k].counters[i];
            if (last >= 0) {
                const int range = mediakit::CounterRange(kStream.width);
                const int gap = (n - last + range) % range - 1;
                if (gap > 0) {
                    lost += gap;
                    if (i == 0) *across += gap;
                }
            }
            last = n;
        }
    return lost;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 largeMB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;

    ProgramFolder dir;
    MessageBoxAnswerer boxes;
    const QString rec = dir.File("rec"), bak = dir.File("bak"), large = dir.File("large.bin");
    QDir().mkpath(rec);
    QDir().mkpath(bak);
    std::printf("making a %lld MB file\n", largeMB);
    if (!MakeLargeFile(large, largeMB)) return 1;

    // --- ours ---
    mediakit::StreamServer server(kStream);
    if (!server.Start()) return 1;
    dir.Write("Cravelo.ini", "[Configuracao]\r\nsLocalGravar=" + rec.toUtf8() + "\r\nsLocalBackup=" + bak.toUtf8() +
                                 "\r\nsEnderecoUrl=" + server.Url().toUtf8() + "\r\n");
    QDateTime now(QDate(2012, 3, 10), QTime(10, 15));
    platform::SetClockForTesting([&] { return now; });
    auto* w = new TfrmPrincipal();
    w->BAtivar->Click();
    WaitUntil([&] { return !w->Road()->Starting(); }, 40000);
    if (!w->Road()->Active()) return 1;
    Pump(3000);

    // The main thread's pulse: the longest gap between two 1 ms ticks.
    QElapsedTimer pulse;
    qint64 maxStall = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        maxStall = std::max(maxStall, pulse.restart());
    });
    pulse.start();
    beat.start(1);
    Pump(500);

    // A copy of the size of a long recording runs beside the rotation.
    platform::TFileCopier copier;
    copier.Copy(large, bak);
    now = QDateTime(QDate(2012, 3, 10), QTime(10, 25));
    QElapsedTimer rotation;
    rotation.start();
    w->Road()->Rotate();
    const qint64 rotationMs = rotation.elapsed();
    QElapsedTimer copy;
    copy.start();
    WaitUntil([&] { return copier.Idle(); }, 600000);
    const qint64 copyMs = copy.elapsed();
    Pump(1000);
    const qint64 rotationStall = maxStall;

    // A reconnection to a silent server, as the check runs it.
    int silentPort = 0;
    const int silentFd = ListenOnLoopback(silentPort);
    if (silentFd < 0) return 1;
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/").arg(silentPort);
    constexpr int kOpenTimeoutMs = 3000;
    w->PlayerVideo->SetTimeout(kOpenTimeoutMs);
    w->PlayerVideo->SetFileName(silentUrl);
    w->Road()->PlayerStatus(0);
    now = QDateTime(QDate(2012, 3, 10), QTime(10, 26));
    Pump(200);
    maxStall = 0;
    pulse.restart();
    QElapsedTimer reconnection;
    reconnection.start();
    w->Road()->Check();
    const qint64 checkCallMs = reconnection.elapsed();
    WaitUntil([&] { return !w->Road()->Opening(); }, 60000);
    const qint64 reconnectionMs = reconnection.elapsed();
    Pump(200);
    const qint64 reconnectStall = maxStall;

    // The peer: the player's blocking open against the same server.
    platform::media::StreamPlayer blocking;
    blocking.SetTimeout(kOpenTimeoutMs);
    blocking.SetFileName(silentUrl);
    Pump(200);
    maxStall = 0;
    pulse.restart();
    blocking.Open();
    Pump(200);
    const qint64 blockingStall = maxStall;
    blocking.Close();
    beat.stop();
    std::printf("reconnection to a silent server: check call %lld ms, outcome after %lld ms, longest main-thread "
                "pause %lld ms (target < 100); blocking open: %lld ms; ratio %.3f\n",
                checkCallMs, reconnectionMs, reconnectStall, blockingStall,
                blockingStall > 0 ? double(reconnectStall) / double(blockingStall) : 0.0);

    now = QDateTime(QDate(2012, 3, 10), QTime(10, 27));
    w->BDesativar->Click();
    delete w;  // completes the closings and the copies
    server.Kill();

    ::close(silentFd);
    std::vector<DecodedFile> files = {mediakit::DecodeFile(rec + "/1003121015a1003121025.avi"), mediakit::DecodeFile(rec + "/1003121025a1003121026.avi")};
    if (!files[0].ok || !files[1].ok) return 1;
    int across = 0;
    const int lost = Lost(files, &across);
    const bool backupOk = QFileInfo(bak + "/large.bin").size() == largeMB << 20 &&
                          QFile::exists(bak + "/1003121015a1003121025.avi");
    std::printf("ours: pictures %zu + %zu, lost inside or across %d, rotation call %lld ms, large copy %lld ms, "
                "backups complete %s\n",
                files[0].counters.size(), files[1].counters.size(), lost, rotationMs, copyMs,
                backupOk ? "yes" : "no");

    // --- the peer: ffmpeg cutting segments of the same stream while the same copy runs ---
    QFile::remove(bak + "/large.bin");
    mediakit::StreamServer peerServer(kStream);
    if (!peerServer.Start()) return 1;
    QProcess peer;
    peer.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", peerServer.Url(), "-t", "9", "-map", "0",
                          "-c:v", "rawvideo", "-c:a", "pcm_s16le", "-f", "segment", "-segment_time", "4",
                          "-reset_timestamps", "1", dir.File("peer%d.avi")});
    Pump(2500);
    QProcess cp;
    cp.start("cp", {large, bak + "/large.bin"});
    peer.waitForFinished(60000);
    cp.waitForFinished(600000);
    std::vector<DecodedFile> peerFiles;
    for (int i = 0; QFile::exists(dir.File(QString("peer%1.avi").arg(i))); ++i)
        peerFiles.push_back(mediakit::DecodeFile(dir.File(QString("peer%1.avi").arg(i))));
    int peerAcross = 0;
    const int peerLost = Lost(peerFiles, &peerAcross);
    std::printf("peer (ffmpeg segments): files %zu, lost inside or across %d, across %d\n", peerFiles.size(), peerLost,
                peerAcross);

    std::printf("rotation_frames_lost=%d max_stall_ms=%lld reconnect_silent_max_pause_ms=%lld\n", across, rotationStall,
                reconnectStall);
    return 0;
}
