/*
 * Tests the file helpers and TFileCopier on a temporary program folder. It covers moves that never
 * overwrite, the -N aside naming, and in-use detection through other processes and hard links. It
 * also checks the disk space reported for missing paths, and copies that take their name only when
 * complete, never replace other bytes, leave nothing when they fail and report the system's reason
 * when a size limit stops them.
 */
#include "platform/system/FileCopier.h"
#include "platform/system/Files.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <sys/statvfs.h>

using namespace platform;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // An empty array stands for a file that cannot be opened, so a missing file compares unequal
    // to any content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(Files, MoveNeverReplacesATakenName) {
    testsupport::ProgramFolder dir;
    WriteAll(dir.File("a.avi"), "A");
    WriteAll(dir.File("b.avi"), "B");
    // Both files keep their bytes when the target name is taken. A missing source fails without
    // making the target.
    EXPECT_FALSE(MoveFileNoReplace(dir.File("a.avi"), dir.File("b.avi")));
    EXPECT_EQ(ReadAll(dir.File("a.avi")), "A");
    EXPECT_EQ(ReadAll(dir.File("b.avi")), "B");
    EXPECT_FALSE(MoveFileNoReplace(dir.File("missing.avi"), dir.File("c.avi")));
    EXPECT_FALSE(QFile::exists(dir.File("c.avi")));
    EXPECT_TRUE(MoveFileNoReplace(dir.File("a.avi"), dir.File("c.avi")));
    EXPECT_EQ(ReadAll(dir.File("c.avi")), "A");
    EXPECT_FALSE(QFile::exists(dir.File("a.avi")));
}

TEST(Files, MoveAsideTakesTheFirstFreeName) {
    testsupport::ProgramFolder dir;
    WriteAll(dir.File("1003121015.avi"), "first");
    WriteAll(dir.File("1003121015-1.avi"), "older");
    // -1 is taken by older bytes, so the file moves to -2. The second call fails because the
    // source is gone.
    EXPECT_TRUE(MoveAside(dir.File("1003121015.avi")));
    EXPECT_FALSE(QFile::exists(dir.File("1003121015.avi")));
    EXPECT_EQ(ReadAll(dir.File("1003121015-1.avi")), "older");
    EXPECT_EQ(ReadAll(dir.File("1003121015-2.avi")), "first");
    EXPECT_FALSE(MoveAside(dir.File("1003121015.avi")));
}

TEST(Files, AFileInUseIsSeenThroughAnyProcessThatHoldsIt) {
    testsupport::ProgramFolder dir;
    WriteAll(dir.File("a.avi"), "x");
    EXPECT_FALSE(FileInUse(dir.File("a.avi")));
    EXPECT_FALSE(FileInUse(dir.File("missing.avi")));
    {
        QFile held(dir.File("a.avi"));
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        EXPECT_TRUE(FileInUse(dir.File("a.avi")));
    }
    EXPECT_FALSE(FileInUse(dir.File("a.avi")));
    // Held by another process, under another name of the same file.
    ASSERT_EQ(::link(QFile::encodeName(dir.File("a.avi")).constData(), QFile::encodeName(dir.File("b.avi")).constData()), 0);
    QProcess child;
    // The shell opens fd 3 on b.avi and prints "held". exec then keeps that descriptor open in
    // sleep for up to 30 s.
    child.start("sh", {"-c", "exec 3<\"$0\"; echo held; exec sleep 30", dir.File("b.avi")});
    ASSERT_TRUE(child.waitForReadyRead(30000));
    EXPECT_TRUE(FileInUse(dir.File("a.avi")));
    child.kill();
    // Gone, and its files with it, only once it has ended.
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_FALSE(FileInUse(dir.File("a.avi")));
}

TEST(Files, DiskSpaceOfTheFolderOrItsNearestParent) {
    testsupport::ProgramFolder dir;
    struct statvfs st {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.Path()).constData(), &st), 0);
    qint64 freeBytes = 0, total = 0;
    ASSERT_TRUE(DiskSpace(dir.Path(), freeBytes, total));
    EXPECT_EQ(total, qint64(st.f_blocks) * qint64(st.f_frsize));
    EXPECT_GE(freeBytes, 0);
    EXPECT_LE(freeBytes, total);
    qint64 total2 = 0;
    // A path that does not exist yet reports the disk of the nearest folder that does, so the
    // totals agree.
    ASSERT_TRUE(DiskSpace(dir.File("not/yet/there"), freeBytes, total2));
    EXPECT_EQ(total2, total);
}

class Copier : public testing::Test {
protected:
    // Each Finished event: the file that holds the copy, and the result.
    std::vector<std::pair<QString, bool>> finished;
    void Watch(TFileCopier& c) {
        // Only the target's file name is kept. A failed copy reports an empty target, which gives
        // an empty name.
        QObject::connect(&c, &TFileCopier::Finished, [this](const QString&, const QString& target, bool ok) {
            finished.emplace_back(QFileInfo(target).fileName(), ok);
        });
    }
    testsupport::ProgramFolder dir;
    QString Backup() const { return dir.File("backup"); }
    void SetUp() override { QDir().mkpath(Backup()); }
    QStringList BackupEntries() const { return QDir(Backup()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(Copier, ACopyTakesItsNameOnlyOnceItIsComplete) {
    // 48 MiB lets the loop below look at the name many times while the copy runs.
    const QByteArray big(48 << 20, 'n');
    WriteAll(dir.File("x.avi"), big);

    TFileCopier copier;
    Watch(copier);
    copier.Copy(dir.File("x.avi"), Backup());
    // Whenever it is looked at, the name holds nothing or the whole copy.
    while (!copier.Idle()) {
        const QFileInfo fi(Backup() + "/x.avi");
        ASSERT_TRUE(!fi.exists() || fi.size() == big.size()) << fi.size();
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0], std::make_pair(QString("x.avi"), true));
    EXPECT_EQ(ReadAll(Backup() + "/x.avi"), big);
    EXPECT_EQ(BackupEntries(), QStringList{"x.avi"});
}

// A file already in the backup folder is never replaced: the same bytes are
// the copy made before; other bytes keep their name, and the copy goes
// beside them under the next free "-N" name.
TEST_F(Copier, ANameTakenByAnotherFileIsNeverReplaced) {
    // sameSize has the same length as recording but differs in one byte, so the copier must
    // compare contents, not sizes.
    const QByteArray recording = "the recording", other = "another thing", sameSize = "the recordinG";
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QByteArray>> before;
        QString placed;
    };
    // In the last row, a.avi and a-1.avi both hold other bytes, so the copy lands at a-2.avi. In
    // the row before it, a-1.avi already holds the recording and counts as the earlier copy.
    const Case cases[] = {
        {"nothing there", {}, "a.avi"},
        {"the copy made before", {{"a.avi", recording}}, "a.avi"},
        {"another file", {{"a.avi", other}}, "a-1.avi"},
        {"another file of the same size", {{"a.avi", sameSize}}, "a-1.avi"},
        {"another file, and the copy made beside it before", {{"a.avi", other}, {"a-1.avi", recording}}, "a-1.avi"},
        {"two other files", {{"a.avi", other}, {"a-1.avi", sameSize}}, "a-2.avi"},
    };
    WriteAll(dir.File("a.avi"), recording);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(Backup()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Backup()));
        // The expected listing is the placed name plus every file put there before, without
        // duplicates, sorted like BackupEntries.
        QStringList expected{c.placed};
        for (const auto& [name, data] : c.before) {
            WriteAll(Backup() + "/" + name, data);
            if (!expected.contains(name)) expected << name;
        }
        expected.sort();
        finished.clear();
        TFileCopier copier;
        Watch(copier);
        copier.Copy(dir.File("a.avi"), Backup());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return finished.size() == 1; }));
        EXPECT_EQ(finished[0], std::make_pair(c.placed, true));
        EXPECT_EQ(BackupEntries(), expected);
        EXPECT_EQ(ReadAll(Backup() + "/" + c.placed), recording);
        for (const auto& [name, data] : c.before) EXPECT_EQ(ReadAll(Backup() + "/" + name), data) << name.toStdString();
    }
}

TEST_F(Copier, AFailedCopyLeavesNoFileBehind) {
    WriteAll(Backup() + "/folder.avi", "old copy");
    QDir().mkpath(dir.File("folder.avi"));
    TFileCopier copier;
    Watch(copier);
    // The three failures are a missing source, a folder as source, and a target folder that does
    // not exist.
    copier.Copy(dir.File("missing.avi"), Backup());
    copier.Copy(dir.File("folder.avi"), Backup());  // opens, cannot be read
    copier.Copy(dir.File("folder.avi"), dir.File("nowhere"));
    // After WaitForAll, the wait that follows handles events until all three Finished events were
    // seen.
    copier.WaitForAll();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return finished.size() == 3; }));
    for (const auto& f : finished) {
        EXPECT_FALSE(f.second);
        EXPECT_TRUE(f.first.isEmpty());
    }
    EXPECT_EQ(ReadAll(Backup() + "/folder.avi"), "old copy");
    EXPECT_EQ(BackupEntries(), QStringList{"folder.avi"});
}

// A full disk says why in the system's words, wherever it stops the copy:
// at a write it refuses outright, or in the middle of one it cuts short
// (where Qt has no reason of its own).
TEST_F(Copier, ACopyTheDiskRefusesSaysTheSystemsReason) {
    WriteAll(dir.File("a.avi"), QByteArray(3 << 20, 'r'));
    struct Case {
        const char* what;
        rlim_t room;
    };
    const Case cases[] = {
        {"refused at a write", 1 << 20},
        {"cut short within a write", (1 << 20) + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString placed, error;
        int code = 0;
        {
            testsupport::FileSizeLimit full(c.room);
            // CopyNow copies at once on this thread and fills in placed, the error text and the
            // errno code.
            EXPECT_FALSE(TFileCopier::CopyNow(dir.File("a.avi"), Backup(), &placed, &error, &code));
        }
        EXPECT_EQ(code, EFBIG);
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_TRUE(placed.isEmpty());
        EXPECT_EQ(BackupEntries(), QStringList());
    }
}

TEST_F(Copier, DestructionFinishesTheCopiesAskedFor) {
    for (int i = 0; i < 3; ++i) WriteAll(dir.File(QString("a%1.avi").arg(i)), QByteArray(8 << 20, char('a' + i)));
    {
        TFileCopier copier;
        for (int i = 0; i < 3; ++i) copier.Copy(dir.File(QString("a%1.avi").arg(i)), Backup());
    }
    // Leaving the scope destroys the copier, which still completes all three copies of 8 MiB each.
    EXPECT_EQ(BackupEntries(), (QStringList{"a0.avi", "a1.avi", "a2.avi"}));
    EXPECT_EQ(QFileInfo(Backup() + "/a2.avi").size(), 8 << 20);
}

} // namespace
