// A compressor chosen on the configuration page compresses the recordings
// after the next start: a live stream served on 127.0.0.1 by the ffmpeg
// command, the files decoded again by the same command.
#include "platform/media/Compressors.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PictureCount.h"

#include <QDialog>

using testsupport::WaitUntil;

namespace {

class CompressorRoad : public RecorderFixture {
protected:
    QString RecordOnce(TfrmPrincipal& w) {
        mediakit::PictureCount stream(w.PlayerVideo->OutputPin);
        w.BAtivar->Click();
        Settled(w);  // the stream opens in the background
        EXPECT_TRUE(w.Road()->Active());
        EXPECT_TRUE(stream.More(20));
        w.BDesativar->Click();
        EXPECT_TRUE(Closed(w));
        const QStringList made = Files(Rec());
        return made.isEmpty() ? QString() : Rec() + "/" + made.last();
    }
};

TEST_F(CompressorRoad, TheChosenCompressorTakesEffectAfterARestart) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 15);
    auto& w = Window("sEnderecoUrl=" + server.Url().toUtf8() + "\r\n");
    w.show();
    w.BConfigArq->Click();
    const int mpeg4 = platform::media::InstalledVideoCompressorNames().indexOf("MPEG-4 part 2");
    ASSERT_GE(mpeg4, 0);
    w.CheckListBoxCompressor->ClickCheck(mpeg4);
    w.BSalvarArq->Click();
    ASSERT_TRUE(dir.Read("Cravelo.ini").contains("sCodec=MPEG-4 part 2\r\n"));

    // The running recorder keeps its former choice: none.
    const mediakit::DecodedFile before = mediakit::DecodeFile(RecordOnce(w));
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.videoCodec, "rawvideo");

    frm.reset();
    ASSERT_TRUE(server.Start());
    Set(2012, 3, 10, 10, 20);
    auto& again = Window();
    const mediakit::DecodedFile after = mediakit::DecodeFile(RecordOnce(again));
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.videoCodec, "mpeg4");
    EXPECT_GE(after.counters.size(), 10u);
}

// With a stream playing, the try uses its pictures' size: H.261 takes
// 176x144 pictures, and no others near them.
TEST_F(CompressorRoad, LoadingACodecTriesItAtThePlayingStreamsPictureSize) {
    auto& w = Window();
    w.show();
    w.BConfigArq->Click();
    const int h261 = platform::media::InstalledVideoCompressorNames().indexOf("H.261");
    ASSERT_GE(h261, 0);
    w.CheckListBoxCompressor->ClickCheck(h261);
    auto load = [&] {
        testsupport::AnswerModal<QDialog>([](QDialog* d) { d->reject(); });
        w.BCarregarCodec->Click();
        return boxes.Boxes().empty() ? QString() : boxes.Boxes().back().text;
    };
    EXPECT_EQ(load(), "O codec selecionado não aceita imagens de 720x576");  // without a stream

    mediakit::StreamServer server(mediakit::ClipSpec{.seconds = 120, .width = 176, .height = 144, .fps = 10});
    ASSERT_TRUE(server.Start());
    w.PlayerVideo->SetFileName(server.Url());
    w.PlayerVideo->Start();
    int width = 0, height = 0;
    AVRational rate{0, 1};
    ASSERT_TRUE(WaitUntil([&] { return w.PlayerVideo->PictureFormat(width, height, rate); }, 30000));
    EXPECT_EQ(width, 176);
    EXPECT_EQ(rate.num / std::max(rate.den, 1), 10);
    EXPECT_EQ(load(), "Codec carregado com sucesso");
    w.PlayerVideo->Close();
}

} // namespace
