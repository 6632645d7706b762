// Finding the recording for a date, hour and minute, over a folder of empty
// files with recording names.
#include "platform/system/FileSearch.h"
#include "platform/system/TimeText.h"
#include "platform/ui/Dialogs.h"
#include "tests/player/PlayerFixture.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

TEST(PlayerNames, ShareFolderFromTheProgramsServer) {
    struct Case {
        QString folder, program, shown;
    };
    // With a drive-letter folder and a program run from a UNC path, the drive letter keeps its
    // case and becomes a share on the program's server. A UNC folder, a local program, a POSIX
    // path or an empty folder is returned unchanged.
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
    // Matching ignores case.
    EXPECT_TRUE(MatchesMask("1012261000A1012261010.AVI", "101226*a101226*.avi"));
    // A * also matches nothing, so "101226a101226.avi" passes.
    EXPECT_TRUE(MatchesMask("101226a101226.avi", "101226*a101226*.avi"));
    EXPECT_FALSE(MatchesMask("1012261000.avi", "101226*a101226*.avi"));
    // The end part must also begin with the same day; here it begins with 111226.
    EXPECT_FALSE(MatchesMask("1012261000a1112260010.avi", "101226*a101226*.avi"));
    // The mask has to match the whole name, so a trailing ".part" fails.
    EXPECT_FALSE(MatchesMask("1012261000a1012261010.avi.part", "101226*a101226*.avi"));
    EXPECT_TRUE(MatchesMask("abc", "a?c"));

    // The result is in milliseconds since midnight: 23:59 gives (23*60+59)*60000 = 86 340 000.
    EXPECT_EQ(platform::StrToTime("23:59"), (23 * 60 + 59) * 60000);
    EXPECT_EQ(platform::StrToTime("0:5"), 5 * 60000);
    // Each of these throws EConvertError instead of returning a value.
    for (const char* bad : {"24:00", "10:60", "0x:a1", "10", "", "1:2:3:4", "-1:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(platform::StrToTime(bad), platform::EConvertError);
    }

    EXPECT_EQ(DayText(QDate(2026, 12, 10)), "101226");
    // The day before 1 January 2027 is 31 December 2026, written "311226".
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
    // The folder is emptied and recreated for each case, so only that case's files are searched.
    void Play(const Case& c) {
        QDir(Rec()).removeRecursively();
        QDir().mkpath(Rec());
        for (const QString& f : c.files) Touch(f);
        Choose(c.date, c.hour, c.minute);
        frm->BPlay->click();
    }
    // Gives an empty string when no box has been shown yet.
    QString LastBox() const { return boxes.Boxes().empty() ? QString() : boxes.Boxes().back().text; }
};

TEST_F(FindRecording, TakesTheFileThatCoversTheMinute) {
    const QDate d10(2026, 12, 10), d9(2026, 12, 9), d11(2026, 12, 11);
    // The names read as start and end, each as day, month, year, hour and minute:
    // "1012261000a1012261010" runs from 10:00 to 10:10 on 10 December 2026.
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
        // "-" sorts before ".", yet the file recorded first has the name without a number.
        {"two recordings of one minute", {"1012261020a1012261020-1.avi", "1012261020a1012261020.avi"}, d10, 10, 20,
         "1012261020a1012261020.avi"},
    };
    Window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every search must add exactly one box, whether or not a file is found.
        const size_t before = boxes.Boxes().size();
        Play(c);
        EXPECT_EQ(frm->FFileName, c.found);
        // An ASSERT, because back() below needs the new box to exist.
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
    // Reading the letters as a time fails, and the search ends there with that error alone. The
    // valid file that follows is not taken and no file is opened.
    Play({"", {"1012260xa1012260y.avi", "1012261000a1012261010.avi"}, QDate(2026, 12, 10), 10, 0, {}});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "'0x:a1' is not a valid time");
    EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(platform::MB_ICONERROR));
    EXPECT_TRUE(frm->FFileName.isEmpty());
    EXPECT_FALSE(frm->PlayerVideo->IsOpen());
}

TEST_F(FindRecording, AFailedMidnightSearchLeavesNoTraceOnTheNext) {
    Window();
    // 00:05 on the 10th finds nothing, since both files belong to the 11th.
    Play({"", {"1112260950a1112261000.avi", "1112261000a1112261010.avi"}, QDate(2026, 12, 10), 0, 5, {}});
    EXPECT_EQ(LastBox(), "Video file not found...");
    // The next search is made on the same window and must find its file as if the first search had
    // never run.
    Choose(QDate(2026, 12, 11), 10, 5);
    frm->BPlay->click();
    EXPECT_EQ(frm->FFileName, "1112261000a1112261010.avi");
}

// Across midnight a file is taken only when it holds the wanted minute:
// never one that ended before it or begins after it.
TEST_F(FindRecording, TheMidnightSearchTakesOnlyAFileThatCoversTheMinute) {
    const QDate d10(2026, 12, 10), d9(2026, 12, 9);
    // Two files cross into the 10th, one lies inside it, and two cross into the 11th, so each case
    // tests both sides of midnight.
    const QStringList files{"0912262352a1012260002.avi", "0912262355a1012260005.avi", "1012261000a1012261010.avi",
                            "1012262352a1112260002.avi", "1012262355a1112260005.avi"};
    const Case cases[] = {
        {"00:00, two files of the night", files, d10, 0, 0, "0912262352a1012260002.avi"},
        {"00:02, the end minute of the first", files, d10, 0, 2, "0912262352a1012260002.avi"},
        {"00:03, only the second holds it", files, d10, 0, 3, "0912262355a1012260005.avi"},
        {"00:06, both ended", files, d10, 0, 6, ""},
        {"00:10, both ended, files from 10:00", files, d10, 0, 10, ""},
        {"23:51 on the 9th, both begin after it", files, d9, 23, 51, ""},
        {"23:53 on the 9th", files, d9, 23, 53, "0912262352a1012260002.avi"},
        {"23:55 on the 9th, the first in recording order", files, d9, 23, 55, "0912262352a1012260002.avi"},
        {"23:50 on the 10th, both begin after it", files, d10, 23, 50, ""},
        {"23:59 on the 10th", files, d10, 23, 59, "1012262352a1112260002.avi"},
        {"23:50, a file of the same day", {"1012262345a1012262350.avi", "1012262352a1112260002.avi"}, d10, 23, 50,
         "1012262345a1012262350.avi"},
    };
    Window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = boxes.Boxes().size();
        Play(c);
        EXPECT_EQ(frm->FFileName, c.found);
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        // Only a failed search has its box text checked; a found file opens the player's own
        // error, because the file is empty.
        if (c.found.isEmpty()) {
            EXPECT_EQ(LastBox(), "Video file not found...");
        }
    }
}

TEST(PlayerNames, RecordingOrderIsStartEndAndTheNumberOfATakenName) {
    const QStringList ordered{
        "1012261019a1012261030.avi",   "1012261020a1012261020.avi",    "1012261020a1012261020-1.avi",
        "1012261020a1012261020-2.avi", "1012261020a1012261020-10.avi", "1012261020a1012261020-x.avi",
        "1012261020a1012261021.avi",   "1012261021a1012261021.avi",    "101226zza101226zz.avi",
    };
    QTemporaryDir dir;
    // Files are created in reverse, so the listing cannot simply follow the order of creation.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        QFile f(dir.filePath(*it));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList listed;
    ListRecordings(dir.path() + "/101226*a101226*.avi", listed);
    // In the expected order, -2 comes before -10 and -x after every number, and the name with
    // letters in its times comes last.
    EXPECT_EQ(listed, ordered);
}

// When a file ends, the next is the one after it in recording order: also
// after a file whose start and end minute are equal.
TEST_F(FindRecording, TheNextFileIsTheOneAfterItInRecordingOrder) {
    Window();
    const QDate d10(2026, 12, 10);
    struct Case {
        const char* name;
        QStringList files;
        QString playing;
        QDate began;
        QString next;
    };
    const QStringList oneMinute{"1012261020a1012261020.avi", "1012261020a1012261020-1.avi",
                                "1012261020a1012261020-2.avi", "1012261020a1012261020-10.avi",
                                "1012261021a1012261023.avi"};
    const Case cases[] = {
        {"after the name without a number", oneMinute, oneMinute[0], d10, oneMinute[1]},
        {"-2 before -10", oneMinute, oneMinute[2], d10, oneMinute[3]},
        {"the next minute after the numbers", oneMinute, oneMinute[3], d10, oneMinute[4]},
        {"the day's last", oneMinute, oneMinute[4], d10, ""},
        {"starting at the end", {"1012261000a1012261010.avi", "1012261010a1012261020.avi", "1012261020a1012261030.avi"},
         "1012261000a1012261010.avi", d10, "1012261010a1012261020.avi"},
        {"after a gap", {"1012261000a1012261010.avi", "1012261020a1012261030.avi"}, "1012261000a1012261010.avi", d10,
         "1012261020a1012261030.avi"},
        {"a file of the night before goes on with the day's first",
         {"1012260300a1012260310.avi", "1012261000a1012261010.avi"}, "0912262352a1012260002.avi", d10.addDays(-1),
         "1012260300a1012260310.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the folder from its own files.
        QDir(Rec()).removeRecursively();
        QDir().mkpath(Rec());
        for (const QString& f : c.files) Touch(f);
        // The chain is set directly, so only NextRecording's choice is tested, without a playback
        // before it.
        frm->FChain = {c.playing, c.began, d10, d10};
        EXPECT_EQ(frm->NextRecording(), c.next);
    }
}

TEST_F(FindRecording, AMissingFolderIsReportedAndNothingElseChanges) {
    // The recordings folder is set to a path that does not exist.
    Settings("[System]\r\niIdioma=1\r\n[Configuracao]\r\nsLocalGravar=" + dir.File("nowhere").toUtf8() + "\r\n");
    Window();
    // A sentinel value, so the check below can show that the failed search leaves the file name as
    // it was.
    frm->FFileName = "kept";
    frm->BPlay->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The video files folder does not exist!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Cravelo (Player)");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0x40u);
    EXPECT_EQ(frm->FFileName, "kept");
}

} // namespace
