#pragma once
// A main window in a temporary program folder with a recording and a
// backup folder, on a clock the test sets.
#include "platform/system/Clock.h"
#include "platform/ui/Application.h"
#include "recorder/U_Principal.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sys/time.h>

class RecorderFixture : public testing::Test {
protected:
    void SetUp() override {
        platform::Application()->ResetForTesting();
        dir.ShipLanguagePack();
        QDir().mkpath(Rec());
        QDir().mkpath(Bak());
        platform::SetClockForTesting([this] { return now; });
    }
    void TearDown() override {
        frm.reset();
        platform::SetClockForTesting(nullptr);
        platform::Application()->ResetForTesting();
    }
    QString Rec() const { return dir.File("rec"); }
    QString Bak() const { return dir.File("bak"); }
    void WriteSettings(const QByteArray& config) {
        dir.Write("Cravelo.ini", "[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\nsLocalBackup=" +
                                     Bak().toUtf8() + "\r\n" + config);
    }
    TfrmPrincipal& Window(const QByteArray& config = {}) {
        if (!QFile::exists(dir.File("Cravelo.ini"))) WriteSettings(config);
        frm = std::make_unique<TfrmPrincipal>();
        // The tests run the minute check themselves; the road's own would
        // race them on a slow machine.
        frm->Road()->SetCheckInterval(std::numeric_limits<int>::max());
        return *frm;
    }
    void Set(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
        now = QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& data) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
    }
    // A file last written at when.
    static void Written(const QString& path, const QDateTime& when) {
        Write(path, "x");
        const timeval times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    }
    // The purge, and the repair of crash leftovers that follows it at start-up.
    static void Purged(TfrmPrincipal& w) {
        w.Purger()->WaitForAll();
        QCoreApplication::processEvents();
        testsupport::WaitUntil([&] { return !w.Road()->Repairing(); }, 30000);
    }
    // Every file let go has its closed name and every copy is made.
    static bool Closed(TfrmPrincipal& w, int timeoutMs = 60000) {
        return testsupport::WaitUntil(
            [&] { return w.Road()->ClosingsPending() == 0 && w.Road()->BackupsPending() == 0; }, timeoutMs);
    }
    // The stream opens in the background; the start or the reconnection
    // goes on when it has.
    static bool Settled(TfrmPrincipal& w, int timeoutMs = 40000) {
        return testsupport::WaitUntil([&] { return !w.Road()->Opening(); }, timeoutMs);
    }
    // Lets the window's events, and the stream into the file, run for ms.
    static void Pump(int ms) {
        QElapsedTimer t;
        t.start();
        testsupport::WaitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
    }
    static QStringList Files(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    testsupport::ProgramFolder dir;
    testsupport::MessageBoxAnswerer boxes;
    QDateTime now = QDateTime(QDate(2012, 3, 10), QTime(10, 15));
    std::unique_ptr<TfrmPrincipal> frm;
};
