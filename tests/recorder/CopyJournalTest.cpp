// The list of backup copies still owed, as the next start reads it.
#include "recorder/CopyJournal.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CopyJournal, OnlyRecordingsAreOwedAndNothingOwedLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("CopiasPendentes.txt");
    const QString a = dir.filePath("rec/1003121015a1003121016.avi"), b = dir.filePath("rec/1003121016a1003121017.AVI");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A hand-edited or damaged file: only absolute paths of recordings count, once each.
        f.write((a + "\n" + a + "\r\n" + "relative/1003121015a1003121016.avi\n/etc/passwd\n\n" + b + "\n").toUtf8());
    }
    TCopyJournal journal(path);
    EXPECT_EQ(journal.Owed(), (QStringList{a, b}));
    QString error;
    ASSERT_TRUE(journal.Retain([&](const QString& p) { return p == b; }, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(path), (b + "\n").toUtf8());
    ASSERT_TRUE(journal.AddAll({a, b, "/tmp/x.txt"}, &error));
    EXPECT_EQ(TCopyJournal(path).Owed(), (QStringList{b, a}));
    ASSERT_TRUE(journal.Remove(a, &error));
    ASSERT_TRUE(journal.Remove(b, &error));
    EXPECT_FALSE(QFile::exists(path));

    // A journal that cannot be written says why, and keeps what is owed.
    ASSERT_TRUE(QDir().mkpath(path));
    TCopyJournal blocked(path);
    EXPECT_FALSE(blocked.Add(a, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(blocked.LastError(), 0);
    EXPECT_EQ(blocked.Owed(), QStringList{a});
}

// The disk takes part of the list: the reason is the system's, though Qt
// has none of its own for a write cut short.
TEST(CopyJournal, AListTheDiskCutsShortSaysTheSystemsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCopyJournal journal(dir.filePath("CopiasPendentes.txt"));
    QString error;
    {
        testsupport::FileSizeLimit full(8);
        EXPECT_FALSE(journal.Add(dir.filePath("rec/1003121015a1003121016.avi"), &error));
    }
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(journal.LastError(), EFBIG);
}

} // namespace
