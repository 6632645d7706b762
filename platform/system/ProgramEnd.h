#pragma once
// Whether the program has been told to end (SIGTERM, or its own end): from
// then on a wait on the network is given up rather than seen through.
// Safe to read on any thread and to mark from a signal handler.
namespace platform {

void MarkProgramEnding();
bool ProgramEnding();
// Tests start a fresh run in the same process.
void ClearProgramEndingForTesting();

} // namespace platform
