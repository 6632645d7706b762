#pragma once
// What the update tests share: zip archives made on the spot, and an update
// server on 127.0.0.1 whose answers a test sets.
#include "tests/support/HttpServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace updatekit {

struct ZipEntry {
    QString name;
    QByteArray data;
    unsigned mode = 0644;
    bool symlink = false;
};
QByteArray MakeZip(const std::vector<ZipEntry>& entries);
// Data that does not compress, so an archive of it is as large as it.
QByteArray Noise(qsizetype size, quint32 seed);

// Certificates made with the openssl command for this run: an authority
// the test trusts and a server certificate it signed, and a server
// certificate signed by nobody trusted; both made out to 127.0.0.1.
class Certificates {
public:
    Certificates();
    bool Made() const { return made_; }
    QString Authority() const { return dir_.filePath("ca.pem"); }
    testsupport::TlsFiles Trusted() const { return {dir_.filePath("server.pem"), dir_.filePath("server.key")}; }
    testsupport::TlsFiles Untrusted() const { return {dir_.filePath("rogue.pem"), dir_.filePath("rogue.key")}; }

private:
    QTemporaryDir dir_;
    bool made_ = false;
};

// The update server: the probe "/", the version query, the archives below
// "/adm/atualiza/CRAVELO/", the installed notice and the history page.
class UpdateServer {
public:
    explicit UpdateServer(const testsupport::TlsFiles& tls = {});
    // Lets held requests go, so the server can end.
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    testsupport::HttpServer& Http() { return http_; }
    QString Address() const { return http_.Address(); }
    QByteArray Setting() const { return testsupport::ServerSetting(http_); }

    void SetAnswer(const QByteArray& answer);
    void SetArchive(const QByteArray& name, const QByteArray& data);
    // Overrides the answer to every request of this path.
    void SetRoute(const QByteArray& path, testsupport::HttpResponse response);
    // Requests of this path get no answer until Release or the server ends
    // (or two minutes, so a test that never releases fails instead of hanging).
    void Hold(const QByteArray& path);
    void Release();
    // Requests waiting for their answer now.
    int Waiting() const { return waiting_; }

private:
    testsupport::HttpResponse Answer(const testsupport::HttpRequest& r);
    std::mutex mutex_;
    QByteArray answer_ = "NADA";
    std::map<QByteArray, QByteArray> archives_;
    std::map<QByteArray, testsupport::HttpResponse> routes_;
    std::set<QByteArray> held_;
    std::condition_variable released_;
    std::atomic<int> waiting_{0};
    testsupport::HttpServer http_;
};

} // namespace updatekit
