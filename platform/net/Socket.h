#pragma once
// A TCP stream over the system's sockets, where every wait has a deadline. The build picks
// SocketPosix.cpp or SocketWindows.cpp.

#include "net/HttpTrace.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

using TDeadline = std::chrono::steady_clock::time_point;

class ESocketError : public std::runtime_error {
public:
    explicit ESocketError(const std::string& Message) : std::runtime_error(Message) {}
};

class TSocket {
public:
    static constexpr std::uintptr_t InvalidHandle = ~std::uintptr_t(0);

    TSocket() = default;
    // Takes over a socket of the system's (one the tests' servers accepted, for instance).
    explicit TSocket(std::uintptr_t Handle) : FHandle(Handle) {}
    ~TSocket();
    TSocket(TSocket&& Other) noexcept;
    TSocket& operator=(TSocket&& Other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Resolves Host, giving up after ResolveTimeoutMs, then connects to the first of its
    // addresses that answers, in the system's order with the address families taking turns
    // (one of the first address's family, one of the other, ...). Each further address is tried
    // AttemptDelayMs after the one before (at once when that one fails) while the earlier
    // attempts go on; the first connection made wins and the others are closed. The connect as
    // a whole gives up after ConnectTimeoutMs. Neither the look-up nor the connect goes on past
    // NotAfter. Trace, when set, gets the look-up and each attempt as "<step>: <detail>" lines
    // of HttpTrace.h, without the time (the caller adds it).
    static TSocket Connect(const std::string& Host, std::uint16_t Port, int ResolveTimeoutMs,
                           int ConnectTimeoutMs, const THttpTrace& Trace = {},
                           TDeadline NotAfter = TDeadline::max());
    static constexpr int AttemptDelayMs = 250;

    bool IsOpen() const { return FHandle != InvalidHandle; }
    std::uintptr_t Handle() const { return FHandle; }
    void SendAll(const char* Data, std::size_t Size, TDeadline Deadline);
    // 0 when the peer has closed its side; throws on a reset or when the deadline passes. The first
    // receive after a send waits for the peer before it reads.
    std::size_t Receive(char* Buffer, std::size_t Size, TDeadline Deadline);
    void Close();

private:
    std::uintptr_t FHandle = InvalidHandle;
    // Sent since the last receive: the next receive waits before it reads.
    bool FAwaitingAnswer = false;
};
