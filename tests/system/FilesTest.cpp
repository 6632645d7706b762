#include "platform/system/FileCopier.h"
#include "platform/system/Files.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/statvfs.h>

using namespace platform;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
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
    child.start("sh", {"-c", "exec 3<\"$0\"; echo held; exec sleep 30", dir.File("b.avi")});
    ASSERT_TRUE(child.waitForReadyRead(5000));
    EXPECT_TRUE(FileInUse(dir.File("a.avi")));
    child.kill();
    child.waitForFinished(5000);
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
    ASSERT_TRUE(DiskSpace(dir.File("not/yet/there"), freeBytes, total2));
    EXPECT_EQ(total2, total);
}

class Copier : public testing::Test {
protected:
    // Each Finished event: target and result.
    std::vector<std::pair<QString, bool>> finished;
    void Watch(TFileCopier& c) {
        QObject::connect(&c, &TFileCopier::Finished, [this](const QString& t, bool ok) { finished.emplace_back(t, ok); });
    }
    testsupport::ProgramFolder dir;
    QString Backup() const { return dir.File("backup"); }
    void SetUp() override { QDir().mkpath(Backup()); }
    QStringList BackupEntries() const { return QDir(Backup()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(Copier, ReplacesTheTargetOnlyWhenTheCopyIsComplete) {
    const QByteArray big(48 << 20, 'n');
    WriteAll(dir.File("new.avi"), big);
    WriteAll(Backup() + "/x.avi", "old copy");

    TFileCopier copier;
    Watch(copier);
    copier.CopyReplacing(dir.File("new.avi"), Backup() + "/x.avi");
    // Whenever it is looked at, the target is the old copy or the whole new one.
    while (!copier.Idle()) {
        const qint64 size = QFileInfo(Backup() + "/x.avi").size();
        ASSERT_TRUE(size == 8 || size == big.size()) << size;
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0].second);
    EXPECT_EQ(ReadAll(Backup() + "/x.avi"), big);
    EXPECT_EQ(BackupEntries(), QStringList{"x.avi"});
}

TEST_F(Copier, AFailedCopyLeavesTheTargetAndNoTemporaryFile) {
    WriteAll(Backup() + "/x.avi", "old copy");
    QDir().mkpath(dir.File("folder.avi"));
    TFileCopier copier;
    Watch(copier);
    copier.CopyReplacing(dir.File("missing.avi"), Backup() + "/x.avi");
    copier.CopyReplacing(dir.File("folder.avi"), Backup() + "/x.avi");  // opens, cannot be read
    copier.CopyReplacing(dir.File("folder.avi"), dir.File("nowhere/x.avi"));
    copier.WaitForAll();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return finished.size() == 3; }));
    for (const auto& f : finished) EXPECT_FALSE(f.second);
    EXPECT_EQ(ReadAll(Backup() + "/x.avi"), "old copy");
    EXPECT_EQ(BackupEntries(), QStringList{"x.avi"});
}

TEST_F(Copier, DestructionFinishesTheCopiesAskedFor) {
    WriteAll(dir.File("a.avi"), QByteArray(8 << 20, 'a'));
    {
        TFileCopier copier;
        for (int i = 0; i < 3; ++i) copier.CopyReplacing(dir.File("a.avi"), Backup() + QString("/a%1.avi").arg(i));
    }
    EXPECT_EQ(BackupEntries(), (QStringList{"a0.avi", "a1.avi", "a2.avi"}));
    EXPECT_EQ(QFileInfo(Backup() + "/a2.avi").size(), 8 << 20);
}

} // namespace
