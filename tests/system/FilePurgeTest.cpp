// The purge of old files, on a temporary folder with file times set by the test.
#include "platform/system/FilePurge.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

using namespace platform;

namespace {

// A fixed "now" in local time, so every file time and PurgeLimit below is relative to it and not
// to the clock.
const QDateTime kNow(QDate(2012, 3, 31), QTime(10, 0), Qt::LocalTime);

void Make(const QString& path, const QDateTime& written) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
    f.close();
    // Both access and modification times are set to the whole seconds of written.
    const timeval times[2] = {{written.toSecsSinceEpoch(), 0}, {written.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

QStringList Left(const QString& folder) {
    // Hidden entries and folders are listed too, sorted by name, so a test sees everything that
    // was left.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class Purge : public testing::Test {
protected:
    QString Rec() const { return dir.File("rec"); }
    QString In(const QString& name) const { return Rec() + "/" + name; }
    // Builds a job for the rec folder and .avi with a limit of days before kNow. keep names a file
    // to spare.
    PurgeJob Job(int days = 30, const QString& keep = {}) const {
        return {Rec(), QStringLiteral(".avi"), PurgeLimit(kNow, days), keep};
    }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Rec())); }
    testsupport::ProgramFolder dir;
};

TEST_F(Purge, OnlyOldWritableAviFilesOfTheFolderItselfGo) {
    // Thirty days and one minute before kNow, past the 30-day limit. young.avi, at 29 days 23
    // hours, is inside it.
    const QDateTime old = kNow.addDays(-30).addSecs(-60);
    Make(In("old.avi"), old);
    Make(In("young.avi"), kNow.addDays(-29).addSecs(-23 * 3600));
    Make(In("UPPER.AVI"), old);
    Make(In(".hidden.avi"), old);
    Make(In("old.txt"), old);
    Make(In("old.avi.part"), old);
    Make(In("readonly.avi"), old);
    ASSERT_EQ(::chmod(QFile::encodeName(In("readonly.avi")).constData(), 0444), 0);
    Make(In("recording.avi"), old);
    ASSERT_TRUE(QDir().mkpath(In("folder.avi")));
    Make(In("folder.avi/inner.avi"), old);
    ASSERT_TRUE(QDir().mkpath(In("sub")));
    Make(In("sub/deep.avi"), old);
    // Before the years the file-age form can hold: no age, skipped, the rest goes on.
    Make(In("ageless.avi"), QDateTime(QDate(1975, 1, 1), QTime(0, 0), Qt::LocalTime));

    // The three that go are old.avi, UPPER.AVI and .hidden.avi, so neither the case of the
    // extension nor hiddenness matters. The read-only file, the kept name, folders, files in
    // subfolders and the ageless one stay.
    EXPECT_EQ(PurgeNow(Job(30, In("recording.avi"))), 3);
    EXPECT_EQ(Left(Rec()), (QStringList{"ageless.avi", "folder.avi", "old.avi.part", "old.txt", "readonly.avi",
                                        "recording.avi", "sub", "young.avi"}));
    EXPECT_TRUE(QFile::exists(In("folder.avi/inner.avi")));
    EXPECT_TRUE(QFile::exists(In("sub/deep.avi")));
}

TEST_F(Purge, TheAgeIsComparedWithFractionsOfDaysOnTwoSecondSteps) {
    // Written at 10:00:01 thirty days back: the age form cuts it to 10:00:00,
    // which the limit reaches exactly.
    Make(In("edge.avi"), kNow.addDays(-30).addSecs(1));
    Make(In("later.avi"), kNow.addDays(-30).addSecs(2));
    EXPECT_EQ(FileAge(In("edge.avi")), QDateTime(QDate(2012, 3, 1), QTime(10, 0), Qt::UTC));
    // edge.avi's cut age equals the limit, so it goes. later.avi at 10:00:02 already sits on a
    // step and stays younger.
    EXPECT_EQ(PurgeNow(Job()), 1);
    EXPECT_EQ(Left(Rec()), QStringList{"later.avi"});
    // One day to keep: yesterday's file of this very second goes, a later one stays.
    Make(In("yesterday.avi"), kNow.addDays(-1));
    Make(In("today.avi"), kNow.addDays(-1).addSecs(2));
    // With a one-day limit, yesterday.avi reaches it exactly and later.avi is now far older, so 2
    // go. today.avi, 2 s later, stays.
    EXPECT_EQ(PurgeNow(Job(1)), 2);
    EXPECT_EQ(Left(Rec()), QStringList{"today.avi"});
    EXPECT_FALSE(FileAge(In("missing.avi")).isValid());
}

TEST_F(Purge, NoFolderOrAMissingOneDoesNothing) {
    // An empty folder name and a folder that is not there both give 0.
    EXPECT_EQ(PurgeNow({QString(), ".avi", PurgeLimit(kNow, 30), {}}), 0);
    EXPECT_EQ(PurgeNow({dir.File("missing"), ".avi", PurgeLimit(kNow, 30), {}}), 0);
}

TEST_F(Purge, TheWorkerGivesTheSameResultForAFolderOfManyFiles) {
    const QDateTime old = kNow.addDays(-40);
    // Every i not divisible by 3 is 40 days old: 2000 of the 3000 files. The other 1000 are
    // written at kNow.
    for (int i = 0; i < 3000; ++i) Make(In(QString("%1.avi").arg(i, 5, 10, QChar('0'))), i % 3 ? old : kNow);
    TFilePurger purger;
    int deleted = -1;
    QObject::connect(&purger, &TFilePurger::Finished, [&](int n) { deleted = n; });
    purger.Purge(Job());
    // The result reaches this thread through its event loop.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return deleted >= 0; }, 60000));
    EXPECT_EQ(deleted, 2000);
    EXPECT_EQ(Left(Rec()).size(), 1000);
}

} // namespace
