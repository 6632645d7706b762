#pragma once
// A folder that refuses every change of its names, as a read-only mount
// laid over it does: nothing is created, renamed or removed in it, while a
// file already open in it is still written. Root passes over permission
// bits, so for root the folder is made immutable instead of read-only.
// Lifted again when the object goes.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class RefusingFolder {
public:
    explicit RefusingFolder(const QString& folder) : path_(QFile::encodeName(folder).toStdString()) {
        refusing_ = Set(true);
    }
    ~RefusingFolder() { Lift(); }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    // Why the folder could not be made to refuse; empty when it refuses.
    const std::string& Error() const { return error_; }
    void Lift() {
        if (refusing_) refusing_ = !Set(false);
    }

private:
    bool Set(bool refuse) {
        if (::geteuid() != 0) {
            if (::chmod(path_.c_str(), refuse ? 0555 : 0755) == 0) return true;
            error_ = "chmod: " + std::string(std::strerror(errno));
            return false;
        }
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error_ = "open: " + std::string(std::strerror(errno));
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = refuse ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!ok) error_ = "immutable flag: " + std::string(std::strerror(errno));
        ::close(fd);
        return ok;
    }

    std::string path_;
    std::string error_;
    bool refusing_ = false;
};

} // namespace testsupport
