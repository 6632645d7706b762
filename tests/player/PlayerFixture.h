#pragma once
// The playback station's window in a temporary program folder with its
// language pack and a recording folder, on a clock the test sets.
#include "common/LcUnit.h"
#include "platform/system/Clock.h"
#include "platform/ui/Application.h"
#include "player/U_Tocar.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

class PlayerFixture : public testing::Test {
protected:
    void SetUp() override {
        platform::Application()->ResetForTesting();
        // As the program entry titles the application.
        platform::Application()->SetTitle(QStringLiteral("Cravelo (Player)"));
        platform::SetClockForTesting([this] { return now; });
        ASSERT_TRUE(dir.ShipLanguagePack(QStringLiteral("CraveloPlayer")));
        QDir().mkpath(Rec());
    }
    void TearDown() override {
        frm.reset();
        ReleaseLanguagePack();
        platform::SetClockForTesting(nullptr);
        platform::Application()->ResetForTesting();
    }
    QString Rec() const { return dir.File("rec"); }
    void Settings(const QByteArray& text) { dir.Write("Cravelo.ini", text); }
    // The window with the recording folder set and shown, as at start.
    TfrmTocar& Window() {
        if (!QFile::exists(dir.File("Cravelo.ini")))
            Settings("[System]\r\niIdioma=1\r\n[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\n");
        frm = std::make_unique<TfrmTocar>();
        frm->show();
        return *frm;
    }
    void Touch(const QString& name) const {
        QFile f(Rec() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The hour, minute and date of the next play action.
    void Choose(const QDate& date, int hour, int minute) {
        frm->Calendario->SetDate(date);
        frm->LedHora->SetValue(hour);
        frm->LedMinuto->SetValue(minute);
    }

    testsupport::ProgramFolder dir{QStringLiteral("CraveloPlayer")};
    testsupport::MessageBoxAnswerer boxes;
    QDateTime now = QDateTime(QDate(2026, 12, 10), QTime(14, 0));
    std::unique_ptr<TfrmTocar> frm;
};
