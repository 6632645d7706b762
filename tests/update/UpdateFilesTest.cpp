// Unpacking the update archive and installing its files over a program
// folder with safety copies.
#include "platform/system/Zip.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Wait.h"
#include "tests/update/UpdateKit.h"
#include "update/UpdateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using updatekit::MakeZip;
using updatekit::ZipEntry;

namespace {

// Test fixture in which each test gets a fresh temporary folder as its program folder, with the
// work folder inside it; the folder and everything in it goes away with the fixture.
class UpdateFiles : public testing::Test {
protected:
    QString Program() const { return dir.path() + QStringLiteral("/"); }
    // The work folder lies inside the program folder, which is why Take has to skip it.
    QString Work() const { return Program() + QStringLiteral("atualizacoes/"); }
    // Parent folders are made first so that nested paths such as "sub/keep.txt" can be written; an
    // ASSERT failing here leaves only this helper, not the test.
    void Put(const QString& path, const QByteArray& data) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened reads as the marker "<missing>", so that comparing it with
    // expected contents fails instead of matching.
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Writes the archive into the work folder and unpacks it there. It returns only whether
    // UnzipAll succeeded and drops its error text, so tests that need the message call UnzipAll
    // themselves.
    bool Unzip(const std::vector<ZipEntry>& entries, const platform::UnzipLimits& limits = {}) {
        Put(Work() + "atualizacao.zip", MakeZip(entries));
        QString error;
        return platform::UnzipAll(Work() + "atualizacao.zip", Work(), error, limits);
    }
    // Installs the unpacked work folder over the program folder and throws whatever the installer
    // throws.
    void Install() const { update::FileInstaller(Work(), Program()).Install(Work()); }
    void SetMode(const QString& path, QFile::Permissions mode) const { ASSERT_TRUE(QFile::setPermissions(path, mode)); }

    // Every file of the program folder (the work folder left out) with its
    // bytes and permissions.
    using Snapshot = std::map<QString, std::pair<QByteArray, QFile::Permissions>>;
    // Hidden files are listed so that journal files such as ".atualizacao-em-curso" show up in the
    // comparison. Keys are relative: "<program>/docs/guia.txt" is stored as "docs/guia.txt", so
    // snapshots taken after the folder is rebuilt still compare equal.
    Snapshot Take() const {
        Snapshot s;
        QDirIterator it(Program(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(Work())) continue;
            s[path.mid(Program().size())] = {Read(path), QFile::permissions(path)};
        }
        return s;
    }
    QTemporaryDir dir;
};

// Owner may read and write; group and others get nothing.
constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;
// Owner may read, write and run; group and others may read and run.
constexpr QFile::Permissions kProgram = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Safety names put "-old" before the extension ("page-old.html"), or at the end when there is none
// ("LEIAME-old"). An older safety copy under that name is replaced, files that are new get no
// safety copy, and entries ending in ".zip" in either case are left out.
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
    // "Cravelo-old" held the copy from an update before; it now holds the program this install
    // replaced.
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

// The archive stores mode 0644, yet the result must stay executable, because the file it replaces
// was.
TEST_F(UpdateFiles, AProgramFileStaysExecutableWhateverTheArchiveStored) {
    Put(Program() + "Cravelo", "old");
    QFile::setPermissions(Program() + "Cravelo", QFile::permissions(Program() + "Cravelo") | QFile::ExeOwner);
    ASSERT_TRUE(Unzip({{"Cravelo", "new", 0644}}));
    Install();
    EXPECT_EQ(Read(Program() + "Cravelo"), "new");
    EXPECT_TRUE(QFileInfo(Program() + "Cravelo").isExecutable());
}

// When the first safety name is taken by something that cannot be removed, a numbered one is used.
TEST_F(UpdateFiles, SecondSafetyNameWhenTheFirstCannotBeUsed) {
    Put(Program() + "Cravelo", "old");
    // What still runs from Cravelo-old cannot be deleted: here, a folder.
    QDir().mkpath(Program() + "Cravelo-old/in-use");
    ASSERT_TRUE(Unzip({{"Cravelo", "new", 0755}}));
    Install();
    EXPECT_EQ(Read(Program() + "Cravelo"), "new");
    EXPECT_EQ(Read(Program() + "Cravelo-old1"), "old");
}

// Both safety names for b.txt are blocked. The install stops with EInstallCancelled, and a.txt,
// already done by then, is not rolled back.
TEST_F(UpdateFiles, NoSafetyNameCancelsAndKeepsWhatWasInstalled) {
    Put(Program() + "a.txt", "old a");
    Put(Program() + "b.txt", "old b");
    QDir().mkpath(Program() + "b-old.txt/x");
    QDir().mkpath(Program() + "b-old1.txt/x");
    ASSERT_TRUE(Unzip({{"a.txt", "new a"}, {"b.txt", "new b"}}));
    // b.txt is left untouched.
    EXPECT_THROW(Install(), update::EInstallCancelled);
    EXPECT_EQ(Read(Program() + "a.txt"), "new a");
    EXPECT_EQ(Read(Program() + "a-old.txt"), "old a");
    EXPECT_EQ(Read(Program() + "b.txt"), "old b");
}

// Unlike a cancel, a failing copy undoes the whole install: replaced files come back, new files
// and the safety copies made so far are removed.
TEST_F(UpdateFiles, AFailingCopyPutsEveryFileBack) {
    Put(Program() + "a.txt", "old a");
    Put(Program() + "sub/keep.txt", "old keep");
    // A folder where the new file must go makes its copy fail.
    QDir().mkpath(Program() + "sub/z-blocked.txt/x");
    // The blocked entry comes last, so the other files have already been handled when the failure
    // comes.
    ASSERT_TRUE(Unzip({{"a.txt", "new a"}, {"n.txt", "new n"}, {"sub/keep.txt", "new keep"}, {"sub/z-blocked.txt", "new"}}));
    EXPECT_THROW(Install(), update::EInstallCopyFailed);
    EXPECT_EQ(Read(Program() + "a.txt"), "old a");
    EXPECT_EQ(Read(Program() + "sub/keep.txt"), "old keep");
    EXPECT_FALSE(QFile::exists(Program() + "n.txt"));
    EXPECT_FALSE(QFile::exists(Program() + "a-old.txt"));
    EXPECT_FALSE(QFile::exists(Program() + "sub/keep-old.txt"));
}

// The snapshot holds bytes and permissions, so this also checks that the safety copies from
// earlier updates and each file's mode survive the rollback.
TEST_F(UpdateFiles, AFailedInstallLeavesTheProgramFolderExactlyAsItWas) {
    Put(Program() + "Cravelo", "program 2");
    SetMode(Program() + "Cravelo", kProgram);
    // Safety copies of the updates before this one.
    Put(Program() + "Cravelo-old", "program 1");
    SetMode(Program() + "Cravelo-old", kProgram);
    Put(Program() + "Cravelo-old1", "program 0");
    Put(Program() + "senhas.cfg", "private");
    SetMode(Program() + "senhas.cfg", kPrivate);
    Put(Program() + "senhas-old.cfg", "private before");
    SetMode(Program() + "senhas-old.cfg", kPrivate);
    Put(Program() + "sub/keep.txt", "old keep");
    // A folder where the last new file must go makes its install fail.
    QDir().mkpath(Program() + "sub/z-blocked.txt/x");
    const Snapshot before = Take();
    ASSERT_TRUE(Unzip({{"Cravelo", "program 3", 0755},
                       {"senhas.cfg", "new private", 0644},
                       {"novo.txt", "new"},
                       {"sub/keep.txt", "new keep"},
                       {"sub/z-blocked.txt", "new"}}));
    EXPECT_THROW(Install(), update::EInstallCopyFailed);
    EXPECT_EQ(Take(), before);
}

// The archive's modes are the opposite of the old files'.
TEST_F(UpdateFiles, AReplacedFileKeepsItsOwnPermissions) {
    Put(Program() + "senhas.cfg", "private");
    SetMode(Program() + "senhas.cfg", kPrivate);
    Put(Program() + "Cravelo", "program 1");
    SetMode(Program() + "Cravelo", kProgram);
    ASSERT_TRUE(Unzip({{"senhas.cfg", "new private", 0755}, {"Cravelo", "program 2", 0644}}));
    Install();
    EXPECT_EQ(Read(Program() + "senhas.cfg"), "new private");
    // Nobody who could not read it before can now; its owner may run it.
    EXPECT_EQ(QFile::permissions(Program() + "senhas.cfg") & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              kPrivate | QFile::ExeOwner);
    EXPECT_EQ(QFile::permissions(Program() + "Cravelo") & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              kProgram);
}

// The second install finds files identical to the archive's: the safety copy of the original must
// not be overwritten with the new program. An identical file that came in as new gets no safety
// copy either.
TEST_F(UpdateFiles, InstallingTheSameFilesAgainKeepsTheSafetyCopyOfTheOriginal) {
    Put(Program() + "Cravelo", "program 1");
    ASSERT_TRUE(Unzip({{"Cravelo", "program 2", 0755}, {"leiame.txt", "novidades"}}));
    Install();
    update::ClearUpdateFolder(Work());
    // The same archive once more, as after a kill before the version was stored.
    ASSERT_TRUE(Unzip({{"Cravelo", "program 2", 0755}, {"leiame.txt", "novidades"}}));
    Install();
    EXPECT_EQ(Read(Program() + "Cravelo"), "program 2");
    EXPECT_EQ(Read(Program() + "Cravelo-old"), "program 1");
    EXPECT_FALSE(QFile::exists(Program() + "leiame-old.txt"));
}

// The install runs in a process of its own that ends, as at a power cut,
// after its first change to the program folder, then after its second, and
// so on until one run gets to the end.
TEST_F(UpdateFiles, AnInstallCutOffAnywhereLeavesWholeFilesAndIsRepaired) {
    // Rebuilds the whole program folder, work folder included, so that every cut run starts from
    // the same state.
    const auto prepare = [this] {
        QDir(Program()).removeRecursively();
        QDir().mkpath(Program() + "docs");
        Put(Program() + "Cravelo", "program 1");
        SetMode(Program() + "Cravelo", kProgram);
        Put(Program() + "Cravelo-old", "program 0");
        Put(Program() + "dados.cfg", "old data");
        SetMode(Program() + "dados.cfg", kPrivate);
        Put(Program() + "docs/guia.txt", "old guide");
        ASSERT_TRUE(Unzip({{"Cravelo", "program 2", 0755},
                           {"dados.cfg", "new data"},
                           {"docs/guia.txt", "new guide"},
                           {"novo.txt", "new"}}));
    };
    prepare();
    const Snapshot before = Take();
    // One uncut run in this process gives the state a finished install must reach.
    Install();
    const Snapshot after = Take();
    ASSERT_EQ(after.at("Cravelo").first, "program 2");
    ASSERT_EQ(after.at("Cravelo-old").first, "program 1");

    int cuts = 0;
    // stopAt picks the change after which the helper process stops: exit code 3 means it was cut,
    // 0 means it got to the end. The first run that ends normally stops the loop, and 100 bounds
    // it.
    for (int stopAt = 1; stopAt < 100; ++stopAt) {
        SCOPED_TRACE(stopAt);
        prepare();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(INSTALL_STOPPER), {Work(), Program(), QString::number(stopAt)});
        ASSERT_TRUE(p.waitForFinished(60000));
        if (p.exitCode() == 0) {
            EXPECT_EQ(Take(), after);
            break;
        }
        ASSERT_EQ(p.exitCode(), 3);
        ++cuts;
        // Whatever the moment, each file is whole under its own name.
        for (const char* name : {"Cravelo", "dados.cfg", "docs/guia.txt"}) {
            SCOPED_TRACE(name);
            const QByteArray now = Read(Program() + name);
            // A file must never be partly written: only the old or the new contents are allowed.
            EXPECT_TRUE(now == before.at(name).first || now == after.at(name).first) << now.constData();
        }
        update::RepairInterruptedInstall(Program());
        const Snapshot repaired = Take();
        // The repair must take the folder wholly back or wholly forward, with permissions and
        // safety copies matching one of the two snapshots.
        EXPECT_TRUE(repaired == before || repaired == after);
        // Nothing is left to repair.
        update::RepairInterruptedInstall(Program());
        EXPECT_EQ(Take(), repaired);
    }
    // More than eight cuts make sure that enough points inside the install were actually tried.
    EXPECT_GT(cuts, 8);
}

// The same cuts for an install that brings a version: a cut after its
// commit, the version not yet saved, leaves the repair to record it; an
// install the repair undoes records none.
TEST_F(UpdateFiles, AVersionNotYetSavedWhenTheInstallWasCutIsRecordedByTheRepair) {
    // No docs folder and no private file here: only a replaced program file and a new one, plus
    // the version passed as a fourth argument.
    const auto prepare = [this] {
        QDir(Program()).removeRecursively();
        Put(Program() + "Cravelo", "program 1");
        Put(Program() + "Cravelo-old", "program 0");
        ASSERT_TRUE(Unzip({{"Cravelo", "program 2", 0755}, {"novo.txt", "new"}}));
    };
    int recordedByRepair = 0;
    for (int stopAt = 1; stopAt < 100; ++stopAt) {
        SCOPED_TRACE(stopAt);
        prepare();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(INSTALL_STOPPER), {Work(), Program(), QString::number(stopAt), "2012.01.05.3"});
        ASSERT_TRUE(p.waitForFinished(60000));
        if (p.exitCode() == 0) break;
        ASSERT_EQ(p.exitCode(), 3);
        QStringList recorded;
        // The callback collects each version the repair records.
        update::RepairInterruptedInstall(Program(), [&](const QString& v) { recorded << v; });
        const bool installed = Read(Program() + "Cravelo") == "program 2";
        // The version is recorded exactly when the repair finished the install, which shows as the
        // new program in place.
        EXPECT_EQ(recorded, installed ? QStringList{"2012.01.05.3"} : QStringList{});
        if (installed) ++recordedByRepair;
        // A second repair has nothing left to do, so the list must not grow.
        update::RepairInterruptedInstall(Program(), [&](const QString& v) { recorded << v; });
        EXPECT_EQ(recorded.size(), installed ? 1 : 0);
    }
    // The cuts just after the commit: its mark on disk, then the version's turn.
    EXPECT_EQ(recordedByRepair, 2);
}

// A journal without a version, as an earlier build wrote it, is finished
// as before, and records nothing.
TEST_F(UpdateFiles, AJournalWithoutAVersionIsFinishedAndRecordsNothing) {
    // After this install finished, the previous safety copy was kept aside under a second suffix,
    // and the journal's last line marks the install as done.
    Put(Program() + "Cravelo", "program 2");
    Put(Program() + "Cravelo-old", "program 1");
    Put(Program() + "Cravelo-old.atualizacao-anterior", "program 0");
    Put(Program() + ".atualizacao-em-curso", "Cravelo\tCravelo-old\t1\nCONCLUIDA\n");
    QStringList recorded;
    update::RepairInterruptedInstall(Program(), [&](const QString& v) { recorded << v; });
    EXPECT_TRUE(recorded.isEmpty());
    // Finishing removes both the journal and the set-aside copy; entryList sorts by name.
    EXPECT_EQ(QDir(Program()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Cravelo", "Cravelo-old"}));
    EXPECT_EQ(Read(Program() + "Cravelo-old"), "program 1");
}

// A real kill, with the new program still coming in: here through a pipe
// that nobody writes to.
TEST_F(UpdateFiles, AnInstallKilledWhileTheNewProgramComesInLeavesTheOldOneInPlace) {
    // The new program is a named pipe in the work folder, so reading it blocks until the process
    // is killed.
    Put(Program() + "Cravelo", "program 1");
    QDir().mkpath(Work());
    ASSERT_EQ(::mkfifo(QFile::encodeName(Work() + "Cravelo").constData(), 0644), 0);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(INSTALL_STOPPER), {Work(), Program(), "0"});
    ASSERT_TRUE(p.waitForStarted());
    // A writer can open the pipe once the install has opened it to read.
    int writer = -1;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // With O_NONBLOCK, opening a pipe to write fails until some process has it open to read,
        // so success shows that the install is waiting inside its copy.
        writer = ::open(QFile::encodeName(Work() + "Cravelo").constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }, 30000));
    // kill sends a signal the process cannot catch, so no cleanup code of its own runs.
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    ::close(writer);
    EXPECT_EQ(Read(Program() + "Cravelo"), "program 1");
    update::RepairInterruptedInstall(Program());
    // After the repair, no temporary file or journal is left beside the program.
    EXPECT_EQ(QDir(Program()).entryList(QDir::Files | QDir::Hidden), QStringList{"Cravelo"});
}

TEST_F(UpdateFiles, EntriesThatWouldLeaveTheWorkFolderAreRefused) {
    // Parent-folder steps, absolute paths, backslash separators and drive letters are each
    // refused. The good entry beside them does not save the archive.
    const char* bad[] = {"../fora.txt", "/tmp/absoluto.txt", "a/../../fora.txt", "..\\fora.txt", "C:/fora.txt"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Unzip({{"bom.txt", "ok"}, {name, "escaped"}}));
        EXPECT_FALSE(QFile::exists(Program() + "fora.txt"));
    }
    // The fourth field marks a symbolic link entry, whose data is the link's target; any such
    // entry makes the unpack fail.
    EXPECT_FALSE(Unzip({{"link", "/etc/passwd", 0777, true}}));
    EXPECT_FALSE(QFileInfo(Work() + "link").exists());
    // Sizes are bounded.
    platform::UnzipLimits small;
    small.maxEntryBytes = 10;
    // The limit is inclusive: 11 bytes over a limit of 10 fail, while exactly 10 bytes and a
    // folder entry with no data pass below.
    EXPECT_FALSE(Unzip({{"grande.bin", QByteArray(11, 'x')}}, small));
    EXPECT_TRUE(Unzip({{"pasta/", {}}, {"pasta/ok.bin", QByteArray(10, 'x')}}, small));
    // Not a zip archive at all.
    Put(Work() + "atualizacao.zip", "not a zip");
    QString error;
    EXPECT_FALSE(platform::UnzipAll(Work() + "atualizacao.zip", Work(), error));
    EXPECT_FALSE(error.isEmpty());
}

// A disk that fills in the middle of a write: each step says the system's
// reason, though Qt has none of its own for a write the disk cut short.
TEST_F(UpdateFiles, AFullDiskSaysTheSystemsReasonAtEveryStep) {
    // 3 << 20 is 3,145,728 bytes, far more than any room allowed below, so each write is cut
    // short.
    const QByteArray big(3 << 20, 'b');
    // Turns the installer's exception into its message, so that it can be compared like UnzipAll's
    // error text.
    const auto install = [&]() -> QString {
        try {
            Install();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("installed");
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // room is the file size, in bytes, past which writes fail while the limit holds.
        rlim_t room;
        std::function<QString()> fail;
        QString said;
    };
    const Case cases[] = {
        {"unpacking", [&] { Put(Work() + "atualizacao.zip", MakeZip({{"grande.bin", big}})); }, 100000,
         [&] {
             QString error;
             EXPECT_FALSE(platform::UnzipAll(Work() + "atualizacao.zip", Work(), error));
             return error;
         },
         "grande.bin -> " + Work() + "grande.bin: "},
        {"installing a file", [&] { Put(Work() + "grande.bin", big); }, (1 << 20) + 1000, install,
         Program() + "grande.bin.atualizacao-nova: "},
        {"keeping the install's journal", [&] { Put(Work() + "a.txt", "new a"); }, 4, install,
         Program() + ".atualizacao-em-curso: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(Work()).removeRecursively());
        c.prepare();
        QString error;
        {
            testsupport::FileSizeLimit full(c.room);
            error = c.fail();
        }
        // The expected message is "<path>: " followed by the system's own text for EFBIG.
        EXPECT_TRUE(error.contains(c.said + QString::fromLocal8Bit(std::strerror(EFBIG)))) << error.toStdString();
    }
}

TEST_F(UpdateFiles, ClearingEmptiesTheFolderAndNeverFollowsLinks) {
    // A hidden file, nested folders and a link to a folder outside must all go.
    Put(Work() + "a.txt", "a");
    Put(Work() + ".oculto", "h");
    Put(Work() + "sub/deep/b.txt", "b");
    Put(Program() + "outside/keep.txt", "keep");
    QFile::link(Program() + "outside", Work() + "link");
    // Removing the link must leave the folder it points to untouched.
    update::ClearUpdateFolder(Work());
    EXPECT_TRUE(QDir(Work()).exists());
    EXPECT_EQ(QDir(Work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(Read(Program() + "outside/keep.txt"), "keep");
    // Clearing a folder that does not exist must simply return.
    update::ClearUpdateFolder(Program() + "nao-existe/");

    QStringList list;
    // The folders are made out of order to show that the list comes back sorted, with "." and
    // "..".
    QDir().mkpath(Work() + "b");
    QDir().mkpath(Work() + "a");
    update::ListSubfolders(Work(), list);
    EXPECT_EQ(list, (QStringList{".", "..", "a", "b"}));
}

} // namespace
