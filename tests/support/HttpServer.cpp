/*
 * Serves HTTP on loopback. The constructor optionally builds an OpenSSL server context, opens the
 * listening socket and starts an acceptor thread, which starts one worker thread per accepted
 * connection. Each worker reads requests up to their blank line, records them, asks the current
 * handler for a response and writes it as that response's mode dictates, keeping the connection
 * for further requests only in Normal mode. All threads poll stop_ through WaitReadable, and the
 * destructor sets it before joining them. mutex_ guards the handler, the recorded requests and the
 * worker list.
 */
#include "tests/support/HttpServer.h"

#include "tests/support/Loopback.h"

#include <QFile>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Polls in 100 ms slices, so a waiting thread notices stop_ within about that long. True when
// readable, which includes a peer that hung up, so the next receive returns 0. False on stop or a
// poll error.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n > 0) return true;
        if (n < 0) return false;
    }
    return false;
}

// One accepted connection, plain or TLS.
class Connection {
public:
    Connection(int fd, SSL_CTX* tls) : fd_(fd) {
        if (!tls) return;
        ssl_ = SSL_new(tls);
        if (ssl_) SSL_set_fd(ssl_, fd_);
    }
    ~Connection() {
        if (ssl_) SSL_free(ssl_);
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Handshake() { return !ssl_ || SSL_accept(ssl_) == 1; }
    bool Tls() const { return ssl_ != nullptr; }
    // Bytes OpenSSL has already decrypted no longer show on the socket, so polling alone could
    // wait for data that has in fact arrived.
    bool Readable(const std::atomic<bool>& stop) { return (ssl_ && SSL_pending(ssl_) > 0) || WaitReadable(fd_, stop); }
    ssize_t Receive(char* data, size_t size) {
        return ssl_ ? SSL_read(ssl_, data, int(size)) : ::recv(fd_, data, size, 0);
    }
    // Loops because one send or SSL_write may take only part of the data. MSG_NOSIGNAL keeps a
    // closed plain socket from raising SIGPIPE.
    bool SendAll(const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ssl_ ? SSL_write(ssl_, data, int(size)) : ::send(fd_, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= n;
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
};

QByteArray Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any status not listed gets the generic phrase.
    default: return "Status";
    }
}
} // namespace

// The first header whose name matches without regard to case; empty when there is none.
QByteArray HttpRequest::Header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

// Splits the part after '?' on '&'. For target "/x?a=1&b=%20", Query("b") gives " ".
QString HttpRequest::Query(const QByteArray& key) const {
    const qsizetype q = target.indexOf('?');
    if (q < 0) return {};
    for (const QByteArray& pair : target.mid(q + 1).split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (pair.left(eq) == key) return QUrl::fromPercentEncoding(pair.mid(eq + 1));
    }
    return {};
}

HttpServer::HttpServer(Handler handler, const TlsFiles& tls) : handler_(std::move(handler)) {
    if (!tls.certificate.isEmpty()) {
        // A client that drops a TLS connection would end the test otherwise.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(tls.certificate).constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(tls.key).constData(), SSL_FILETYPE_PEM) != 1) {
            // On failure, tls_ stays null and no socket is opened, so no acceptor runs.
            SSL_CTX_free(ctx);
            return;
        }
        tls_ = ctx;
    }
    listenFd_ = ListenOnLoopback(port_);
    if (listenFd_ >= 0) acceptor_ = std::thread([this] { Accept(); });
}

// The acceptor is joined first, so workers_ stops growing before it is walked without the lock.
HttpServer::~HttpServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

void HttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

HttpServer::Handler HttpServer::CurrentHandler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

std::vector<HttpRequest> HttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<HttpRequest> HttpServer::RequestsTo(const QByteArray& path) const {
    std::vector<HttpRequest> out;
    for (const HttpRequest& r : Requests())
        if (r.path == path) out.push_back(r);
    return out;
}

// A failed accept is skipped. A connection is counted before its worker starts.
void HttpServer::Accept() {
    while (WaitReadable(listenFd_, stop_)) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

// One loop pass per request on the same connection. A head still incomplete beyond 64 KiB ends the
// connection.
void HttpServer::Serve(int fd) {
    Connection c(fd, static_cast<SSL_CTX*>(tls_));
    if (!c.Handshake()) {
        ++refused_;
        return;
    }
    QByteArray buffer;
    for (;;) {
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!c.Readable(stop_)) return;
            char chunk[4096];
            const ssize_t n = c.Receive(chunk, sizeof chunk);
            if (n <= 0 || buffer.size() > 64 * 1024) return;
            buffer.append(chunk, n);
        }
        // Trimming drops the '\r' of each line. For the request line "GET /a?b=1 HTTP/1.1", target
        // is "/a?b=1" and path is "/a".
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        HttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.target = first.value(1);
        request.path = request.target.split('?').constFirst();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon, or starting with one, are dropped.
            if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        {
            // Recorded before the handler runs, so a request shows in Requests() even when its
            // answer is never sent.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The handler is copied under the lock and called without it, so a handler may call
        // SetHandler or Requests.
        const HttpResponse r = CurrentHandler()(request);
        if (r.mode == HttpResponse::CloseWithoutAnswer) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + Reason(r.status) + "\r\n";
        // DropHalfway still announces the full length.
        if (r.mode != HttpResponse::UntilClose) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        else head += "Connection: close\r\n";
        head += "Content-Type: text/html\r\n";
        for (const auto& h : r.headers) head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        if (!c.SendAll(head.constData(), head.size())) return;
        // For a 10-byte body in DropHalfway mode, 5 bytes are sent under a Content-Length of 10.
        const qsizetype bodyBytes = r.mode == HttpResponse::DropHalfway ? r.body.size() / 2 : r.body.size();
        bool ok = true;
        // With 150 KiB and pieces of 64 KiB, sends start at 0, 65536 and 131072, and beforePiece
        // runs with 65536 and 131072.
        for (qsizetype at = 0; ok && at < bodyBytes; at += r.pieceBytes) {
            if (at > 0 && r.beforePiece) r.beforePiece(at);
            if (r.pieceDelayMs > 0 && at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.pieceDelayMs));
            ok = c.SendAll(r.body.constData() + at, std::min<qsizetype>(r.pieceBytes, bodyBytes - at));
        }
        // Only Normal mode reads the next request; every other mode closes the connection when
        // Serve returns.
        if (!ok || r.mode != HttpResponse::Normal) return;
    }
}

QByteArray ServerSetting(const HttpServer& server) {
    // An INI section with CRLF line endings holding the server's scheme, host and port.
    return "[System]\r\nsServidorAtualizacao=" + server.Address().toUtf8() + "\r\n";
}

} // namespace testsupport
