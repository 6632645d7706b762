#pragma once
// A blocking HTTP/1.1 GET client on libcurl, one per client object: it keeps
// its cookies and its persistent connection from one request to the next.
// It follows no redirect; any status outside 2xx is a failure. It speaks
// http and https, the latter only with a certificate the system's
// authorities vouch for, made out to the server's name. Safe to use from
// any one thread at a time.
#include "platform/system/Exceptions.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// The client's failures, by what went wrong.
PLATFORM_EXCEPTION(EIdException, Exception);
// No connection could be made, or it broke during the answer.
PLATFORM_EXCEPTION(EIdSocketError, EIdException);
// The server's certificate was refused (not from an authority trusted
// here, expired, or made out to another name).
PLATFORM_EXCEPTION(EIdCertificateError, EIdSocketError);
// The server closed the connection without answering.
PLATFORM_EXCEPTION(EIdConnClosedGracefully, EIdException);
// The request was given up: the program is ending, or its owner stopped it.
PLATFORM_EXCEPTION(EIdGivenUp, EIdException);
// The server answered with a status outside 2xx, or an answer too large.
class EIdHTTPProtocolException : public EIdException {
public:
    EIdHTTPProtocolException(const QString& message, long code) : EIdException(message), code_(code) {}
    QString ClassName() const override { return QStringLiteral("EIdHTTPProtocolException"); }
    long ErrorCode() const { return code_; }

private:
    long code_;
};

// What a transfer reports while it runs, on the calling thread.
struct HttpWork {
    std::function<void(qint64 expected)> begin;
    std::function<void(qint64 count)> progress;
    std::function<void()> end;
    // Called between waits for data while a transfer runs.
    std::function<void()> idle;
    int idleEveryMs = 50;
    // Once set (from any thread), the transfer is given up; so is every
    // transfer once the program is ending.
    const std::atomic<bool>* stop = nullptr;
};

class HttpSession;

// A page fetched by a client of its own, bounded in size and time: the
// programs read a word or a name from it, or show it. Given up once stop is set.
QByteArray FetchPage(const QString& url, const std::atomic<bool>* stop = nullptr);

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // The whole body of a GET of url, its bytes as they came.
    QByteArray Get(const QString& url, const HttpWork& work = {});

    // Whole request, in milliseconds; 0 for none.
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    // A transfer that goes this long without a byte fails (whole seconds).
    void SetStallMs(int ms) { stallMs_ = ms; }
    // Bodies beyond this size fail the request.
    void SetMaxBodyBytes(qint64 bytes) { maxBody_ = bytes; }

    // A connection to the server is open after the last request.
    bool Connected() const { return connected_; }
    void Disconnect();
    bool Busy() const { return busy_; }

    static const char* const Accept;
    static const char* const UserAgent;

    // Tests let requests reach 127.0.0.1 only; others fail as unreachable.
    static void RestrictToLoopback(bool on);
    // Tests trust the authorities of this file (PEM) besides the system's;
    // empty for the system's alone. Certificates are checked all the same.
    static void TrustAuthoritiesForTesting(const QString& bundleFile);

private:
    struct Curl;
    std::unique_ptr<Curl> curl_;
    int timeoutMs_ = 0;
    int stallMs_ = 30000;
    qint64 maxBody_ = qint64(512) * 1024 * 1024;
    bool connected_ = false;
    bool busy_ = false;
};

} // namespace platform
