#pragma once
// Writes to one open file of this process held in the kernel until the test
// lets them go, as a disk that stops answering holds them: the writing
// thread waits inside pwrite. A seccomp filter, installed at the first use
// and kept for the life of the process (a filter cannot be removed), hands
// every pwrite of the process to a listener of ours, which keeps those on
// the held file waiting and lets the others go on at once.
#include <string>

namespace testsupport {

class HeldWrites {
public:
    // Holds every write to fd from now on, one file at a time; Error() says
    // why it cannot. Writes made by the thread named passing go on, up to
    // passAtMost of them, so that the write held is another thread's when
    // another thread writes too.
    explicit HeldWrites(int fd, const std::string& passing = {}, int passAtMost = 0);
    // Lets every write go.
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    const std::string& Error() const { return error_; }
    // Waits until a write is held, and names the thread that made it. The
    // bound only ends a test that fails.
    bool WaitHeld(std::string* thread = nullptr, int timeoutMs = 30000);
    // Writes waiting now.
    int Held() const;
    // Lets the held writes go on, and every later one.
    void LetGo();

private:
    struct Listener;
    Listener* listener_ = nullptr;  // null when nothing is held
    int fd_ = -1;
    std::string error_;
};

// The descriptor this process has open on path (a regular file); -1 when none.
int OpenDescriptor(const std::string& path);

} // namespace testsupport
