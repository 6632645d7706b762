/*
 * Runs ffmpeg for tests. StreamServer starts a child process that paces generated numbered
 * pictures and a tone in real time, encodes them as WMV2 and WMA2 in ASF, and serves them over
 * HTTP to one client on a loopback port. Decode reads a recorded file with ffprobe, then decodes
 * it whole through RunFfmpeg into raw planes and samples that it measures. Start kills any earlier
 * server first, and the destructor calls Kill.
 */
#include "tests/support/StreamServer.h"

#include "tests/support/TempDir.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

StreamServer::StreamServer(int port, int fps, int seconds) : port_(port), fps_(fps), seconds_(seconds) {}

StreamServer::~StreamServer() { Kill(); }

QString StreamServer::Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

bool StreamServer::Start() {
    // Ends a server left from an earlier Start, so only one ffmpeg is tied to this object.
    Kill();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Luma and blue difference carry the picture number N as the header describes. For example,
    // picture 40 gets luma 64 and blue difference 24, which Decode reads back as 1 * 32 + 8.
    const QString video = QStringLiteral("nullsrc=size=96x72:rate=%1:duration=%2,"
                                         "geq=lum='8*mod(N,32)':cb='16+8*mod(floor(N/32),28)':cr=128,format=yuv420p")
                              .arg(fps_)
                              .arg(seconds_);
    const QString audio = QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds_);
    // -re on each input paces reading at real time. -g with fps puts a key picture every second.
    // -listen 1 makes ffmpeg answer at Url itself.
    process_->start(QStringLiteral("ffmpeg"),
                    {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", video, "-re", "-f", "lavfi",
                     "-i", audio, "-c:v", "wmv2", "-q:v", "2", "-g", QString::number(fps_), "-c:a", "wmav2", "-b:a",
                     "32k", "-f", "asf", "-listen", "1", Url()});
    if (!process_->waitForStarted(5000)) return false;
    // The wait also ends once ffmpeg has exited, so a failed start returns without using all 10 s.
    // The second Listening call decides the result.
    return WaitUntil([this] { return Listening(port_) || process_->state() == QProcess::NotRunning; }, 10000) &&
           Listening(port_);
}

void StreamServer::Kill() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

bool RunFfmpeg(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    // -y lets outputs be overwritten. The result is true only when ffmpeg ends within the timeout
    // with exit code 0.
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Probe(const QString& path, const QString& stream, const QString& entry) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                        "stream=" + entry, "-of", "default=nw=1:nk=1", path});
    p.waitForFinished(30000);
    // default=nw=1:nk=1 makes ffprobe print bare values. When it prints nothing, Decode's toInt
    // gives 0 and Decode returns early.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

DecodedFile Decode(const QString& path) {
    DecodedFile d;
    QTemporaryDir tmp;
    const QString yuv = tmp.filePath(QStringLiteral("v.yuv")), pcm = tmp.filePath(QStringLiteral("a.pcm"));
    d.videoCodec = Probe(path, QStringLiteral("v:0"), QStringLiteral("codec_name"));
    d.audioCodec = Probe(path, QStringLiteral("a:0"), QStringLiteral("codec_name"));
    const int w = Probe(path, QStringLiteral("v:0"), QStringLiteral("width")).toInt();
    const int h = Probe(path, QStringLiteral("v:0"), QStringLiteral("height")).toInt();
    if (w <= 0 || h <= 0) return d;
    // yuv444p gives full-size chroma planes, so each frame is three w*h planes and the blue plane
    // starts one plane after the luma.
    if (!RunFfmpeg({"-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "yuv444p", yuv})) return d;
    if (!RunFfmpeg({"-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar", "8000", pcm})) return d;
    QFile v(yuv), a(pcm);
    if (!v.open(QIODevice::ReadOnly) || !a.open(QIODevice::ReadOnly)) return d;
    const QByteArray pictures = v.readAll();
    const qsizetype plane = qsizetype(w) * h, frame = plane * 3;
    for (qsizetype at = 0; at + frame <= pictures.size(); at += frame) {
        // Mean of the centre of the luma and blue planes.
        auto mean = [&](qsizetype base) {
            long sum = 0, n = 0;
            // Only the central half in each direction counts. At 96x72 that is x 24..71 and y
            // 18..53, 1728 samples.
            for (int y = h / 4; y < 3 * h / 4; ++y)
                for (int x = w / 4; x < 3 * w / 4; ++x, ++n) sum += uchar(pictures[base + qsizetype(y) * w + x]);
            return double(sum) / double(n);
        };
        const int low = qBound(0, int(std::lround(mean(at) / 8.0)), 31);
        const int high = qBound(0, int(std::lround((mean(at + plane) - 16) / 8.0)), 27);
        d.pictureNumbers.push_back(high * 32 + low);
    }
    // The sound is mono 16-bit at 8000 Hz, so 160000 bytes are 10 seconds.
    d.audioSeconds = double(a.size()) / 2 / 8000;
    d.ok = true;
    return d;
}

} // namespace testsupport
