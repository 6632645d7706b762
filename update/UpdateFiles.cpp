#include "update/UpdateFiles.h"

#include "platform/system/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {
// Beside the program files while an install runs: the new file before it
// takes its target's name, and an earlier safety copy until the install
// has succeeded.
const QString kNewSuffix = QStringLiteral(".atualizacao-nova");
const QString kHeldSuffix = QStringLiteral(".atualizacao-anterior");
// In the program folder, not the work folder: emptying that one never
// loses what a repair needs.
const QString kJournalName = QStringLiteral(".atualizacao-em-curso");
const QByteArray kCommitted = "CONCLUIDA";
// Written just before the mark of success: the version the install brings.
const QByteArray kVersion = "VERSAO";
constexpr qint64 kMaxJournalBytes = 16 * 1024 * 1024;

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

// The system's words for the last failed call, for the error log.
QString Reason(int error = errno) { return platform::SystemReason(error); }
// Why a step on the file failed, told right after it.
QString Reason(const QFileDevice& file) { return platform::FileFailure(file, errno); }

// "what: why", the way each failure of an install is put on record.
QString Failed(const QString& what, const QString& why) { return what + QStringLiteral(": ") + why; }

// Something is under the name, a dangling link included.
bool Exists(const QString& path) {
    struct stat st {};
    return ::lstat(Name(path).constData(), &st) == 0;
}

bool IsFileOrLink(const QString& path) {
    struct stat st {};
    return ::lstat(Name(path).constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool SameInode(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return ::lstat(Name(a).constData(), &sa) == 0 && ::lstat(Name(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Rename(const QString& from, const QString& to) {
    return ::rename(Name(from).constData(), Name(to).constData()) == 0;
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(Name(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void RemoveFile(const QString& path) {
    if (IsFileOrLink(path)) QFile::remove(path);
}

bool SameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
    constexpr qint64 kChunk = 1024 * 1024;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(kChunk);
        if (ca.isEmpty() || ca != fb.read(kChunk)) return false;
    }
    return true;
}

// Copies source to a name of its own, whole and on disk before anything
// depends on it.
void WriteNewFile(const QString& source, const QString& to, QFileDevice::Permissions permissions) {
    RemoveFile(to);
    QFile in(source), out(to);
    if (!in.open(QIODevice::ReadOnly)) throw EInstallCopyFailed(Failed(source, Reason(in)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw EInstallCopyFailed(Failed(to, Reason(out)));
    constexpr qint64 kChunk = 1024 * 1024;
    // Read to the end the source itself reports, not to a size taken before.
    for (QByteArray chunk = in.read(kChunk); !chunk.isEmpty(); chunk = in.read(kChunk))
        if (out.write(chunk) != chunk.size()) throw EInstallCopyFailed(Failed(to, Reason(out)));
    if (in.error() != QFileDevice::NoError) throw EInstallCopyFailed(Failed(source, Reason(in)));
    if (!out.flush()) throw EInstallCopyFailed(Failed(to, Reason(out)));
    if (::fsync(out.handle()) != 0) throw EInstallCopyFailed(Failed(to, Reason()));
    if (!out.setPermissions(permissions)) throw EInstallCopyFailed(Failed(to, Reason(out)));
}

// A replaced file keeps its own permissions: who could not read it cannot
// after. Who could read it may run it when the new file is a program.
QFileDevice::Permissions KeptPermissions(const QString& target, const QString& source) {
    using P = QFileDevice;
    const P::Permissions own = QFile::permissions(target), archived = QFile::permissions(source);
    P::Permissions kept = own;
    const std::pair<P::Permission, P::Permission> classes[] = {
        {P::ReadOwner, P::ExeOwner}, {P::ReadGroup, P::ExeGroup}, {P::ReadOther, P::ExeOther}};
    for (const auto& [read, run] : classes)
        if (own.testFlag(read) && archived.testFlag(run)) kept |= run;
    return kept;
}

QString Relative(const QString& program, const QString& path) { return path.mid(program.size()); }

// A name the journal gives, checked: it stays below the program folder.
QString FromJournal(const QString& program, const QByteArray& field) {
    const QString relative = QUrl::fromPercentEncoding(field);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.split(QLatin1Char('/')).contains(".."))
        throw Exception(QStringLiteral("The update journal names a file outside the program folder: ") + relative);
    return program + relative;
}

// Puts back what an install did to one file, whatever step it got to;
// running it again changes nothing more.
void Undo(const FileInstaller::Entry& e) {
    const QString fresh = e.target + kNewSuffix;
    if (!e.safetyCopy.isEmpty()) {
        const QString held = e.safetyCopy + kHeldSuffix;
        const bool ours = Exists(e.safetyCopy) && (!e.hadEarlier || Exists(held));
        if (ours) {
            // Linked beside the target, or moved off its name.
            const bool undone = SameInode(e.safetyCopy, e.target)
                                    ? ::unlink(Name(e.safetyCopy).constData()) == 0
                                    : Rename(e.safetyCopy, e.target);
            if (!undone) throw Exception(Failed(QStringLiteral("Cannot put back ") + e.target, Reason()));
        }
        RemoveFile(fresh);
        if (e.hadEarlier && Exists(held) && !platform::MoveFileNoReplace(held, e.safetyCopy))
            throw Exception(Failed(QStringLiteral("Cannot put back ") + e.safetyCopy, Reason()));
        return;
    }
    if (Exists(fresh))
        RemoveFile(fresh);
    else
        RemoveFile(e.target);
}

// What a successful install leaves behind: the earlier safety copies go.
void Finish(const FileInstaller::Entry& e) {
    const QString old = SafetyCopyName(e.target, QStringLiteral("-old"));
    const QString old1 = SafetyCopyName(e.target, QStringLiteral("-old1"));
    if (e.hadEarlier) RemoveFile(e.safetyCopy + kHeldSuffix);
    if (e.safetyCopy != old) RemoveFile(old);
    if (e.safetyCopy != old1) RemoveFile(old1);
}

} // namespace

void ListSubfolders(const QString& folder, QStringList& list) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    list << dir.entryList(QDir::Dirs | QDir::NoSymLinks, QDir::Name);
}

void ClearUpdateFolder(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    // Links go as files: nothing outside the folder is ever followed.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(f.filePath());
    for (const QFileInfo& f : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (f.isSymLink()) QFile::remove(f.filePath());
    QStringList subfolders;
    ListSubfolders(folder, subfolders);
    for (const QString& name : subfolders) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        ClearUpdateFolder(folder + name + QLatin1Char('/'));
        dir.rmdir(name);
    }
}

QString SafetyCopyName(const QString& target, const QString& suffix) {
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash) return target + suffix;
    return target.left(dot) + suffix + target.mid(dot);
}

UpdateLock::UpdateLock(const QString& programFolder) {
    fd_ = ::open(Name(programFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw Exception(programFolder + QStringLiteral(": ") + Reason());
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        if (error == EWOULDBLOCK) throw EUpdateRunning(QStringLiteral("Another update is running in ") + programFolder);
        throw Exception(programFolder + QStringLiteral(": ") + Reason(error));
    }
}

UpdateLock::~UpdateLock() { ::close(fd_); }

// The install's own record, written and on disk before each change it
// names: one line per file, then the mark of success.
class InstallJournal {
public:
    explicit InstallJournal(const QString& program) : program_(program), file_(program + kJournalName) {}

    bool Present() const { return QFileInfo::exists(file_.fileName()); }

    void Begin() {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInstallCopyFailed(Failed(file_.fileName(), Reason(file_)));
        SyncFolder(program_);
    }

    using Entry = FileInstaller::Entry;

    void Add(const Entry& e) {
        Write(QUrl::toPercentEncoding(Relative(program_, e.target)) + '\t' +
              QUrl::toPercentEncoding(e.safetyCopy.isEmpty() ? QString() : Relative(program_, e.safetyCopy)) +
              '\t' + (e.hadEarlier ? '1' : '0') + '\n');
    }

    void MarkCommitted(const QString& version) {
        if (!version.isEmpty()) Write(kVersion + '\t' + QUrl::toPercentEncoding(version) + '\n');
        Write(kCommitted + '\n');
    }

    void Remove() {
        file_.close();
        QFile::remove(file_.fileName());
        SyncFolder(program_);
    }

    // What an earlier install wrote; committed tells whether it succeeded,
    // version what it brought (empty when its journal does not say).
    std::vector<Entry> Read(bool& committed, QString& version) const {
        QFile in(file_.fileName());
        if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxJournalBytes)
            throw Exception(in.fileName() + QStringLiteral(": the update journal cannot be read"));
        std::vector<Entry> entries;
        committed = false;
        for (const QByteArray& line : in.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            if (line == kCommitted) {
                committed = true;
                continue;
            }
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 2 && fields[0] == kVersion) {
                version = QUrl::fromPercentEncoding(fields[1]);
                continue;
            }
            // A line cut off by the end of the process names no change yet.
            if (fields.size() != 3 || (fields[2] != "0" && fields[2] != "1")) continue;
            Entry e;
            e.target = FromJournal(program_, fields[0]);
            if (!fields[1].isEmpty()) e.safetyCopy = FromJournal(program_, fields[1]);
            e.hadEarlier = fields[2] == "1";
            entries.push_back(e);
        }
        return entries;
    }

    // Finishes the install the journal names, its version recorded, or
    // undoes it.
    void Repair(const std::function<void(const QString&)>& record) {
        bool committed = false;
        QString version;
        const std::vector<Entry> entries = Read(committed, version);
        if (committed) {
            for (const Entry& e : entries) Finish(e);
            if (record && !version.isEmpty()) record(version);
        } else {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) Undo(*it);
        }
        Remove();
    }

private:
    void Write(const QByteArray& line) {
        if (file_.write(line) != line.size() || !file_.flush())
            throw EInstallCopyFailed(Failed(file_.fileName(), Reason(file_)));
        if (::fsync(file_.handle()) != 0) throw EInstallCopyFailed(Failed(file_.fileName(), Reason()));
    }

    QString program_;
    QFile file_;
};

void RepairInterruptedInstall(const QString& programFolder, const std::function<void(const QString&)>& record) {
    InstallJournal journal(programFolder);
    if (!journal.Present()) return;
    std::unique_ptr<UpdateLock> lock;
    try {
        lock = std::make_unique<UpdateLock>(programFolder);
    } catch (const EUpdateRunning&) {
        // The install is not cut off: it is still running.
        return;
    }
    journal.Repair(record);
}

FileInstaller::FileInstaller(QString workFolder, QString programFolder)
    : work_(std::move(workFolder)), program_(std::move(programFolder)), journal_(std::make_unique<InstallJournal>(program_)) {}

FileInstaller::~FileInstaller() = default;

void FileInstaller::Changed() const {
    if (changed_) changed_();
}

void FileInstaller::Install(const QString& folder) {
    // An install cut off before this one is settled first.
    if (journal_->Present()) journal_->Repair(record_);
    journal_->Begin();
    try {
        Walk(folder);
    } catch (const EInstallCancelled&) {
        // Kept as far as it got, but not the version: that is not installed.
        Commit({});
        throw;
    } catch (...) {
        const QString cause = platform::DescribeException(std::current_exception()).message;
        try {
            RollBack();
        } catch (...) {
            // Both go on record: what failed, and what could not be put back.
            throw EInstallCopyFailed(cause + QStringLiteral("; ") +
                                     platform::DescribeException(std::current_exception()).message);
        }
        throw EInstallCopyFailed(cause);
    }
    Commit(version_);
}

void FileInstaller::Walk(const QString& folder) {
    const QDir dir(folder);
    const QString relative = folder.startsWith(work_) ? folder.mid(work_.size()) : QString();
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
        // The downloaded archive, and any archive inside it, is never installed.
        if (f.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0) continue;
        InstallFile(f.filePath(), program_ + relative + f.fileName());
    }
    QStringList subfolders;
    ListSubfolders(folder, subfolders);
    for (const QString& name : subfolders) {
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        Walk(folder + name + QLatin1Char('/'));
    }
}

void FileInstaller::InstallFile(const QString& source, const QString& target) {
    // No folder is made below the program folder.
    if (!QFileInfo(QFileInfo(target).path()).isDir()) return;
    if (target == program_ + kJournalName) return;
    const bool replaces = platform::FileExists(target);
    // Installed before: its safety copy keeps the file it replaced then.
    if (replaces && SameContent(source, target)) return;

    Entry e{target, {}, false};
    if (replaces) {
        // A name is usable when it is free or holds an earlier safety copy.
        for (const char* suffix : {"-old", "-old1"}) {
            const QString name = SafetyCopyName(target, QLatin1String(suffix));
            // What a cut-off install left under the holding name is no copy of anything.
            RemoveFile(name + kHeldSuffix);
            if (Exists(name + kHeldSuffix)) continue;
            if (!Exists(name) || IsFileOrLink(name)) {
                e.safetyCopy = name;
                e.hadEarlier = Exists(name);
                break;
            }
        }
        if (e.safetyCopy.isEmpty())
            throw EInstallCancelled(Failed(QStringLiteral("Cannot move aside ") + target,
                                           QStringLiteral("neither safety copy name can be used")));
    }
    journal_->Add(e);
    done_.push_back(e);

    const QString fresh = target + kNewSuffix;
    WriteNewFile(source, fresh, replaces ? KeptPermissions(target, source) : QFile::permissions(source));
    Changed();
    if (e.hadEarlier) {
        if (!platform::MoveFileNoReplace(e.safetyCopy, e.safetyCopy + kHeldSuffix))
            throw EInstallCopyFailed(Failed(QStringLiteral("Cannot move aside ") + e.safetyCopy, Reason()));
        Changed();
    }
    if (replaces) {
        // A second name for the file keeps the target name taken until the
        // new file replaces it in one step; where links cannot be made,
        // the file is moved.
        const bool linked = ::link(Name(target).constData(), Name(e.safetyCopy).constData()) == 0;
        if (!linked && !platform::MoveFileNoReplace(target, e.safetyCopy))
            throw EInstallCopyFailed(Failed(QStringLiteral("Cannot move aside ") + target, Reason()));
        Changed();
    }
    if (!Rename(fresh, target))
        throw EInstallCopyFailed(
            Failed(QStringLiteral("Cannot put ") + source + QStringLiteral(" in place of ") + target, Reason()));
    SyncFolder(QFileInfo(target).path());
    Changed();
}

void FileInstaller::Commit(const QString& version) {
    journal_->MarkCommitted(version);
    Changed();
    // On record before the journal that names it goes.
    if (record_ && !version.isEmpty()) record_(version);
    for (const Entry& e : done_) Finish(e);
    journal_->Remove();
    done_.clear();
}

void FileInstaller::RollBack() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) Undo(*it);
    journal_->Remove();
    done_.clear();
}

} // namespace update
