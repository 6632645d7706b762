#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the update tests. It runs on
// threads of its own (the programs block their main thread on requests),
// keeps connections open between requests, answers through a handler, and
// records every request it read. Given a certificate, it speaks https. It
// stops when destroyed.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpRequest {
    QByteArray target; // path and query, as sent
    QByteArray path;   // before "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray Header(const QByteArray& name) const;
    // A query value, percent-decoded.
    QString Query(const QByteArray& key) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    enum Mode {
        Normal,
        // Sends the headers with the full length and half the body, then closes.
        DropHalfway,
        // Closes the connection without answering.
        CloseWithoutAnswer,
        // No length: the body ends when the connection closes.
        UntilClose,
    } mode = Normal;
    // Pause between body pieces, for transfers that take time.
    int pieceDelayMs = 0;
    int pieceBytes = 64 * 1024;
    // Called on the server's thread before each piece after the first, with
    // the bytes sent so far: a test holds the transfer there until the client
    // has shown what it got.
    std::function<void(qsizetype sent)> beforePiece = nullptr;

    static HttpResponse Text(const QByteArray& body) { return HttpResponse{200, body, {}}; }
    static HttpResponse Status(int status) { return HttpResponse{status, "<html><body>error</body></html>", {}}; }
    static HttpResponse Redirect(const QByteArray& to) {
        HttpResponse r{302, {}, {{"Location", to}}};
        return r;
    }
};

// PEM files of the certificate (with its chain) and its private key.
struct TlsFiles {
    QString certificate;
    QString key;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    explicit HttpServer(Handler handler, const TlsFiles& tls = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return port_; }
    QString Address() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_);
    }
    // Connections that failed their TLS handshake (the client refused).
    int Refused() const { return refused_; }
    std::vector<HttpRequest> Requests() const;
    // Requests whose path is this one.
    std::vector<HttpRequest> RequestsTo(const QByteArray& path) const;
    // Connections accepted so far.
    int Connections() const { return connections_; }
    void SetHandler(Handler handler);

private:
    void Accept();
    void Serve(int fd);
    Handler CurrentHandler() const;

    int listenFd_ = -1;
    int port_ = 0;
    // OpenSSL's server context, when it speaks https.
    void* tls_ = nullptr;
    std::atomic<int> refused_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<HttpRequest> requests_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

// "Cravelo.ini" lines that point the program at the server.
QByteArray ServerSetting(const HttpServer& server);

} // namespace testsupport
