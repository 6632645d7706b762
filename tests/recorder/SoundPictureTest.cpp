// The sound, picture and picture-size toggles and the stored states they
// apply at start-up.
#include "platform/media/components/AudioOutComponent.h"
#include "platform/media/components/ImageDisplay.h"
#include "platform/media/components/StreamPlayerComponent.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PictureCount.h"


namespace {

constexpr int kRange = mediakit::CounterRange(mediakit::kBroadcast.width);

class SoundPicture : public RecorderFixture {
protected:
    // The settings file has to exist before Window() builds the form, because the form reads the
    // stored states while it starts up.
    void StartWith(const QByteArray& system) {
        dir.Write("Cravelo.ini", "[System]\r\n" + system);
        Window();
    }
    // Sound counts as on only when the output's input pin is linked to the player's audio pin, so
    // the link is checked apart from which button shows.
    bool SoundOn() const { return frm->SaidaSom->InputPin().Source() == &frm->PlayerVideo->AudioOutputPin; }
    bool PictureOn() const { return frm->DisplayVideo->InputPin().Source() == &frm->PlayerVideo->OutputPin; }
    // Resetting frm destroys the window, which is when these tests expect the settings to be
    // written back; the file is read only after that.
    QByteArray Saved() {
        frm.reset();
        return dir.Read("Cravelo.ini");
    }
};

// An iSomAtivo of 2 still turns sound on and is written back as 1, and an iTamanhoVideo of 2 gives
// the stretched picture and is written back as 0.
TEST_F(SoundPicture, StoredStatesAreAppliedAndWrittenBackNormalised) {
    StartWith("iSomAtivo=2\r\niVideoAtivo=0\r\niTamanhoVideo=2\r\n");
    EXPECT_TRUE(SoundOn());
    EXPECT_TRUE(frm->BSomAtivo->Visible());
    EXPECT_FALSE(frm->BSomDesativo->Visible());

    // With iVideoAtivo=0 the link is cut and the display is both hidden and disabled, so only the
    // "off" button shows.
    EXPECT_FALSE(PictureOn());
    EXPECT_FALSE(frm->DisplayVideo->Visible());
    EXPECT_FALSE(frm->DisplayVideo->Enabled());
    EXPECT_TRUE(frm->BVideoDesativado->Visible());
    EXPECT_EQ(frm->BVideoDesativado->Hint(), "Video desativado");

    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideoTela->Checked());
    EXPECT_FALSE(frm->imeVideo100->Checked());

    // The written values are normalised: 1 for sound on, 0 for picture off, 0 for the stretched
    // size.
    const QByteArray saved = Saved();
    EXPECT_TRUE(saved.contains("iSomAtivo=1\r\n"));
    EXPECT_TRUE(saved.contains("iVideoAtivo=0\r\n"));
    EXPECT_TRUE(saved.contains("iTamanhoVideo=0\r\n"));
}

TEST_F(SoundPicture, TogglesSwapTheButtonsAndTheLinks) {
    // iTamanhoVideo=1 selects the unstretched picture, imeVideo100.
    StartWith("iSomAtivo=0\r\niVideoAtivo=0\r\niTamanhoVideo=1\r\n");
    EXPECT_FALSE(SoundOn());
    EXPECT_TRUE(frm->BSomDesativo->Visible());
    EXPECT_FALSE(frm->DisplayVideo->Stretch());

    // Clicking the visible "off" button links the sound and swaps which of the pair is visible.
    frm->BSomDesativo->Click();
    EXPECT_TRUE(SoundOn());
    EXPECT_TRUE(frm->BSomAtivo->Visible());
    EXPECT_FALSE(frm->BSomDesativo->Visible());

    // Picture on restores the link and also makes the display visible and enabled again; the next
    // click undoes all three.
    frm->BVideoDesativado->Click();
    EXPECT_TRUE(PictureOn());
    EXPECT_TRUE(frm->DisplayVideo->Visible());
    EXPECT_TRUE(frm->DisplayVideo->Enabled());
    frm->BVideoAtivado->Click();
    EXPECT_FALSE(PictureOn());
    EXPECT_FALSE(frm->DisplayVideo->Visible());

    // The menu item already checked keeps its mode.
    frm->imeVideo100->Click();
    // The second click on the already checked item must not switch it to the other mode.
    frm->imeVideo100->Click();
    EXPECT_EQ(frm->FTamanhoVideo, 1);
    EXPECT_FALSE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideo100->Checked());
    EXPECT_FALSE(frm->imeVideoTela->Checked());
    frm->imeVideoTela->Click();
    EXPECT_TRUE(frm->DisplayVideo->Stretch());
    EXPECT_TRUE(frm->imeVideoTela->Checked());
    EXPECT_FALSE(frm->imeVideo100->Checked());

    const QByteArray saved = Saved();
    // After the clicks sound is on, the picture is off and the stretched mode was chosen last, so
    // the saved values are 1, 0 and 0.
    EXPECT_TRUE(saved.contains("iSomAtivo=1\r\n"));
    EXPECT_TRUE(saved.contains("iVideoAtivo=0\r\n"));
    EXPECT_TRUE(saved.contains("iTamanhoVideo=0\r\n"));
}

TEST_F(SoundPicture, TogglesDuringARecordingLeaveTheFileWholeAndTheStopHidesThePicture) {
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());
    // Only the [Configuracao] section is written, so sound and picture start from their defaults.
    dir.Write("Cravelo.ini", "[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\nsEnderecoUrl=" +
                                 server.Url().toUtf8() + "\r\n");
    Window();
    // Counts the pictures reaching the player's output; More(15) waits for 15 more to arrive.
    mediakit::PictureCount stream(frm->PlayerVideo->OutputPin);
    frm->BAtivar->Click();
    ASSERT_TRUE(Settled(*frm));
    ASSERT_TRUE(frm->Road()->Active());
    ASSERT_TRUE(stream.More(15));
    // Turning both off mid-recording cuts the links, but the stream keeps delivering pictures, as
    // the next More(15) shows.
    frm->BSomAtivo->Click();
    frm->BVideoAtivado->Click();
    EXPECT_FALSE(SoundOn());
    EXPECT_FALSE(PictureOn());
    ASSERT_TRUE(stream.More(15));
    frm->BSomDesativo->Click();
    frm->BVideoDesativado->Click();
    EXPECT_TRUE(frm->DisplayVideo->Visible());
    frm->BDesativar->Click();
    ASSERT_FALSE(frm->Road()->Active());

    // The stop hides the picture while its button still shows it on; the
    // button pressed twice brings it back.
    EXPECT_FALSE(frm->DisplayVideo->Visible());
    EXPECT_TRUE(frm->BVideoAtivado->Visible());
    frm->BVideoAtivado->Click();
    frm->BVideoDesativado->Click();
    EXPECT_TRUE(PictureOn());
    EXPECT_TRUE(frm->DisplayVideo->Visible());

    // The recording got sound and pictures throughout.
    const QStringList files = Files(Rec());
    // A single file shows that the toggles did not split the recording.
    ASSERT_EQ(files.size(), 1);
    const mediakit::DecodedFile d = mediakit::DecodeFile(Rec() + "/" + files[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(d.AudioSeconds(), 2.5);
    ASSERT_GE(d.counters.size(), 25u);
    // Each counter may repeat or step by one modulo kRange, so a wrap still counts as one step;
    // counters 5 then 7 give 2 and fail, which would mean a lost picture.
    for (size_t i = 1; i < d.counters.size(); ++i)
        EXPECT_LE((d.counters[i] - d.counters[i - 1] + kRange) % kRange, 1) << i;
}

} // namespace
