// Unpacking the update archive and installing its files over a program
// folder with safety copies.
#include "platform/system/Zip.h"
#include "tests/update/UpdateKit.h"
#include "update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using updatekit::MakeZip;
using updatekit::ZipEntry;

namespace {

class UpdateFiles : public testing::Test {
protected:
    QString Program() const { return dir.path() + QStringLiteral("/"); }
    QString Work() const { return Program() + QStringLiteral("atualizacoes/"); }
    void Put(const QString& path, const QByteArray& data) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool Unzip(const std::vector<ZipEntry>& entries, const platform::UnzipLimits& limits = {}) {
        Put(Work() + "atualizacao.zip", MakeZip(entries));
        QString error;
        return platform::UnzipAll(Work() + "atualizacao.zip", Work(), error, limits);
    }
    void Install() const { update::FileInstaller(Work(), Program()).Install(Work()); }
    QTemporaryDir dir;
};

TEST_F(UpdateFiles, ReplacedFilesGetSafetyCopiesAndNewOnesGoIn) {
    Put(Program() + "Cravelo", "old program");
    Put(Program() + "Cravelo-old", "program of an update before");
    Put(Program() + "page.html", "old page");
    Put(Program() + "LEIAME", "old readme");
    QDir().mkpath(Program() + "docs");
    ASSERT_TRUE(Unzip({{"Cravelo", "new program", 0755},
                       {"page.html", "new page"},
                       {"LEIAME", "new readme"},
                       {"novo.txt", "a new file"},
                       {"docs/guia.txt", "guide"},
                       {"faltando/x.txt", "folder missing here"},
                       {"x.zip", "inner archive"},
                       {"Y.ZIP", "inner archive"}}));
    Install();

    EXPECT_EQ(Read(Program() + "Cravelo"), "new program");
    EXPECT_EQ(Read(Program() + "Cravelo-old"), "old program");
    EXPECT_EQ(Read(Program() + "page-old.html"), "old page");
    EXPECT_EQ(Read(Program() + "LEIAME-old"), "old readme");
    EXPECT_EQ(Read(Program() + "novo.txt"), "a new file");
    EXPECT_FALSE(QFile::exists(Program() + "novo-old.txt"));
    EXPECT_EQ(Read(Program() + "docs/guia.txt"), "guide");
    // No folder is made below the program folder, and no archive installed.
    EXPECT_FALSE(QFile::exists(Program() + "faltando"));
    EXPECT_FALSE(QFile::exists(Program() + "x.zip"));
    EXPECT_FALSE(QFile::exists(Program() + "Y.ZIP"));
    EXPECT_TRUE(QFileInfo(Program() + "Cravelo").isExecutable());
}

TEST_F(UpdateFiles, AProgramFileStaysExecutableWhateverTheArchiveStored) {
    Put(Program() + "Cravelo", "old");
    QFile::setPermissions(Program() + "Cravelo", QFile::permissions(Program() + "Cravelo") | QFile::ExeOwner);
    ASSERT_TRUE(Unzip({{"Cravelo", "new", 0644}}));
    Install();
    EXPECT_EQ(Read(Program() + "Cravelo"), "new");
    EXPECT_TRUE(QFileInfo(Program() + "Cravelo").isExecutable());
}

TEST_F(UpdateFiles, SecondSafetyNameWhenTheFirstCannotBeUsed) {
    Put(Program() + "Cravelo", "old");
    // What still runs from Cravelo-old cannot be deleted: here, a folder.
    QDir().mkpath(Program() + "Cravelo-old/in-use");
    ASSERT_TRUE(Unzip({{"Cravelo", "new", 0755}}));
    Install();
    EXPECT_EQ(Read(Program() + "Cravelo"), "new");
    EXPECT_EQ(Read(Program() + "Cravelo-old1"), "old");
}

TEST_F(UpdateFiles, NoSafetyNameCancelsAndKeepsWhatWasInstalled) {
    Put(Program() + "a.txt", "old a");
    Put(Program() + "b.txt", "old b");
    QDir().mkpath(Program() + "b-old.txt/x");
    QDir().mkpath(Program() + "b-old1.txt/x");
    ASSERT_TRUE(Unzip({{"a.txt", "new a"}, {"b.txt", "new b"}}));
    EXPECT_THROW(Install(), update::EInstallCancelled);
    EXPECT_EQ(Read(Program() + "a.txt"), "new a");
    EXPECT_EQ(Read(Program() + "a-old.txt"), "old a");
    EXPECT_EQ(Read(Program() + "b.txt"), "old b");
}

TEST_F(UpdateFiles, AFailingCopyPutsEveryFileBack) {
    Put(Program() + "a.txt", "old a");
    Put(Program() + "sub/keep.txt", "old keep");
    // A folder where the new file must go makes its copy fail.
    QDir().mkpath(Program() + "sub/z-blocked.txt/x");
    ASSERT_TRUE(Unzip({{"a.txt", "new a"}, {"n.txt", "new n"}, {"sub/keep.txt", "new keep"}, {"sub/z-blocked.txt", "new"}}));
    EXPECT_THROW(Install(), update::EInstallCopyFailed);
    EXPECT_EQ(Read(Program() + "a.txt"), "old a");
    EXPECT_EQ(Read(Program() + "sub/keep.txt"), "old keep");
    EXPECT_FALSE(QFile::exists(Program() + "n.txt"));
    EXPECT_FALSE(QFile::exists(Program() + "a-old.txt"));
    EXPECT_FALSE(QFile::exists(Program() + "sub/keep-old.txt"));
}

TEST_F(UpdateFiles, EntriesThatWouldLeaveTheWorkFolderAreRefused) {
    const char* bad[] = {"../fora.txt", "/tmp/absoluto.txt", "a/../../fora.txt", "..\\fora.txt", "C:/fora.txt"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Unzip({{"bom.txt", "ok"}, {name, "escaped"}}));
        EXPECT_FALSE(QFile::exists(Program() + "fora.txt"));
    }
    EXPECT_FALSE(Unzip({{"link", "/etc/passwd", 0777, true}}));
    EXPECT_FALSE(QFileInfo(Work() + "link").exists());
    // Sizes are bounded.
    platform::UnzipLimits small;
    small.maxEntryBytes = 10;
    EXPECT_FALSE(Unzip({{"grande.bin", QByteArray(11, 'x')}}, small));
    EXPECT_TRUE(Unzip({{"pasta/", {}}, {"pasta/ok.bin", QByteArray(10, 'x')}}, small));
    // Not a zip archive at all.
    Put(Work() + "atualizacao.zip", "not a zip");
    QString error;
    EXPECT_FALSE(platform::UnzipAll(Work() + "atualizacao.zip", Work(), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UpdateFiles, ClearingEmptiesTheFolderAndNeverFollowsLinks) {
    Put(Work() + "a.txt", "a");
    Put(Work() + ".oculto", "h");
    Put(Work() + "sub/deep/b.txt", "b");
    Put(Program() + "outside/keep.txt", "keep");
    QFile::link(Program() + "outside", Work() + "link");
    update::ClearUpdateFolder(Work());
    EXPECT_TRUE(QDir(Work()).exists());
    EXPECT_EQ(QDir(Work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(Read(Program() + "outside/keep.txt"), "keep");
    update::ClearUpdateFolder(Program() + "nao-existe/");

    QStringList list;
    QDir().mkpath(Work() + "b");
    QDir().mkpath(Work() + "a");
    update::ListSubfolders(Work(), list);
    EXPECT_EQ(list, (QStringList{".", "..", "a", "b"}));
}

} // namespace
