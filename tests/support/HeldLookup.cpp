#include "tests/support/HeldLookup.h"

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace testsupport {
namespace {
// Never destroyed: a lookup still held when the program ends keeps waiting
// on them while the program exits.
struct Held {
    std::mutex mutex;
    std::condition_variable released;
    int waiting = 0;
    unsigned generation = 0;
};
Held& State() {
    static Held* held = new Held;
    return *held;
}

bool IsHeld(const char* node) {
    static const char kDomain[] = ".held";
    const size_t n = node ? std::strlen(node) : 0;
    return n >= sizeof kDomain - 1 && std::strcmp(node + n - (sizeof kDomain - 1), kDomain) == 0;
}
} // namespace

int HeldLookups() {
    std::lock_guard lock(State().mutex);
    return State().waiting;
}

void ReleaseHeldLookups() {
    Held& h = State();
    std::lock_guard lock(h.mutex);
    ++h.generation;
    h.released.notify_all();
}

} // namespace testsupport

// Takes the place of the C library's for the whole test program.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    using namespace testsupport;
    if (IsHeld(node)) {
        Held& h = State();
        std::unique_lock lock(h.mutex);
        const unsigned generation = h.generation;
        ++h.waiting;
        h.released.wait(lock, [&] { return h.generation != generation; });
        --h.waiting;
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, res);
}
