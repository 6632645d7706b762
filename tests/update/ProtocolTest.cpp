// The update server's requests and answers, the HTTP client against a real
// server, and the transfer display's texts.
#include "platform/net/HttpSession.h"
#include "platform/net/NetComponents.h"
#include "platform/system/ProgramEnd.h"
#include "tests/support/HeldLookup.h"
#include "tests/support/HeldStep.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Loopback.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "update/UpdateProtocol.h"

#include <QLocale>
#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace update;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

// Each builder puts the given server address first, then a fixed path and its keys in a fixed
// order; the start-up query always names the product CRAVELO and leaves the version empty when
// none is stored.
TEST(UpdateRequests, PathsKeysInOrderAndEveryValueEncoded) {
    const QString s = QStringLiteral("http://h");
    EXPECT_EQ(StartupQueryUrl(s, "", "G1"), "http://h/adm/versao.asp?versao=&produto=CRAVELO&guid=G1");
    EXPECT_EQ(WindowQueryUrl(s, "1.2", "CRAVELO", "KTRA", "G"),
              "http://h/adm/versao.asp?versao=1.2&produto=CRAVELO&alias=KTRA&guid=G");
    EXPECT_EQ(ArchiveUrl(s, "CRAVELO", "a2012.zip"), "http://h/adm/atualiza/CRAVELO/a2012.zip");
    // An empty archive name still gives the product's folder, ending in its slash.
    EXPECT_EQ(ArchiveUrl(s, "CRAVELO", ""), "http://h/adm/atualiza/CRAVELO/");
    EXPECT_EQ(InstalledNoticeUrl(s, "1.2", "CRAVELO", "G"),
              "http://h/adm/versao_atualiza_cliente.asp?versao=1.2&produto=CRAVELO&guid=G");
    // The history page's keys are spelt Produto and Versao, capitalised, unlike the other queries.
    EXPECT_EQ(HistoryUrl(s, "", ""), "http://h/historico_atualizacoes.asp?Produto=&Versao=");
    // An "&", "#", blank or accent in a value cannot split or cut the query.
    EXPECT_EQ(StartupQueryUrl(s, "1 0", "a&b=c#d"),
              "http://h/adm/versao.asp?versao=1%200&produto=CRAVELO&guid=a%26b%3Dc%23d");
    // A non-ASCII letter is encoded through its UTF-8 bytes: "ã" becomes %C3%A3.
    EXPECT_EQ(HistoryUrl(s, "CRAVELO", "versão"), "http://h/historico_atualizacoes.asp?Produto=CRAVELO&Versao=vers%C3%A3o");
    // An answer cannot lead the download out of the product's folder.
    EXPECT_EQ(ArchiveUrl(s, "CRAVELO", "../x.zip"), "http://h/adm/atualiza/CRAVELO/..%2Fx.zip");
}

TEST(UpdateRequests, ServerAddressFromTheSettingsOrTheMakersOwn) {
    testsupport::ProgramFolder dir;
    // With no settings file, the default server is used.
    EXPECT_EQ(ServerAddress(dir.File("Cravelo.ini")), DefaultServer);
    dir.Write("Cravelo.ini", "[System]\r\nsServidorAtualizacao=\r\n");
    EXPECT_EQ(ServerAddress(dir.File("Cravelo.ini")), DefaultServer);
    // Section and key are matched ignoring case, and the value loses its surrounding blanks and
    // its trailing slash.
    dir.Write("Cravelo.ini", "[system]\r\nSSERVIDORATUALIZACAO= http://127.0.0.1:8080/ \r\n");
    EXPECT_EQ(ServerAddress(dir.File("Cravelo.ini")), "http://127.0.0.1:8080");
}

// The body is compared whole, with no trimming: "NADA\r\n" or " NADA" is neither word, so the
// start-up check takes it as an offer, while a blank body offers nothing.
TEST(UpdateAnswers, StartupCheckAndWindowReadTheWordsAlike) {
    struct Case {
        QByteArray body;
        bool startupOffers;
        bool windowNada, windowErro;
    } cases[] = {
        {"NADA", false, true, false},   {"nada", false, true, false},   {"Nada", false, true, false},
        {"ERRO", false, false, true},   {"erro", false, false, true},   {"", false, false, false},
        {" \r\n\t", false, false, false}, {"NADA\r\n", true, false, false}, {" NADA", true, false, false},
        {"a2012.01.05.3.zip", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(StartupOffersUpdate(c.body), c.startupOffers);
        // IsAnswer ignores the case of ASCII letters only.
        EXPECT_EQ(IsAnswer(QString::fromUtf8(c.body), "NADA"), c.windowNada);
        EXPECT_EQ(IsAnswer(QString::fromUtf8(c.body), "ERRO"), c.windowErro);
    }
    // Only a to z are upper-cased: an accented letter stays as it is.
    EXPECT_FALSE(IsAnswer(QStringLiteral("nádá"), "NADA"));
}

// The expected values follow one rule: everything up to and including the first lower-case "a" is
// dropped, then one lower-case ".zip" is removed. For "Cravelo_a3.0.zip", the "a" in "Cra" is the
// first, which leaves "velo_a3.0".
TEST(UpdateAnswers, NewVersionFromTheArchiveName) {
    EXPECT_EQ(NovaVersaoFrom("a2012.01.05.3.zip"), "2012.01.05.3");
    EXPECT_EQ(NovaVersaoFrom("atualizacao2.1.zip"), "tualizacao2.1");
    // With no "a" and an upper-case extension, nothing is removed.
    EXPECT_EQ(NovaVersaoFrom("V2.ZIP"), "V2.ZIP");
    EXPECT_EQ(NovaVersaoFrom("va.zip.zip"), ".zip");
    EXPECT_EQ(NovaVersaoFrom("CRAVELO_a3.0.zip"), "3.0");
    EXPECT_EQ(NovaVersaoFrom("Cravelo_a3.0.zip"), "velo_a3.0");
    EXPECT_EQ(NovaVersaoFrom(""), "");
    // Stored as one settings line, whatever the server names.
    EXPECT_EQ(NovaVersaoFrom("a1.0\r\n[Configuracao]\r\nsLocalGravar=/.zip"), "1.0[Configuracao]sLocalGravar=/");
}

// BodyOf returns the text between the body tags, found in any case and with the tag's attributes
// skipped, keeping its line ends; text without a body tag is returned whole.
TEST(UpdateAnswers, TheBrowserReadsTheBodyOfAPage) {
    using platform::TWebBrowser;
    EXPECT_EQ(TWebBrowser::BodyOf("NADA"), "NADA");
    EXPECT_EQ(TWebBrowser::BodyOf("<html><head><title>t</title></head><BODY class=x>a2.zip</BODY></html>"), "a2.zip");
    EXPECT_EQ(TWebBrowser::BodyOf("<html><body>\nERRO\n</body></html>"), "\nERRO\n");
}

// The rate keeps two decimals and no padding. Sizes pad the whole part to four digits with group
// separators: 1.5 gives "0,001.50" and -12 gives "-0,012.00".
TEST(TransferTexts, RateAndSizesWithTheSystemsSeparators) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatRate(12.3456), "12.35 KB/s");
    EXPECT_EQ(FormatRate(0), "0.00 KB/s");
    EXPECT_EQ(FormatKB(1.5), "0,001.50 KB");
    EXPECT_EQ(FormatKB(123456.789), "123,456.79 KB");
    EXPECT_EQ(FormatKB(-12), "-0,012.00 KB");
    EXPECT_EQ(FormatKB(0), "0,000.00 KB");
    EXPECT_EQ(FormatKB(1234567.0), "1,234,567.00 KB");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(FormatRate(12.3456), "12,35 KB/s");
    EXPECT_EQ(FormatKB(1.5), "0.001,50 KB");
    // The default locale is put back, so later tests see the system's separators.
    QLocale::setDefault(QLocale::system());
}

// Only the time of day counts: a whole day adds nothing, and 65536 + 7 seconds reads as 7.
TEST(TransferTexts, ElapsedTimeDropsDaysAndWrapsAt65536Seconds) {
    const QDateTime t0(QDate(2012, 1, 1), QTime(0, 0));
    EXPECT_DOUBLE_EQ(ElapsedSeconds(t0, t0), 0.0);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(t0, t0.addMSecs(4000)), 4.0);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(t0, t0.addMSecs(1250)), 1.25);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(t0, t0.addDays(1).addSecs(3)), 3.0);
    EXPECT_DOUBLE_EQ(ElapsedSeconds(t0, t0.addSecs(65536 + 7)), 7.0);
}

// Each path chooses one way of answering: a cookie, a redirect, a 404, a connection cut halfway
// through a 200000-byte body, a close with no answer, a body with no length that ends when the
// connection closes, or a body sent slowly. Any other path echoes its target.
class HttpClient : public testing::Test {
protected:
    static HttpResponse Route(const HttpRequest& r) {
        if (r.path == "/set") return HttpResponse{200, "set", {{"Set-Cookie", "sessao=42; Path=/"}}};
        if (r.path == "/redirect") return HttpResponse::Redirect("/");
        if (r.path == "/missing") return HttpResponse::Status(404);
        if (r.path == "/drop") return HttpResponse{200, QByteArray(200000, 'x'), {}, HttpResponse::DropHalfway};
        if (r.path == "/silent") return HttpResponse{200, {}, {}, HttpResponse::CloseWithoutAnswer};
        if (r.path == "/unsized") return HttpResponse{200, QByteArray(5000, 'u'), {}, HttpResponse::UntilClose};
        if (r.path == "/slow") {
            // The slow body is 16384 bytes, sent in four pieces of 4096 bytes with 150 ms between
            // pieces.
            HttpResponse s{200, QByteArray(4 * 4096, 's'), {}};
            s.pieceBytes = 4096;
            s.pieceDelayMs = 150;
            return s;
        }
        return HttpResponse::Text("body of " + r.target);
    }
    HttpServer server{Route};
    QString Url(const char* path) const { return server.Address() + QLatin1String(path); }
};

TEST_F(HttpClient, SendsItsHeadersKeepsItsCookiesAndItsConnection) {
    platform::HttpSession session;
    // The request to /set returns the cookie that the second request must send back.
    EXPECT_EQ(session.Get(Url("/set")), "set");
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(session.Get(Url("/next?x=1")), "body of /next?x=1");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Accept"), "text/html, */*");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(requests[1].Header("Cookie"), "sessao=42");
    // Both requests went over the one connection.
    EXPECT_EQ(server.Connections(), 1);

    // Another client object has cookies of its own.
    platform::HttpSession other;
    other.Get(Url("/next"));
    EXPECT_EQ(server.Requests().back().Header("Cookie"), "");
    session.Disconnect();
    EXPECT_FALSE(session.Connected());
}

TEST_F(HttpClient, FailuresByKind) {
    platform::HttpSession session;
    // An error status fails, and the connection stays open.
    EXPECT_THROW(session.Get(Url("/missing")), platform::EIdHTTPProtocolException);
    EXPECT_TRUE(session.Connected());
    // A redirect is not followed.
    EXPECT_THROW(session.Get(Url("/redirect")), platform::EIdHTTPProtocolException);
    // The redirect to "/" was never requested.
    EXPECT_EQ(server.RequestsTo("/").size(), 0u);
    // A body cut halfway raises a socket error and closes the connection.
    EXPECT_THROW(session.Get(Url("/drop")), platform::EIdSocketError);
    EXPECT_FALSE(session.Connected());
    EXPECT_THROW(session.Get(Url("/silent")), platform::EIdConnClosedGracefully);
    EXPECT_FALSE(session.Connected());
    // A body without a length ends with its connection.
    EXPECT_EQ(session.Get(Url("/unsized")).size(), 5000);
    EXPECT_FALSE(session.Connected());
    // A port with no listener makes the connect itself fail.
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/").arg(testsupport::FreePort());
    EXPECT_THROW(session.Get(nobody), platform::EIdSocketError);
    // The 5000-byte body without a length now goes over the 100-byte limit.
    session.SetMaxBodyBytes(100);
    EXPECT_THROW(session.Get(Url("/unsized")), platform::EIdHTTPProtocolException);
}

// The kernel completes the handshake, so only the 1000 ms stall limit can end the wait; the 20 s
// bound fails the test instead of hanging it.
TEST_F(HttpClient, AServerThatTakesTheConnectionAndNeverAnswersFails) {
    int port = 0;
    const int fd = testsupport::ListenOnLoopback(port);  // the kernel takes connections, nobody answers
    ASSERT_GE(fd, 0);
    platform::HttpSession session;
    session.SetStallMs(1000);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(session.Get(QStringLiteral("http://127.0.0.1:%1/").arg(port)), platform::EIdException);
    EXPECT_LT(t.elapsed(), 20000);
    ::close(fd);
}

// begin gets the announced length, progress gets the running count, end fires once per transfer,
// and idle fires while waiting for data.
TEST_F(HttpClient, WorkEventsAndIdleWaitsDuringATransfer) {
    platform::HttpSession session;
    qint64 expected = -1, last = 0;
    int ends = 0, idles = 0;
    platform::HttpWork work;
    work.begin = [&](qint64 e) { expected = e; };
    work.progress = [&](qint64 c) { last = c; };
    work.end = [&] { ++ends; };
    work.idle = [&] { ++idles; };
    EXPECT_EQ(session.Get(Url("/slow"), work).size(), 4 * 4096);
    EXPECT_EQ(expected, 4 * 4096);
    EXPECT_EQ(last, 4 * 4096);
    EXPECT_EQ(ends, 1);
    // Waits of at most 50 ms through three pauses of 150 ms: several idles,
    // however loaded the machine.
    EXPECT_GE(idles, 4);

    expected = -1;
    session.Get(Url("/unsized"), work);
    // With no length announced, begin receives 0.
    EXPECT_EQ(expected, 0);
    EXPECT_EQ(ends, 2);
}

// A request kept waiting, by a server that never answers or by a name
// lookup that hangs, is given up once its owner says so or once the
// program is ending; the lookup is left to end by itself.
TEST(HttpClientGivingUp, ARequestKeptWaitingIsGivenUpWhenToldOrAtTheProgramsEnd) {
    struct Case {
        const char* what;
        bool lookupHangs;  // otherwise the server never answers
        bool programEnds;  // otherwise the request's owner says so
    };
    const Case cases[] = {
        {"a silent server, its owner stops it", false, false},
        {"a silent server, the program ends", false, true},
        {"a lookup that hangs, its owner stops it", true, false},
        {"a lookup that hangs, the program ends", true, true},
    };
    // The held names never leave this process.
    platform::HttpSession::RestrictToLoopback(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::HeldStep answer;
        HttpServer server([&](const HttpRequest&) {
            answer.Arrive();
            return HttpResponse::Text("late");
        });
        // The held name's lookup hangs; otherwise the request goes to a server whose handler
        // blocks until it is let go.
        const QString url = c.lookupHangs ? QStringLiteral("http://updates.held/") : server.Address() + "/";
        std::atomic<bool> stop{false};
        auto request = std::async(std::launch::async, [&] {
            platform::HttpSession session;
            platform::HttpWork work;
            // Setting stop is how the request's owner asks for it to be given up.
            work.stop = &stop;
            try {
                session.Get(url, work);
            } catch (const platform::EIdGivenUp&) {
                return true;
            } catch (...) {
            }
            return false;
        });
        // The cut comes only once the request is really waiting: either one lookup is held or the
        // server has received the request.
        ASSERT_TRUE(c.lookupHangs ? testsupport::WaitUntil([] { return testsupport::HeldLookups() == 1; })
                                  : answer.WaitArrived());
        if (c.programEnds)
            platform::MarkProgramEnding();
        else
            stop = true;
        // The 20 s bound turns a request that never gives up into a failure. The lookup and the
        // server are released afterwards, so that their threads end in either case.
        const bool gaveUp = request.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        testsupport::ReleaseHeldLookups();
        answer.LetGo();
        EXPECT_TRUE(gaveUp);
        EXPECT_TRUE(request.get());
        // The lookup left behind ends by itself.
        EXPECT_TRUE(testsupport::WaitUntil([] { return testsupport::HeldLookups() == 0; }));
        // The program-ending mark is cleared so that the next case, and the later tests, start
        // with the program running.
        platform::ClearProgramEndingForTesting();
    }
    // Requests are limited to loopback addresses again for the tests that follow.
    platform::HttpSession::RestrictToLoopback(true);
}
