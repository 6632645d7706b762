/*
 * A process-wide flag that is set once the program is told to end; waits read it to give up, and
 * tests clear it.
 */
#include "platform/system/ProgramEnd.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "marked from a signal handler");
} // namespace

void MarkProgramEnding() { g_ending.store(true); }
bool ProgramEnding() { return g_ending.load(); }
void ClearProgramEndingForTesting() { g_ending.store(false); }

} // namespace platform
