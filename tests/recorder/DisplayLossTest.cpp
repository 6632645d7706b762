// The recording station on a real X server that goes away while it
// records: the program ends, and the recording it had open is closed and
// named as at any stop. Runs the built program in a folder of its own.
#include "tests/support/Loopback.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using testsupport::WaitUntil;

namespace {

TEST(DisplayLoss, TheRecordingIsClosedWhenTheXServerGoesAway) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
    mediakit::StreamServer server(mediakit::kBroadcast);
    ASSERT_TRUE(server.Start());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = testsupport::CopyProgram(QStringLiteral(CRAVELO_PROGRAM), folder.path());
    ASSERT_FALSE(program.isEmpty());
    const QString rec = folder.filePath("rec"), bak = folder.filePath("bak");
    QDir().mkpath(rec);
    QDir().mkpath(bak);
    QFile ini(folder.filePath("Cravelo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Configuracao]\r\nsAutoGravar=S\r\nsLocalGravar=" + rec.toUtf8() + "\r\nsLocalBackup=" + bak.toUtf8() +
              "\r\nsEnderecoUrl=" + server.Url().toUtf8() +
              // The start-up update check asks nobody but this machine.
              "\r\n[System]\r\nsServidorAtualizacao=http://127.0.0.1:" +
              QByteArray::number(testsupport::FreePort()) + "\r\n");
    ini.close();

    // Xvfb picks a free display and names it once it takes clients.
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray number;
    ASSERT_TRUE(WaitUntil([&] {
        number += xvfb.readAllStandardOutput();
        return number.endsWith('\n');
    }, 10000));
    const QString display = ":" + QString::fromLatin1(number.trimmed());
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    station.start(program, {});
    ASSERT_TRUE(station.waitForStarted(5000));

    const QRegularExpression stampOnly("^[0-9]{10}\\.avi$");
    // Several uncompressed pictures and their sound are on the disk.
    auto recording = [&] {
        for (const QFileInfo& f : QDir(rec).entryInfoList(QDir::Files))
            if (stampOnly.match(f.fileName()).hasMatch() && f.size() > 400000) return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(recording, 40000));

    xvfb.terminate();
    ASSERT_TRUE(xvfb.waitForFinished(10000));
    ASSERT_TRUE(station.waitForFinished(20000));

    const QStringList files = QDir(rec).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9]{10}a[0-9]{10}\\.avi$").match(files[0]).hasMatch()) << files[0].toStdString();
    EXPECT_EQ(QDir(bak).entryList(QDir::Files), files);
    const mediakit::DecodedFile d = mediakit::DecodeFile(rec + "/" + files[0]);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.counters.size(), 5u);
}

} // namespace
