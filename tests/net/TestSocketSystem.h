#pragma once
// The system calls beneath TestSocket.h: TestSocketPosix.cpp or TestSocketWindows.cpp.

#include "TestSocket.h"

#include "net/SocketSystem.h"

#include <string>

void BindAndListen(TSocket& Socket, const SocketSystem::TAddress& Address, int Backlog);
// The next queued connection, or a closed socket when the queue turned out empty or the
// connection went away before it was taken; throws on any other error.
TSocket TryAccept(TSocket& Listener);
SocketSystem::TAddress LocalAddress(const TSocket& Socket);
std::string NumericHost(const SocketSystem::TAddress& Address);
