#pragma once
// Ports on 127.0.0.1 for the servers that tests and benchmarks start.
namespace testsupport {

// A listening socket on 127.0.0.1 at a free port: the descriptor, or -1.
int ListenOnLoopback(int& port);
// A TCP port nobody listens on right now.
int FreePort();
// Whether something listens on 127.0.0.1:port.
bool Listening(int port);
// Waits until something listens on 127.0.0.1:port.
bool WaitListening(int port, int timeoutMs = 10000);

} // namespace testsupport
