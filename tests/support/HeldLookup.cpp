#include "tests/support/HeldLookup.h"

#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace testsupport {
namespace {
std::mutex g_mutex;
std::condition_variable g_released;
int g_waiting = 0;
unsigned g_generation = 0;

bool Held(const char* node) {
    static const char kDomain[] = ".held";
    const size_t n = node ? std::strlen(node) : 0;
    return n >= sizeof kDomain - 1 && std::strcmp(node + n - (sizeof kDomain - 1), kDomain) == 0;
}
} // namespace

int HeldLookups() {
    std::lock_guard lock(g_mutex);
    return g_waiting;
}

void ReleaseHeldLookups() {
    std::lock_guard lock(g_mutex);
    ++g_generation;
    g_released.notify_all();
}

} // namespace testsupport

// Takes the place of the C library's for the whole test program.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    using namespace testsupport;
    if (Held(node)) {
        std::unique_lock lock(g_mutex);
        const unsigned generation = g_generation;
        ++g_waiting;
        g_released.notify_all();
        g_released.wait(lock, [&] { return g_generation != generation; });
        --g_waiting;
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, res);
}
