/*
 * Installs, on first use, a seccomp filter that turns every pwrite64 of the process into a user
 * notification, and runs a detached listener thread that answers each one at once unless its
 * descriptor is the one a HeldWrites object targets now. Held notifications are kept by id in the
 * single shared Listener, under its mutex, and are answered only when LetGo runs, either called
 * directly or from the destructor. While one HeldWrites targets a descriptor, a second one is
 * refused; LetGo resets the target to -1. WaitHeld and Held read that same shared state under the
 * mutex.
 */
#include "tests/support/HeldWrites.h"

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {
namespace {

#if defined(__x86_64__)
// The filter checks the audit architecture first, so the system call numbers are only compared for
// the architecture they were compiled for; calls made under any other architecture are allowed
// unexamined.
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "HeldWrites knows the system call numbers of x86-64 and AArch64 only"
#endif

// The kernel's name for a thread id, read from its comm file; empty when the file cannot be read.
std::string ThreadName(int tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

struct HeldWrites::Listener {
    int fd = -1;
    seccomp_notif_sizes sizes{};
    std::mutex mutex;
    std::condition_variable changed;
    int target = -1;  // the descriptor whose writes are held
    // Compared with the name of the writing thread, and only while no write is held yet.
    std::string passing;  // a thread whose writes go on while passes last
    int passes = 0;
    std::vector<unsigned long long> held;  // notification ids
    // The name of the thread whose write started the current batch of held writes.
    std::string firstThread;

    // The process's one listener (a second could not be installed), or null
    // with the reason in error.
    static Listener* Get(std::string& error) {
        static std::mutex installing;
        static Listener* installed = nullptr;
        static std::string failure;
        std::lock_guard lock(installing);
        // A failed install is remembered and never retried, so every later caller gets the same
        // reason and a null listener.
        if (!installed && failure.empty()) {
            auto* l = new Listener;
            failure = l->Install();
            if (failure.empty()) {
                installed = l;
                // Runs for the life of the process, as the filter does.
                std::thread([l] { l->Run(); }).detach();
            } else {
                delete l;
            }
        }
        error = failure;
        return installed;
    }

    std::string Install() {
        // The kernel may use larger notification structures than these headers declare, so the
        // sizes it reports are used to size the buffers in Answer and Run.
        if (syscall(__NR_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) < 0)
            return std::string("seccomp notification sizes: ") + std::strerror(errno);
        // Loads the architecture and allows the call if it differs, then loads the call number and
        // allows anything but pwrite64; pwrite64 alone goes to the listener. Each conditional jump
        // skips the following allow when its comparison matches.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // Installing a filter without CAP_SYS_ADMIN requires no_new_privs to be set first.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0)
            return std::string("no new privileges: ") + std::strerror(errno);
        // Every thread of the process, those to come included.
        const long rc = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC |
                                    SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                                &program);
        // With TSYNC and NEW_LISTENER together, TSYNC_ESRCH makes a thread that cannot be
        // synchronised fail the call with ESRCH, so a non-negative result is always the listener
        // descriptor.
        if (rc < 0) return std::string("seccomp filter: ") + std::strerror(errno);
        fd = int(rc);
        return {};
    }

    void Answer(unsigned long long id) {
        // The response's val and error stay zero from the vector's initialisation; CONTINUE makes
        // the kernel carry out the pwrite exactly as it was issued.
        std::vector<char> buffer(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
        auto* resp = reinterpret_cast<seccomp_notif_resp*>(buffer.data());
        resp->id = id;
        resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // ENOENT: the writer was interrupted meanwhile and will write again.
        while (ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, resp) < 0 && errno == EINTR) {
        }
    }

    void Run() {
        std::vector<char> buffer(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
        auto* req = reinterpret_cast<seccomp_notif*>(buffer.data());
        for (;;) {
            // The kernel refuses to receive into a buffer that is not zeroed.
            std::memset(buffer.data(), 0, buffer.size());
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, req) < 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                return;
            }
            std::unique_lock lock(mutex);
            // args[0] of pwrite64 is the descriptor. Writes to other files are answered after
            // unlocking, so the mutex is never held across the send ioctl.
            if (target < 0 || int(req->data.args[0]) != target) {
                lock.unlock();
                Answer(req->id);
                continue;
            }
            // The passing check runs only while nothing is held. With passing "writer" and
            // passAtMost 2, the first two writes by "writer" go on; the third is held, and after
            // that every write to the target is held, whichever thread makes it.
            if (held.empty()) {
                const std::string thread = ThreadName(int(req->pid));
                if (passes > 0 && thread == passing) {
                    --passes;
                    lock.unlock();
                    Answer(req->id);
                    continue;
                }
                firstThread = thread;
            }
            held.push_back(req->id);
            // Wakes WaitHeld.
            changed.notify_all();
        }
    }
};

HeldWrites::HeldWrites(int fd, const std::string& passing, int passAtMost) {
    if (fd < 0) {
        error_ = "no such descriptor";
        return;
    }
    Listener* listener = Listener::Get(error_);
    if (!listener) return;
    std::lock_guard lock(listener->mutex);
    if (listener->target >= 0) {
        error_ = "another file's writes are held";
        return;
    }
    listener->target = fd;
    listener->passing = passing;
    listener->passes = passAtMost;
    // Cleared so that WaitHeld reports a thread from this object's own holds.
    listener->firstThread.clear();
    listener_ = listener;
    fd_ = fd;
}

HeldWrites::~HeldWrites() { LetGo(); }

// Returns false when nothing could be held or when no write arrives within the bound.
bool HeldWrites::WaitHeld(std::string* thread, int timeoutMs) {
    if (!listener_) return false;
    std::unique_lock lock(listener_->mutex);
    const bool held = listener_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                  [&] { return !listener_->held.empty(); });
    if (held && thread) *thread = listener_->firstThread;
    return held;
}

int HeldWrites::Held() const {
    if (!listener_) return 0;
    std::lock_guard lock(listener_->mutex);
    // Zero once this object has let go, because the target no longer matches.
    return listener_->target == fd_ ? int(listener_->held.size()) : 0;
}

void HeldWrites::LetGo() {
    if (!listener_) return;
    std::vector<unsigned long long> held;
    {
        std::lock_guard lock(listener_->mutex);
        // Makes a second call a no-op, so the destructor after an explicit LetGo answers nothing
        // twice.
        if (listener_->target != fd_) return;  // let go already
        listener_->target = -1;
        held.swap(listener_->held);
    }
    // Answered outside the lock, so held writers resume while new writes are already passing
    // straight through.
    for (unsigned long long id : held) listener_->Answer(id);
}
// Resolves the path, then compares it with the target of each /proc/self/fd link. It returns the
// first match in directory order; links that cannot be read are skipped.
int OpenDescriptor(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::canonical(path, ec);
    if (ec) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == wanted) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

} // namespace testsupport
