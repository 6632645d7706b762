// Records a stream into one AVI until it ends or the process is killed;
// prints the frame number of every picture it hands to the recorder.
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "tests/support/MediaKit.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace platform::media;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    StreamPlayer player;
    VideoLogger rec;
    mediakit::UseCompressor(rec, QString::fromUtf8(argv[3]));
    TVideoSinkPin probe([](const VideoSample& s) {
        std::printf("%d\n", mediakit::ReadCounter(s.frame.get()));
        std::fflush(stdout);
    });
    rec.SetFileName(QString::fromUtf8(argv[2]));
    rec.InputPin.Connect(player.OutputPin);
    rec.AudioInputPin.Connect(player.AudioOutputPin);
    player.SetFileName(QString::fromUtf8(argv[1]));
    QObject::connect(&player, &StreamPlayer::OnPlayerStatus, &app, [&](QObject*, quint8 status) {
        if (status == WMT_ERROR || status == WMT_EOF) app.quit();
    });
    player.Start();
    if (!player.Enabled()) return 1;
    rec.SetEnabled(true);
    probe.Connect(player.OutputPin);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    rec.Stop();
    player.Close();
    return 0;
}
