// Finding the recording for a date, hour and minute, over a folder of empty
// files with recording names.
#include "platform/system/FileSearch.h"
#include "platform/system/TimeText.h"
#include "platform/ui/Dialogs.h"
#include "tests/player/PlayerFixture.h"

#include <QDir>

namespace {

TEST(PlayerNames, ShareFolderFromTheProgramsServer) {
    struct Case {
        QString folder, program, shown;
    };
    const Case cases[] = {
        {"D:\\Gravacoes", "\\\\SRV\\apps\\CraveloPlayer.exe", "\\\\SRV\\D\\Gravacoes"},
        {"d:\\x", "\\\\SRV\\apps\\CraveloPlayer.exe", "\\\\SRV\\d\\x"},
        {"\\\\NAS\\rec", "\\\\SRV\\apps\\CraveloPlayer.exe", "\\\\NAS\\rec"},
        {"D:\\Gravacoes", "C:\\apps\\CraveloPlayer.exe", "D:\\Gravacoes"},
        {"/srv/rec", "/opt/cravelo/CraveloPlayer", "/srv/rec"},
        {"", "\\\\SRV\\apps\\CraveloPlayer.exe", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NetworkFolder(c.folder, c.program), c.shown) << c.folder.toStdString();
}

TEST(PlayerNames, MasksTimesAndDays) {
    using platform::MatchesMask;
    EXPECT_TRUE(MatchesMask("1012261000a1012261010.avi", "101226*a101226*.avi"));
    EXPECT_TRUE(MatchesMask("1012261000A1012261010.AVI", "101226*a101226*.avi"));
    EXPECT_TRUE(MatchesMask("101226a101226.avi", "101226*a101226*.avi"));
    EXPECT_FALSE(MatchesMask("1012261000.avi", "101226*a101226*.avi"));
    EXPECT_FALSE(MatchesMask("1012261000a1112260010.avi", "101226*a101226*.avi"));
    EXPECT_FALSE(MatchesMask("1012261000a1012261010.avi.part", "101226*a101226*.avi"));
    EXPECT_TRUE(MatchesMask("abc", "a?c"));

    EXPECT_EQ(platform::StrToTime("23:59"), (23 * 60 + 59) * 60000);
    EXPECT_EQ(platform::StrToTime("0:5"), 5 * 60000);
    for (const char* bad : {"24:00", "10:60", "0x:a1", "10", "", "1:2:3:4", "-1:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(platform::StrToTime(bad), platform::EConvertError);
    }

    EXPECT_EQ(DayText(QDate(2026, 12, 10)), "101226");
    EXPECT_EQ(DayText(QDate(2027, 1, 1).addDays(-1)), "311226");
}

class FindRecording : public PlayerFixture {
protected:
    struct Case {
        const char* name;
        QStringList files;
        QDate date;
        int hour, minute;
        QString found;  // empty: the not-found message
    };
    void Play(const Case& c) {
        QDir(Rec()).removeRecursively();
        QDir().mkpath(Rec());
        for (const QString& f : c.files) Touch(f);
        Choose(c.date, c.hour, c.minute);
        frm->BPlay->click();
    }
    QString LastBox() const { return boxes.Boxes().empty() ? QString() : boxes.Boxes().back().text; }
};

TEST_F(FindRecording, TakesTheFileThatCoversTheMinute) {
    const QDate d10(2026, 12, 10), d9(2026, 12, 9), d11(2026, 12, 11);
    const Case cases[] = {
        {"both ends count, the first wins", {"1012261000a1012261010.avi", "1012261010a1012261020.avi"}, d10, 10, 10,
         "1012261000a1012261010.avi"},
        {"inside the second", {"1012261000a1012261010.avi", "1012261010a1012261020.avi"}, d10, 10, 15,
         "1012261010a1012261020.avi"},
        {"before the only file, outside midnight", {"1012261010a1012261020.avi"}, d10, 10, 5, ""},
        {"begun the day before, wanted 00:03", {"0912262355a1012260005.avi"}, d10, 0, 3, "0912262355a1012260005.avi"},
        {"ending the day after, wanted 23:57", {"0912262355a1012260005.avi"}, d9, 23, 57, "0912262355a1012260005.avi"},
        {"midnight file, wanted 23:40", {"1012262330a1112260030.avi"}, d10, 23, 40, ""},
        {"midnight file, wanted 00:20", {"1012262330a1112260030.avi"}, d11, 0, 20, ""},
        {"1 January looks at 31 December", {"3112262355a0101270010.avi"}, QDate(2027, 1, 1), 0, 5,
         "3112262355a0101270010.avi"},
        {"a file still being written", {"1012261000.avi"}, d10, 10, 5, ""},
        {"upper-case name", {"1012261000A1012261010.AVI"}, d10, 10, 5, "1012261000A1012261010.AVI"},
        {"letters after the file taken are never read", {"1012261000a1012261010.avi", "101226zza101226zz.avi"}, d10, 10,
         5, "1012261000a1012261010.avi"},
        {"other days are not looked at", {"1112261000a1112261010.avi", "0912261000a0912261010.avi"}, d10, 10, 5, ""},
    };
    Window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = boxes.Boxes().size();
        Play(c);
        EXPECT_EQ(frm->FFileName, c.found);
        EXPECT_FALSE(frm->FMidnight);
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        const testsupport::BoxRecord& box = boxes.Boxes().back();
        if (c.found.isEmpty()) {
            EXPECT_EQ(box.text, "Video file not found...");
            EXPECT_EQ(box.caption, "Cravelo (Player)");
            EXPECT_EQ(box.flags, 0x40u);
        } else {
            // An empty file cannot be played: the player's own error.
            EXPECT_EQ(box.flags, unsigned(platform::MB_ICONERROR));
            EXPECT_TRUE(box.text.contains(c.found)) << box.text.toStdString();
        }
    }
}

TEST_F(FindRecording, ANameWithLettersInItsTimeEndsTheSearchWithTheErrorBox) {
    Window();
    Play({"", {"1012260xa1012260y.avi", "1012261000a1012261010.avi"}, QDate(2026, 12, 10), 10, 0, {}});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "'0x:a1' is not a valid time");
    EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(platform::MB_ICONERROR));
    EXPECT_TRUE(frm->FFileName.isEmpty());
    EXPECT_FALSE(frm->PlayerVideo->IsOpen());
    EXPECT_FALSE(frm->FMidnight);
}

TEST_F(FindRecording, AFailedMidnightSearchLeavesNoTraceOnTheNext) {
    Window();
    Play({"", {"1112260950a1112261000.avi", "1112261000a1112261010.avi"}, QDate(2026, 12, 10), 0, 5, {}});
    EXPECT_EQ(LastBox(), "Video file not found...");
    EXPECT_FALSE(frm->FMidnight);
    Choose(QDate(2026, 12, 11), 10, 5);
    frm->BPlay->click();
    EXPECT_EQ(frm->FFileName, "1112261000a1112261010.avi");
}

TEST_F(FindRecording, NextFileModeTakesTheFirstThatStartsAtOrAfterTheEnd) {
    Window();
    const QString mask = "101226*a101226*.avi";
    struct Case {
        QStringList files;
        QString found;
    };
    const Case cases[] = {
        {{"1012261000a1012261010.avi", "1012261010a1012261020.avi", "1012261020a1012261030.avi"}, "1012261010a1012261020.avi"},
        {{"1012261000a1012261010.avi", "1012261020a1012261030.avi"}, "1012261020a1012261030.avi"},
        {{"1012261000a1012261010.avi"}, ""},
    };
    for (const Case& c : cases) {
        QDir(Rec()).removeRecursively();
        QDir().mkpath(Rec());
        for (const QString& f : c.files) Touch(f);
        frm->FFileName.clear();
        frm->FFileEnd = 10 * 3600000 + 10 * 60000;
        frm->FindRecording(mask, false);
        EXPECT_EQ(frm->FFileName, c.found);
        EXPECT_EQ(frm->FWantedTime, 10 * 3600000 + 10 * 60000);
    }
}

TEST_F(FindRecording, AMissingFolderIsReportedAndNothingElseChanges) {
    Settings("[System]\r\niIdioma=1\r\n[Configuracao]\r\nsLocalGravar=" + dir.File("nowhere").toUtf8() + "\r\n");
    Window();
    frm->FFileName = "kept";
    frm->BPlay->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The video files folder does not exist!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo (Player)");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x40u);
    EXPECT_EQ(frm->FFileName, "kept");
}

} // namespace
