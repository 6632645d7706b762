#pragma once
// Real media for tests and benchmarks: clips made by the ffmpeg command
// whose pictures carry their own frame number, a live server on
// 127.0.0.1, and a decoder that reads back what a recording holds.
#include "platform/media/FFmpeg.h"
#include "platform/media/VideoLogger.h"
#include "tests/support/Loopback.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace mediakit {

// Runs a program to its end (at most timeoutMs); returns its exit code, -1 on failure.
int Run(const QString& program, const QStringList& args, int timeoutMs = 120000);
// Runs the ffmpeg command quietly, writing over its output file; true when it succeeded.
bool RunFFmpeg(const QStringList& args, int timeoutMs = 120000);

struct ClipSpec {
    double seconds = 4;
    int width = 160;
    int height = 120;
    int fps = 25;
    int sampleRate = 22050;
    bool busy = false;  // a moving picture under the counter, as a real broadcast has
    bool beeps = false;  // a short tone at each whole second instead of a steady one
};
// An ASF clip (wmv2 picture, wmav2 sound); the top 16 rows of every
// picture hold its frame number in blocks 16 pixels wide (bit 0 left).
bool MakeCountedClip(const QString& path, const ClipSpec& spec = {});

// A counted clip as the recording station writes it: an AVI with MPEG-4
// part 2 pictures (a key picture a second) and PCM sound, mono.
bool MakeCountedRecording(const QString& path, const ClipSpec& spec);
// A counted recording damaged as a failing disk does it: `garbage` bytes of noise written over the file from
// the byte at `at` (a fraction of its size) on, its header and index intact.
bool MakeDamagedRecording(const QString& path, const ClipSpec& spec, double at, qint64 garbage);

// Rewrites an AVI (or any file libavformat reads) as an AVI whose sound
// runs `lead` seconds ahead of its pictures in file order, as a recorder
// whose compressor lags writes it: each picture is written after the sound
// up to its own time plus lead. The pictures after the first until
// picturesFrom seconds are left out, as such a recorder does (picturesFrom
// on a key picture).
bool WriteSoundAhead(const QString& from, const QString& to, double lead, double picturesFrom = 0);

// The frame number a counted picture carries, -1 when unreadable.
int ReadCounter(const AVFrame* frame);


// A stream served on 127.0.0.1 by the ffmpeg command, to one client: a
// clip as it is (`ffmpeg -re -i clip -c copy -f asf -listen 1 URL`), or a
// counted picture and a tone made on the fly in real time, as a broadcast.
class StreamServer {
public:
    // Listens at once.
    explicit StreamServer(const QString& clip, bool realTime = true);
    // Listens once started, on port.
    explicit StreamServer(const ClipSpec& live, int port = testsupport::FreePort());
    ~StreamServer();
    // Starts again (after Kill or its end); true once it listens.
    bool Start();
    void Kill();
    bool Listening() const { return listening_; }
    int Port() const { return port_; }
    QString Url() const;
    qint64 Pid() const { return process_.processId(); }
    bool WaitFinished(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

private:
    QStringList args_;
    QProcess process_;
    int port_ = 0;
    bool listening_ = false;
};

// A broadcast as the station's tests receive it.
inline constexpr ClipSpec kBroadcast{.seconds = 120, .fps = 10};
// Frame numbers of pictures of this width repeat after this many.
constexpr int CounterRange(int width) { return 1 << std::min(width / 16, 30); }

struct DecodedFile {
    bool ok = false;
    QString error;
    QString videoCodec, audioCodec;
    std::vector<int> counters;  // frame numbers of the decoded pictures, in order
    std::vector<double> pictureTimes;  // where each of them stands in the file, seconds
    std::vector<double> beeps;  // where each beep of the sound begins in the file, seconds
    QString created;            // the creation date written in the file, if any
    int width = 0, height = 0;
    int64_t audioSamples = 0;   // per channel
    int64_t leadingSilence = 0; // of those, in whole pieces of silence before any sound
    int sampleRate = 0, channels = 0;
    double AudioSeconds() const { return sampleRate > 0 ? double(audioSamples) / sampleRate : 0; }
};
DecodedFile DecodeFile(const QString& path);

// The recorder compresses its pictures with the compressor of that name only.
void UseCompressor(platform::media::VideoLogger& rec, const QString& name);

// Path of the ffmpeg / ffprobe commands.
QString FFmpeg();
QString FFprobe();

} // namespace mediakit
