// The capture half of the media layer against real streams: a clip served
// live on 127.0.0.1 by the ffmpeg command, recorded through the player and
// the recorder, and the AVI files decoded again.
#include "platform/media/CompressorTrial.h"
#include "platform/media/Compressors.h"
#include "platform/media/MediaErrors.h"
#include "platform/media/MediaFile.h"
#include "platform/media/StartTime.h"
#include "platform/media/StreamPlayer.h"
#include "platform/media/VideoLogger.h"
#include "platform/system/Clock.h"
#include "tests/support/Loopback.h"
#include "tests/support/MediaKit.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeldLookup.h"
#include "tests/support/HeldStep.h"
#include "tests/support/PauseMeter.h"
#include "tests/support/PrintTo.h"
#include "tests/support/SlowCompressor.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <numeric>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform::media;
using testsupport::WaitUntil;

namespace {

const QString kMpeg4 = QStringLiteral("MPEG-4 part 2");

struct StatusLog {
    explicit StatusLog(StreamPlayer& player) {
        QObject::connect(&player, &StreamPlayer::OnPlayerStatus, &player,
                         [this](QObject*, quint8 status) { codes.push_back(status); });
    }
    bool Has(quint8 code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<int> codes;
};

// Counts what the player delivers, as a sink beside the recorder.
struct Delivered {
    explicit Delivered(StreamPlayer& player) {
        video.SetReceiver([this](const VideoSample&) { ++frames; });
        audio.SetReceiver([this](const AudioSample& s) { samples += s.frame->nb_samples; });
        video.Connect(player.OutputPin);
        audio.Connect(player.AudioOutputPin);
    }
    std::atomic<int> frames{0};
    std::atomic<int64_t> samples{0};
    TVideoSinkPin video;
    TAudioSinkPin audio;
};

// Hands the stream on no faster than the recorder writes it: the player's
// thread waits here, before the recorder (connected after this), while the
// writer has more than a picture or two to do. A compressor slower than the
// stream (Cinepak takes up to half a second a picture on a busy machine)
// then leaves nothing out, since its backlog never needs its time.
struct KeptUp {
    KeptUp(StreamPlayer& player, VideoLogger& rec) : writer(rec) {
        pin.SetReceiver([this](const VideoSample&) {
            const int n = sent++;
            writer.WaitPassed(n - kAhead + 1, 5000);
        });
        pin.Connect(player.OutputPin);
    }
    static constexpr int kAhead = 2;
    mediakit::SlowCompressor writer;
    int sent = 0;  // on the player's thread
    TVideoSinkPin pin;
};

// The recorder sequences the recording station runs at a start, a rotation and a stop.
void ConnectRecorder(VideoLogger& rec, StreamPlayer& player, const QString& file) {
    rec.SetFileName(file);
    rec.InputPin.Connect(player.OutputPin);
    rec.AudioInputPin.Connect(player.AudioOutputPin);
}
void CloseRecorder(VideoLogger& rec) {
    rec.SetEnabled(false);
    rec.Stop();
    rec.SetFileName(QString());
    rec.FileNamePin.Disconnect();
    rec.InputPin.Disconnect();
    rec.AudioInputPin.Disconnect();
}

using mediakit::UseCompressor;

void Pump(int ms) { WaitUntil([] { return false; }, ms); }

bool Ended(const StatusLog& log) {
    auto started = std::find(log.codes.begin(), log.codes.end(), WMT_STARTED);
    return started != log.codes.end() &&
           std::any_of(started, log.codes.end(), [](int c) { return c == WMT_ERROR || c == WMT_EOF; });
}

std::vector<int> Iota(int n) {
    std::vector<int> v(size_t(std::max(n, 0)));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

class Capture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        clip_ = dir_->filePath("clip.asf");
        ASSERT_TRUE(mediakit::MakeCountedClip(clip_, {.seconds = 4}));
        shortClip_ = dir_->filePath("short.asf");
        ASSERT_TRUE(mediakit::MakeCountedClip(shortClip_, {.seconds = 2}));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    QString File(const QString& name) const { return dir_->filePath(name); }

    static QTemporaryDir* dir_;
    static QString clip_, shortClip_;
};
QTemporaryDir* Capture::dir_ = nullptr;
QString Capture::clip_, Capture::shortClip_;

} // namespace

TEST(Compressors, ListsEncodersThatWriteAviByFriendlyName) {
    const QStringList names = InstalledVideoCompressorNames();
    EXPECT_TRUE(names.contains(kMpeg4));
    EXPECT_EQ(names, InstalledVideoCompressorNames());  // tried once, same order every time
    for (const QString& n : names) {
        EXPECT_FALSE(n.trimmed().isEmpty());
        EXPECT_FALSE(n.contains("VAAPI") || n.contains("NVIDIA")) << n.toStdString();
    }
    for (const VideoCompressorInfo& c : InstalledVideoCompressors())
        EXPECT_FALSE(c.codec->capabilities & AV_CODEC_CAP_HARDWARE);
}

// Layouts of uncompressed pictures make files larger than no compressor;
// every encoder that compresses stays, lossless and fixed-rate ones too.
TEST(Compressors, LayoutsThatDoNotCompressAreLeftOutAndEveryCompressorStays) {
    std::set<AVCodecID> listed;
    for (const VideoCompressorInfo& c : InstalledVideoCompressors()) listed.insert(c.codec->id);
    const std::vector<AVCodecID> uncompressed{AV_CODEC_ID_V308, AV_CODEC_ID_V408, AV_CODEC_ID_V410, AV_CODEC_ID_AYUV,
                                              AV_CODEC_ID_Y41P, AV_CODEC_ID_YUV4, AV_CODEC_ID_R210, AV_CODEC_ID_R10K,
                                              AV_CODEC_ID_V210, AV_CODEC_ID_DPX, AV_CODEC_ID_RAWVIDEO};
    for (AVCodecID id : uncompressed) EXPECT_FALSE(listed.count(id)) << avcodec_get_name(id);
    const std::vector<AVCodecID> compressors{AV_CODEC_ID_MPEG4,   AV_CODEC_ID_MJPEG,   AV_CODEC_ID_FFV1,
                                             AV_CODEC_ID_HUFFYUV, AV_CODEC_ID_FFVHUFF, AV_CODEC_ID_UTVIDEO,
                                             AV_CODEC_ID_CLJR,    AV_CODEC_ID_DIRAC,   AV_CODEC_ID_TARGA,
                                             AV_CODEC_ID_ZMBV,    AV_CODEC_ID_H261,    AV_CODEC_ID_CINEPAK};
    for (AVCodecID id : compressors) EXPECT_TRUE(listed.count(id)) << avcodec_get_name(id);
}

// Encoders that take only some picture sizes are judged at one they take;
// an encoder that cannot be closed before its first picture is fed one.
TEST(Compressors, EncodersOfFewSizesAndTheSlowToCloseAreListed) {
    std::set<std::string> listed;
    for (const VideoCompressorInfo& c : InstalledVideoCompressors()) listed.insert(c.codec->name);
    for (const char* name : {"dvvideo", "h261", "libsvtav1"}) EXPECT_TRUE(listed.count(name)) << name;
    // Opened and closed without a picture, as a file the disk refused at once.
    for (const char* name : {"libsvtav1", "dvvideo"}) {
        SCOPED_TRACE(name);
        CodecContextPtr enc = OpenVideoEncoder(avcodec_find_encoder_by_name(name), 720, 576, {25, 1},
                                               AV_PIX_FMT_YUV420P, {});
        ASSERT_TRUE(enc);
        enc.reset();
    }
}

TEST(Compressors, LookUpPrefersTheExactNameThenIgnoresLetterCaseAndNumbersDuplicates) {
    const QStringList names{"Alpha", "Beta", "Alpha", "Alpha (2)", "Alpha", "BETA"};
    const std::vector<std::pair<QString, int>> cases{
        {"Alpha", 0},       {"Beta", 1},       {"Alpha (2)", 2},  // the second Alpha, before the one named so
        {"Alpha (3)", 4},   {"alpha", 0},      {"ALPHA (3)", 4},  {"BETA", 5},   {"beta", 1},
        {"Alpha ", -1},     {"Beta (2)", -1},  {"Alpha (4)", -1}, {"", -1},      {"Gamma", -1},
    };
    for (const auto& [wanted, index] : cases) EXPECT_EQ(FindCompressor(names, wanted), index) << wanted.toStdString();

    TVideoCompressionItem item;
    item.SetCompressor("no such compressor");
    EXPECT_EQ(item.Codec(), nullptr);
    EXPECT_EQ(item.Compressor(), "no such compressor");
    for (const QString& name : {kMpeg4, QStringLiteral("mpeg-4 PART 2")}) {
        item.SetCompressor(name);
        ASSERT_NE(item.Codec(), nullptr) << name.toStdString();
        EXPECT_EQ(item.Codec()->id, AV_CODEC_ID_MPEG4);
        EXPECT_EQ(item.Compressor(), name);
    }
}

// A short burst at the stream's size tells a compressor slower than the
// stream before anyone records with it.
TEST(CompressorTrial, TellsWhetherACompressorKeepsUpAtThePictureSize) {
    struct Case {
        QString name;
        int width, height;
        bool opened, keepsUp;
    };
    const std::vector<Case> cases{
        {kMpeg4, 720, 576, true, true},
        {"Cinepak", 720, 576, true, false},  // a few pictures a second here
        {"H.261", 320, 240, false, false},    // takes only its two sizes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + std::to_string(c.width));
        const AVCodec* codec = LookUpCompressor(c.name);
        ASSERT_NE(codec, nullptr);
        const CompressorTrialResult r = TryCompressor(codec, {}, c.width, c.height, {25, 1});
        EXPECT_EQ(r.opened, c.opened);
        EXPECT_EQ(r.KeepsUp(), c.keepsUp) << "speed " << r.speed;
    }
}

// The trial also weighs what the compressor holds at the stream's size:
// encoders that look ahead are tried (and record) as for live use, and one
// that would still hold too much is refused, also when a person's own
// settings make it so.
TEST(CompressorTrial, RefusesACompressorThatHoldsTooMuchMemoryAtThePictureSize) {
    struct Case {
        QString name;
        EncoderOptions options;
        bool fits;
    };
    const QString svt = QStringLiteral("SVT-AV1(Scalable Video Technology for AV1) encoder");
    const std::vector<Case> cases{
        {kMpeg4, {}, true},
        {"libaom AV1", {}, true},
        {"libvpx VP9", {}, true},
        {svt, {}, true},
        {svt, {{"svtav1-params", "pred-struct=2:lookahead=120"}, {"preset", "10"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + QStringList(c.options.keys()).join(',').toStdString());
        const AVCodec* codec = LookUpCompressor(c.name);
        ASSERT_NE(codec, nullptr);
        const CompressorTrialResult r = TryCompressor(codec, c.options, 720, 576, {25, 1});
        EXPECT_TRUE(r.opened);
        EXPECT_GT(r.memory, 0);
        EXPECT_EQ(r.FitsMemory(), c.fits) << r.memory / (1 << 20) << " MB";
    }
}

TEST_F(Capture, FileSwitchesLoseNoFrameAndNoSound) {
    mediakit::StreamServer server(clip_);
    ASSERT_TRUE(server.Listening());
    StreamPlayer player;
    StatusLog log(player);
    Delivered delivered(player);
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);

    QStringList files{File("switch0.avi")};
    ConnectRecorder(rec, player, files.back());
    player.SetFileName(server.Url());
    player.Start();
    ASSERT_TRUE(player.Enabled());
    rec.SetEnabled(true);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return delivered.frames >= 20 * i + 10; }, 10000));
        CloseRecorder(rec);
        Pump(i == 2 ? 1000 : 30);  // the stream goes on while no file is open (a slow backup copy)
        files << File(QStringLiteral("switch%1.avi").arg(i));
        ConnectRecorder(rec, player, files.back());
        rec.SetEnabled(true);
    }
    ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 15000));
    CloseRecorder(rec);
    player.Stop();
    player.Close();
    Pump(50);

    std::vector<int> counters;
    int64_t samples = 0;
    for (const QString& f : files) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(f);
        ASSERT_TRUE(d.ok) << f.toStdString() << d.error.toStdString();
        EXPECT_EQ(d.videoCodec, "mpeg4");
        EXPECT_EQ(d.audioCodec, "pcm_s16le");
        EXPECT_EQ(d.sampleRate, 22050);
        EXPECT_FALSE(d.counters.empty()) << f.toStdString();
        counters.insert(counters.end(), d.counters.begin(), d.counters.end());
        // A file whose first picture came before its sound has silence until then.
        samples += d.audioSamples - d.leadingSilence;
    }
    EXPECT_EQ(delivered.frames.load(), 100);
    EXPECT_EQ(counters, Iota(delivered.frames.load()));  // every picture once, in order, across the files
    EXPECT_EQ(samples, delivered.samples.load());        // and every piece of sound
    EXPECT_EQ(rec.DroppedFrames(), 0);
    EXPECT_EQ(rec.DroppedSoundBuffers(), 0);

    // A network stream that ends was lost: an error, so the station reconnects.
    ASSERT_GE(log.codes.size(), 6u);
    EXPECT_EQ(log.codes[0], WMT_OPENED);
    EXPECT_EQ(log.codes[1], WMT_STARTED);
    EXPECT_TRUE(log.Has(WMT_BUFFERING_STOP));
    const std::vector<int> tail(log.codes.end() - 3, log.codes.end());
    EXPECT_EQ(tail, (std::vector<int>{WMT_ERROR, WMT_STOPPED, WMT_CLOSED}));
}

// A file may go on with the encoder of the file before it; whether the
// encoder takes the order to start afresh or not, each file plays alone from
// its first picture and nothing is lost between them.
TEST_F(Capture, EachFilePlaysFromItsFirstPictureWhicheverCompressorGoesOn) {
    struct Case {
        QString compressor;
        const char* codec;
    };
    const std::vector<Case> cases{{"MPEG-4 part 2 Microsoft variant version 3", "msmpeg4v3"},
                                  {"FFmpeg video codec #1", "ffv1"},  // chooses its own key pictures
                                  {"Snow", "snow"},
                                  {"Cinepak", "cinepak"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor.toStdString());
        mediakit::StreamServer server(shortClip_);
        ASSERT_TRUE(server.Listening());
        StreamPlayer player;
        StatusLog log(player);
        Delivered delivered(player);
        VideoLogger rec;
        UseCompressor(rec, c.compressor);
        const KeptUp keptUp(player, rec);
        QStringList files{File("goon0.avi")};
        ConnectRecorder(rec, player, files.back());
        player.SetFileName(server.Url());
        player.Start();
        ASSERT_TRUE(player.Enabled());
        rec.SetEnabled(true);
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(WaitUntil([&] { return delivered.frames >= 15 * i; }, 10000));
            CloseRecorder(rec);
            files << File(QStringLiteral("goon%1.avi").arg(i));
            ConnectRecorder(rec, player, files.back());
            rec.SetEnabled(true);
        }
        ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 15000));
        CloseRecorder(rec);
        player.Close();

        std::vector<int> counters;
        for (const QString& f : files) {
            const mediakit::DecodedFile d = mediakit::DecodeFile(f);
            ASSERT_TRUE(d.ok) << d.error.toStdString();
            EXPECT_EQ(d.videoCodec, c.codec);
            EXPECT_FALSE(d.counters.empty());
            counters.insert(counters.end(), d.counters.begin(), d.counters.end());
            QFile::remove(f);
        }
        EXPECT_EQ(counters, Iota(delivered.frames.load()));
    }
}

TEST_F(Capture, OneStreamFeedsRecordersWithAndWithoutCompressor) {
    mediakit::StreamServer server(shortClip_);
    ASSERT_TRUE(server.Listening());
    StreamPlayer player;
    StatusLog log(player);
    Delivered delivered(player);
    struct Case {
        QString compressor;
        const char* codec;
    };
    // H.263 takes only a few picture sizes and cannot open for this one:
    // the recorder passes it over and writes raw pictures.
    const std::vector<Case> cases{{"", "rawvideo"}, {"H.263 / H.263-1996", "rawvideo"}, {"MJPEG (Motion JPEG)", "mjpeg"}};
    std::vector<std::unique_ptr<VideoLogger>> recs;
    for (size_t i = 0; i < cases.size(); ++i) {
        recs.push_back(std::make_unique<VideoLogger>());
        if (!cases[i].compressor.isEmpty()) UseCompressor(*recs.back(), cases[i].compressor);
        ConnectRecorder(*recs.back(), player, File(QStringLiteral("many%1.avi").arg(i)));
    }
    player.SetFileName(server.Url());
    player.Start();
    ASSERT_TRUE(player.Enabled());
    for (auto& r : recs) r->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 15000));
    for (auto& r : recs) CloseRecorder(*r);
    player.Close();

    for (size_t i = 0; i < cases.size(); ++i) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(File(QStringLiteral("many%1.avi").arg(i)));
        ASSERT_TRUE(d.ok) << d.error.toStdString();
        EXPECT_EQ(d.videoCodec, cases[i].codec) << cases[i].compressor.toStdString();
        EXPECT_EQ(d.audioCodec, "pcm_s16le");
        EXPECT_EQ(d.width, 160);
        EXPECT_EQ(d.counters, Iota(delivered.frames.load())) << cases[i].compressor.toStdString();
        EXPECT_EQ(d.audioSamples - d.leadingSilence, delivered.samples.load());
        EXPECT_LT(d.leadingSilence, d.sampleRate / 10);
    }
}

TEST_F(Capture, AReconnectionStartsTheNextFileOnTheNewStream) {
    StreamPlayer player;
    StatusLog log(player);
    Delivered delivered(player);
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);
    int firstStream = 0;
    {
        mediakit::StreamServer server(shortClip_);
        ASSERT_TRUE(server.Listening());
        ConnectRecorder(rec, player, File("before.avi"));
        player.SetFileName(server.Url());
        player.Start();
        rec.SetEnabled(true);
        ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 10000));
        firstStream = delivered.frames;
    }
    // The station's minute check on an error: close the file, reopen the stream, begin the next file.
    mediakit::StreamServer server(shortClip_);
    ASSERT_TRUE(server.Listening());
    CloseRecorder(rec);
    player.Stop();
    player.Close();
    player.SetFileName(server.Url());
    log.codes.clear();
    player.Open();
    player.Start();
    ASSERT_TRUE(player.Enabled());
    ConnectRecorder(rec, player, File("after.avi"));
    rec.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 10000));
    CloseRecorder(rec);
    player.Close();

    const mediakit::DecodedFile before = mediakit::DecodeFile(File("before.avi"));
    const mediakit::DecodedFile after = mediakit::DecodeFile(File("after.avi"));
    ASSERT_TRUE(before.ok && after.ok);
    EXPECT_EQ(before.counters, Iota(firstStream));
    EXPECT_EQ(after.counters, Iota(delivered.frames - firstStream));  // the new stream from its start, nothing old
}

TEST(StreamPlayer, AnAddressNoProtocolReadsRaisesAtOnce) {
    for (const QString& address : {QString(), QStringLiteral("nosuchprotocol://127.0.0.1/x")}) {
        StreamPlayer player;
        StatusLog log(player);
        player.SetFileName(address);
        EXPECT_THROW(player.Open(), EStreamPlayerError) << address.toStdString();
        EXPECT_THROW(player.Start(), EStreamPlayerError);
        EXPECT_FALSE(player.Enabled());
        Pump(20);
        EXPECT_TRUE(log.codes.empty());
    }
}

TEST(StreamPlayer, AnAddressNobodyServesReportsAnError) {
    StreamPlayer player;
    StatusLog log(player);
    player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort()));
    QElapsedTimer t;
    t.start();
    player.Open();  // refused: the reader reports it, nothing raised
    player.Start(); // tries once more
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(player.Enabled());
    ASSERT_TRUE(WaitUntil([&] { return log.codes.size() >= 2; }));
    EXPECT_EQ(log.codes, (std::vector<int>{WMT_ERROR, WMT_ERROR}));
}

TEST(StreamPlayer, OpenWaitsNoLongerThanTheTimeout) {
    // A server that takes the connection and never answers.
    int port = 0;
    const int fd = testsupport::ListenOnLoopback(port);
    ASSERT_GE(fd, 0);
    {
        StreamPlayer player;
        StatusLog log(player);
        player.SetTimeout(700);
        player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        QElapsedTimer t;
        t.start();
        player.Open();
        EXPECT_GE(t.elapsed(), 650);
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_FALSE(player.IsOpen());
        ASSERT_TRUE(WaitUntil([&] { return !log.codes.empty(); }));
        Pump(300);
        EXPECT_EQ(log.codes, std::vector<int>{WMT_ERROR});
    }
    ::close(fd);
}

TEST_F(Capture, AStreamThatStallsReportsAnError) {
    // Serves the start of the clip over HTTP, then holds the connection without a byte more.
    QFile f(clip_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(f.size() * 2 / 3);  // enough to open, not to end
    int port = 0;
    const int fd = testsupport::ListenOnLoopback(port);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::thread server([&] {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: video/x-ms-asf\r\n\r\n" + head;
        (void)::send(c, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(c);
    });

    StreamPlayer player;
    StatusLog log(player);
    player.SetStallTimeout(800);
    player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QElapsedTimer t;
    t.start();
    player.Start();
    EXPECT_TRUE(player.Enabled());
    EXPECT_TRUE(WaitUntil([&] { return Ended(log); }, 8000));
    EXPECT_GE(t.elapsed(), 800);
    EXPECT_EQ(log.codes.back(), WMT_ERROR);
    EXPECT_TRUE(log.Has(WMT_BUFFERING_STOP));  // it did deliver before the stall
    player.Stop();
    player.Close();
    done = true;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    server.join();
}

TEST_F(Capture, AFilePlaysAtItsOwnPaceToItsEnd) {
    StreamPlayer player;
    StatusLog log(player);
    Delivered delivered(player);
    player.SetFileName(shortClip_);
    QElapsedTimer t;
    t.start();
    player.Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 10000));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(log.codes.back(), WMT_EOF);
    EXPECT_EQ(delivered.frames.load(), 50);
    player.Close();
}

TEST(VideoLogger, AFileThatCannotBeCreatedRaises) {
    VideoLogger rec;
    EXPECT_THROW(rec.SetEnabled(true), EVideoLoggerError);  // no file name
    rec.SetFileName("/nonexistent-folder/x.avi");
    try {
        rec.SetEnabled(true);
        FAIL() << "no error";
    } catch (const EVideoLoggerError& e) {
        EXPECT_TRUE(e.Message().contains("/nonexistent-folder/x.avi"));
    }
    EXPECT_FALSE(rec.Enabled());
}

TEST_F(Capture, AKilledRecordingStaysReadable) {
    mediakit::StreamServer server(clip_);
    ASSERT_TRUE(server.Listening());
    const QString file = File("killed.avi");
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + "/media_record_child", {server.Url(), file, kMpeg4});
    ASSERT_TRUE(child.waitForStarted(5000));
    int lastSeen = -1;
    QElapsedTimer t;
    t.start();
    while (lastSeen < 60 && t.elapsed() < 15000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        while (child.canReadLine()) lastSeen = child.readLine().trimmed().toInt();
    }
    ASSERT_GE(lastSeen, 60);
    child.kill();  // SIGKILL: no chance to end the file
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const mediakit::DecodedFile d = mediakit::DecodeFile(file);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.videoCodec, "mpeg4");
    ASSERT_FALSE(d.counters.empty());
    EXPECT_EQ(d.counters, Iota(int(d.counters.size())));
    EXPECT_GE(d.counters.back(), lastSeen - 50);  // at most 2 s lost at 25 pictures a second
    EXPECT_GT(d.audioSamples, 0);
    EXPECT_EQ(mediakit::Run(mediakit::FFprobe(), {"-v", "error", "-count_frames", "-show_streams", file}), 0);
}

namespace {
struct WriteErrors {
    explicit WriteErrors(VideoLogger& rec) {
        QObject::connect(&rec, &VideoLogger::OnWriteError, &rec,
                         [this](QObject*, const QString& message) { messages << message; });
    }
    QStringList messages;
};
// A picture whose top 16 rows carry number n, as the media kit reads it;
// below them noise that keeps the encoder busy. The default is one counter
// high and small, so the queue's limit of items is the one reached.
FramePtr CountedFrame(int n, int width = 480, int height = 16) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    memset(f->data[1], 128, size_t(f->linesize[1]) * f->height / 2);
    memset(f->data[2], 128, size_t(f->linesize[2]) * f->height / 2);
    uint32_t noise = uint32_t(n) * 2654435761u + 1;
    for (int y = 0; y < f->height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        if (y < 16) {
            for (int bit = 0; bit < 30 && 16 * bit + 16 <= width; ++bit)
                memset(row + 16 * bit, (n >> bit) & 1 ? 235 : 16, 16);
            continue;
        }
        for (int x = 0; x < width; ++x) row[x] = uint8_t(16 + ((noise = noise * 1664525u + 1013904223u) >> 24) % 220);
    }
    return f;
}
std::shared_ptr<const AVFrame> CountedPicture(int n) { return Share(CountedFrame(n)); }
// Picture n made quickly from a noise picture of its size: its rows moved
// down by n and scrambled anew, so no picture repeats another, then the
// counter painted over the top.
FramePtr CountedFrameFrom(const AVFrame* noise, int n) {
    FramePtr counter = CountedFrame(n, noise->width, 16);
    FramePtr f(av_frame_alloc());
    if (!counter || !f) return nullptr;
    f->format = noise->format;
    f->width = noise->width;
    f->height = noise->height;
    if (av_frame_get_buffer(f.get(), 0) < 0 || av_frame_copy(f.get(), noise) < 0) return nullptr;
    const uint64_t scramble = (uint64_t(n) + 1) * 0x9E3779B97F4A7C15ull;
    for (int y = 16; y < f->height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        memcpy(row, noise->data[0] + (16 + (y + n) % (f->height - 16)) * noise->linesize[0], size_t(f->width));
        for (int x = 0; x + 8 <= f->width; x += 8) {
            uint64_t word;
            memcpy(&word, row + x, 8);
            word ^= scramble * uint64_t(x + y + 1);
            memcpy(row + x, &word, 8);
        }
    }
    for (int y = 0; y < 16; ++y)
        memcpy(f->data[0] + y * f->linesize[0], counter->data[0] + y * counter->linesize[0], size_t(f->width));
    return f;
}

// Bursts beyond what the queue holds (4000 items), sent while the
// compressor takes none, so that no writer drains them however the threads
// are scheduled: the pictures that do not fit are counted as dropped, and
// the file holds the others once each, in order, readable.
TEST_F(Capture, AQueueThatOverflowsDropsCountsAndKeepsTheFileWhole) {
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);
    mediakit::SlowCompressor slow(rec);
    slow.Hold();
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    rec.SetFileName(File("burst.avi"));
    rec.SetEnabled(true);
    constexpr int kBurst = 4500, kBursts = 3, kSent = kBurst * kBursts;
    int let = 0;
    for (int b = 0; b < kBursts; ++b) {
        std::vector<VideoSample> burst;
        for (int n = b * kBurst; n < (b + 1) * kBurst; ++n) {
            burst.push_back(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
            ASSERT_TRUE(burst.back().frame);
        }
        for (const VideoSample& s : burst) source.Send(s);
        // The writer takes in what was kept and waits again at the last of
        // it: busy with that one, it writes nothing of the next burst at once.
        const int kept = int((b + 1) * kBurst - rec.DroppedFrames());
        slow.Let(kept - 1 - let);
        let = kept - 1;
        // A picture that waited too long for its turn is left out instead.
        ASSERT_TRUE(WaitUntil([&] { return slow.Entered() + rec.DroppedFrames() >= (b + 1) * kBurst; }, 30000));
    }
    slow.LetAll();
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();

    const qint64 dropped = rec.DroppedFrames();
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(rec.DroppedSoundBuffers(), 0);
    EXPECT_FALSE(rec.Failed());
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("burst.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.videoCodec, "mpeg4");
    EXPECT_EQ(d.width, 480);
    ASSERT_FALSE(d.counters.empty());
    EXPECT_EQ(d.counters.front(), 0);
    EXPECT_EQ(std::adjacent_find(d.counters.begin(), d.counters.end(), std::greater_equal<int>()), d.counters.end())
        << "pictures repeated or out of order";
    EXPECT_LT(d.counters.back(), kSent);
    EXPECT_EQ(qint64(d.counters.size()) + dropped, kSent);
}

} // namespace

// Large pictures that arrive faster than the writer encodes them: each is
// let go as soon as it is in the file, not once the whole backlog is, so
// the player's picture pool (which keeps every buffer it handed out) does
// not grow with the backlog.
TEST_F(Capture, APictureIsLetGoOnceWrittenWhileLaterOnesStillWait) {
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);
    mediakit::SlowCompressor slow(rec);
    slow.Hold();
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    rec.SetFileName(File("backlog.avi"));

    constexpr int kSent = 40, kWritten = 10;
    std::vector<std::atomic<bool>> letGo(kSent);
    for (auto& t : letGo) t = false;
    std::vector<VideoSample> burst;
    for (int n = 0; n < kSent; ++n) {
        FramePtr f = CountedFrame(n, 1280, 720);
        ASSERT_TRUE(f);
        std::shared_ptr<const AVFrame> shared(f.release(), [&letGo, n](const AVFrame* p) {
            letGo[size_t(n)] = true;
            AVFrame* frame = const_cast<AVFrame*>(p);
            av_frame_free(&frame);
        });
        burst.push_back(VideoSample{std::move(shared), int64_t(n) * 400000, {25, 1}});
    }
    rec.SetEnabled(true);
    for (VideoSample& s : burst) {
        source.Send(s);
        s.frame.reset();
    }
    // The writer has written the first pictures and waits at the next.
    slow.Let(kWritten);
    ASSERT_TRUE(slow.WaitEntered(kWritten + 1));
    EXPECT_TRUE(letGo[0]) << "the first picture is still held while the writer is further on";
    for (int n = kWritten + 1; n < kSent; ++n) EXPECT_FALSE(letGo[size_t(n)]) << n;
    slow.LetAll();
    ASSERT_TRUE(slow.WaitPassed(kSent));
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();

    EXPECT_EQ(rec.DroppedFrames(), 0);
    for (int n = 0; n < kSent; ++n) EXPECT_TRUE(letGo[size_t(n)]) << n << " is still held after the file was closed";
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("backlog.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.counters, Iota(kSent));
}

namespace {
struct CompressorReports {
    explicit CompressorReports(VideoLogger& rec) {
        QObject::connect(&rec, &VideoLogger::OnCompressorFailed, &rec,
                         [this](QObject*, const QString& message) { failed << message; });
        QObject::connect(&rec, &VideoLogger::OnFallingBehind, &rec, [this](QObject*, const QString& message) {
            behind << message;
            behindAt.push_back(clock.elapsed());
        });
        QObject::connect(&rec, &VideoLogger::OnFileLostPictures, &rec,
                         [this](QObject*, const QString& message) { lost << message; });
        clock.start();
    }
    QStringList failed, behind, lost;
    std::vector<qint64> behindAt;  // ms
    QElapsedTimer clock;
};
} // namespace

// A compressor that cannot be used leaves the pictures uncompressed, every
// one kept, and says so once per file; a saved name in other letter case is
// its compressor.
TEST_F(Capture, ACompressorThatCannotBeUsedRecordsRawPicturesLosingNoneAndSaysSo) {
    struct Case {
        QString compressor;
        QString codecInFile;
        QString report;  // part of the one report, empty for none
    };
    const std::vector<Case> cases{
        {"H.261", "rawvideo", "does not take pictures of 320x240"},
        {"Gone Codec 9", "rawvideo", "is not installed"},
        {"mpeg-4 PART 2", "mpeg4", ""},
        {kMpeg4, "mpeg4", ""},
        {"", "rawvideo", ""},
    };
    constexpr int kPictures = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressor.toStdString());
        VideoLogger rec;
        CompressorReports reports(rec);
        UseCompressor(rec, c.compressor);
        TVideoSourcePin source;
        rec.InputPin.Connect(source);
        for (const char* file : {"fallback1.avi", "fallback2.avi"}) {
            rec.SetFileName(File(file));
            rec.SetEnabled(true);
            for (int n = 0; n < kPictures; ++n)
                source.Send(VideoSample{Share(CountedFrame(n, 320, 240)), int64_t(n) * 400000, {25, 1}});
            rec.SetEnabled(false);
            const mediakit::DecodedFile d = mediakit::DecodeFile(File(file));
            ASSERT_TRUE(d.ok) << d.error.toStdString();
            EXPECT_EQ(d.videoCodec, c.codecInFile);
            EXPECT_EQ(d.counters, Iota(kPictures));
            // Recordings are never written over: the next case needs the name.
            ASSERT_TRUE(QFile::remove(File(file)));
        }
        rec.InputPin.Disconnect();
        if (c.report.isEmpty()) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(reports.failed.isEmpty()) << reports.failed.join("; ").toStdString();
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return reports.failed.size() == 2; }, 10000)) << reports.failed.size();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(reports.failed[i].contains(c.compressor)) << reports.failed[i].toStdString();
            EXPECT_TRUE(reports.failed[i].contains(c.report)) << reports.failed[i].toStdString();
            EXPECT_TRUE(reports.failed[i].contains(i == 0 ? "fallback1.avi" : "fallback2.avi"));
        }
        EXPECT_TRUE(reports.behind.isEmpty());
        EXPECT_TRUE(reports.lost.isEmpty());
        EXPECT_FALSE(rec.Failed());
    }
}

// Large pictures sent while the compressor takes none: what the recorder
// holds (queued, being written) never passes its bound in bytes, the
// pictures left out are counted, and falling behind is told once, with
// how many.
TEST_F(Capture, AWriterThatFallsBehindHoldsNoMoreThanItsBoundAndSaysSoOnce) {
    VideoLogger rec;
    CompressorReports reports(rec);
    UseCompressor(rec, kMpeg4);
    mediakit::SlowCompressor slow(rec);
    slow.Hold();
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    rec.SetFileName(File("behind.avi"));
    rec.SetEnabled(true);

    std::atomic<int64_t> alive{0}, mostAlive{0};
    int64_t frameBytes = 0;
    constexpr int kSent = 400;
    const FramePtr noise = CountedFrame(0, 1280, 720);
    ASSERT_TRUE(noise);
    for (int n = 0; n < kSent; ++n) {
        FramePtr f = CountedFrameFrom(noise.get(), n);
        ASSERT_TRUE(f);
        int64_t bytes = sizeof(AVFrame);
        for (AVBufferRef* b : f->buf)
            if (b) bytes += b->size;
        frameBytes = bytes;
        const int64_t now = alive += bytes;
        for (int64_t seen = mostAlive; now > seen && !mostAlive.compare_exchange_weak(seen, now);) {}
        std::shared_ptr<const AVFrame> shared(f.release(), [&alive, bytes](const AVFrame* p) {
            alive -= bytes;
            AVFrame* frame = const_cast<AVFrame*>(p);
            av_frame_free(&frame);
        });
        // A stream far faster than the writer: it waits for it no more than a moment.
        source.Send(VideoSample{std::move(shared), int64_t(n) * 400000, {1000, 1}});
    }
    const qint64 dropped = rec.DroppedFrames();
    EXPECT_GT(dropped, 0);
    // The writer catches up with what it kept before the file ends, leaving
    // out what then waited too long for its turn.
    slow.LetAll();
    ASSERT_TRUE(WaitUntil([&] { return slow.Passed() + rec.DroppedFrames() >= kSent; }, 30000));
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();

    EXPECT_EQ(alive.load(), 0);
    // The bound, and the one picture in the sender's hands.
    EXPECT_LE(mostAlive.load(), (int64_t(128) << 20) + frameBytes) << mostAlive.load() / (1 << 20) << " MB held";
    const qint64 lost = rec.DroppedFrames();
    ASSERT_TRUE(WaitUntil([&] { return !reports.lost.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.lost.size(), 1);
    EXPECT_TRUE(reports.lost[0].contains("behind.avi")) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.lost[0].contains(QStringLiteral(": %1 ").arg(lost))) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.failed.isEmpty());
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("behind.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(qint64(d.counters.size()) + lost, kSent);
}

// A writer that goes on falling behind: the count of pictures left out is
// told as it grows, at most once a second, naming the file being written;
// a file let go stops being told at once, and each file that lost pictures
// is told once more when it is complete, with its own final count.
TEST_F(Capture, TheCountOfPicturesLeftOutGrowsWithTheLossAndEachFileTellsItsOwn) {
    VideoLogger rec;
    CompressorReports reports(rec);
    UseCompressor(rec, kMpeg4);
    // Never quick enough to be written on the sending thread.
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(20));
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    int n = 0;
    auto send = [&](int count) {
        for (int end = n + count; n < end; ++n)
            source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    };
    auto told = [&](const QString& file, qint64 count) {
        return !reports.behind.isEmpty() && reports.behind.last().contains(file) &&
               reports.behind.last().contains(QStringLiteral(": %1 ").arg(count));
    };
    rec.SetFileName(File("first.avi"));
    rec.SetEnabled(true);
    send(4);
    ASSERT_TRUE(slow.WaitPassed(4));  // the writer's pace is known
    slow.Hold();
    send(1);
    ASSERT_TRUE(slow.WaitEntered(5));
    // More than the writer may hold: the rest is left out while it waits.
    send(300);
    const qint64 first = rec.DroppedFrames();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitUntil([&] { return !reports.behind.isEmpty(); }, 10000));
    EXPECT_TRUE(told("first.avi", first)) << reports.behind.last().toStdString();
    send(100);
    const qint64 firstFile = rec.DroppedFrames();
    ASSERT_EQ(firstFile, first + 100);
    ASSERT_TRUE(WaitUntil([&] { return told("first.avi", firstFile); }, 10000)) << reports.behind.last().toStdString();
    EXPECT_EQ(reports.behind.size(), 2);
    EXPECT_GE(reports.behindAt[1] - reports.behindAt[0], 900);

    // A switch of files: the file let go is no longer told as it goes.
    rec.EndFile();
    EXPECT_EQ(reports.behind.last(), QString());
    rec.SetFileName(File("second.avi"));
    rec.SetEnabled(true);
    send(50);
    const qint64 secondFile = rec.DroppedFrames() - firstFile;
    ASSERT_GT(secondFile, 0);
    ASSERT_TRUE(WaitUntil([&] { return told("second.avi", secondFile); }, 10000)) << reports.behind.last().toStdString();

    // What waited too long for the compressor is left out too, when its turn comes.
    slow.LetAll();
    ASSERT_TRUE(WaitUntil([&] { return slow.Passed() + rec.DroppedFrames() >= n; }, 30000));
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();
    EXPECT_EQ(reports.behind.last(), QString());
    ASSERT_TRUE(WaitUntil([&] { return reports.lost.size() == 2; }, 10000)) << reports.lost.join("; ").toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.lost.size(), 2);
    const auto count = [](const QString& message) {
        return QRegularExpression(QStringLiteral(": (\\d+) ")).match(message).captured(1).toLongLong();
    };
    EXPECT_TRUE(reports.lost[0].contains("first.avi")) << reports.lost[0].toStdString();
    EXPECT_GE(count(reports.lost[0]), firstFile) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.lost[1].contains("second.avi")) << reports.lost[1].toStdString();
    EXPECT_GE(count(reports.lost[1]), secondFile) << reports.lost[1].toStdString();
    EXPECT_EQ(count(reports.lost[0]) + count(reports.lost[1]), rec.DroppedFrames());
}

// A compressor slower than the stream: the backlog never needs more of the
// writer's time than its bound (three seconds, judged from the writer's own
// pace), however little it holds in bytes; the pictures beyond it are left
// out as they come, counted and told once.
TEST_F(Capture, ABacklogNeverNeedsMoreOfTheWritersTimeThanItsBound) {
    VideoLogger rec;
    CompressorReports reports(rec);
    UseCompressor(rec, kMpeg4);
    constexpr int kPictureMs = 100, kBoundMs = 3000;
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(kPictureMs));
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    rec.SetFileName(File("paced.avi"));
    rec.SetEnabled(true);
    // The writer learns its pace from a few pictures: none faster than kPictureMs.
    constexpr int kFirst = 4, kBurst = 100;
    for (int n = 0; n < kFirst; ++n) source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    ASSERT_TRUE(slow.WaitPassed(kFirst));
    slow.Hold();
    // Once the burst's first picture waits in the encoder, the writer is done
    // with the ones before it: its pace and backlog stand still for the burst.
    source.Send(VideoSample{CountedPicture(kFirst), int64_t(kFirst) * 400000, {25, 1}});
    ASSERT_TRUE(slow.WaitEntered(kFirst + 1));
    for (int n = kFirst + 1; n < kFirst + kBurst; ++n)
        source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    const qint64 dropped = rec.DroppedFrames();
    const qint64 kept = kBurst - dropped;
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept * kPictureMs, kBoundMs) << kept << " pictures kept";
    slow.LetAll();
    // A picture kept that then waited too long for its turn is left out too.
    ASSERT_TRUE(WaitUntil([&] { return slow.Passed() + rec.DroppedFrames() - dropped >= kFirst + kept; }, 30000));
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();

    const qint64 agedOut = rec.DroppedFrames() - dropped;
    ASSERT_TRUE(WaitUntil([&] { return !reports.lost.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.lost.size(), 1);
    EXPECT_TRUE(reports.lost[0].contains("paced.avi")) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.lost[0].contains(QStringLiteral(": %1 ").arg(dropped + agedOut))) << reports.lost[0].toStdString();
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("paced.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(qint64(d.counters.size()), kFirst + kept - agedOut);
    // The first pictures of the burst are kept; the later ones left out.
    EXPECT_EQ(d.counters, Iota(int(kFirst + kept - agedOut)));
}

// A file let go is finished within its time whatever its backlog: the
// compressor stalls on a picture past that time, and the rest of the file
// is left out (counted) instead of keeping it open.
TEST_F(Capture, AFileLetGoIsFinishedInTimeWhateverTheCompressorStillHasToDo) {
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);
    mediakit::SlowCompressor slow(rec);
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    std::vector<QString> closed;
    QObject::connect(&rec, &VideoLogger::OnFileClosed, &rec, [&](QObject*, const QString& f) { closed.push_back(f); });
    rec.SetFileName(File("stalled.avi"));
    rec.SetEnabled(true);
    constexpr int kFirst = 3, kBacklog = 30, kCloseMs = 6000;
    for (int n = 0; n < kFirst; ++n) source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    ASSERT_TRUE(slow.WaitPassed(kFirst));
    slow.Hold();
    for (int n = kFirst; n < kFirst + kBacklog; ++n)
        source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    ASSERT_EQ(rec.DroppedFrames(), 0);  // a quick writer until now: all of it fits its time
    rec.EndFile();
    // Started once the file was let go, the test's clock is never ahead of the writer's.
    QElapsedTimer sinceLetGo;
    sinceLetGo.start();
    // The compressor stalls on the next picture beyond the file's time.
    ASSERT_TRUE(slow.WaitEntered(kFirst + 1));
    ASSERT_TRUE(WaitUntil([&] { return sinceLetGo.elapsed() > kCloseMs; }, kCloseMs + 5000));
    EXPECT_TRUE(closed.empty());
    slow.Let(1);
    ASSERT_TRUE(WaitUntil([&] { return !closed.empty(); }, 30000));
    EXPECT_EQ(slow.Passed(), kFirst + 1);  // nothing more was encoded
    EXPECT_EQ(rec.DroppedFrames(), kBacklog - 1);
    rec.InputPin.Disconnect();
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("stalled.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.counters, Iota(kFirst + 1));
}

namespace {
// A tenth of a second of stereo sound at 22050 samples a second.
constexpr int kToneSamples = 2205;
std::shared_ptr<const AVFrame> Tone() {
    FramePtr f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = 22050;
    f->nb_samples = kToneSamples;
    av_channel_layout_default(&f->ch_layout, 2);
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    memset(f->data[0], 0x11, size_t(kToneSamples) * 4);
    return Share(std::move(f));
}
} // namespace

// A compressor far slower than the stream: it holds a picture for longer
// than the file's closing deadline while the stream goes on. The pictures
// it could not take are left out, but every piece of sound sent while the
// file was being written is in the file, in time with its pictures.
TEST_F(Capture, EverySoundOfAFileIsKeptWhateverTheCompressorLeavesOut) {
    VideoLogger rec;
    UseCompressor(rec, kMpeg4);
    // Never quick enough to be written on the sending thread.
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(20));
    TVideoSourcePin video;
    TAudioSourcePin audio;
    rec.InputPin.Connect(video);
    rec.AudioInputPin.Connect(audio);
    std::vector<QString> closed;
    QObject::connect(&rec, &VideoLogger::OnFileClosed, &rec, [&](QObject*, const QString& f) { closed.push_back(f); });
    rec.SetFileName(File("sound.avi"));
    rec.SetEnabled(true);
    // Ten seconds of stream: a picture every 40 ms, a tenth of a second of
    // sound after every second and fifth picture.
    constexpr int kPictures = 250, kHeldAt = 25, kCloseMs = 6000;
    int tones = 0;
    auto send = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            video.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
            if (n % 5 == 1 || n % 5 == 4) {
                const std::shared_ptr<const AVFrame> tone = Tone();
                ASSERT_TRUE(tone);
                audio.Send(AudioSample{tone, int64_t(tones++) * 1000000});
            }
        }
    };
    send(0, kHeldAt);
    ASSERT_TRUE(slow.WaitPassed(kHeldAt));
    slow.Hold();
    send(kHeldAt, kPictures);
    ASSERT_TRUE(slow.WaitHeld());
    rec.EndFile();
    QElapsedTimer sinceLetGo;
    sinceLetGo.start();
    ASSERT_TRUE(WaitUntil([&] { return sinceLetGo.elapsed() > kCloseMs; }, kCloseMs + 5000));
    slow.LetAll();
    ASSERT_TRUE(WaitUntil([&] { return !closed.empty(); }, 30000));
    rec.InputPin.Disconnect();
    rec.AudioInputPin.Disconnect();

    EXPECT_GT(rec.DroppedFrames(), 0);
    EXPECT_EQ(rec.DroppedSoundBuffers(), 0);
    const mediakit::DecodedFile d = mediakit::DecodeFile(File("sound.avi"));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.audioSamples, int64_t(tones) * kToneSamples);
    EXPECT_LT(int(d.counters.size()), kPictures);
    EXPECT_EQ(d.counters, Iota(int(d.counters.size())));
}

// Falling behind is said only of pictures in fact left out of a file, not
// of pictures that waited long for the compressor and were all written.
// What the stream sent while no file was open opens the next file, as far
// as the bounds allow (the writer spends a moment on it at most), and the
// rest counts against that file. A file that does lose pictures is told,
// after any report that was due before it.
TEST_F(Capture, NothingIsSaidOfPicturesThatWereAllKept) {
    VideoLogger rec;
    CompressorReports reports(rec);
    UseCompressor(rec, kMpeg4);
    mediakit::SlowCompressor slow(rec);
    TVideoSourcePin source;
    rec.InputPin.Connect(source);
    constexpr int kQueueItems = 4000, kOver = 100, kMore = 10;
    int n = 0;
    auto send = [&](int count) {
        for (int end = n + count; n < end; ++n)
            source.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000, {25, 1}});
    };
    // No file open: the queue fills up to its bound.
    send(kQueueItems + kOver);
    EXPECT_EQ(rec.DroppedFrames(), kOver);
    rec.SetFileName(File("kept.avi"));
    rec.SetEnabled(true);
    // What waited opens the file: the first of it, as much as the writer
    // takes in its opening.
    bool begun = false;
    QObject::connect(&rec, &VideoLogger::OnFileOpened, &rec, [&](QObject*, const QString&, qint64) { begun = true; });
    ASSERT_TRUE(WaitUntil([&] { return begun; }));
    const int opened = int(kQueueItems + kOver - rec.DroppedFrames());
    ASSERT_GT(opened, 0);
    ASSERT_TRUE(slow.WaitPassed(opened));
    slow.Hold();
    send(kMore);
    // The compressor keeps the file's own pictures waiting far longer than it
    // ever takes, and less than a picture may wait.
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(WaitUntil([&] { return held.elapsed() > 1500; }, 10000));
    slow.LetAll();
    ASSERT_TRUE(slow.WaitPassed(opened + kMore));
    rec.SetEnabled(false);
    EXPECT_EQ(rec.DroppedFrames(), kQueueItems + kOver - opened);
    const mediakit::DecodedFile kept = mediakit::DecodeFile(File("kept.avi"));
    ASSERT_TRUE(kept.ok) << kept.error.toStdString();
    std::vector<int> expected = Iota(opened);
    for (int i = 0; i < kMore; ++i) expected.push_back(kQueueItems + kOver + i);
    EXPECT_EQ(kept.counters, expected);
    const qint64 keptLost = kQueueItems + kOver - opened;

    slow.Hold();
    rec.SetFileName(File("told.avi"));
    rec.SetEnabled(true);
    send(kQueueItems + kOver);
    const qint64 lost = rec.DroppedFrames() - keptLost;
    EXPECT_GT(lost, 0);
    slow.LetAll();
    ASSERT_TRUE(slow.WaitPassed(int(opened + kQueueItems + kOver + kMore - lost)));
    rec.SetEnabled(false);
    rec.InputPin.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return reports.lost.size() >= 2; }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.lost.size(), 2) << reports.lost.join("; ").toStdString();
    EXPECT_TRUE(reports.lost[0].contains("kept.avi")) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.lost[0].contains(QStringLiteral(": %1 ").arg(keptLost))) << reports.lost[0].toStdString();
    EXPECT_TRUE(reports.lost[1].contains("told.avi")) << reports.lost[1].toStdString();
    EXPECT_TRUE(reports.lost[1].contains(QStringLiteral(": %1 ").arg(lost))) << reports.lost[1].toStdString();
}

TEST_F(Capture, ARefusedWriteIsReportedOnceAndTheFileIsFinishedWhenThereIsRoom) {
    const QString file = File("refused.avi");
    StreamPlayer player;
    VideoLogger rec;
    WriteErrors errors(rec);
    UseCompressor(rec, kMpeg4);
    player.SetFileName(clip_);
    ConnectRecorder(rec, player, file);
    {
        testsupport::FileSizeLimit limit(60000);
        rec.SetEnabled(true);
        player.Start();
        ASSERT_TRUE(WaitUntil([&] { return !errors.messages.isEmpty(); }, 10000));
        EXPECT_TRUE(rec.Failed());
        EXPECT_TRUE(errors.messages[0].contains(file)) << errors.messages[0].toStdString();
        // The cause in the operator's words; the system's own only for the log.
        EXPECT_TRUE(errors.messages[0].endsWith(": the disk is full")) << errors.messages[0].toStdString();
        EXPECT_FALSE(errors.messages[0].contains(std::strerror(EFBIG)));
        EXPECT_EQ(rec.ErrorDetail(), std::strerror(EFBIG));
        Pump(500);
        EXPECT_EQ(errors.messages.size(), 1);  // once per file, however long it goes on
    }
    // Room again: what waited and the index go in.
    CloseRecorder(rec);
    player.Close();
    EXPECT_EQ(errors.messages.size(), 1);

    const mediakit::DecodedFile d = mediakit::DecodeFile(file);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_FALSE(d.counters.empty());
    EXPECT_EQ(d.counters, Iota(int(d.counters.size())));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("idx1"));
    EXPECT_EQ(mediakit::Run(mediakit::FFprobe(), {"-v", "error", "-show_streams", file}), 0);

    // The next file begins afresh.
    ConnectRecorder(rec, player, File("after-refused.avi"));
    player.SetFileName(shortClip_);
    player.Start();
    rec.SetEnabled(true);
    EXPECT_FALSE(rec.Failed());
    CloseRecorder(rec);
    player.Close();
}

TEST_F(Capture, AFileTheDiskNeverTookIsRemovedAndOneStillRefusedKeepsWhatItHas) {
    for (const rlim_t limit : {rlim_t(0), rlim_t(60000)}) {
        SCOPED_TRACE(limit);
        const QString file = File(QStringLiteral("full-%1.avi").arg(limit));
        StreamPlayer player;
        VideoLogger rec;
        WriteErrors errors(rec);
        UseCompressor(rec, kMpeg4);
        player.SetFileName(clip_);
        ConnectRecorder(rec, player, file);
        {
            testsupport::FileSizeLimit full(limit);
            rec.SetEnabled(true);
            player.Start();
            ASSERT_TRUE(WaitUntil([&] { return !errors.messages.isEmpty(); }, 10000));
            // Closed while the disk still refuses.
            CloseRecorder(rec);
            player.Close();
        }
        if (limit == 0) {
            EXPECT_FALSE(QFile::exists(file));
        } else {
            // Cut short without an index, what reached the disk still plays.
            const mediakit::DecodedFile d = mediakit::DecodeFile(file);
            ASSERT_TRUE(d.ok) << d.error.toStdString();
            ASSERT_FALSE(d.counters.empty());
            EXPECT_EQ(d.counters, Iota(int(d.counters.size())));
        }
    }
}

TEST(StreamPlayer, StartingAgainstASilentServerNeverHoldsTheCaller) {
    int port = 0;
    const int fd = testsupport::ListenOnLoopback(port);
    ASSERT_GE(fd, 0);
    {
        StreamPlayer player;
        StatusLog log(player);
        std::vector<bool> outcomes;
        QObject::connect(&player, &StreamPlayer::OnStartDone, &player,
                         [&](QObject*, bool started) { outcomes.push_back(started); });
        player.SetTimeout(1500);
        player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        testsupport::PauseMeter meter;
        QElapsedTimer t;
        t.start();
        player.BeginStart();
        EXPECT_TRUE(player.Starting());
        player.BeginStart();  // a second start while one runs is ignored
        ASSERT_TRUE(WaitUntil([&] { return !outcomes.empty(); }, 10000));
        EXPECT_GE(t.elapsed(), 1400);
        EXPECT_EQ(outcomes, std::vector<bool>{false});
        EXPECT_FALSE(player.Enabled());
        EXPECT_FALSE(player.Starting());
        EXPECT_EQ(log.codes, std::vector<int>{WMT_ERROR});

        // Given up half-way: no outcome, and the stop and close return at once.
        player.BeginStart();
        Pump(300);
        t.restart();
        player.Stop();
        player.Close();
        EXPECT_LT(t.elapsed(), 100);
        Pump(2000);
        EXPECT_EQ(outcomes.size(), 1u);
        // Generous for a loaded machine: the blocking open held it for the whole time-out.
        EXPECT_LT(meter.LongestMs(), 700);
    }
    ::close(fd);
}

// Threads of this process that go by the name.
int ThreadsNamed(const QByteArray& name) {
    int n = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++n;
    }
    return n;
}

// The next connection to a server that never answers, once its whole
// request is in: the reader that made it then waits in its open for an
// answer. -1 when none came.
int TakeRequest(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return -1;
    const int c = ::accept(listener, nullptr, nullptr);
    QByteArray request;
    while (c >= 0 && !request.contains("\r\n\r\n")) {
        pollfd q{c, POLLIN, 0};
        char buf[4096];
        const ssize_t n = ::poll(&q, 1, 20000) == 1 ? ::recv(c, buf, sizeof buf, 0) : -1;
        if (n <= 0) {
            ::close(c);
            return -1;
        }
        request.append(buf, n);
    }
    return c;
}

// A reader waiting in its open on a server that never answers is
// interrupted and joined, never left behind: once its player is gone, so is
// the reader, with its connection, however the open was left.
TEST(StreamPlayer, AReaderStuckInItsOpenIsGoneWithItsPlayer) {
    const QByteArray reader = "stream player";
    const int before = ThreadsNamed(reader);
    struct Case {
        const char* what;
        // Leaves the open; take() returns once a reader waits in it.
        std::function<void(StreamPlayer&, const std::function<void()>& take)> leave;
    };
    const Case cases[] = {
        {"stopped",
         [](StreamPlayer& p, const auto& take) {
             p.BeginStart();
             take();
             p.Stop();
         }},
        {"closed",
         [](StreamPlayer& p, const auto& take) {
             p.BeginStart();
             take();
             p.Close();
         }},
        {"started again, then the player destroyed",
         [](StreamPlayer& p, const auto& take) {
             p.BeginStart();
             take();
             p.Stop();
             p.BeginStart();
             take();
         }},
        {"given up by the start at its time-out",
         [](StreamPlayer& p, const auto& take) {
             p.SetTimeout(100);
             bool done = false;
             QObject here;
             QObject::connect(&p, &StreamPlayer::OnStartDone, &here, [&](QObject*, bool) { done = true; });
             p.BeginStart();
             take();  // the time-out runs on the event loop, not before this
             ASSERT_TRUE(WaitUntil([&] { return done; }));
         }},
        {"given up by an open at its time-out",
         [](StreamPlayer& p, const auto&) {
             p.SetTimeout(100);
             p.Open();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const int fd = testsupport::ListenOnLoopback(port);
        ASSERT_GE(fd, 0);
        std::vector<int> connections;
        {
            StreamPlayer player;
            player.SetTimeout(60000);
            player.SetFileName(QStringLiteral("http://127.0.0.1:%1/").arg(port));
            c.leave(player, [&] {
                connections.push_back(TakeRequest(fd));
                ASSERT_GE(connections.back(), 0);
            });
        }
        EXPECT_EQ(ThreadsNamed(reader), before);
        for (const int connection : connections) {
            char byte;
            EXPECT_EQ(::recv(connection, &byte, 1, MSG_DONTWAIT), 0);  // closed by the reader
            ::close(connection);
        }
        ::close(fd);
    }
}

// A name lookup that hangs cannot be interrupted: the player's end does not
// wait for the reader stuck in it, which ends by itself once the lookup does.
TEST(StreamPlayer, AReaderStuckInANameLookupNeverHoldsUpItsPlayersEnd) {
    const QByteArray reader = "stream player";
    const int before = ThreadsNamed(reader);
    struct Case {
        const char* what;
        std::function<void(StreamPlayer&)> leave;  // once the lookup hangs
    };
    const Case cases[] = {
        {"the player destroyed while it starts", [](StreamPlayer&) {}},
        {"stopped, then the player destroyed", [](StreamPlayer& p) { p.Stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = std::make_unique<StreamPlayer>();
        player->SetTimeout(60000);
        player->SetFileName(QStringLiteral("http://camera.held:8080/live"));
        player->BeginStart();
        ASSERT_TRUE(WaitUntil([] { return testsupport::HeldLookups() == 1; }));
        c.leave(*player);
        {
            testsupport::Deadline deadline([] { testsupport::ReleaseHeldLookups(); });
            player.reset();
            EXPECT_TRUE(deadline.Returned());
        }
        testsupport::ReleaseHeldLookups();
        EXPECT_TRUE(WaitUntil([&] { return ThreadsNamed(reader) == before; }));
    }
}

// A reader held by a sink never holds up the window that stops the stream
// or starts it again; it still ends before its player is gone.
TEST_F(Capture, AReaderHeldByASinkNeverHoldsUpStopOrANewStart) {
    const QByteArray reader = "stream player";
    const int before = ThreadsNamed(reader);
    testsupport::HeldStep held;
    {
        StreamPlayer player;
        std::atomic<bool> first{true};
        TVideoSinkPin sink([&](const VideoSample&) {
            if (first.exchange(false)) held.Arrive();
        });
        sink.Connect(player.OutputPin);
        player.SetFileName(shortClip_);
        player.BeginStart();
        ASSERT_TRUE(held.WaitArrived());
        EXPECT_TRUE(testsupport::ReturnsWhileHeld(
            [&] {
                player.Stop();
                player.Start();
            },
            held));
        EXPECT_GT(ThreadsNamed(reader), before);
        held.LetGo();
    }
    EXPECT_EQ(ThreadsNamed(reader), before);
}

TEST_F(Capture, AStartWithoutWaitingReportsTheOpenThenItsOutcome) {
    StreamPlayer player;
    StatusLog log(player);
    Delivered delivered(player);
    std::vector<int> atDone;
    QObject::connect(&player, &StreamPlayer::OnStartDone, &player, [&](QObject*, bool started) {
        EXPECT_TRUE(started);
        EXPECT_TRUE(player.Enabled());
        atDone = log.codes;
    });
    player.SetFileName(shortClip_);
    player.BeginStart();
    EXPECT_FALSE(player.Enabled());
    ASSERT_TRUE(WaitUntil([&] { return !atDone.empty(); }, 10000));
    EXPECT_EQ(atDone, (std::vector<int>{WMT_OPENED, WMT_STARTED, WMT_BUFFERING_START}));
    ASSERT_TRUE(WaitUntil([&] { return Ended(log); }, 10000));
    EXPECT_EQ(delivered.frames.load(), 50);
    player.Close();
}

// ---- every picture at its true time ----

namespace {

constexpr int kFps = 25;
// The sound's encoder moves a beep by a few hundredths of a second.
constexpr double kBeepSlack = 0.1;

// Each picture of the stream carries its frame number and its sound a beep
// at each whole second: a file holds them at their true times when every
// picture stands where its number puts it on the file's clock (within a
// picture) and every beep falls on a whole second of that clock.
void ExpectTrueTimes(const mediakit::DecodedFile& d, const std::string& name) {
    ASSERT_TRUE(d.ok) << name << ": " << d.error.toStdString();
    ASSERT_FALSE(d.counters.empty()) << name;
    ASSERT_EQ(d.counters.size(), d.pictureTimes.size());
    std::vector<double> offsets;
    for (size_t i = 0; i < d.counters.size(); ++i) offsets.push_back(d.pictureTimes[i] - double(d.counters[i]) / kFps);
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double clock = sorted[sorted.size() / 2];  // where the stream's time zero falls in the file
    int misplaced = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
        if (std::abs(offsets[i] - clock) > 1.0 / kFps + 0.005 && misplaced++ < 3)
            ADD_FAILURE() << name << ": picture " << d.counters[i] << " at " << d.pictureTimes[i] << " s belongs at "
                          << d.counters[i] / double(kFps) + clock << " s";
    EXPECT_EQ(misplaced, 0) << name << ": of " << offsets.size() << " pictures";
    int beeps = 0;
    for (double at : d.beeps) {
        if (at < 0.2) continue;  // the file may begin within a beep
        ++beeps;
        const double second = at - clock;
        EXPECT_NEAR(second, std::round(second), kBeepSlack) << name << ": the beep at " << at << " s";
    }
    EXPECT_GE(beeps, int(d.AudioSeconds()) - 1) << name;
}

// When each picture reached the recorder's side, by its frame number.
class Arrivals {
public:
    explicit Arrivals(StreamPlayer& player) {
        pin_.SetReceiver([this](const VideoSample& s) {
            const int n = mediakit::ReadCounter(s.frame.get());
            const QDateTime now = platform::Now();
            std::lock_guard lock(mutex_);
            at_[n] = now;
            last_ = n;
            ++count_;
        });
        pin_.Connect(player.OutputPin);
    }
    int Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    int Last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // When picture n was sent: the stream's time zero as its least delayed
    // picture tells it (a burst, or a busy player, delivers some late), plus
    // n's time in the stream.
    QDateTime Sent(int n) const {
        std::lock_guard lock(mutex_);
        QDateTime zero;
        for (const auto& [counter, at] : at_) {
            const QDateTime z = at.addMSecs(-qint64(counter) * 1000 / kFps);
            if (!zero.isValid() || z < zero) zero = z;
        }
        return zero.addMSecs(qint64(n) * 1000 / kFps);
    }
    // Handles events until n more pictures came than so far.
    bool More(int n, int timeoutMs = 30000) const {
        const int target = Count() + n;
        return WaitUntil([&] { return Count() >= target; }, timeoutMs);
    }

private:
    mutable std::mutex mutex_;
    std::map<int, QDateTime> at_;
    int count_ = 0, last_ = -1;
    TVideoSinkPin pin_;  // last, so it leaves the source first
};

// The start time written in the file, plus a picture's place in it, is the
// moment the stream sent that picture (the playback station's counter),
// within a second.
void ExpectStartTimeTrue(const mediakit::DecodedFile& d, const Arrivals& arrivals, const std::string& name) {
    const QDateTime start = ParseStartTime(d.created);
    ASSERT_TRUE(start.isValid()) << name << ": " << d.created.toStdString();
    for (size_t i : {size_t(0), d.counters.size() / 2, d.counters.size() - 1}) {
        const QDateTime sent = arrivals.Sent(d.counters[i]);
        EXPECT_LE(std::abs(start.addMSecs(qint64(d.pictureTimes[i] * 1000)).msecsTo(sent)), 1000)
            << name << ": picture " << d.counters[i] << " at " << d.pictureTimes[i] << " s, start "
            << d.created.toStdString();
    }
}

// The two files of a switch after which the next one opened with sound
// alone: every picture of both at its true time, and the next one's start
// time true. Returns how many pictures they hold.
qint64 ExpectSwitchTrue(const Arrivals& arrivals, const QString& first, const QString& next) {
    qint64 kept = 0;
    for (const QString& f : {first, next}) {
        const mediakit::DecodedFile d = mediakit::DecodeFile(f);
        ExpectTrueTimes(d, f.toStdString());
        kept += qint64(d.counters.size());
        if (f == next && !d.counters.empty()) {
            ExpectStartTimeTrue(d, arrivals, f.toStdString());
            EXPECT_GT(d.pictureTimes.front(), 1.0) << "its sound came first";
            // The playback station's reader finds that picture at its place too.
            MediaFile played(f);
            EXPECT_EQ(played.StartTime(), ParseStartTime(d.created));
            MediaFile::Item item;
            while (played.Next(item) && item.kind != MediaFile::Item::Video) {}
            EXPECT_EQ(item.index, std::llround(d.pictureTimes.front() * kFps));
            EXPECT_EQ(mediakit::ReadCounter(item.frame.get()), d.counters.front());
        }
    }
    return kept;
}

// Records a counted, beeping live stream into files with MPEG-4 pictures.
struct Beeping {
    explicit Beeping(int width, int height)
        : server(mediakit::ClipSpec{.seconds = 120, .width = width, .height = height, .fps = kFps, .beeps = true}) {
        UseCompressor(rec, kMpeg4);
    }
    bool Start(const QString& file) {
        if (!server.Start()) return false;
        ConnectRecorder(rec, player, file);
        player.SetFileName(server.Url());
        player.Start();
        if (!player.Enabled()) return false;
        rec.SetEnabled(true);
        return true;
    }
    // Lets the file go (unless it is already) and begins the next.
    void Switch(const QString& file) {
        rec.EndFile();
        rec.SetFileName(file);
        rec.SetEnabled(true);
    }
    // Stops the stream, then the recorder: every picture delivered reached it.
    int Stop() {
        player.Stop();
        const int delivered = arrivals.Count();
        CloseRecorder(rec);
        player.Close();
        return delivered;
    }
    mediakit::StreamServer server;
    StreamPlayer player;
    Arrivals arrivals{player};
    VideoLogger rec;
};

} // namespace

// No file could be begun for a while (its folder refused it): what the
// stream sent meanwhile waits for the next file as far as the bounds allow,
// its newest moments first. That file holds every picture it kept at its
// true time, the sound with them, and every picture no file kept is
// counted against it, with the seconds of sound that waited too long.
TEST_F(Capture, PicturesThatWaitedForAFileKeepTheirTimeAndThoseLeftOutAreCounted) {
    Beeping stream(720, 576);
    VideoLogger& rec = stream.rec;
    const QString first = File("waited0.avi"), next = File("waited1.avi");
    ASSERT_TRUE(stream.Start(first));
    ASSERT_TRUE(stream.arrivals.More(3 * kFps));
    rec.EndFile();
    // Far more pictures than wait for a file, and more sound.
    constexpr int kHeld = 36;
    ASSERT_TRUE(stream.arrivals.More(kHeld * kFps, 90000));
    stream.Switch(next);
    ASSERT_TRUE(stream.arrivals.More(3 * kFps));
    const int delivered = stream.Stop();

    const qint64 kept = ExpectSwitchTrue(stream.arrivals, first, next);
    const VideoLogger::Loss lostNext = rec.TakeLoss(next);
    const qint64 lostFirst = rec.TakeLoss(first).pictures;
    EXPECT_GT(lostNext.pictures, 10 * kFps);
    EXPECT_EQ(kept + lostFirst + lostNext.pictures, delivered);
    // What waits for a file keeps its newest 30 seconds.
    EXPECT_NEAR(lostNext.soundMs, (kHeld - 30) * 1000, 2000);
    EXPECT_EQ(rec.TakeLoss(next).pictures, 0) << "said once";
}

// A compressor slower than the stream at a switch of files: the new file's
// first pictures are left out while the last file's backlog is written,
// and its sound goes in. Its first picture kept still shows only at its own
// time, and the time written in the file is that of its start.
TEST_F(Capture, AFileThatBeginsWithSoundShowsItsFirstPictureAtItsTime) {
    Beeping stream(320, 240);
    VideoLogger& rec = stream.rec;
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(100));
    const QString first = File("late0.avi"), next = File("late1.avi");
    ASSERT_TRUE(stream.Start(first));
    ASSERT_TRUE(stream.arrivals.More(2 * kFps));
    // The backlog fills up to its bound while the writer is held.
    slow.Hold();
    ASSERT_TRUE(slow.WaitHeld());
    ASSERT_TRUE(stream.arrivals.More(2 * kFps));
    stream.Switch(next);
    ASSERT_TRUE(stream.arrivals.More(2 * kFps));
    slow.LetAll();
    ASSERT_TRUE(stream.arrivals.More(4 * kFps));
    const int delivered = stream.Stop();

    const qint64 kept = ExpectSwitchTrue(stream.arrivals, first, next);
    EXPECT_EQ(kept + rec.TakeLoss(first).pictures + rec.TakeLoss(next).pictures, delivered);
}

// A compressor far slower than the stream, and pictures that waited for the
// file: the file's opening takes the writer no more than a moment, so the
// sound is not held up behind it, and the pictures kept spread over the
// whole file rather than its first seconds.
TEST_F(Capture, ASlowCompressorKeepsPicturesOverTheWholeFile) {
    Beeping stream(320, 240);
    VideoLogger& rec = stream.rec;
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(200));
    const QString first = File("spread0.avi"), next = File("spread1.avi");
    ASSERT_TRUE(stream.Start(first));
    ASSERT_TRUE(stream.arrivals.More(2 * kFps));
    rec.EndFile();
    ASSERT_TRUE(stream.arrivals.More(2 * kFps));
    stream.Switch(next);
    ASSERT_TRUE(stream.arrivals.More(6 * kFps));
    const int last = stream.arrivals.Last();
    const int delivered = stream.Stop();

    const mediakit::DecodedFile d = mediakit::DecodeFile(next);
    ExpectTrueTimes(d, "spread1.avi");
    ASSERT_FALSE(d.counters.empty());
    EXPECT_GE(d.counters.back(), last - 2 * kFps) << "its last two seconds hold no picture";
    EXPECT_EQ(qint64(mediakit::DecodeFile(first).counters.size() + d.counters.size()) + rec.TakeLoss(first).pictures +
                  rec.TakeLoss(next).pictures,
              delivered);
}

// What is on the disk at any moment is what a kill -9 leaves: the sound in
// it lags the stream by at most a few seconds, also when the compressor's
// first picture took long enough for a crowd of pictures to gather behind
// it before its pace was known.
TEST_F(Capture, WhatTheDiskHoldsLagsTheStreamBySecondsOnlyWhateverTheCompressor) {
    Beeping stream(320, 240);
    VideoLogger& rec = stream.rec;
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(200));
    slow.Hold();
    const QString file = File("lag.avi"), killed = File("lag-killed.avi");
    ASSERT_TRUE(stream.Start(file));
    ASSERT_TRUE(slow.WaitHeld());
    ASSERT_TRUE(stream.arrivals.More(4 * kFps));
    slow.LetAll();
    ASSERT_TRUE(stream.arrivals.More(4 * kFps));
    const int lastSeen = stream.arrivals.Last();
    ASSERT_TRUE(QFile::copy(file, killed));
    stream.Stop();

    const mediakit::DecodedFile d = mediakit::DecodeFile(killed);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_FALSE(d.counters.empty());
    // The stream's time of the file's start, from its first picture's place.
    const double start = d.counters.front() / double(kFps) - d.pictureTimes.front();
    EXPECT_LE(lastSeen / double(kFps) - start - d.AudioSeconds(), 5.0)
        << d.AudioSeconds() << " s of sound on the disk";
}

// A compressor slower than the bound on what waits for it still takes a
// picture whenever it has none waiting: its file shows pictures all along.
TEST_F(Capture, ACompressorSlowerThanTheBoundKeepsTakingPictures) {
    Beeping stream(320, 240);
    VideoLogger& rec = stream.rec;
    mediakit::SlowCompressor slow(rec, std::chrono::milliseconds(3500));
    const QString file = File("slower.avi");
    ASSERT_TRUE(stream.Start(file));
    ASSERT_TRUE(stream.arrivals.More(12 * kFps));
    const int last = stream.arrivals.Last();
    const int delivered = stream.Stop();

    const mediakit::DecodedFile d = mediakit::DecodeFile(file);
    ExpectTrueTimes(d, "slower.avi");
    ASSERT_FALSE(d.counters.empty());
    EXPECT_GE(d.counters.size(), 3u);
    EXPECT_GE(d.counters.back(), last - 5 * kFps) << "no picture in its last five seconds";
    EXPECT_EQ(qint64(d.counters.size()) + rec.TakeLoss(file).pictures, delivered);
}

namespace {
// A tenth of a second of sound at 22050 Hz, mono: a beep when beep.
std::shared_ptr<const AVFrame> Tenth(bool beep) {
    FramePtr f(av_frame_alloc());
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = 22050;
    f->nb_samples = 2205;
    av_channel_layout_default(&f->ch_layout, 1);
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    auto* pcm = reinterpret_cast<int16_t*>(f->data[0]);
    for (int i = 0; i < f->nb_samples; ++i) pcm[i] = beep ? int16_t(10000 * std::sin(2 * M_PI * 1000 * i / 22050.0)) : 0;
    return Share(std::move(f));
}

// A recorder fed a stream directly, a tenth of a second at a time: its
// sound, beeping at each whole second, then its pictures at 25 a second.
struct FedRecorder {
    explicit FedRecorder(const QString& file) {
        UseCompressor(rec, kMpeg4);
        rec.InputPin.Connect(video);
        rec.AudioInputPin.Connect(audio);
        rec.SetFileName(file);
        rec.SetEnabled(true);
    }
    // Tenth k, its sound at soundTime and its pictures shift later than
    // their place, but those sent says not to; how many pictures went.
    int Send(int k, int64_t soundTime, int64_t shift = 0, const std::function<bool(int)>& sent = {}) {
        audio.Send(AudioSample{Tenth(k % 10 == 0), soundTime});
        int pictures = 0;
        for (int n = (k * 10 + 3) / 4; n * 4 < (k + 1) * 10; ++n) {
            if (sent && !sent(n)) continue;
            video.Send(VideoSample{CountedPicture(n), int64_t(n) * 400000 + shift, {kFps, 1}});
            ++pictures;
        }
        return pictures;
    }
    void Close() {
        rec.SetEnabled(false);
        rec.InputPin.Disconnect();
        rec.AudioInputPin.Disconnect();
    }
    VideoLogger rec;
    TVideoSourcePin video;
    TAudioSourcePin audio;
};
} // namespace

// Pictures missing while the sound goes on are a loss: their time stays
// empty. A step of the stream's own clock that the sound takes too (a
// server that restarted) is no loss: the file goes on without a gap.
TEST_F(Capture, OnlyAJumpOfTheStreamsClockMovesTheFilesClock) {
    struct Case {
        const char* name;
        int lostFrom, lostTo;  // pictures never sent
        int jumpAt;            // from this picture's time on, the stream's clock reads
        int64_t jump;          // this much more (100 ns)
    };
    constexpr int64_t kSecond = 10'000'000;
    const std::vector<Case> cases{
        {"pictures lost while the sound goes on", 50, 350, 0, 0},
        {"the stream's clock jumps ahead", 0, 0, 100, 60 * kSecond},
        {"the stream's clock goes back", 0, 0, 100, -4 * kSecond},
    };
    constexpr int kTenths = 160;  // sixteen seconds of stream
    for (const Case& c : cases) {
        const QString file = File(QStringLiteral("clock-%1.avi").arg(&c - cases.data()));
        FedRecorder fed(file);
        // Every second the writer catches up, away from the jump (where the
        // wall clock must stand still): a writer starved of the processor
        // would leave pictures out.
        const mediakit::SlowCompressor taken(fed.rec);
        int sent = 0;
        for (int k = 0; k < kTenths; ++k) {
            const int64_t shift = k * 10 >= c.jumpAt * 4 && c.jump ? c.jump : 0;
            sent += fed.Send(k, k * kSecond / 10 + shift, shift, [&](int n) { return n < c.lostFrom || n >= c.lostTo; });
            if (k % 10 == 5) {
                ASSERT_TRUE(taken.WaitPassed(sent)) << c.name;
            }
        }
        fed.Close();
        const mediakit::DecodedFile d = mediakit::DecodeFile(file);
        ExpectTrueTimes(d, c.name);
        EXPECT_EQ(int(d.counters.size()), sent) << c.name;
        EXPECT_NEAR(d.AudioSeconds(), kTenths / 10.0, 0.05) << c.name;
    }
}

// A stream whose sound begins a moment after its first picture, less than
// a gap the sound would be padded for later on: the file's sound starts at
// its own time, not with the picture. Written as PCM, each beep is found to
// the sample.
TEST_F(Capture, SoundThatBeginsAfterTheFirstPictureKeepsItsTime) {
    constexpr int64_t kLate = 460'000;  // 46 ms, one sound frame of a common codec
    const QString file = File("late-sound.avi");
    FedRecorder fed(file);
    const mediakit::SlowCompressor taken(fed.rec);
    fed.video.Send(VideoSample{CountedPicture(0), 0, {kFps, 1}});
    for (int k = 0; k < 40; ++k) {
        fed.Send(k, k * 1'000'000 + kLate, 0, [](int n) { return n > 0; });
        if (k % 10 == 9) {
            ASSERT_TRUE(taken.WaitPassed((k + 1) * 10 / 4));
        }
    }
    fed.Close();
    const mediakit::DecodedFile d = mediakit::DecodeFile(file);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_FALSE(d.counters.empty());
    EXPECT_EQ(d.counters.front(), 0);
    EXPECT_NEAR(d.pictureTimes.front(), 0.0, 0.001);
    ASSERT_EQ(d.beeps.size(), 4u);
    for (size_t i = 0; i < d.beeps.size(); ++i)
        EXPECT_NEAR(d.beeps[i], double(i) + kLate / 1e7, 0.001) << "beep " << i;
}

// A stream's opening comes in a burst, late by what the player read ahead
// to learn its layout; the rest comes as it goes on air. The start time
// written in the file is when its first picture went on air, as the
// samples that came in time tell, not when the burst came.
TEST_F(Capture, AStreamsOpeningBurstLeavesTheStartTimeTrue) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBurstTenths = 6, kTenths = 30;
    const QString file = File("opening.avi");
    FedRecorder fed(file);
    // Stream time 0 goes on air now; each later moment as its time comes.
    const QDateTime aired = platform::Now();
    const Clock::time_point zero = Clock::now();
    for (int k = 0; k < kTenths; ++k) {
        std::this_thread::sleep_until(zero + std::chrono::milliseconds(100 * std::max(k, kBurstTenths)));
        fed.Send(k, k * 1'000'000);
    }
    fed.Close();
    const mediakit::DecodedFile d = mediakit::DecodeFile(file);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    const QDateTime start = ParseStartTime(d.created);
    ASSERT_TRUE(start.isValid()) << d.created.toStdString();
    EXPECT_LT(std::abs(aired.msecsTo(start)), 150) << d.created.toStdString();
    EXPECT_EQ(MediaFile(file).StartTime(), start);
}
