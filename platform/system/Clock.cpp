/*
 * Hands out the current time from a test clock when one is set, else from the system.
 */
#include "platform/system/Clock.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::function<QDateTime()> g_clock;
} // namespace

QDateTime Now() {
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(g_mutex);
        // Called outside the lock, so a test clock may call back in.
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClockForTesting(std::function<QDateTime()> clock) {
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

} // namespace platform
