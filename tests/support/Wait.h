#pragma once
// Waiting for something another thread or the event loop brings about,
// without a window: QCoreApplication is all it needs.
#include <functional>

namespace testsupport {

// Handles events until pred holds or timeoutMs passed; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace testsupport
