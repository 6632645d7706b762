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

TEST_F(Names, AFileAcrossMidnightIsNamedByBothStamps) {
    auto& w = Window();
    Set(2012, 3, 10, 23, 55);
    w.FCurrentStamp = MakeFileStamp();
    Write(Rec() + "/" + w.FCurrentStamp + ".avi", "segment");
    Set(2012, 3, 11, 0, 5, 12);
    w.FClosedStamp = w.FCurrentStamp;
    w.FEndStamp = MakeFileStamp();
    w.RenameClosedFile(true);
    w.FBackupCopier->WaitForAll();
    EXPECT_EQ(Files(Rec()), QStringList{"1003122355a1103120005.avi"});
    EXPECT_EQ(Files(Bak()), QStringList{"1003122355a1103120005.avi"});
    EXPECT_EQ(Read(Bak() + "/1003122355a1103120005.avi"), "segment");
}

TEST_F(Names, RenameAndBackupCases) {
    struct Case {
        const char* what;
        bool copy;
        QString backupSetting;       // "" none, "bak" the backup folder, "gone" a missing one
        bool closedNameTaken;
        bool backupHasOld;
        bool fileWritten;
        QStringList rec, bak;        // expected folder contents
        QByteArray backupContent;
    };
    const QString closed = "1003121015a1003121025.avi";
    const Case cases[] = {
        {"copied", true, "bak", false, false, true, {closed}, {closed}, "new"},
        {"no copy asked", false, "bak", false, false, true, {closed}, {}, ""},
        {"backup folder empty", true, "", false, false, true, {closed}, {}, ""},
        {"backup folder missing", true, "gone", false, false, true, {closed}, {}, ""},
        {"closed name taken", true, "bak", true, false, true, {"1003121015.avi", closed}, {}, ""},
        {"backup replaced", true, "bak", false, true, true, {closed}, {closed}, "new"},
        {"nothing written", true, "bak", false, false, false, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : Files(Rec())) QFile::remove(Rec() + "/" + f);
        for (const QString& f : Files(Bak())) QFile::remove(Bak() + "/" + f);
        auto& w = frm ? *frm : Window();
        w.FLocalBackup = c.backupSetting == "bak" ? Bak() : c.backupSetting == "gone" ? dir.File("gone") : QString();
        if (c.fileWritten) Write(Rec() + "/1003121015.avi", "new");
        if (c.closedNameTaken) Write(Rec() + "/" + closed, "earlier");
        if (c.backupHasOld) Write(Bak() + "/" + closed, "old backup, longer than the new one");
        w.FClosedStamp = "1003121015";
        w.FEndStamp = "1003121025";
        w.RenameClosedFile(c.copy);
        w.FBackupCopier->WaitForAll();
        EXPECT_EQ(Files(Rec()), c.rec);
        EXPECT_EQ(Files(Bak()), c.bak);
        if (!c.bak.isEmpty()) {
            EXPECT_EQ(Read(Bak() + "/" + closed), c.backupContent);
        }
        if (c.closedNameTaken) {
            EXPECT_EQ(Read(Rec() + "/" + closed), "earlier");
        }
        EXPECT_FALSE(QFile::exists(dir.File("gone")));
    }
}

TEST_F(Names, EqualStartAndEndStampsInOneMinute) {
    auto& w = Window();
    w.FCurrentStamp = MakeFileStamp();
    Write(Rec() + "/1003121015.avi", "x");
    w.FClosedStamp = w.FCurrentStamp;
    w.FEndStamp = MakeFileStamp();
    w.RenameClosedFile(false);
    EXPECT_EQ(Files(Rec()), QStringList{"1003121015a1003121015.avi"});
}

} // namespace
