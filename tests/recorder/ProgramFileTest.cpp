// The built station in a folder of its own, whose program file is replaced
// while it runs: a start whose repair of a cut-off update puts the old
// program back under its name. It still finds its language pack beside it.
#include "tests/support/HttpServer.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using testsupport::WaitUntil;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

TEST(ProgramFile, AStationWhoseProgramIsReplacedAtItsStartKnowsItself) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = testsupport::CopyProgram(QStringLiteral(CRAVELO_PROGRAM), folder.path());
    ASSERT_FALSE(program.isEmpty());
    // An install cut off after it put the new program (this one) in place:
    // the start undoes it, and the old program takes the name back.
    Write(folder.filePath("Cravelo-old"), "the old program");
    Write(folder.filePath(".atualizacao-em-curso"), "Cravelo\tCravelo-old\t0\n");
    testsupport::HttpServer updates([](const testsupport::HttpRequest&) {
        return testsupport::HttpResponse::Text("NADA");
    });
    // No language chosen yet: the start takes Portuguese (Brazil) from the pack.
    Write(folder.filePath("Cravelo.ini"), "[System]\r\niSomAtivo=0\r\nsServidorAtualizacao=" + updates.Address().toUtf8() + "\r\n");

    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    station.start(program, {});
    ASSERT_TRUE(station.waitForStarted(10000));
    // The update check comes after the language steps.
    ASSERT_TRUE(WaitUntil([&] { return !updates.RequestsTo("/adm/versao.asp").empty(); }, 60000));
    EXPECT_EQ(Read(program), "the old program");
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(60000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);

    const QByteArray ini = Read(folder.filePath("Cravelo.ini"));
    EXPECT_TRUE(ini.contains("iIdioma=0\r\n")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("iIdioma=-1")) << ini.toStdString();
    // No failed language step on record.
    EXPECT_FALSE(QFile::exists(folder.filePath("Erros.log"))) << Read(folder.filePath("Erros.log")).toStdString();
}

} // namespace
