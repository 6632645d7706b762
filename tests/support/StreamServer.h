#pragma once
// A live ASF stream served on 127.0.0.1 by the ffmpeg command, and the
// decoding of recorded files by the same command.
#include "tests/support/Loopback.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {


// Pictures carry their own number: picture n has luma 8 * (n mod 32) and
// blue difference 16 + 8 * ((n / 32) mod 28), so 896 pictures in a row
// can be told apart after lossy coding. Sound is a 440 Hz tone.
class StreamServer {
public:
    explicit StreamServer(int port = FreePort(), int fps = 10, int seconds = 120);
    ~StreamServer();
    // Serves one client; true once it listens.
    bool Start();
    void Kill();
    int Port() const { return port_; }
    QString Url() const;

private:
    int port_, fps_, seconds_;
    std::unique_ptr<QProcess> process_;
};

struct DecodedFile {
    bool ok = false;
    QString videoCodec, audioCodec;
    std::vector<int> pictureNumbers;  // in file order, modulo 896
    double audioSeconds = 0;
};
// Decodes a recorded file whole with the ffmpeg command.
DecodedFile Decode(const QString& path);

// Runs the ffmpeg command; true on a clean exit.
bool RunFfmpeg(const QStringList& args, int timeoutMs = 60000);
QString Probe(const QString& path, const QString& stream, const QString& entry);

} // namespace testsupport
