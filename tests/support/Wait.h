#pragma once
// Waiting for something another thread or the event loop brings about,
// without a window: QCoreApplication is all it needs.
#include <functional>

namespace testsupport {

// Handles events until pred holds or timeoutMs passed; returns pred(). The
// bound only ends a wait that fails: what a test waits for comes sooner
// however busy the machine.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

} // namespace testsupport
