// TSocket on Winsock: non-blocking sockets, select() for every wait.

#include "SocketSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

namespace {

SOCKET ToSocket(std::uintptr_t Handle) {
    return static_cast<SOCKET>(Handle);
}

std::string ErrorText(int Code) {
    char Text[256] = {};
    const DWORD Length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(Code), 0, Text, sizeof(Text), nullptr);
    std::string Result(Text, Length);
    while (!Result.empty() && (Result.back() == '\n' || Result.back() == '\r' ||
                               Result.back() == ' ' || Result.back() == '.')) {
        Result.pop_back();
    }
    return Result.empty() ? "error " + std::to_string(Code) : Result;
}

long MicrosecondsLeft(TDeadline Deadline) {
    const auto Left = std::chrono::duration_cast<std::chrono::microseconds>(
                          Deadline - std::chrono::steady_clock::now())
                          .count();
    if (Left <= 0) {
        return 0;
    }
    return Left > 1000000000L ? 1000000000L : static_cast<long>(Left);
}

enum class TWait { Read, Write, Connect };

// Waits until the socket is ready; false when the deadline passes first. For Connect, a failed
// connect also counts as ready (its error is then read with SO_ERROR).
bool WaitFor(SOCKET S, TWait Kind, TDeadline Deadline) {
    for (;;) {
        fd_set Read, Write, Except;
        FD_ZERO(&Read);
        FD_ZERO(&Write);
        FD_ZERO(&Except);
        if (Kind == TWait::Read) {
            FD_SET(S, &Read);
        } else {
            FD_SET(S, &Write);
        }
        if (Kind == TWait::Connect) {
            FD_SET(S, &Except);
        }
        const long Left = MicrosecondsLeft(Deadline);
        timeval Timeout{Left / 1000000L, Left % 1000000L};
        const int Ready = select(0, &Read, &Write, &Except, &Timeout);
        if (Ready > 0) {
            return true;
        }
        if (Ready == SOCKET_ERROR) {
            throw ESocketError("select failed: " + ErrorText(WSAGetLastError()));
        }
        if (std::chrono::steady_clock::now() >= Deadline) {
            return false;
        }
    }
}

} // namespace

namespace SocketSystem {

// The socket library is loaded once per process and stays loaded until it exits.
void Startup() {
    static const int Status = [] {
        WSADATA Data;
        return WSAStartup(MAKEWORD(2, 2), &Data);
    }();
    if (Status != 0) {
        throw ESocketError("the system's socket library cannot be loaded");
    }
}

std::vector<TAddress> LookUp(const std::string& Host, std::uint16_t Port, bool NumericOnly) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    Hints.ai_flags = AI_NUMERICSERV | (NumericOnly ? AI_NUMERICHOST : 0);
    addrinfo* List = nullptr;
    const int Code = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List);
    if (Code == EAI_NONAME && NumericOnly) {
        return {};
    }
    if (Code != 0) {
        throw ESocketError("cannot resolve host " + Host + ": " + ErrorText(Code));
    }
    std::vector<TAddress> Result = CopyAddresses(List);
    freeaddrinfo(List);
    return Result;
}

std::uintptr_t NewSocket(int Family) {
    const SOCKET S = socket(Family, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) {
        throw ESocketError("cannot create a socket: " + ErrorText(WSAGetLastError()));
    }
    u_long NonBlocking = 1;
    ioctlsocket(S, FIONBIO, &NonBlocking);
    return static_cast<std::uintptr_t>(S);
}

TConnect ConnectBefore(std::uintptr_t Handle, const TAddress& Address, TDeadline Deadline,
                       std::string& Error) {
    const SOCKET S = ToSocket(Handle);
    if (connect(S, reinterpret_cast<const sockaddr*>(Address.Storage), Address.Length) == 0) {
        return TConnect::Connected;
    }
    const int Code = WSAGetLastError();
    if (Code != WSAEWOULDBLOCK) {
        Error = ErrorText(Code);
        return TConnect::Failed;
    }
    if (!WaitFor(S, TWait::Connect, Deadline)) {
        return TConnect::TimedOut;
    }
    int Pending = 0;
    int Size = sizeof(Pending);
    getsockopt(S, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Pending), &Size);
    if (Pending == 0) {
        return TConnect::Connected;
    }
    Error = ErrorText(Pending);
    return TConnect::Failed;
}

} // namespace SocketSystem

TSocket TSocket::Listen(int Backlog, std::uint16_t Port) {
    SocketSystem::Startup();
    TSocket Result(SocketSystem::NewSocket(AF_INET));
    const SOCKET S = ToSocket(Result.FHandle);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(Port);
    if (bind(S, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        listen(S, Backlog) != 0) {
        throw ESocketError("cannot listen on 127.0.0.1: " + ErrorText(WSAGetLastError()));
    }
    return Result;
}

std::uint16_t TSocket::LocalPort() const {
    sockaddr_storage Address{};
    int Size = sizeof(Address);
    if (getsockname(ToSocket(FHandle), reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
        throw ESocketError("getsockname failed: " + ErrorText(WSAGetLastError()));
    }
    if (Address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&Address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&Address)->sin_port);
}

TSocket TSocket::Accept(TDeadline Deadline) {
    for (;;) {
        if (!WaitFor(ToSocket(FHandle), TWait::Read, Deadline)) {
            throw ESocketError("no connection to accept before the deadline");
        }
        const SOCKET S = accept(ToSocket(FHandle), nullptr, nullptr);
        if (S != INVALID_SOCKET) {
            u_long NonBlocking = 1;
            ioctlsocket(S, FIONBIO, &NonBlocking);
            return TSocket(static_cast<std::uintptr_t>(S));
        }
        const int Code = WSAGetLastError();
        if (Code != WSAEWOULDBLOCK && Code != WSAECONNRESET && Code != WSAEINTR) {
            throw ESocketError("accept failed: " + ErrorText(Code));
        }
    }
}

void TSocket::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    while (Size > 0) {
        const int Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<int>(Size);
        const int Sent = send(ToSocket(FHandle), Data, Chunk, 0);
        if (Sent > 0) {
            Data += Sent;
            Size -= static_cast<std::size_t>(Sent);
            continue;
        }
        const int Code = WSAGetLastError();
        if (Code != WSAEWOULDBLOCK) {
            throw ESocketError("send failed: " + ErrorText(Code));
        }
        if (!WaitFor(ToSocket(FHandle), TWait::Write, Deadline)) {
            throw ESocketError("send did not finish before the deadline");
        }
    }
}

std::size_t TSocket::Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
    const int Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<int>(Size);
    for (;;) {
        const int Got = recv(ToSocket(FHandle), Buffer, Chunk, 0);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        const int Code = WSAGetLastError();
        if (Code == WSAECONNRESET || Code == WSAECONNABORTED) {
            throw ESocketError("connection reset by the peer");
        }
        if (Code != WSAEWOULDBLOCK) {
            throw ESocketError("receive failed: " + ErrorText(Code));
        }
        if (!WaitFor(ToSocket(FHandle), TWait::Read, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
}

void TSocket::Close() {
    if (IsOpen()) {
        closesocket(ToSocket(FHandle));
        FHandle = InvalidHandle;
    }
}

void TSocket::Reset() {
    if (IsOpen()) {
        linger Linger{1, 0};
        setsockopt(ToSocket(FHandle), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&Linger),
                   sizeof(Linger));
        Close();
    }
}
