#include "tests/recorder/RecorderFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <sys/statvfs.h>

#include <algorithm>

using platform::TMMLEDLABEL;

namespace {

using Display = RecorderFixture;

// The road counts how long the recording has run on its own clock; the
// window shows what it says.
TEST_F(Display, CountersFollowTheClock) {
    auto& w = Window();
    TRecordingRoad& road = *w.Road();
    int purges = 0;
    QObject::connect(&road, &TRecordingRoad::PurgeDue, [&] { ++purges; });

    // A recording begun at 23:50 reads 00:20:00 at 00:10.
    Set(2012, 3, 10, 23, 50);
    ASSERT_TRUE(road.BeginStart());
    Set(2012, 3, 11, 0, 10);
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "00:20:00");
    EXPECT_EQ(w.LDias->Caption(), "00");

    // A rotation starts a new segment; the earlier ones add up.
    Set(2012, 3, 11, 0, 40);
    road.Rotate();
    Set(2012, 3, 11, 1, 0, 30, 999);
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "01:10:30");

    // The day rolls over when the counter reads 23:59:59, and starts again.
    Set(2012, 3, 11, 23, 49, 59, 300);
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "23:59:59");
    EXPECT_EQ(w.LDias->Caption(), "01");
    Set(2012, 3, 11, 23, 49, 59, 550);
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "00:00:00");
    Set(2012, 3, 11, 23, 50, 1, 400);
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "00:00:02");
    EXPECT_EQ(w.LDias->Caption(), "01");
    EXPECT_EQ(purges, 0);  // the clock never read 23:59:59

    // With 100 days the counter shows the first two digits.
    QDateTime dayStart = now.addMSecs(-2100);  // when the day began again
    for (int day = 2; day <= 100; ++day) {
        dayStart = dayStart.addMSecs(QTime(23, 59, 59, 300).msecsSinceStartOfDay());
        now = dayStart;
        road.Tick();
    }
    EXPECT_EQ(w.LDias->Caption(), "10");

    // Stopped: both counters back to zero.
    road.Stop();
    EXPECT_EQ(w.LTempo->Caption(), "00:00:00");
    EXPECT_EQ(w.LDias->Caption(), "00");
    road.Tick();
    EXPECT_EQ(w.LTempo->Caption(), "00:00:00");
}

// The purge that the road asks for at 23:59:59 runs once in a run of the
// program, not once a day.
TEST_F(Display, TheEndOfDayPurgeRunsOncePerRun) {
    auto& w = Window("iDiasGravar=10\r\n");
    Purged(w);
    Set(2012, 3, 10, 10, 0);
    ASSERT_TRUE(w.Road()->BeginStart());
    Written(Rec() + "/old1.avi", now.addDays(-60));
    Set(2012, 3, 10, 23, 59, 58, 900);
    w.Road()->Tick();
    Purged(w);
    EXPECT_EQ(Files(Rec()), QStringList{"old1.avi"});

    Set(2012, 3, 10, 23, 59, 59, 100);
    w.Road()->Tick();
    Purged(w);
    EXPECT_EQ(Files(Rec()), QStringList{});

    Written(Rec() + "/old2.avi", now.addDays(-60));
    Set(2012, 3, 11, 23, 59, 59, 100);
    w.Road()->Tick();
    Purged(w);
    EXPECT_EQ(Files(Rec()), QStringList{"old2.avi"});
    w.Road()->Stop();
}

TEST(UsedSpacePercent, RoundsHalvesToEven) {
    EXPECT_EQ(UsedSpacePercent(1000, 625), 38);  // 37.5
    EXPECT_EQ(UsedSpacePercent(1000, 875), 12);  // 12.5
    EXPECT_EQ(UsedSpacePercent(1000, 865), 14);  // 13.5
    EXPECT_EQ(UsedSpacePercent(1000, 1000), 0);
    EXPECT_EQ(UsedSpacePercent(1000, 0), 100);
    EXPECT_EQ(UsedSpacePercent(0, 0), 0);
}

// The file system's own figures in whole MB, read here without the
// station's helpers.
struct FsFigures {
    qint64 freeMB = -1, totalMB = -1;
};
FsFigures StatFs(const QString& dir) {
    struct statvfs st {};
    EXPECT_EQ(::statvfs(QFile::encodeName(dir).constData(), &st), 0);
    return {qint64(st.f_bavail) * qint64(st.f_frsize) / 1048576, qint64(st.f_blocks) * qint64(st.f_frsize) / 1048576};
}

TEST_F(Display, DiskFiguresOfTheRecordingFileSystem) {
    auto& w = Window();
    // No folder set: the layout's contents stay.
    w.FLocalGravar.clear();
    w.TimerAtualizaInformacaoTimer();
    EXPECT_EQ(w.LLivre->Caption(), "0 MB");
    EXPECT_EQ(w.BarraProgressoEspaco->Properties()->Text(), "Espaço ocupado");

    for (const QString& folder : {Rec(), Rec() + "/not/yet"}) {
        const FsFigures before = StatFs(Rec());
        w.FLocalGravar = folder;
        w.TimerAtualizaInformacaoTimer();
        const FsFigures after = StatFs(Rec());
        EXPECT_EQ(w.FTotalMB, before.totalMB);
        // Other programs write to this disk meanwhile.
        EXPECT_GE(w.FFreeMB, std::min(before.freeMB, after.freeMB));
        EXPECT_LE(w.FFreeMB, std::max(before.freeMB, after.freeMB));
        const qint64 used = w.FTotalMB - w.FFreeMB;
        EXPECT_EQ(w.LLivre->Caption(), QString::number(w.FFreeMB) + " MB");
        EXPECT_EQ(w.LOcupado->Caption(), QString::number(used) + " MB");
        // The share in use in whole percent, a half going to the even one.
        qint64 pct = used * 100 / w.FTotalMB;
        const qint64 rest = used * 100 % w.FTotalMB;
        if (2 * rest > w.FTotalMB || (2 * rest == w.FTotalMB && pct % 2 == 1)) ++pct;
        EXPECT_EQ(w.BarraProgressoEspaco->Position(), pct);
        EXPECT_EQ(w.BarraProgressoEspaco->Properties()->Text(), "Espaço ocupado: " + QString::number(pct) + "%");
    }

    // A file system of no size does not fail the tick.
    w.FLocalGravar = "/proc";
    w.TimerAtualizaInformacaoTimer();
    EXPECT_EQ(w.LLivre->Caption(), "0 MB");
    EXPECT_EQ(w.LOcupado->Caption(), "0 MB");
    EXPECT_EQ(w.BarraProgressoEspaco->Properties()->Text(), "Espaço ocupado: 0%");
}

TEST_F(Display, StatusTexts) {
    auto& w = Window();
    TMMLEDLABEL* s = w.LabelStatus;
    EXPECT_EQ(s->NumChars(), 57);

    bool dueTimerRan = false;
    QTimer::singleShot(0, [&] { dueTimerRan = true; });
    w.ShowStatus("Parando gravação...", false);
    EXPECT_TRUE(dueTimerRan);  // pending events run inside ShowStatus
    EXPECT_EQ(s->Caption(), "PARANDO GRAVACAO...");
    EXPECT_EQ(s->Alignment(), TMMLEDLABEL::taCenter);
    EXPECT_FALSE(s->AutoScroll());
    EXPECT_EQ(s->CellText(), QString(19, ' ') + "PARANDO GRAVACAO..." + QString(19, ' '));

    w.ShowStatus("è ñ ö º", false);
    EXPECT_EQ(s->Caption(), "è ñ ö O");

    const QString address = "mms://rádio.exemplo/ao_vivo";
    w.ShowStatus(address, true);
    EXPECT_EQ(s->Caption(), QString(58, ' ') + "MMS://RADIO.EXEMPLO/AO_VIVO");
    EXPECT_EQ(s->Alignment(), TMMLEDLABEL::taLeftJustify);
    EXPECT_TRUE(s->AutoScroll());
    EXPECT_EQ(s->CurrentStep(), 0);
    EXPECT_EQ(s->CellText(), QString(57, ' '));
    s->SetCurrentStep(2);  // enters from the right edge
    EXPECT_EQ(s->CellText(), QString(56, ' ') + "M");

    w.ShowStatus("", false);
    EXPECT_EQ(s->Caption(), "");
    EXPECT_FALSE(s->AutoScroll());
}

TEST(LedLabel, ScrollsOneCellPerStepAndStartsAgain) {
    TMMLEDLABEL label;
    label.SetNumChars(4);
    label.SetCaption("     AB");
    label.SetScrollSpeed(5);
    label.SetAutoScroll(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return label.CurrentStep() == 5; }, 2000));
    label.SetAutoScroll(false);
    EXPECT_EQ(label.CellText(), "AB  ");
    label.SetCurrentStep(6);
    label.SetAutoScroll(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return label.CurrentStep() == 0; }, 2000));
    label.SetAutoScroll(false);
}

TEST(LedLabel, PaintsLitDotsForCharactersOnly) {
    TMMLEDLABEL label;
    label.SetNumChars(2);
    label.resize(22, 13);
    label.SetCaption("  ");
    const QImage blank = label.grab().toImage();
    label.SetCaption("8 ");
    const QImage eight = label.grab().toImage();
    auto lit = [](const QImage& img, int x0, int x1) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = x0; x < x1; ++x) n += qGreen(img.pixel(x, y)) > 160;
        return n;
    };
    EXPECT_EQ(lit(blank, 0, 22), 0);
    EXPECT_GT(lit(eight, 0, 11), 5);
    EXPECT_EQ(lit(eight, 11, 22), 0);
}

// The cells are drawn once and copied afterwards: what is copied must follow
// every change of caption and colour, exactly as a fresh label draws it.
TEST(LedLabel, DrawnCellsFollowCaptionAndColours) {
    auto shot = [](const QString& caption, const QColor& active) {
        TMMLEDLABEL label;
        label.SetNumChars(3);
        label.resize(33, 13);
        label.SetActiveColor(active);
        label.SetCaption(caption);
        return label.grab().toImage();
    };
    TMMLEDLABEL label;
    label.SetNumChars(3);
    label.resize(33, 13);
    label.SetCaption("8A1");
    const QImage first = label.grab().toImage();
    EXPECT_EQ(first, shot("8A1", QColor(0, 255, 0)));

    label.SetActiveColor(Qt::red);
    const QImage red = label.grab().toImage();
    EXPECT_EQ(red, shot("8A1", Qt::red));
    int green = 0, redDots = 0;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            green += qGreen(red.pixel(x, y)) > 160;
            redDots += qRed(red.pixel(x, y)) > 160;
        }
    EXPECT_EQ(green, 0);
    EXPECT_GT(redDots, 15);

    label.SetCaption("1A8");
    label.SetActiveColor(QColor(0, 255, 0));
    EXPECT_EQ(label.grab().toImage(), shot("1A8", QColor(0, 255, 0)));
    label.SetCaption("8A1");
    EXPECT_EQ(label.grab().toImage(), first);
}

// The window sets its counters four times a second, mostly to what they
// already show: that must not cost a repaint, while every real change does.
TEST(LedLabel, RepaintsOnlyWhenWhatItShowsChanges) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    TMMLEDLABEL label;
    label.SetNumChars(8);
    label.resize(88, 13);
    label.SetCaption("00:00:00");
    label.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return label.isVisible(); }));
    QCoreApplication::processEvents();
    label.installEventFilter(&counter);

    for (int i = 0; i < 3; ++i) {
        label.SetCaption("00:00:00");
        label.SetCurrentStep(0);
        label.SetAlignment(TMMLEDLABEL::taLeftJustify);
        label.SetAutoScroll(false);
        label.SetActiveColor(QColor(0, 255, 0));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);

    label.SetCaption("00:00:01");
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(label.CellText(), "00:00:01");
    label.SetInactiveColor(Qt::darkRed);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
    label.removeEventFilter(&counter);
}

} // namespace
