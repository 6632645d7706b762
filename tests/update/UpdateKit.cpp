/*
 * Test helpers for the update tests. Noise and MakeZip build data and zip archives in memory;
 * Certificates makes a certificate authority and server certificates with the openssl command-line
 * tool. UpdateServer answers HTTP requests from tables that tests fill while it runs, all guarded
 * by one mutex. A test can hold a path so that requests for it wait until Release, which lets it
 * act while a download is in flight.
 */
#include "tests/update/UpdateKit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

#include <sys/stat.h>
#include <zip.h>

namespace updatekit {

// Each byte is the top byte of the next step of a linear congruential sequence, so the same seed
// and size always give the same bytes.
QByteArray Noise(qsizetype size, quint32 seed) {
    QByteArray noise(size, 0);
    for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    return noise;
}

// The archive is built as a file in a temporary folder, read back, and deleted with that folder.
// An empty result means a step failed.
QByteArray MakeZip(const std::vector<ZipEntry>& entries) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.zip")));
    int error = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return {};
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        // A name ending in "/" becomes a folder entry; its data and mode are not used.
        if (name.endsWith('/')) {
            zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The buffer is not copied (freep is 0), so the entry's data must stay alive until
        // zip_close writes the archive.
        zip_source_t* src = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        // ZIP_FL_OVERWRITE makes a later entry with the same name replace an earlier one.
        const zip_int64_t i = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        const zip_uint32_t type = e.symlink ? S_IFLNK : S_IFREG;
        // Unix archives keep the file type and mode in the high 16 bits of the external
        // attributes; a link entry's data is its target.
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (type | e.mode) << 16);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return {};
    }
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// made_ stays false unless the temporary folder, the extension file and all four openssl runs
// succeed; && stops at the first failing run.
Certificates::Certificates() {
    if (!dir_.isValid()) return;
    const auto run = [this](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QFile ext(dir_.filePath("san.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0) return;
    ext.close();
    const QString subject = QStringLiteral("/CN=127.0.0.1");
    made_ = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                 "-subj", "/CN=Test authority"}) &&
            run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", subject}) &&
            run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 "server.pem", "-days", "2", "-extfile", "san.ext"}) &&
            run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rogue.key", "-out", "rogue.pem", "-days",
                 "2", "-subj", subject, "-addext", "subjectAltName=IP:127.0.0.1"});
}

UpdateServer::UpdateServer(const testsupport::TlsFiles& tls)
    : http_([this](const testsupport::HttpRequest& r) { return Answer(r); }, tls) {}

// Lets go of any request still held, so that none waits out its two minutes.
UpdateServer::~UpdateServer() { Release(); }

void UpdateServer::Hold(const QByteArray& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void UpdateServer::Release() {
    {
        std::lock_guard lock(mutex_);
        held_.clear();
    }
    released_.notify_all();
}

void UpdateServer::SetAnswer(const QByteArray& answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void UpdateServer::SetArchive(const QByteArray& name, const QByteArray& data) {
    std::lock_guard lock(mutex_);
    archives_[name] = data;
}

void UpdateServer::SetRoute(const QByteArray& path, testsupport::HttpResponse response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
}

// Routes set by SetRoute win over the fixed paths below; anything not matched gets 404.
testsupport::HttpResponse UpdateServer::Answer(const testsupport::HttpRequest& r) {
    std::unique_lock lock(mutex_);
    if (held_.count(r.path)) {
        ++waiting_;
        // A held request waits until its path is released, or for at most two minutes. The wait
        // gives up the lock, so other requests and the setters can still run.
        released_.wait_for(lock, std::chrono::minutes(2), [&] { return !held_.count(r.path); });
        --waiting_;
    }
    if (const auto route = routes_.find(r.path); route != routes_.end()) return route->second;
    if (r.path == "/") return testsupport::HttpResponse::Text("<html><body>update server</body></html>");
    if (r.path == "/adm/versao.asp") return testsupport::HttpResponse::Text(answer_);
    const QByteArray archives = "/adm/atualiza/CRAVELO/";
    if (r.path.startsWith(archives)) {
        // The archive name is the rest of the path after the folder prefix; names not stored
        // answer 404.
        const auto a = archives_.find(r.path.mid(archives.size()));
        return a == archives_.end() ? testsupport::HttpResponse::Status(404) : testsupport::HttpResponse::Text(a->second);
    }
    if (r.path == "/adm/versao_atualiza_cliente.asp") return testsupport::HttpResponse::Text("OK");
    if (r.path == "/historico_atualizacoes.asp")
        return testsupport::HttpResponse::Text("<html><body><h1>Histórico</h1><p>Versão 2012.01.05.3</p>"
                                               "<a href=\"http://example.invalid/\">mais</a></body></html>");
    return testsupport::HttpResponse::Status(404);
}

} // namespace updatekit
