#pragma once
// Name lookups that hang, as with a name server that never answers: in a
// test program that uses this, a lookup of a name under ".held" waits until
// the test lets the lookups go, then fails as a name nobody knows. Every
// other name goes to the system's resolver. Held in getaddrinfo itself, so
// FFmpeg's and libcurl's lookups hang alike.
namespace testsupport {

// Lookups waiting now.
int HeldLookups();
// Lets every waiting lookup go; later ones are held again.
void ReleaseHeldLookups();

} // namespace testsupport
