#pragma once
// The local date and time as the programs read it. Tests set their own clock.
#include <QDateTime>

#include <functional>

namespace platform {

QDateTime Now();
// An empty function restores the system clock.
void SetClockForTesting(std::function<QDateTime()> clock);

} // namespace platform
