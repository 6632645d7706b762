#pragma once
// What the update tests share: zip archives made on the spot, and an update
// server on 127.0.0.1 whose answers a test sets.
#include "tests/support/HttpServer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace updatekit {

struct ZipEntry {
    QString name;
    QByteArray data;
    unsigned mode = 0644;
    bool symlink = false;
};
QByteArray MakeZip(const std::vector<ZipEntry>& entries);

// The update server: the probe "/", the version query, the archives below
// "/adm/atualiza/CRAVELO/", the installed notice and the history page.
class UpdateServer {
public:
    UpdateServer();
    testsupport::HttpServer& Http() { return http_; }
    QString Address() const { return http_.Address(); }
    QByteArray Setting() const { return testsupport::ServerSetting(http_); }

    void SetAnswer(const QByteArray& answer);
    void SetArchive(const QByteArray& name, const QByteArray& data);
    // Overrides the answer to every request of this path.
    void SetRoute(const QByteArray& path, testsupport::HttpResponse response);

private:
    testsupport::HttpResponse Answer(const testsupport::HttpRequest& r);
    std::mutex mutex_;
    QByteArray answer_ = "NADA";
    std::map<QByteArray, QByteArray> archives_;
    std::map<QByteArray, testsupport::HttpResponse> routes_;
    testsupport::HttpServer http_;
};

} // namespace updatekit
