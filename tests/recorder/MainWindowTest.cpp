/*
 * Tests of the recorder's main window in a fresh program folder with the language pack shipped, so
 * texts and logged messages come from the pack's Portuguese. They check how the window's
 * construction and destruction read and write Cravelo.ini: defaults on a first start, values read
 * from an existing file without completing it, and a save that keeps a hand-made layout. Other
 * tests cover a close refused during a recording, an exception escaping a handler or a failed save
 * giving exactly one log record, and SIGTERM ending the program. Application state and the active
 * pack are reset around each test.
 */
#include "common/LcUnit.h"
#include "platform/ui/Application.h"
#include "platform/ui/Binding.h"
#include "platform/ui/Controls.h"
#include "recorder/U_Principal.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using platform::Application;

namespace {

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        Application()->ResetForTesting();
        dir.ShipLanguagePack();
    }
    void TearDown() override {
        Application()->ResetForTesting();
        ReleaseLanguagePack();
    }
    // An absent or empty log counts as no records; otherwise each record is counted by its header
    // line.
    int LogRecords() const {
        const QByteArray log = dir.Read("Erros.log");
        return log.isEmpty() ? 0 : log.count("Data/Hora............: ");
    }
    testsupport::ProgramFolder dir;
    testsupport::MessageBoxAnswerer boxes;
};

// The exact bytes of a first-start Cravelo.ini, including key order, CRLF ends and iIdioma=-1
// before any language is saved.
const QByteArray kDefaults = "[System]\r\n"
                             "iSomAtivo=1\r\n"
                             "iVideoAtivo=1\r\n"
                             "iTamanhoVideo=0\r\n"
                             "iIdioma=-1\r\n"
                             "sVersao=\r\n"
                             "sGuid=\r\n"
                             "[Configuracao]\r\n"
                             "sAutoGravar=N\r\n"
                             "iDiasGravar=30\r\n"
                             "iTempoGravar=10\r\n"
                             "sEnderecoUrl=\r\n"
                             "sLocalGravar=\r\n"
                             "sLocalBackup=\r\n"
                             "sCodec=\r\n";

TEST_F(MainWindow, FirstStartWritesDefaultsAndCloseEndsWithSettingsSaved) {
    auto frm = std::make_unique<TfrmPrincipal>();
    EXPECT_EQ(dir.Read("Cravelo.ini"), kDefaults);
    EXPECT_EQ(frm->size(), QSize(692, 496));
    EXPECT_EQ(frm->FAutoGravar, "N");
    EXPECT_EQ(frm->FTempoGravar, 10);

    frm->show();
    // Changed after construction, so only the save at destruction can carry them to the file.
    frm->FSomAtivo = 0;
    frm->FConfigLocalGravar = "/rec";
    // The exit button hides the window and marks the application terminated.
    frm->BSair->Click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_TRUE(Application()->Terminated());
    frm.reset();
    const QByteArray saved = dir.Read("Cravelo.ini");
    EXPECT_TRUE(saved.contains("iSomAtivo=0\r\n"));
    EXPECT_TRUE(saved.contains("sLocalGravar=/rec\r\n"));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(LogRecords(), 0);
}

TEST_F(MainWindow, SettingsOfAnExistingFileAreReadNotCompleted) {
    // 0x1E is read as hex, giving 30, and the lowercase "s" is kept as stored.
    const QByteArray only = "[Configuracao]\r\nsLocalGravar=D:\\Gravacoes\r\niTempoGravar=0x1E\r\nsAutoGravar=s\r\n";
    dir.Write("Cravelo.ini", only);
    auto frm = std::make_unique<TfrmPrincipal>();
    EXPECT_EQ(frm->FLocalGravar, "D:\\Gravacoes");
    EXPECT_EQ(frm->FConfigLocalGravar, "D:\\Gravacoes");
    EXPECT_EQ(frm->FTempoGravar, 30);
    EXPECT_EQ(frm->FAutoGravar, "s");
    EXPECT_EQ(frm->FIdioma, 0); // none stored: Portuguese (Brazil), first in the pack
    // Construction leaves an existing file untouched; missing keys such as iDiasGravar are written
    // only at destruction.
    EXPECT_EQ(dir.Read("Cravelo.ini"), only);
    frm.reset();
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iDiasGravar=30\r\n"));
}

// A save over a file that another hand has ordered and added to: keys are
// replaced in place, missing ones appended to their section, the rest kept.
TEST_F(MainWindow, SaveKeepsTheFileLayoutByteForByte) {
    dir.Write("Cravelo.ini", "; hand-made\r\n"
                             "[Configuracao]\r\n"
                             "sCodec=old\r\n"
                             "iDiasGravar=5\r\n"
                             "[Outra]\r\n"
                             "x=1\r\n"
                             "[system]\r\n"
                             "SGUID=\"{1-2}\"\r\n");
    auto frm = std::make_unique<TfrmPrincipal>();
    // The key matches regardless of case in both section and key names, and the surrounding quotes
    // are dropped from the value.
    EXPECT_EQ(frm->FGuid, "{1-2}");
    EXPECT_EQ(frm->FDiasGravar, 5);
    frm->FSomAtivo = 0;
    frm->FVideoAtivo = 7;
    frm->FTamanhoVideo = 1;
    frm->FConfigAutoGravar = "S";
    frm->FConfigDiasGravar = -3;
    frm->FConfigTempoGravar = 60;
    frm->FConfigEnderecoUrl = "mmsh://127.0.0.1:8080/live";
    frm->FConfigLocalGravar = "/rec/a b";
    frm->FConfigLocalBackup = "/bak";
    frm->FConfigCodec = "MPEG-4 Part 2";
    frm->FVersao = "2.0.1";
    frm.reset();
    // Existing keys are rewritten in place and missing ones follow the section's last key, before
    // [Outra]. The section keeps its lowercase name, SGUID becomes sGuid without quotes, and -3 is
    // written as is.
    EXPECT_EQ(dir.Read("Cravelo.ini"), "; hand-made\r\n"
                                       "[Configuracao]\r\n"
                                       "sCodec=MPEG-4 Part 2\r\n"
                                       "iDiasGravar=-3\r\n"
                                       "sAutoGravar=S\r\n"
                                       "iTempoGravar=60\r\n"
                                       "sEnderecoUrl=mmsh://127.0.0.1:8080/live\r\n"
                                       "sLocalGravar=/rec/a b\r\n"
                                       "sLocalBackup=/bak\r\n"
                                       "[Outra]\r\n"
                                       "x=1\r\n"
                                       "[system]\r\n"
                                       "sGuid={1-2}\r\n"
                                       "iSomAtivo=0\r\n"
                                       "iVideoAtivo=7\r\n"
                                       "iTamanhoVideo=1\r\n"
                                       "iIdioma=0\r\n"
                                       "sVersao=2.0.1\r\n");
}

TEST_F(MainWindow, CloseIsRefusedWhileRecordingWithoutALogRecord) {
    TfrmPrincipal frm;
    frm.show();
    frm.Road()->BeginStart();  // a recording is under way
    frm.BSair->Click();
    EXPECT_TRUE(frm.isVisible());
    EXPECT_FALSE(Application()->Terminated());
    // Exactly one box is shown, with the pack's Portuguese text and the program name as its
    // caption.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "É necessário parar a gravação para finalizar o sistema");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x40u);
    EXPECT_EQ(LogRecords(), 0);
    frm.Road()->Stop();
}

TEST_F(MainWindow, EscapingExceptionsGiveOneRecordEachAndShowNothing) {
    auto frm = std::make_unique<TfrmPrincipal>();
    // The timer is owned by the window, so it goes with it.
    auto* timer = new platform::TTimer(frm.get());
    // One tick only: a 1 ms timer may tick again before the wait looks.
    // Bound as the window's own handlers are.
    platform::Bind(timer, &platform::TTimer::OnTimer, frm.get(), [timer] {
        timer->SetEnabled(false);
        throw std::runtime_error("tick failed");
    });
    timer->SetInterval(1);
    // Returns once the first record appears.
    testsupport::WaitUntil([&] { return LogRecords() > 0; });
    timer->SetEnabled(false);
    EXPECT_EQ(LogRecords(), 1);
    EXPECT_TRUE(dir.Read("Erros.log").contains("Tipo de Erro...........: std::runtime_error\r\n"));
    EXPECT_TRUE(dir.Read("Erros.log").contains("Descrição..........: tick failed\r\n"));

    // The settings file cannot be replaced at the end: one record, the window still goes.
    QFile::remove(dir.File("Cravelo.ini"));
    // A folder now sits where the settings file was, so the save at destruction cannot replace it
    // and fails.
    QDir().mkdir(dir.File("Cravelo.ini"));
    frm.reset();
    EXPECT_EQ(LogRecords(), 2);
    EXPECT_TRUE(dir.Read("Erros.log").contains("Tipo de Erro...........: EIniFileException\r\n"));
    // The message comes from the pack's Portuguese.
    EXPECT_TRUE(dir.Read("Erros.log").contains("Não foi possível gravar em " + dir.File("Cravelo.ini").toUtf8()));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainWindow, SigTermEndsTheProgramWithoutABoxAndSavesTheSettings) {
    Application()->InstallEndSessionHandler();
    auto frm = std::make_unique<TfrmPrincipal>();
    frm->FVideoAtivo = 0;
    ::raise(SIGTERM);
    testsupport::WaitUntil([] { return Application()->Terminated(); });
    EXPECT_TRUE(Application()->Terminated());
    frm.reset();
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iVideoAtivo=0\r\n"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
