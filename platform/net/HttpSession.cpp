/*
 * Runs blocking HTTP GET requests through libcurl, one at a time per HttpSession. The constructor
 * configures one easy handle that is reused for every request. Get sets the per-request options
 * and drives the handle through a multi handle in a polling loop, so it can notice a stop flag or
 * program end and call the caller's idle hook. Header and body callbacks fill a Transfer, which
 * reports begin, progress and end to the HttpWork. Outcomes become return values or exceptions. A
 * loopback-only restriction and an extra authority bundle are process-wide, and FetchPage is a
 * one-off convenience.
 */
#include "platform/net/HttpSession.h"

#include "platform/system/ProgramEnd.h"

#include <algorithm>

#include <QFile>
#include <QUrl>

#include <atomic>
#include <curl/curl.h>
#include <mutex>

namespace platform {

const char* const HttpSession::Accept = "text/html, */*";
const char* const HttpSession::UserAgent = "Mozilla/3.0 (compatible; Indy Library)";

namespace {
// Shared by every session in the process; Get reads it on each call.
std::atomic<bool> g_loopbackOnly{false};
std::mutex g_authoritiesMutex;
// Guarded by g_authoritiesMutex because any thread may set it while another session reads it.
QByteArray g_authorities;

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one transfer collects through libcurl's callbacks.
struct Transfer {
    const HttpWork* work = nullptr;
    CURL* easy = nullptr;
    QByteArray body;
    qint64 maxBody = 0;
    // Set when the body would pass maxBody; Get then reports the answer as too large instead of
    // giving libcurl's write error.
    bool tooLarge = false;
    bool began = false;
    bool connectionClose = false;
    // The status of the latest answer, including an interim one, parsed from its status line.
    long status = 0;
    // An error of a handler, kept until the transfer is out of libcurl.
    std::exception_ptr failure;

    // Runs the begin handler at most once, either at the end of the final header block or at the
    // first body bytes. An unknown or zero length is reported as 0.
    void Begin() {
        if (began) return;
        began = true;
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (work->begin) work->begin(length > 0 ? qint64(length) : 0);
    }
};

// Exceptions must not cross libcurl's C callbacks, so they are kept in failure and returning 0
// makes libcurl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) try {
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // Each answer (an interim one too) starts its own header block.
        const QList<QByteArray> parts = line.split(' ');
        // For "HTTP/1.1 200 OK" the second part gives 200; a line without one gives 0.
        t->status = parts.size() > 1 ? parts[1].toLong() : 0;
        t->connectionClose = line.startsWith("HTTP/1.0");
    } else if (line.isEmpty()) {
        // The blank line ends a header block. An interim 100 answer does not begin the transfer;
        // only a final answer, 200 or above, does.
        if (t->status >= 200) t->Begin();
    } else {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().toLower() == "connection")
            t->connectionClose = line.mid(colon + 1).trimmed().toLower().contains("close");
    }
    return size * count;
} catch (...) {
    static_cast<Transfer*>(user)->failure = std::current_exception();
    return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) try {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl stop with a write error, so no byte past
    // maxBody is kept.
    if (t->body.size() + qint64(n) > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->Begin();
    t->body.append(data, qsizetype(n));
    if (t->work->progress) t->work->progress(t->body.size());
    return n;
} catch (...) {
    static_cast<Transfer*>(user)->failure = std::current_exception();
    return 0;
}
} // namespace

struct HttpSession::Curl {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<curl_slist, ListDeleter> headers;
};

HttpSession::HttpSession() : curl_(std::make_unique<Curl>()) {
    // A static local, so curl_global_init runs once, on the first session, even when sessions are
    // made on several threads.
    static GlobalInit init;
    curl_->easy.reset(curl_easy_init());
    curl_->multi.reset(curl_multi_init());
    // A failed handle ends construction; curl_ frees whichever handle was made.
    if (!curl_->easy || !curl_->multi) throw EIdException(QStringLiteral("The HTTP client could not be created"));
    // libcurl uses the list without copying it, so curl_ keeps it alive as long as the easy
    // handle.
    curl_->headers.reset(curl_slist_append(nullptr, (QByteArray("Accept: ") + Accept).constData()));
    CURL* e = curl_->easy.get();
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, curl_->headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, UserAgent);
    // An empty name switches the cookie engine on without a file.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    // Redirects are not followed: a 3xx answer reaches Get's status check and is thrown as a
    // protocol exception.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy means no proxy at all, environment settings included.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // Timeouts must not use signals in a program with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A request given up during its name lookup leaves the lookup's thread
    // to end by itself (it touches only its own data) instead of waiting for it.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl's defaults, stated: the peer's certificate and its name are checked.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
}

HttpSession::~HttpSession() = default;

void HttpSession::RestrictToLoopback(bool on) { g_loopbackOnly = on; }

void HttpSession::TrustAuthoritiesForTesting(const QString& bundleFile) {
    std::lock_guard lock(g_authoritiesMutex);
    g_authorities = bundleFile.isEmpty() ? QByteArray() : QFile::encodeName(bundleFile);
}

void HttpSession::Disconnect() {
    // The connection cache lives in the multi handle; the cookies stay.
    if (busy_) return;
    curl_->multi.reset(curl_multi_init());
    connected_ = false;
}

QByteArray HttpSession::Get(const QString& url, const HttpWork& work) {
    // The easy handle and multi handle are shared by every call, so a nested call from a callback
    // is refused.
    if (busy_) throw EIdException(QStringLiteral("A request of this client is still running"));
    if (g_loopbackOnly && QUrl(url).host() != QLatin1String("127.0.0.1")) {
        connected_ = false;
        throw EIdSocketError(QStringLiteral("Host not allowed here: ") + url);
    }
    busy_ = true;
    // Clears busy_ on every way out of Get, exceptions included.
    struct Unbusy {
        bool& b;
        ~Unbusy() { b = false; }
    } unbusy{busy_};

    CURL* e = curl_->easy.get();
    CURLM* m = curl_->multi.get();
    Transfer t;
    t.work = &work;
    t.easy = e;
    t.maxBody = maxBody_;
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // 0 means no overall limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(timeoutMs_));
    // A server that takes the connection and then says nothing would hold
    // the caller for libcurl's five minutes; a long download that moves
    // is never cut.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs_ > 0 ? timeoutMs_ : stallMs_));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer slower than 1 byte per second for stallMs_ is cut. For example, 15000 ms gives 15
    // seconds, and anything under 1000 ms gives the minimum of 1 second.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, stallMs_ / 1000)));
    QByteArray authorities;
    {
        std::lock_guard lock(g_authoritiesMutex);
        // Copied under the lock, so a concurrent change does not alter the path during this
        // request.
        authorities = g_authorities;
    }
    // The system's folder of authorities (libcurl's default path) stays trusted.
    if (!authorities.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, authorities.constData());
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    // How often a transfer looks whether it is to be given up.
    constexpr int kGiveUpCheckMs = 100;
    // Checked before each perform, so a stop request is noticed within one poll wait.
    const auto givenUp = [&] { return ProgramEnding() || (work.stop && work.stop->load()); };
    CURLcode result = CURLE_OK;
    bool gaveUp = false;
    {
        curl_multi_add_handle(m, e);
        // Removes the easy handle from the multi handle on every exit, so it can be added again on
        // the next call.
        struct Remove {
            CURLM* m;
            CURL* e;
            ~Remove() { curl_multi_remove_handle(m, e); }
        } remove{m, e};
        int running = 1;
        while (running) {
            if (givenUp()) {
                gaveUp = true;
                break;
            }
            if (curl_multi_perform(m, &running) != CURLM_OK) break;
            if (!running) break;
            // The poll waits at most 100 ms. For example, an idleEveryMs of 40 waits 40 ms, and
            // without an idle handler it waits 100 ms.
            curl_multi_poll(m, nullptr, 0, std::min(work.idle ? work.idleEveryMs : 1000, kGiveUpCheckMs), nullptr);
            if (work.idle) work.idle();
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left))
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    // end is paired with begin: it runs only when begin did, whatever the outcome.
    if (t.began && work.end) work.end();
    // A handler's own exception takes precedence over a give-up and over libcurl's result.
    if (t.failure) {
        connected_ = false;
        std::rethrow_exception(t.failure);
    }
    if (gaveUp) {
        connected_ = false;
        throw EIdGivenUp(QStringLiteral("The request was given up: ") + url);
    }

    if (result == CURLE_OK) {
        // The connection counts as kept unless the server answered HTTP/1.0 or sent Connection:
        // close.
        connected_ = !t.connectionClose;
        if (t.status < 200 || t.status > 299)
            throw EIdHTTPProtocolException(QStringLiteral("HTTP/1.1 %1").arg(t.status), t.status);
        return t.body;
    }
    connected_ = false;
    const QString why = QString::fromUtf8(curl_easy_strerror(result));
    // Checked before the code, because an oversized body shows in result only as libcurl's write
    // error.
    if (t.tooLarge)
        throw EIdHTTPProtocolException(QStringLiteral("The answer is larger than %1 bytes").arg(maxBody_), 0);
    // The server closed the connection without sending any answer.
    if (result == CURLE_GOT_NOTHING) throw EIdConnClosedGracefully(QStringLiteral("Connection closed gracefully."));
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        throw EIdCertificateError(QStringLiteral("The server's certificate was refused: ") + why + QStringLiteral(": ") +
                                  url);
    throw EIdSocketError(why + QStringLiteral(": ") + url);
}

QByteArray FetchPage(const QString& url, const std::atomic<bool>* stop) {
    // Pages are capped at 4 MiB and 60 seconds, with a new session each time, so no cookies or
    // connections are shared between calls.
    constexpr qint64 kMaxPage = 4 * 1024 * 1024;
    constexpr int kPageTimeoutMs = 60000;
    HttpSession session;
    session.SetTimeoutMs(kPageTimeoutMs);
    session.SetMaxBodyBytes(kMaxPage);
    HttpWork work;
    work.stop = stop;
    return session.Get(url, work);
}

} // namespace platform
