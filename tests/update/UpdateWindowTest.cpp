// The update window's six steps against a real update server on 127.0.0.1.
#include "common/LcUnit.h"
#include "platform/net/HttpSession.h"
#include "platform/system/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Loopback.h"
#include "tests/support/TempDir.h"
#include "tests/update/UpdateKit.h"
#include "update/U_AtualizacaoSemBanco.h"
#include "update/U_HistoricoAtualizacoesSemBanco.h"
#include "update/UpdateFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using platform::Application;
using testsupport::HttpResponse;
using testsupport::WaitUntil;
using updatekit::Noise;
using Icons = std::vector<int>;

namespace {

// One-letter aliases for the window's imgPending, imgDone, imgFailed and imgCurrent, so each
// expected icon row reads as six short entries in step order.
constexpr int P = TFrmAtualizacaoSemBanco::imgPending, D = TFrmAtualizacaoSemBanco::imgDone,
              F = TFrmAtualizacaoSemBanco::imgFailed, C = TFrmAtualizacaoSemBanco::imgCurrent;

// Box texts are compared verbatim with what the message box hook records: kErro followed by
// kSemConexao is what the rows with an unreachable or broken probe expect, and kNaoFoi appears in
// the rows whose failure comes at unpacking or installing.
const QString kErro = QStringLiteral("Erro, não foi possível efetuar a atualização");
const QString kSemConexao = QStringLiteral("Não há conexão com a internet");
const QString kNaoFoi = QStringLiteral("Não foi possível efetuar a atualização");

// Each test gets a program folder with a language pack, a running update server named in
// Cravelo.ini, message boxes caught by a hook instead of shown, and every exception the
// application reports recorded for checking.
class UpdateWindow : public testing::Test {
protected:
    // Resetting the application first clears state left by an earlier test before the hook and the
    // exception connection are attached.
    void SetUp() override {
        Application()->ResetForTesting();
        dir.ShipLanguagePack();
        // Cravelo.ini points the window at this fixture's server; tests that use another server
        // write their own setting over it.
        dir.Write("Cravelo.ini", server.Setting());
        dir.Write("Cravelo", "old program");
        // The old program carries the owner's execute bit; the success test expects the new
        // Cravelo to be executable even though its archive entry has mode 0644.
        QFile::setPermissions(dir.File("Cravelo"), QFile::permissions(dir.File("Cravelo")) | QFile::ExeOwner);
        // Records each box's text together with the step icons at that moment (an empty row when
        // no window exists), then answers IDOK so the window's code goes on without a person.
        platform::SetMessageBoxHook([this](const QString& text, const QString&, unsigned) {
            boxes.push_back(text);
            iconsAtBoxes.push_back(w ? IconsNow() : Icons{});
            return platform::IDOK;
        });
        // The class name goes to logged and message plus detail to loggedText, which the table
        // rows search for their mentions; receiver is the connection's context object.
        QObject::connect(Application(), &platform::TApplication::OnException, &receiver,
                         [this](QObject*, const platform::ExceptionInfo& e) {
                             logged.push_back(e.className);
                             loggedText += e.message + QLatin1Char(' ') + e.detail + QLatin1Char('\n');
                         });
    }
    // The window goes first, while the message box hook it may call is still in place.
    void TearDown() override {
        w.reset();
        platform::SetMessageBoxHook(nullptr);
        // Undoes any LoadLanguagePack a test made, so the next test starts in the default
        // language.
        ReleaseLanguagePack();
        Application()->ResetForTesting();
    }
    // Each call destroys the previous window and makes a new one; these four fields reach the
    // server as the query string, e.g. versao=2011.9&produto=CRAVELO&alias=KTRA&guid=G-1.
    TFrmAtualizacaoSemBanco& Window() {
        w = std::make_unique<TFrmAtualizacaoSemBanco>();
        w->Produto = "CRAVELO";
        w->Alias = "KTRA";
        w->Guid = "G-1";
        w->Versao = "2011.9";
        return *w;
    }
    // Needs w set; the six icons come back in step order, matching the six-entry rows the tests
    // compare against.
    Icons IconsNow() const {
        Icons icons;
        for (int i = 0; i < 6; ++i) icons.push_back(w->StepImageOf(i));
        return icons;
    }
    // The trailing slash lets callers append a file name directly, as in Work() +
    // "atualizacao.zip".
    QString Work() const { return dir.File("atualizacoes/"); }

    testsupport::ProgramFolder dir;
    // The fixture's own server; the table test starts a separate one for each row.
    updatekit::UpdateServer server;
    // Null between windows; the message box hook checks it before reading icons.
    std::unique_ptr<TFrmAtualizacaoSemBanco> w;
    std::vector<QString> boxes;
    // Parallel to boxes: entry i holds the icon row at the moment box i was shown.
    std::vector<Icons> iconsAtBoxes;
    std::vector<QString> logged;
    QString loggedText;
    QObject receiver;
};

// One outcome of a start: setup prepares the row's server and folder, and the loop then waits
// until the boxes, logged count, icons, button and visibility all match the row.
struct Row {
    const char* name;
    std::function<void(updatekit::UpdateServer&, testsupport::ProgramFolder&)> setup;
    // The exact box texts in the order shown; an empty list means no box at all.
    std::vector<QString> messages;
    Icons icons;
    bool startEnabled;
    // How many exceptions the application must have reported, not their names.
    size_t logged;
    // True when the window must end hidden; such rows also require an empty work folder.
    bool closes;
    // What the record must name: the file or entry, and the system's reason.
    QStringList mentions = {};
    // Runs after the checks to undo what setup did to the folder, e.g. clearing chattr +i so the
    // next row can write Cravelo again.
    std::function<void(testsupport::ProgramFolder&)> after = {};
};

// Every row gets a fresh server and a freshly reset folder, so one row's routes, files and limits
// never reach the next.
TEST_F(UpdateWindow, EveryOutcomeShowsItsMessagesStepsAndButton) {
    const QByteArray archive = updatekit::MakeZip({{"Cravelo", "new program", 0755}});
    // A version answer names the archive to fetch; on success NovaVersao is that name without the
    // leading "a" and ".zip", e.g. "a2012.01.05.3.zip" gives "2012.01.05.3".
    const auto answer = [archive](updatekit::UpdateServer& s) {
        s.SetAnswer("a2012.01.05.3.zip");
        s.SetArchive("a2012.01.05.3.zip", archive);
    };
    const Row rows[] = {
        {"probe cannot reach the server",
         [](updatekit::UpdateServer&, testsupport::ProgramFolder& d) {
             // Overrides the loop's setting with a port from FreePort instead of the row's server,
             // so the probe has nothing to connect to.
             d.Write("Cravelo.ini", "[System]\r\nsServidorAtualizacao=http://127.0.0.1:" +
                                        QByteArray::number(testsupport::FreePort()) + "\r\n");
         },
         {kErro, kSemConexao}, {F, F, F, F, F, F}, true, 0, false},
        {"probe answered with an error status",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) { s.SetRoute("/", HttpResponse::Status(500)); },
         {kErro}, {F, F, F, F, F, F}, true, 0, false},
        {"probe connection broken during the answer",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // The connection drops partway through a 100000-byte body, and the window reports it
             // like an unreachable server.
             s.SetRoute("/", HttpResponse{200, QByteArray(100000, 'x'), {}, HttpResponse::DropHalfway});
         },
         {kErro, kSemConexao}, {F, F, F, F, F, F}, true, 0, false},
        {"no update", [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) { s.SetAnswer("nada"); },
         {QStringLiteral("Não há atualizações disponíveis")}, {P, P, P, P, P, P}, true, 0, false},
        {"server error", [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) { s.SetAnswer("ERRO"); },
         {QStringLiteral("Não foi possível baixar o arquivo de atualização")}, {D, F, F, F, F, F}, true, 0, false},
        {"answer cannot be read",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // The only row where the start button stays disabled: the version query never gets an
             // answer, so the query step stays current and one exception is logged.
             s.SetRoute("/adm/versao.asp", HttpResponse{200, {}, {}, HttpResponse::CloseWithoutAnswer});
         },
         {}, {D, C, P, P, P, P}, false, 1, false},
        {"server closes the download without answering",
         [answer](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // The version answer is real, but SetRoute overrides the archive's path, so the
             // download itself gets no answer.
             answer(s);
             s.SetRoute("/adm/atualiza/CRAVELO/a2012.01.05.3.zip",
                        HttpResponse{200, {}, {}, HttpResponse::CloseWithoutAnswer});
         },
         {}, {D, D, C, P, P, P}, true, 0, false},
        {"download broken halfway",
         [answer, archive](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             answer(s);
             // Padding makes the body longer than the archive; the drop halfway leaves the client
             // an incomplete body and one logged exception.
             s.SetRoute("/adm/atualiza/CRAVELO/a2012.01.05.3.zip",
                        HttpResponse{200, archive + QByteArray(50000, 'p'), {}, HttpResponse::DropHalfway});
         },
         {}, {D, D, C, P, P, P}, true, 1, false},
        {"archive missing on the server",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) { s.SetAnswer("a2.zip"); },
         {}, {D, D, C, P, P, P}, true, 1, false},
        {"archive cannot be written",
         [answer](updatekit::UpdateServer& s, testsupport::ProgramFolder& d) {
             answer(s);
             // With a plain file where the atualizacoes folder goes, the download has nowhere to
             // be stored; the loop removes that file again before the next row.
             QDir(d.File("atualizacoes")).removeRecursively();
             d.Write("atualizacoes", "a file where the work folder goes");
         },
         {}, {D, D, C, P, P, P}, true, 1, false},
        {"a full disk while storing the download",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // Noise barely compresses, so the archive is about 256 KiB, past the 100000-byte file
             // size limit the loop sets for rows named "full disk", and the write fails with
             // EFBIG.
             s.SetAnswer("a2.zip");
             s.SetArchive("a2.zip", updatekit::MakeZip({{"dados.bin", Noise(256 * 1024, 7)}}));
         },
         {}, {D, D, C, P, P, P}, true, 1, false, {"atualizacao.zip", QString::fromLocal8Bit(std::strerror(EFBIG))}},
        {"archive cannot be unpacked",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // Bytes that are no zip archive: the unpack step fails, the log names
             // atualizacao.zip, and the window still closes.
             s.SetAnswer("a2.zip");
             s.SetArchive("a2.zip", "not a zip archive");
         },
         {kNaoFoi + "\n\n" + QStringLiteral("Erro ao descompactar o arquivo de atualização")}, {D, D, D, F, F, F},
         true, 1, true, {"atualizacao.zip", "Not a zip archive"}},
        {"archive with an entry leaving the work folder",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // An entry path that climbs out of the work folder; the log must name it and say it
             // was refused, and Cravelo keeps its old contents.
             s.SetAnswer("a2.zip");
             s.SetArchive("a2.zip", updatekit::MakeZip({{"../Cravelo", "escaped"}}));
         },
         {kNaoFoi + "\n\n" + QStringLiteral("Erro ao descompactar o arquivo de atualização")}, {D, D, D, F, F, F},
         true, 1, true, {"../Cravelo", "refused"}},
        {"a full disk while unpacking",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder&) {
             // Packed small, unpacked past what the disk takes.
             s.SetAnswer("a2.zip");
             // Zeros compress well, so the download fits under the 100000-byte limit while
             // unpacking dados.bin crosses it.
             s.SetArchive("a2.zip", updatekit::MakeZip({{"dados.bin", QByteArray(512 * 1024, '\0')}}));
         },
         {kNaoFoi + "\n\n" + QStringLiteral("Erro ao descompactar o arquivo de atualização")}, {D, D, D, F, F, F},
         true, 1, true, {"dados.bin", QString::fromLocal8Bit(std::strerror(EFBIG))}},
        {"program file cannot be moved aside",
         [answer](updatekit::UpdateServer& s, testsupport::ProgramFolder& d) {
             // Non-empty folders at both Cravelo-old and Cravelo-old1 leave neither safety copy
             // name usable; the loop removes them before the next row.
             answer(s);
             QDir().mkpath(d.File("Cravelo-old/x"));
             QDir().mkpath(d.File("Cravelo-old1/x"));
         },
         {QStringLiteral("Atualização cancelada"), kNaoFoi}, {D, D, D, D, F, F}, true, 1, true,
         {"Cravelo", "neither safety copy name can be used"}},
        {"a copy fails",
         [](updatekit::UpdateServer& s, testsupport::ProgramFolder& d) {
             // Cravelo installs first, then the file sub/z meets a non-empty directory of that
             // name and the copy fails with EISDIR.
             s.SetAnswer("a2.zip");
             s.SetArchive("a2.zip", updatekit::MakeZip({{"Cravelo", "new", 0755}, {"sub/z", "new"}}));
             QDir().mkpath(d.File("sub/z/in-the-way"));
         },
         {kNaoFoi}, {D, D, D, D, F, F}, true, 1, true, {"sub/z", QString::fromLocal8Bit(std::strerror(EISDIR))}},
        {"a target that cannot be written",
         [answer](updatekit::UpdateServer& s, testsupport::ProgramFolder& d) {
             // chattr +i makes Cravelo immutable, so the install step fails with EPERM; the row's
             // after step clears the flag.
             answer(s);
             // Not even its owner may rename, link or change it.
             ASSERT_EQ(QProcess::execute("chattr", {"+i", d.File("Cravelo")}), 0);
         },
         {kNaoFoi}, {D, D, D, D, F, F}, true, 1, true, {"Cravelo", QString::fromLocal8Bit(std::strerror(EPERM))},
         [](testsupport::ProgramFolder& d) { QProcess::execute("chattr", {"-i", d.File("Cravelo")}); }},
        {"success",
         [answer](updatekit::UpdateServer& s, testsupport::ProgramFolder&) { answer(s); },
         {QStringLiteral("Atualização concluída com sucesso.\n\nReinicie o sistema para que as atualizações tenham efeito.")},
         {D, D, D, D, D, D}, true, 0, true},
    };
    // Each row must reach its expected state within WaitUntil's time; SCOPED_TRACE names the row
    // in any failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's own server replaces the fixture's for this pass; it is destroyed at the end of
        // the loop body, after the window.
        updatekit::UpdateServer rowServer;
        dir.Write("Cravelo.ini", rowServer.Setting());
        // Puts back what a previous row may have replaced, moved or left behind, so the row's
        // setup starts from the same folder every time.
        dir.Write("Cravelo", "old program");
        QDir(dir.File("Cravelo-old")).removeRecursively();
        QDir(dir.File("Cravelo-old1")).removeRecursively();
        QDir(dir.File("sub")).removeRecursively();
        QFile::remove(dir.File("atualizacoes"));
        row.setup(rowServer, dir);
        boxes.clear();
        iconsAtBoxes.clear();
        logged.clear();
        loggedText.clear();
        TFrmAtualizacaoSemBanco& frm = Window();
        frm.show();
        // Only rows whose name contains "full disk" get the 100000-byte limit; it lasts until
        // fullDisk.reset below, so the later checks and rows write freely.
        std::optional<testsupport::FileSizeLimit> fullDisk;
        // Room that ends within a write: the disk cuts it short.
        if (QString(row.name).contains("full disk")) fullDisk.emplace(100000);
        frm.ConnectButtonClick();
        // Waits until all five conditions hold at once; if they never do, settled is false and the
        // separate expectations below show which one differed.
        const bool settled = WaitUntil([&] {
            return boxes.size() == row.messages.size() && logged.size() == row.logged && IconsNow() == row.icons &&
                   frm.ConnectButton->isEnabled() == row.startEnabled && frm.isVisible() != row.closes;
        });
        EXPECT_TRUE(settled);
        EXPECT_EQ(boxes, row.messages);
        EXPECT_EQ(IconsNow(), row.icons);
        EXPECT_EQ(frm.ConnectButton->isEnabled(), row.startEnabled);
        EXPECT_EQ(logged.size(), row.logged);
        // loggedText is printed when a mention is missing, to show what was actually logged.
        for (const QString& m : row.mentions) EXPECT_TRUE(loggedText.contains(m)) << loggedText.toStdString();
        fullDisk.reset();
        // Runs before Cravelo is read and before the next row's setup writes the folder again.
        if (row.after) row.after(dir);
        // Only the success row has every step done; every other row must leave NovaVersao empty
        // and the old program in place.
        const bool success = row.icons == Icons{D, D, D, D, D, D};
        EXPECT_EQ(frm.NovaVersao, success ? "2012.01.05.3" : "");
        EXPECT_EQ(dir.Read("Cravelo"), success ? "new program" : "old program");
        // A broken download never leaves an archive to unpack.
        EXPECT_FALSE(QFile::exists(Work() + "atualizacao.zip") && !row.closes && row.logged > 0);
        // Closing rows include failed unpacking and installing; each must leave the work folder
        // empty.
        if (row.closes) {
            EXPECT_EQ(QDir(Work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
        w.reset();
    }
}

// The first start gets no update; the second start runs the probe again before the version query.
TEST_F(UpdateWindow, NoUpdateIsToldWhileTheQueryStepIsCurrentAndTheNextStartProbesAgain) {
    server.SetAnswer("NADA");
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.ConnectButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return boxes.size() == 1; }));
    // The box came while the query step was still current, before any icon was changed.
    EXPECT_EQ(iconsAtBoxes[0], (Icons{D, C, P, P, P, P}));
    // Once the box is answered the start button comes back and the status caption is empty.
    ASSERT_TRUE(WaitUntil([&] { return frm.ConnectButton->isEnabled(); }));
    EXPECT_TRUE(frm.LStatus->Caption().isEmpty());
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 1u);

    // The second start is answered with the server error, so the query step fails and every step
    // after it fails too.
    server.SetAnswer("ERRO");
    frm.ConnectButton->Click();
    ASSERT_TRUE(WaitUntil([&] { return boxes.size() == 2; }));
    // The tree shows the failure before the message.
    EXPECT_EQ(iconsAtBoxes[1], (Icons{D, F, F, F, F, F}));
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 2u);

    // Two starts sent two version queries, each carrying the window's version, product, alias and
    // guid.
    const auto queries = server.Http().RequestsTo("/adm/versao.asp");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].target, "/adm/versao.asp?versao=2011.9&produto=CRAVELO&alias=KTRA&guid=G-1");
}

// Cravelo's entry is 0644, yet the installed program must be executable; novo/ignorado.txt and
// interno.zip must not be copied into the folder.
TEST_F(UpdateWindow, SuccessReplacesFilesSendsTheNoticeAndShowsEveryStepDone) {
    server.SetAnswer("a2012.01.05.3.zip");
    server.SetArchive("a2012.01.05.3.zip", updatekit::MakeZip({{"Cravelo", "new program", 0644},
                                                               {"Cravelo.lcf", "pack"},
                                                               {"novo/ignorado.txt", "x"},
                                                               {"interno.zip", "x"}}));
    // A safety copy left by an earlier update; the install replaces it with the program it moves
    // aside.
    dir.Write("Cravelo-old", "before the last update");
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.show();
    frm.ConnectButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return !frm.isVisible(); }));
    EXPECT_EQ(frm.LStatus->Caption(), "Concluído");
    EXPECT_EQ(dir.Read("Cravelo"), "new program");
    EXPECT_TRUE(QFileInfo(dir.File("Cravelo")).isExecutable());
    EXPECT_EQ(dir.Read("Cravelo-old"), "old program");
    EXPECT_EQ(dir.Read("Cravelo.lcf"), "pack");
    EXPECT_TRUE(QFile::exists(dir.File("Cravelo-old.lcf")));
    EXPECT_FALSE(QFile::exists(dir.File("novo")));
    EXPECT_FALSE(QFile::exists(dir.File("interno.zip")));
    // The installed notice may arrive after the window hides, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return server.Http().RequestsTo("/adm/versao_atualiza_cliente.asp").size() == 1; }));
    EXPECT_EQ(server.Http().RequestsTo("/adm/versao_atualiza_cliente.asp")[0].target,
              "/adm/versao_atualiza_cliente.asp?versao=2011.9&produto=CRAVELO&guid=G-1");
    // The archive is the third request, after the probe and the version query.
    const auto requests = server.Http().Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[2].target, "/adm/atualiza/CRAVELO/a2012.01.05.3.zip");
    EXPECT_EQ(requests[2].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

// The server holds each early piece until the window has shown one more figure, so the download
// cannot finish unless the window keeps handling its timer during the transfer.
TEST_F(UpdateWindow, TheWindowAnswersDuringASlowDownload) {
    const QByteArray big = updatekit::MakeZip({{"dados.bin", Noise(256 * 1024, 12345)}});
    server.SetAnswer("a3.zip");
    // Each of the first pieces waits until the window, answering its own
    // timer inside the transfer, has shown one more figure.
    constexpr int kShown = 3;
    // shown counts the distinct downloaded figures seen; gaveUp records a piece that waited the
    // full 20 s.
    std::atomic<int> shown{0};
    std::atomic<bool> gaveUp{false};
    HttpResponse slow{200, big, {}};
    slow.pieceBytes = 8 * 1024;
    // Runs on the server before each 8 KiB piece: with 16384 bytes sent, piece is 2 and waits for
    // two figures; pieces after the third go without waiting.
    slow.beforePiece = [&](qsizetype sent) {
        const int piece = int(sent / (8 * 1024));
        if (piece <= kShown && !WaitUntil([&] { return shown >= piece; }, 20000)) gaveUp = true;
    };
    server.SetRoute("/adm/atualiza/CRAVELO/a3.zip", slow);
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.show();
    QStringList figures;
    QTimer timer;
    // Samples only while the download step is current and the status shows a rate, and counts each
    // distinct LBaixado caption once.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The archive's figures, not the probe's.
        if (frm.StepImageOf(2) != C || !frm.LStatus->Caption().startsWith("Taxa") ||
            figures.contains(frm.LBaixado->Caption()))
            return;
        figures << frm.LBaixado->Caption();
        shown = int(figures.size());
    });
    timer.start(5);
    frm.ConnectButtonClick();
    // A stuck transfer ends up here after 60 s instead of hanging.
    ASSERT_TRUE(WaitUntil([&] { return !frm.isVisible(); }, 60000));
    EXPECT_FALSE(gaveUp) << "the window showed only " << figures.join(", ").toStdString();
    EXPECT_GE(figures.size(), kShown);
    // "a3.zip" gives NovaVersao "3".
    EXPECT_EQ(frm.NovaVersao, "3");
}

// Fechar pressed mid-download keeps the window modal until the install finishes, and a second
// window's start is refused meanwhile.
TEST_F(UpdateWindow, FecharDuringTheDownloadWaitsForTheInstallAndNoSecondUpdateStarts) {
    server.SetAnswer("a2012.01.05.3.zip");
    HttpResponse slow{200, updatekit::MakeZip({{"Cravelo", "new program", 0755}, {"dados.bin", Noise(256 * 1024, 7)}}), {}};
    slow.pieceBytes = 16 * 1024;
    // The rest of the archive waits until Fechar was pressed.
    std::atomic<bool> pressed{false}, gaveUp{false};
    // Every piece waits for pressed, so Fechar is clicked while the archive is still arriving.
    slow.beforePiece = [&](qsizetype) {
        if (!WaitUntil([&] { return pressed.load(); }, 20000)) gaveUp = true;
    };
    server.SetRoute("/adm/atualiza/CRAVELO/a2012.01.05.3.zip", slow);
    TFrmAtualizacaoSemBanco& frm = Window();
    bool stayedModal = false, visibleAtSuccess = false;
    std::unique_ptr<TFrmAtualizacaoSemBanco> second;
    QTimer timer;
    // Fires once, when the archive is downloading: clicks Fechar, notes whether the window stayed
    // visible and modal, then starts a second window that must be refused.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The archive is coming in (the probe's own transfer shows a rate too).
        if (pressed || frm.StepImageOf(2) != C || !frm.LStatus->Caption().startsWith("Taxa")) return;
        pressed = true;
        frm.BFechar->Click();
        stayedModal = frm.isVisible() && QApplication::activeModalWidget() == &frm;
        // Another update window, as the configuration page would open one.
        second = std::make_unique<TFrmAtualizacaoSemBanco>();
        second->Produto = "CRAVELO";
        second->Versao = "2011.9";
        second->ConnectButtonClick();
    });
    timer.start(5);
    // Replaces the fixture's hook to also note whether the window was still visible when the
    // success box came.
    platform::SetMessageBoxHook([&](const QString& text, const QString&, unsigned) {
        boxes.push_back(text);
        if (text.startsWith(QStringLiteral("Atualização concluída"))) visibleAtSuccess = frm.isVisible();
        return platform::IDOK;
    });
    frm.ConnectButtonClick();
    // The timer above fires inside this modal loop, which lasts until the window hides.
    frm.ShowModal();
    timer.stop();

    ASSERT_TRUE(pressed);
    EXPECT_FALSE(gaveUp);
    EXPECT_TRUE(stayedModal);
    EXPECT_TRUE(visibleAtSuccess);
    EXPECT_FALSE(frm.isVisible());
    // The second start was refused before it asked the server anything.
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 1u);
    EXPECT_EQ(second->StepImageOf(0), F);
    EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Outra atualização já está em andamento"),
                                           QStringLiteral("Atualização concluída com sucesso.\n\nReinicie o "
                                                          "sistema para que as atualizações tenham efeito.")}));
    // The refusal is the only exception logged for the whole run.
    EXPECT_EQ(logged, std::vector<QString>{"EUpdateRunning"});
    EXPECT_EQ(frm.NovaVersao, "2012.01.05.3");
    EXPECT_EQ(dir.Read("Cravelo"), "new program");
    EXPECT_EQ(dir.Read("Cravelo-old"), "old program");
    // With the first update over, the next one may start.
    second->ConnectButtonClick();
    EXPECT_EQ(server.Http().RequestsTo("/").size(), 2u);
}

TEST_F(UpdateWindow, TheWindowAnswersWhileTheProbeWaitsAndWhileTheArchiveIsUnpacked) {
    // 24 MiB of noise makes unpacking m.bin slow enough to be caught between the first entry being
    // complete and the last not yet written.
    const QByteArray big = Noise(24 * 1024 * 1024, 11);
    server.SetAnswer("a2.zip");
    server.SetArchive("a2.zip", updatekit::MakeZip({{"a.bin", Noise(64 * 1024, 3)}, {"m.bin", big}, {"z.bin", "last"}}));
    // The probe's request waits at the server until Release, so the timer can test the window
    // while the probe is pending.
    server.Hold("/");
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.show();
    bool answeredDuringProbe = false, answeredDuringUnpacking = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The probe has reached the server, which has not answered yet.
        if (!answeredDuringProbe && server.Waiting() == 1) {
            // Grabbing the window works only if the window's thread is handling events while the
            // probe waits; the probe is then let go.
            answeredDuringProbe = !frm.grab().isNull();
            server.Release();
        }
        // Between the first entry and the last.
        if (frm.LStatus->Caption() == "Descompactando" && QFileInfo(Work() + "a.bin").size() == 64 * 1024 &&
            !QFile::exists(Work() + "z.bin"))
            answeredDuringUnpacking = true;
    });
    timer.start(1);
    frm.ConnectButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return !frm.isVisible(); }, 60000));
    timer.stop();
    // Covers the case where the timer never saw the waiting probe.
    server.Release();
    EXPECT_TRUE(answeredDuringProbe);
    EXPECT_TRUE(answeredDuringUnpacking);
    EXPECT_EQ(frm.NovaVersao, "2");
    // m.bin was installed whole after the window stayed responsive through unpacking.
    EXPECT_EQ(QFileInfo(dir.File("m.bin")).size(), big.size());
}

TEST_F(UpdateWindow, HttpsWithATrustedCertificateAndNoneWithAnother) {
    updatekit::Certificates certificates;
    ASSERT_TRUE(certificates.Made());
    // Untrust restores the default trust on every way out of the test, including a failed ASSERT.
    platform::HttpSession::TrustAuthoritiesForTesting(certificates.Authority());
    struct Untrust {
        ~Untrust() { platform::HttpSession::TrustAuthoritiesForTesting({}); }
    } untrust;

    // Serves HTTPS with the certificate the trusted authority signed; the full update must succeed
    // with nothing logged.
    updatekit::UpdateServer secure(certificates.Trusted());
    ASSERT_TRUE(secure.Address().startsWith("https://"));
    secure.SetAnswer("a2012.01.05.3.zip");
    secure.SetArchive("a2012.01.05.3.zip", updatekit::MakeZip({{"Cravelo", "new program", 0755}}));
    dir.Write("Cravelo.ini", secure.Setting());
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.show();
    frm.ConnectButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return !frm.isVisible(); }, 20000));
    EXPECT_EQ(frm.NovaVersao, "2012.01.05.3");
    EXPECT_EQ(dir.Read("Cravelo"), "new program");
    EXPECT_EQ(secure.Http().RequestsTo("/adm/atualiza/CRAVELO/a2012.01.05.3.zip").size(), 1u);
    EXPECT_TRUE(logged.empty());

    // A server whose certificate no trusted authority signed is not asked anything.
    updatekit::UpdateServer rogue(certificates.Untrusted());
    rogue.SetAnswer("a2012.01.05.4.zip");
    dir.Write("Cravelo.ini", rogue.Setting());
    boxes.clear();
    // Destroys the first window; frm is not used after this.
    TFrmAtualizacaoSemBanco& refused = Window();
    refused.ConnectButtonClick();
    // Checked with no wait: the refusal and its boxes come before ConnectButtonClick returns.
    EXPECT_EQ(boxes, (std::vector<QString>{kErro, kSemConexao}));
    EXPECT_EQ(IconsNow(), (Icons{F, F, F, F, F, F}));
    EXPECT_EQ(logged, std::vector<QString>{"EIdCertificateError"});
    // No request reached the rogue server, but it saw a refused connection, so the handshake is
    // where it stopped.
    EXPECT_TRUE(rogue.Http().Requests().empty());
    EXPECT_TRUE(WaitUntil([&] { return rogue.Http().Refused() >= 1; }));
    // Still the program the first, secure update installed.
    EXPECT_EQ(dir.Read("Cravelo"), "new program");
}

// Finds the reddish pixels of the icon and the dark pixels of the caption on the Sair button, and
// compares their horizontal extents.
TEST_F(UpdateWindow, TheHistoryWindowsSairShowsItsCaptionBesideItsPowerIcon) {
    TFrmHistoricoAtualizacoesSemBanco history;
    // Only the button's area of the panel is rendered, so every pixel found belongs to the button.
    const QImage face = history.Panel1->grab(history.BSair->geometry()).toImage();
    int iconLeft = face.width(), iconRight = -1, captionLeft = face.width(), captionRight = -1;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y);
            // Strong red with little green or blue counts as icon; dark in all three channels
            // counts as caption text.
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
                iconLeft = std::min(iconLeft, x);
                iconRight = std::max(iconRight, x);
            } else if (c.red() < 90 && c.green() < 90 && c.blue() < 90) {
                captionLeft = std::min(captionLeft, x);
                captionRight = std::max(captionRight, x);
            }
        }
    ASSERT_GE(iconRight, 0);
    ASSERT_GE(captionRight, 0);
    // The icon at its own size, the caption after it, both inside the button.
    EXPECT_LE(iconRight - iconLeft + 1, 28);
    EXPECT_GT(captionLeft, iconRight);
    EXPECT_LT(captionRight, face.width() - 1);
}

TEST_F(UpdateWindow, TransferFiguresForTheKnownCases) {
    // The en-US locale fixes the separators, so captions read "1,024.00 KB".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QDateTime now(QDate(2012, 5, 1), QTime(10, 0));
    // The window's clock reads now, which the test moves forward by hand.
    platform::SetClockForTesting([&] { return now; });
    TFrmAtualizacaoSemBanco& frm = Window();

    // The rate counts from WorkBegin's time: 1024 bytes at no elapsed time give 0.00 KB/s, then
    // 1048576 bytes after 4 s give 1024 KB / 4 s = 256.00 KB/s.
    frm.IdHTTP1WorkBegin(nullptr, platform::wmRead, 1048576);
    frm.IdHTTP1Work(nullptr, platform::wmRead, 1024);
    EXPECT_EQ(frm.LStatus->Caption(), "Taxa de Transferência 0.00 KB/s");
    now = now.addSecs(4);
    frm.IdHTTP1Work(nullptr, platform::wmRead, 1048576);
    EXPECT_EQ(frm.LStatus->Caption(), "Taxa de Transferência 256.00 KB/s");
    EXPECT_EQ(frm.LTamanho->Caption(), "1,024.00 KB");
    EXPECT_EQ(frm.LBaixado->Caption(), "1,024.00 KB");
    // Remaining size is shown with four integer digits and a group separator even when zero.
    EXPECT_EQ(frm.LRestante->Caption(), "0,000.00 KB");
    EXPECT_EQ(frm.Gauge1->PercentDone(), 100);
    // Ending the transfer clears the three figures and the gauge.
    frm.IdHTTP1WorkEnd(nullptr, platform::wmRead);
    EXPECT_EQ(frm.LStatus->Caption(), "Transferência completa");
    EXPECT_EQ(frm.LTamanho->Caption(), "");
    EXPECT_EQ(frm.LBaixado->Caption(), "");
    EXPECT_EQ(frm.LRestante->Caption(), "");
    EXPECT_EQ(frm.Gauge1->PercentDone(), 0);

    // No size given: the gauge stays at 0 % and the remainder goes negative.
    frm.IdHTTP1WorkBegin(nullptr, platform::wmRead, 0);
    now = now.addSecs(1);
    frm.IdHTTP1Work(nullptr, platform::wmRead, 2048);
    EXPECT_EQ(frm.LTamanho->Caption(), "0,000.00 KB");
    EXPECT_EQ(frm.LBaixado->Caption(), "0,002.00 KB");
    EXPECT_EQ(frm.LRestante->Caption(), "-0,002.00 KB");
    EXPECT_EQ(frm.Gauge1->PercentDone(), 0);
    EXPECT_EQ(frm.LStatus->Caption(), "Taxa de Transferência 2.00 KB/s");

    // Later tests get the real clock and the system locale back.
    platform::SetClockForTesting(nullptr);
    QLocale::setDefault(QLocale::system());
}

// Another program holds the folder's update: the operator is told so in
// the window's language, and the log says it too.
TEST_F(UpdateWindow, ASecondUpdateIsRefusedInTheWindowsLanguage) {
    // Holding the folder's update lock for the whole test makes every start below be refused.
    const update::UpdateLock other(dir.Path());
    const struct {
        // Each locale number is paired with the message its language pack must give.
        std::int32_t lcid;
        const char* message;
    } cases[] = {
        {1046, "Outra atualização já está em andamento"},
        {1033, "Another update is already running"},
        {1034, "Otra actualización ya está en curso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcid);
        // LoadLanguagePack returns 1 when the pack loaded.
        ASSERT_EQ(LoadLanguagePack(dir.File("Cravelo.lcf"), c.lcid), 1);
        boxes.clear();
        logged.clear();
        TFrmAtualizacaoSemBanco& frm = Window();
        frm.ConnectButtonClick();
        // The refusal box comes before ConnectButtonClick returns, with no wait.
        EXPECT_EQ(boxes, std::vector<QString>{QString::fromUtf8(c.message)});
        EXPECT_EQ(logged, std::vector<QString>{"EUpdateRunning"});
        // Only the first step fails, and the start button stays usable.
        EXPECT_EQ(frm.StepImageOf(0), F);
        EXPECT_TRUE(frm.ConnectButton->isEnabled());
        w.reset();
    }
    // No language made the window contact the server while the lock was held.
    EXPECT_TRUE(server.Http().Requests().empty());
}

TEST_F(UpdateWindow, TranslatedInTheChosenLanguageButTheHistoryWindowIsNot) {
    ASSERT_EQ(LoadLanguagePack(dir.File("Cravelo.lcf"), 1033), 1);
    TFrmAtualizacaoSemBanco& frm = Window();
    EXPECT_EQ(frm.windowTitle(), "Check for updates");
    EXPECT_EQ(frm.ConnectButton->Caption(), "Start Update");
    // Node(2) is the download step, the step the icons tests watch.
    EXPECT_EQ(frm.TreeView1->Node(2)->Text(), "Downloading updates");
    EXPECT_EQ(frm.lblNaoHaAtualizacoesDisponiveis->Caption(), "There are no updates available");

    QPointer<TFrmHistoricoAtualizacoesSemBanco> history;
    QString page, caption, button;
    // The zero timer fires once the event loop runs, inside the history window opened by the click
    // below; the checks after the click read what it captured.
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<TFrmHistoricoAtualizacoesSemBanco*>(top); h && h->isVisible()) history = h;
        if (!history) return;
        // The result is not checked; an unloaded page leaves page without the version text and
        // fails below.
        WaitUntil([&] { return history->webHistoricoAtualizacoes->Loaded(); }, 30000);
        page = history->webHistoricoAtualizacoes->toPlainText();
        caption = history->windowTitle();
        button = history->BSair->Caption();
        // Esc in the page closes the window.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(history->webHistoricoAtualizacoes, &esc);
    });
    frm.BDetalhes->Click();
    EXPECT_TRUE(page.contains(QStringLiteral("Versão 2012.01.05.3")));
    EXPECT_EQ(caption, "Histórico de Atualizações");
    EXPECT_EQ(button, "Sair");
    const auto pages = server.Http().RequestsTo("/historico_atualizacoes.asp");
    ASSERT_EQ(pages.size(), 1u);
    // The history page asks with Produto and Versao only.
    EXPECT_EQ(pages[0].target, "/historico_atualizacoes.asp?Produto=CRAVELO&Versao=2011.9");
    // It frees itself once closed.
    WaitUntil([&] { return history.isNull(); }, 2000);
    EXPECT_TRUE(history.isNull());
}

} // namespace

namespace {

// Accessible names are read through the same interface a screen reader uses.
TEST_F(UpdateWindow, ControlsAreNamedAsAPersonReadsThem) {
    TFrmAtualizacaoSemBanco& frm = Window();
    frm.show();
    // A control with no accessible interface gives an empty name, failing the comparison instead
    // of crashing.
    const auto name = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(frm.ConnectButton), "Iniciar Atualização");
    EXPECT_EQ(name(frm.BDetalhes), "Histórico de Atualizações");
    EXPECT_EQ(name(frm.BFechar), "Fechar");
    EXPECT_EQ(name(frm.Label2), "Tamanho:");
    // The gauge's name is its percentage, 0 % before any transfer.
    EXPECT_EQ(name(frm.Gauge1), "0 %");
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(frm.TreeView1);
    ASSERT_NE(tree, nullptr);
    QStringList items;
    // Tree children are the step items; one must carry the download step's Portuguese name.
    for (int i = 0; i < tree->childCount(); ++i) items << tree->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(items.contains("Baixando atualizações"));
}

} // namespace
