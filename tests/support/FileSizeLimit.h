#pragma once
// A file-size limit on this process: writes past it are refused (EFBIG) the
// way a full disk refuses them (ENOSPC), without needing a disk to fill.
// Lifted again when the object goes.
#include <csignal>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // a refused write, not a killed process
        Set(bytes);
    }
    ~FileSizeLimit() {
        Lift();
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Set(rlim_t bytes) {
        rlimit r = saved_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

} // namespace testsupport
