// The start-up update check, the launch of the update window, and the
// whole road of an update as an operator meets it.
#include "common/LcUnit.h"
#include "common/U_Funcoes.h"
#include "platform/media/Compressors.h"
#include "platform/ui/Dialogs.h"
#include "tests/recorder/RecorderFixture.h"
#include "tests/support/HeldStep.h"
#include "tests/support/Loopback.h"
#include "tests/update/UpdateKit.h"
#include "update/U_AtualizacaoSemBanco.h"
#include "update/U_HistoricoAtualizacoesSemBanco.h"

#include "platform/system/Zip.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>
#include <unistd.h>

using testsupport::HttpResponse;

// This test program carries version information of its own, as the station does.
__attribute__((section(CRAVELO_VERSION_SECTION), used)) static const char kVersionInfo[] =
    "\\VarFileInfo\\Translation\0" "041604E4\0"
    "\\StringFileInfo\\041604E4\\FileVersion\0" "2012.3.4.5\0";

namespace {

class StartupCheck : public RecorderFixture {
protected:
    void Start(const QByteArray& system) {
        WriteSettings(server.Setting() + system);
        Window();
    }
    std::vector<testsupport::BoxRecord> Questions() const {
        std::vector<testsupport::BoxRecord> q;
        for (const auto& b : asker.Boxes())
            if (b.flags == (platform::MB_YESNO | platform::MB_ICONQUESTION)) q.push_back(b);
        return q;
    }
    updatekit::UpdateServer server;
    // The operator declines: only the question is looked at here.
    testsupport::MessageBoxAnswerer asker{platform::IDNO};
};

TEST_F(StartupCheck, AsksOnlyWhenTheAnswerOffersAnUpdate) {
    struct Case {
        const char* name;
        std::function<void(updatekit::UpdateServer&)> answer;
        bool asks;
    } cases[] = {
        {"NADA", [](auto& s) { s.SetAnswer("NADA"); }, false},
        {"nada", [](auto& s) { s.SetAnswer("nada"); }, false},
        {"ERRO", [](auto& s) { s.SetAnswer("ERRO"); }, false},
        {"empty", [](auto& s) { s.SetAnswer(""); }, false},
        {"blanks and line ends", [](auto& s) { s.SetAnswer(" \r\n "); }, false},
        {"NADA with a line end", [](auto& s) { s.SetAnswer("NADA\r\n"); }, true},
        {"an archive name", [](auto& s) { s.SetAnswer("a2012.01.05.3.zip"); }, true},
        {"error status", [](auto& s) { s.SetRoute("/adm/versao.asp", HttpResponse::Status(404)); }, false},
        {"redirect", [](auto& s) { s.SetRoute("/adm/versao.asp", HttpResponse::Redirect("/x")); }, false},
        {"connection dropped",
         [](auto& s) { s.SetRoute("/adm/versao.asp", HttpResponse{200, "a2.zip", {}, HttpResponse::CloseWithoutAnswer}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updatekit::UpdateServer caseServer;
        c.answer(caseServer);
        QFile::remove(dir.File("Cravelo.ini"));
        const size_t before = Questions().size();
        WriteSettings(caseServer.Setting() + "sGuid=G&x 1\r\n");
        Window();
        const auto questions = Questions();
        ASSERT_EQ(questions.size() - before, c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(questions.back().text, "Há uma nova atualização disponível. Deseja atualizar agora?");
            EXPECT_EQ(questions.back().caption, frm->windowTitle());
        }
        const auto queries = caseServer.Http().RequestsTo("/adm/versao.asp");
        ASSERT_EQ(queries.size(), 1u);
        // An empty stored version, and an identifier that cannot split the query.
        EXPECT_EQ(queries[0].target, "/adm/versao.asp?versao=&produto=CRAVELO&guid=G%26x%201");
        EXPECT_EQ(queries[0].Query("guid"), "G&x 1");
        frm.reset();
    }
    EXPECT_FALSE(QFile::exists(dir.File("Erros.log")));
}

TEST_F(StartupCheck, AnUnreachableServerDelaysNothingAndShowsNothing) {
    WriteSettings("[System]\r\nsServidorAtualizacao=http://127.0.0.1:" + QByteArray::number(testsupport::FreePort()) +
                  "\r\n");
    Window();
    EXPECT_TRUE(asker.Boxes().empty());
    EXPECT_FALSE(QFile::exists(dir.File("Erros.log")));
}

TEST_F(StartupCheck, TheConfigurationButtonOpensTheWindowIdleWithTheProgramsVersion) {
    Start("sGuid=G-7\r\n");
    bool idle = false;
    QString versao;
    QTimer::singleShot(0, [&] {
        TFrmAtualizacaoSemBanco* w = FrmAtualizacaoSemBanco;
        ASSERT_NE(w, nullptr);
        idle = w->ConnectButton->isEnabled() && w->StepImageOf(0) == TFrmAtualizacaoSemBanco::imgPending;
        versao = w->Versao;
        w->BFechar->Click();
    });
    // No program file under the program's name (an update took it away):
    // the window still sends the version built into the program that runs.
    QFile::remove(dir.File("Cravelo"));
    frm->btnVerificarAtualizacoes->Click();
    EXPECT_TRUE(idle);
    EXPECT_EQ(versao, "2012.03.04.5");
    for (const auto& box : asker.Boxes()) EXPECT_NE(box.text, "Arquivo não encontrado");
    EXPECT_EQ(FrmAtualizacaoSemBanco, nullptr);
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 0u);
    EXPECT_FALSE(dir.Read("Cravelo.ini").contains("sVersao="));
}

TEST_F(StartupCheck, TheStartUpRepairsAnInstallCutOffInTheMiddle) {
    dir.Write("Cravelo", "program 1");
    dir.Write("Cravelo-old", "program 0");
    const QString work = dir.File("atualizacoes/");
    QDir().mkpath(work);
    dir.Write("atualizacoes/atualizacao.zip", updatekit::MakeZip({{"Cravelo", "program 2", 0755}, {"leiame.txt", "x"}}));
    QString error;
    ASSERT_TRUE(platform::UnzipAll(work + "atualizacao.zip", work, error));
    // Cut off after three of its changes: the new program beside the old
    // one, the earlier safety copy held aside, the old program linked to
    // its safety name.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(INSTALL_STOPPER), {work, dir.Path(), "3"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 3);
    ASSERT_NE(QDir(dir.Path()).entryList(QDir::Hidden | QDir::Files).join(' ').indexOf("atualizacao"), -1);

    Start({});
    EXPECT_EQ(dir.Read("Cravelo"), "program 1");
    EXPECT_EQ(dir.Read("Cravelo-old"), "program 0");
    EXPECT_FALSE(QFile::exists(dir.File("leiame.txt")));
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Hidden | QDir::Files).join(' ').indexOf("atualizacao"), -1);
    EXPECT_FALSE(QFile::exists(dir.File("Erros.log")));
}

// Killed once its install was committed, before its version was saved: the
// next start records the version, and asks the server with it.
TEST_F(StartupCheck, TheStartUpRecordsTheVersionOfAnInstallCutOffBeforeItWasSaved) {
    dir.Write("Cravelo", "program 1");
    dir.Write("Cravelo.ini", server.Setting() + "sVersao=2011.9\r\n");
    const QString work = dir.File("atualizacoes/");
    QDir().mkpath(work);
    dir.Write("atualizacoes/atualizacao.zip", updatekit::MakeZip({{"Cravelo", "program 2", 0755}}));
    QString error;
    ASSERT_TRUE(platform::UnzipAll(work + "atualizacao.zip", work, error));
    // Its changes: the new program written, the old one linked to its
    // safety name, the new one renamed into place, the commit; the fifth
    // is the version's turn.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(INSTALL_STOPPER), {work, dir.Path(), "5", "2012.01.05.3"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 3);
    ASSERT_TRUE(dir.Read(".atualizacao-em-curso").endsWith("VERSAO\t2012.01.05.3\nCONCLUIDA\n"));
    ASSERT_TRUE(dir.Read("Cravelo.ini").contains("sVersao=2011.9"));

    Window();
    EXPECT_EQ(dir.Read("Cravelo"), "program 2");
    EXPECT_EQ(dir.Read("Cravelo-old"), "program 1");
    EXPECT_FALSE(QFile::exists(dir.File(".atualizacao-em-curso")));
    EXPECT_EQ(frm->FVersao, "2012.01.05.3");
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("sVersao=2012.01.05.3"));
    const auto queries = server.Http().RequestsTo("/adm/versao.asp");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].Query("versao"), "2012.01.05.3");
    EXPECT_FALSE(QFile::exists(dir.File("Erros.log")));
}

// SIGTERM while the start-up check waits on a silent server: the check is
// given up at once, not when its own time-out (10 s) ends the wait.
TEST_F(StartupCheck, SigTermDuringTheStartUpCheckGivesItUpAtOnce) {
    platform::Application()->InstallEndSessionHandler();
    server.Hold("/adm/versao.asp");
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> raisedAt{-1};
    // The check holds the main thread: the signal comes from another.
    std::thread signaller([&] {
        if (!testsupport::WaitUntil([&] { return server.Waiting() > 0; })) return;
        raisedAt = clock.elapsed();
        ::kill(::getpid(), SIGTERM);
    });
    Start({});
    const qint64 started = clock.elapsed();
    signaller.join();
    ASSERT_GE(raisedAt, 0);
    EXPECT_LT(started - raisedAt, 9000);
    EXPECT_TRUE(testsupport::WaitUntil([] { return platform::Application()->Terminated(); }));
    EXPECT_TRUE(Questions().empty());
    frm.reset();
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iVideoAtivo="));
    server.Release();
}

// SIGTERM ends the station whichever modal loop waits on the operator or
// on the network, during the start-up (no message loop runs yet) as in the
// running program, and its settings are saved as at any end. A download
// under way is given up: nothing is installed, and no archive is left.
TEST_F(StartupCheck, SigTermEndsEveryModalLoopWithTheSettingsSaved) {
    platform::Application()->InstallEndSessionHandler();
    const QByteArray archive = "/adm/atualiza/CRAVELO/a2012.01.05.3.zip";
    const auto offered = [&](updatekit::UpdateServer& s) {
        s.SetAnswer("a2012.01.05.3.zip");
        s.SetArchive("a2012.01.05.3.zip", updatekit::MakeZip({{"Cravelo", "program 2", 0755}}));
    };
    const auto dropped = [&](updatekit::UpdateServer& s) {
        offered(s);
        s.SetRoute(archive, HttpResponse{200, "", {}, HttpResponse::CloseWithoutAnswer});
    };
    const auto station = []() -> TfrmPrincipal* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TfrmPrincipal*>(w)) return f;
        return nullptr;
    };
    const auto updateWindow = [] { return FrmAtualizacaoSemBanco && FrmAtualizacaoSemBanco->Modal(); };
    const auto history = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<TFrmHistoricoAtualizacoesSemBanco*>(w); h && h->Modal()) return true;
        return false;
    };
    const auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; };
    bool pressedOnce = false;
    updatekit::UpdateServer* serving = nullptr;
    // The archive's transfer, held after its first piece.
    std::shared_ptr<testsupport::HeldStep> arriving;
    const auto slowArchive = [&](updatekit::UpdateServer& s) {
        offered(s);
        arriving = std::make_shared<testsupport::HeldStep>();
        HttpResponse slow{200, updatekit::MakeZip({{"Cravelo", "program 2", 0755}, {"dados.bin", updatekit::Noise(200000, 5)}}),
                          {}};
        slow.pieceBytes = 16 * 1024;
        slow.beforePiece = [held = arriving](qsizetype) { held->Arrive(); };
        s.SetRoute(archive, slow);
    };
    // The update window of the running station, with its request to path held.
    const auto heldInTheWindow = [&](const QByteArray& path) {
        return [&, path](TfrmPrincipal& w) {
            serving->Hold(path);
            w.btnVerificarAtualizacoes->Click();
        };
    };
    const auto connectOnce = [&] {
        if (!pressedOnce && updateWindow()) {
            pressedOnce = true;
            QTimer::singleShot(0, [] { FrmAtualizacaoSemBanco->ConnectButton->Click(); });
        }
    };
    const auto failed = [&] {
        return updateWindow() && !FrmAtualizacaoSemBanco->Running() && !serving->Http().RequestsTo(archive).empty();
    };
    struct Case {
        const char* name;
        bool atStartUp;
        std::optional<int> answer;  // none: the boxes are shown for real
        std::function<void(updatekit::UpdateServer&)> serve;
        std::function<void(TfrmPrincipal&)> open;  // from the running station
        std::function<bool()> up;                  // may take a step towards it
        std::function<void()> onRaise;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"the start-up question", true, std::nullopt, offered, {}, box, {}, {}},
        {"update window from the start-up question, after a failure", true, platform::IDYES, dropped, {}, failed, {},
         {}},
        {"history from the start-up's update window", true, platform::IDYES, dropped, {},
         [&] {
             if (!pressedOnce && failed()) {
                 pressedOnce = true;
                 QTimer::singleShot(0, [] { FrmAtualizacaoSemBanco->BDetalhes->Click(); });
             }
             return history();
         },
         {}, {}},
        {"update window from the start-up question, while the archive comes in", true, platform::IDYES, slowArchive,
         {}, [&] { return arriving->Arrived() > 0; }, {},
         [&] {
             EXPECT_EQ(dir.Read("Cravelo"), "program 1");
             EXPECT_FALSE(dir.Read("Cravelo.ini").contains("sVersao=2012"));
             EXPECT_FALSE(QFile::exists(dir.File("atualizacoes/atualizacao.zip")));
         }},
        {"update window from the page, its connection unanswered", false, platform::IDNO, offered,
         heldInTheWindow("/"),
         [&] {
             connectOnce();
             return serving->Waiting() > 0;
         },
         {}, {}},
        {"update window from the page, its version query unanswered", false, platform::IDNO, offered,
         heldInTheWindow("/adm/versao.asp"),
         [&] {
             connectOnce();
             return serving->Waiting() > 0;
         },
         {}, {}},
        {"history from the page's update window, its page unanswered", false, platform::IDNO, offered,
         heldInTheWindow("/historico_atualizacoes.asp"),
         [&] {
             if (!pressedOnce && updateWindow()) {
                 pressedOnce = true;
                 QTimer::singleShot(0, [] { FrmAtualizacaoSemBanco->BDetalhes->Click(); });
             }
             return serving->Waiting() > 0;
         },
         {}, {}},
        {"update window from the page, idle", false, platform::IDNO, offered,
         [](TfrmPrincipal& w) { w.btnVerificarAtualizacoes->Click(); }, updateWindow, {}, {}},
        {"update window from the page, after a failure", false, platform::IDNO, dropped,
         [](TfrmPrincipal& w) { w.btnVerificarAtualizacoes->Click(); },
         [&] {
             connectOnce();
             return failed();
         },
         {}, {}},
        {"a box of the page's update window", false, std::nullopt,
         [](updatekit::UpdateServer&) {},
         [](TfrmPrincipal& w) { w.btnVerificarAtualizacoes->Click(); },
         [&] {
             connectOnce();
             return box();
         },
         {}, {}},
        {"the compressor dialog", false, platform::IDNO, offered,
         [](TfrmPrincipal& w) {
             w.BConfigArq->Click();
             w.CheckListBoxCompressor->ClickCheck(
                 platform::media::InstalledVideoCompressorNames().indexOf("MPEG-4 part 2"));
             w.BCarregarCodec->Click();
         },
         [] {
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (qobject_cast<QDialog*>(w) && w->isVisible() && w->objectName() == "CompressorSettings") return true;
             return false;
         },
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Application()->ResetForTesting();
        dir.Write("Cravelo", "program 1");
        updatekit::UpdateServer s;
        serving = &s;
        arriving.reset();
        c.serve(s);
        QFile::remove(dir.File("Cravelo.ini"));
        WriteSettings(s.Setting());
        std::optional<testsupport::MessageBoxAnswerer> answers;
        if (c.answer)
            answers.emplace(*c.answer);
        else
            platform::SetMessageBoxHook(nullptr);
        pressedOnce = false;
        bool raised = false, forced = false;
        // A loop that does not end fails the case instead of holding the test.
        QTimer failSafe;
        failSafe.setSingleShot(true);
        QObject::connect(&failSafe, &QTimer::timeout, [&] {
            forced = true;
            if (arriving) arriving->LetGo();
            serving->Release();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w != station()) w->hide();
            platform::Application()->Terminate();
        });
        failSafe.start(60000);
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            if (raised || !c.up()) return;
            raised = true;
            if (TfrmPrincipal* w = station()) w->FVideoAtivo = 0;
            ::raise(SIGTERM);
            if (c.onRaise) c.onRaise();
            failSafe.start(20000);
        });
        drive.start(5);
        Window();
        if (!c.atStartUp) {
            platform::Application()->SetMainForm(frm.get());
            QTimer::singleShot(0, [&] { c.open(*frm); });
            platform::Application()->Run();
        }
        drive.stop();
        failSafe.stop();
        EXPECT_TRUE(raised);
        EXPECT_FALSE(forced);
        EXPECT_TRUE(platform::Application()->Terminated());
        EXPECT_EQ(FrmAtualizacaoSemBanco, nullptr);
        frm.reset();
        EXPECT_TRUE(dir.Read("Cravelo.ini").contains("iVideoAtivo=0\r\n"));
        if (c.check) c.check();
        // Nothing is left waiting on the server: the pages' loads were given up too.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        answers.reset();
        platform::SetMessageBoxHook(nullptr);
        if (arriving) arriving->LetGo();
        s.Release();
    }
}

// The operator starts an update from the configuration page and, while the
// archive comes in, closes the station from its notification-area menu: the
// download is given up, nothing is installed and no archive is left.
TEST_F(StartupCheck, ClosingTheStationDuringTheDownloadGivesItUp) {
    dir.Write("Cravelo", "program 1");
    server.SetAnswer("a2012.01.05.3.zip");
    HttpResponse slow{200, updatekit::MakeZip({{"Cravelo", "program 2", 0755}, {"dados.bin", updatekit::Noise(200000, 5)}}),
                      {}};
    slow.pieceBytes = 16 * 1024;
    // The rest of the archive waits until the test has looked.
    auto arriving = std::make_shared<testsupport::HeldStep>();
    slow.beforePiece = [held = arriving](qsizetype) { held->Arrive(); };
    server.SetRoute("/adm/atualiza/CRAVELO/a2012.01.05.3.zip", slow);
    Start({});
    bool started = false, closed = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFrmAtualizacaoSemBanco* w = FrmAtualizacaoSemBanco;
        if (!w) return;
        if (!started) {
            started = true;
            w->ConnectButton->Click();
        } else if (!closed && arriving->Arrived() > 0) {
            closed = true;
            frm->Fechar1Click();
        }
    });
    timer.start(5);
    QTimer::singleShot(0, [&] { frm->btnVerificarAtualizacoes->Click(); });
    // A close that never came, or a download that held the end, fails the
    // test instead of holding it forever.
    bool forced = false;
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [&] {
        forced = true;
        arriving->LetGo();
        platform::Application()->Terminate();
    });
    failSafe.start(60000);
    // The program's own message loop, which the close ends.
    platform::Application()->Run();
    timer.stop();
    failSafe.stop();
    arriving->LetGo();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(forced);
    EXPECT_TRUE(platform::Application()->Terminated());
    EXPECT_EQ(dir.Read("Cravelo"), "program 1");
    EXPECT_FALSE(QFile::exists(dir.File("Cravelo-old")));
    EXPECT_FALSE(dir.Read("Cravelo.ini").contains("sVersao=2012"));
    EXPECT_FALSE(QFile::exists(dir.File("atualizacoes/atualizacao.zip")));
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 1u);
}

// The whole road: the program starts in its folder, the operator agrees to
// the update, the window runs its six steps, and the new version is stored.
TEST(UpdateRoad, StartUpQuestionAnsweredYesInstallsTheUpdate) {
    platform::Application()->ResetForTesting();
    testsupport::ProgramFolder dir;
    dir.ShipLanguagePack();
    updatekit::UpdateServer server;
    server.SetAnswer("CRAVELO_a2012.01.05.3.zip");
    server.SetArchive("CRAVELO_a2012.01.05.3.zip",
                      updatekit::MakeZip({{"Cravelo", "program 2012.01.05.3", 0755}, {"leiame.txt", "novidades"}}));
    dir.Write("Cravelo", "program 2011");
    QFile::setPermissions(dir.File("Cravelo"), QFile::permissions(dir.File("Cravelo")) | QFile::ExeOwner);
    dir.Write("Cravelo.ini", server.Setting() + "sVersao=2011.9\r\nsGuid={A1B2}\r\n");

    std::vector<int> doneAtSuccess;
    QByteArray settingsAtSuccess;
    std::vector<testsupport::BoxRecord> boxes;
    platform::SetMessageBoxHook([&](const QString& text, const QString& caption, unsigned flags) {
        boxes.push_back({text, caption, flags});
        if (text.startsWith(QStringLiteral("Atualização concluída")) && FrmAtualizacaoSemBanco) {
            for (int i = 0; i < 6; ++i) doneAtSuccess.push_back(FrmAtualizacaoSemBanco->StepImageOf(i));
            settingsAtSuccess = dir.Read("Cravelo.ini");
        }
        return platform::IDYES;
    });
    auto frm = std::make_unique<TfrmPrincipal>();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].text, "Atualização concluída com sucesso.\n\nReinicie o sistema para que as atualizações "
                             "tenham efeito.");
    EXPECT_EQ(doneAtSuccess, std::vector<int>(6, TFrmAtualizacaoSemBanco::imgDone));
    // Killed while the box is up, the station would not offer the same update again.
    EXPECT_TRUE(settingsAtSuccess.contains("sVersao=2012.01.05.3"));
    EXPECT_EQ(dir.Read("Cravelo"), "program 2012.01.05.3");
    EXPECT_EQ(dir.Read("Cravelo-old"), "program 2011");
    EXPECT_TRUE(QFileInfo(dir.File("Cravelo")).isExecutable());
    EXPECT_EQ(dir.Read("leiame.txt"), "novidades");
    EXPECT_TRUE(QDir(dir.File("atualizacoes")).isEmpty());
    // The new version is in the settings at once, not only at the end.
    EXPECT_EQ(frm->FVersao, "2012.01.05.3");
    EXPECT_TRUE(dir.Read("Cravelo.ini").contains("sVersao=2012.01.05.3"));
    EXPECT_EQ(FrmAtualizacaoSemBanco, nullptr);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return server.Http().RequestsTo("/adm/versao_atualiza_cliente.asp").size() == 1; }));
    EXPECT_EQ(server.Http().RequestsTo("/adm/versao_atualiza_cliente.asp")[0].target,
              "/adm/versao_atualiza_cliente.asp?versao=2011.9&produto=CRAVELO&guid=%7BA1B2%7D");
    const auto requests = server.Http().Requests();
    std::vector<QByteArray> paths;
    for (const auto& r : requests) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<QByteArray>{"/adm/versao.asp", "/", "/adm/versao.asp",
                                              "/adm/atualiza/CRAVELO/CRAVELO_a2012.01.05.3.zip",
                                              "/adm/versao_atualiza_cliente.asp"}));
    frm.reset();
    platform::SetMessageBoxHook(nullptr);
    ReleaseLanguagePack();
    platform::Application()->ResetForTesting();
}

} // namespace
