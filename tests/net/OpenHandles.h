#pragma once
// How many handles the test program holds open right now: its file descriptors on POSIX
// (/proc/self/fd), its kernel handles on Windows. A leak shows as a count that grows.

// -1 where the system cannot tell.
int OpenHandleCount();
