#include "recorder/LeftRecordings.h"
#include "tests/recorder/RecorderFixture.h"

namespace {

using Names = RecorderFixture;

TEST_F(Names, StampsAreTenDigitsOfTheLocalMinute) {
    struct {
        QDateTime at;
        QString stamp;
    } cases[] = {
        {QDateTime(QDate(2013, 1, 1), QTime(9, 5, 59, 999)), "0101130905"},
        {QDateTime(QDate(2012, 3, 10), QTime(10, 15)), "1003121015"},
        {QDateTime(QDate(2012, 12, 31), QTime(23, 59, 30)), "3112122359"},
        {QDateTime(QDate(2000, 2, 29), QTime(0, 0)), "2902000000"},
        {QDateTime(QDate(999, 5, 6), QTime(7, 8)), "06059990708"},  // a year of three digits: whole
    };
    for (const auto& c : cases) {
        now = c.at;
        EXPECT_EQ(MakeFileStamp(), c.stamp) << c.at.toString().toStdString();
    }
}

// The closed name of a file: start and end stamp, a number after the end
// stamp when the name is taken, never over another file.
TEST_F(Names, ClosedNamesNeverReplaceAFile) {
    struct Case {
        const char* what;
        QString closed;
        QStringList taken;  // closed names already in the folder
        QString given;
    };
    const Case cases[] = {
        {"across midnight", "1003122355a1103120005", {}, "1003122355a1103120005.avi"},
        {"same minute", "1003121015a1003121015", {}, "1003121015a1003121015.avi"},
        {"taken", "1003121015a1003121025", {"1003121015a1003121025.avi"}, "1003121015a1003121025-1.avi"},
        {"taken twice", "1003121015a1003121025", {"1003121015a1003121025.avi", "1003121015a1003121025-1.avi"},
         "1003121015a1003121025-2.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : Files(Rec())) QFile::remove(Rec() + "/" + f);
        for (const QString& t : c.taken) Write(Rec() + "/" + t, "earlier");
        Write(Rec() + "/1003121015.avi", "new");
        EXPECT_EQ(MoveToClosedName(Rec() + "/1003121015.avi", Rec(), c.closed), c.given);
        EXPECT_EQ(Read(Rec() + "/" + c.given), "new");
        for (const QString& t : c.taken) EXPECT_EQ(Read(Rec() + "/" + t), "earlier");
    }
    // Nothing to move: no name is given and nothing appears.
    EXPECT_TRUE(MoveToClosedName(Rec() + "/0101010101.avi", Rec(), "0101010101a0101010101").isEmpty());
}

TEST_F(Names, ANewFileTakesAFreeNameOfItsMinute) {
    EXPECT_EQ(FreeRecordingName(Rec(), "1003121015"), "1003121015.avi");
    Write(Rec() + "/1003121015.avi", "earlier");
    EXPECT_EQ(FreeRecordingName(Rec(), "1003121015"), "1003121015-1.avi");
    // A link that leads nowhere holds its name too: writing through it would create its target.
    ASSERT_TRUE(QFile::link(Rec() + "/nowhere", Rec() + "/1003121015-1.avi"));
    EXPECT_EQ(FreeRecordingName(Rec(), "1003121015"), "1003121015-2.avi");
}

} // namespace
