#pragma once
// A TCP stream over the system's sockets, where every wait has a deadline. The build picks
// SocketPosix.cpp or SocketWindows.cpp.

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
    TSocket() = default;
    ~TSocket();
    TSocket(TSocket&& Other) noexcept;
    TSocket& operator=(TSocket&& Other) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Resolves Host, giving up after ResolveTimeoutMs, then connects to the first of its
    // addresses that answers; the connect as a whole gives up after ConnectTimeoutMs.
    static TSocket Connect(const std::string& Host, std::uint16_t Port, int ResolveTimeoutMs,
                           int ConnectTimeoutMs);
    // A socket listening on 127.0.0.1, on Port, or on one the system picks when Port is 0.
    static TSocket Listen(int Backlog, std::uint16_t Port = 0);

    bool IsOpen() const { return FHandle != InvalidHandle; }
    std::uint16_t LocalPort() const;
    TSocket Accept(TDeadline Deadline);
    void SendAll(const char* Data, std::size_t Size, TDeadline Deadline);
    // 0 when the peer has closed its side; throws on a reset or when the deadline passes.
    std::size_t Receive(char* Buffer, std::size_t Size, TDeadline Deadline);
    void Close();
    // Closes with a reset instead of an orderly close.
    void Reset();

private:
    static constexpr std::uintptr_t InvalidHandle = ~std::uintptr_t(0);
    explicit TSocket(std::uintptr_t Handle) : FHandle(Handle) {}
    std::uintptr_t FHandle = InvalidHandle;
};
