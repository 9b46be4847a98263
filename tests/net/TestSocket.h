#pragma once
// The server side of the tests' sockets: listening, accepting and resetting, which the client
// never does. Over the product's socket layer, with the few system calls it lacks in
// TestSocketPosix.cpp or TestSocketWindows.cpp.

#include "net/Socket.h"

#include <cstdint>
#include <string>
#include <vector>

// A socket listening on Address (written as numbers: "127.0.0.1", "::1"), on Port, or on one the
// system picks when Port is 0.
TSocket Listen(int Backlog, std::uint16_t Port = 0, const std::string& Address = "127.0.0.1");

std::uint16_t LocalPort(const TSocket& Socket);

// The next connection on Listener, non-blocking; throws ESocketError when none comes before
// Deadline.
TSocket Accept(TSocket& Listener, TDeadline Deadline);

// Closes with a reset instead of an orderly close.
void ResetConnection(TSocket& Socket);

// The addresses of Host in the order the client tries them, written as numbers.
std::vector<std::string> ResolvedAddresses(const std::string& Host);
