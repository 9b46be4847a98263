// The system calls beneath TSocket on Winsock: non-blocking sockets, select() for every wait.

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

// Waits until one of the sockets is ready; its index, or -1 when the deadline passes first. For
// Connect, a failed connect also counts as ready (its error is then read with SO_ERROR).
int WaitForAny(const std::vector<SOCKET>& Sockets, TWait Kind, TDeadline Deadline) {
    for (;;) {
        fd_set Read, Write, Except;
        FD_ZERO(&Read);
        FD_ZERO(&Write);
        FD_ZERO(&Except);
        for (SOCKET S : Sockets) {
            if (Kind == TWait::Read) {
                FD_SET(S, &Read);
            } else {
                FD_SET(S, &Write);
            }
            if (Kind == TWait::Connect) {
                FD_SET(S, &Except);
            }
        }
        const long Left = MicrosecondsLeft(Deadline);
        timeval Timeout{Left / 1000000L, Left % 1000000L};
        const int Ready = select(0, &Read, &Write, &Except, &Timeout);
        if (Ready == SOCKET_ERROR) {
            throw ESocketError("select failed: " + ErrorText(WSAGetLastError()));
        }
        for (std::size_t I = 0; Ready > 0 && I < Sockets.size(); ++I) {
            if (FD_ISSET(Sockets[I], &Read) || FD_ISSET(Sockets[I], &Write) ||
                FD_ISSET(Sockets[I], &Except)) {
                return static_cast<int>(I);
            }
        }
        if (std::chrono::steady_clock::now() >= Deadline) {
            return -1;
        }
    }
}

bool WaitFor(SOCKET S, TWait Kind, TDeadline Deadline) {
    return WaitForAny({S}, Kind, Deadline) == 0;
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

TLookUp GetAddresses(const std::string& Host, std::uint16_t Port, bool NumericOnly,
                     std::vector<TAddress>& Result, std::string& Error) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_protocol = IPPROTO_TCP;
    Hints.ai_flags = AI_NUMERICSERV | (NumericOnly ? AI_NUMERICHOST : 0);
    addrinfo* List = nullptr;
    const int Code = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List);
    if (Code != 0) {
        Error = ErrorText(Code);
        return Code == EAI_NONAME ? TLookUp::UnknownName : TLookUp::Failed;
    }
    Result = CopyAddresses(List);
    freeaddrinfo(List);
    return TLookUp::Found;
}

std::uintptr_t OpenStream(int Family) {
    const SOCKET S = socket(Family, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) {
        throw ESocketError("cannot create a socket: " + ErrorText(WSAGetLastError()));
    }
    return static_cast<std::uintptr_t>(S);
}

void SetNonBlocking(std::uintptr_t Handle) {
    u_long NonBlocking = 1;
    if (ioctlsocket(ToSocket(Handle), FIONBIO, &NonBlocking) != 0) {
        throw ESocketError("cannot make a socket non-blocking: " + ErrorText(WSAGetLastError()));
    }
}

TConnect StartConnect(std::uintptr_t Handle, const TAddress& Address, std::string& Error) {
    if (connect(ToSocket(Handle), reinterpret_cast<const sockaddr*>(Address.Storage),
                Address.Length) == 0) {
        return TConnect::Connected;
    }
    const int Code = WSAGetLastError();
    if (Code == WSAEWOULDBLOCK) {
        return TConnect::InProgress;
    }
    Error = ErrorText(Code);
    return TConnect::Failed;
}

int WaitForConnects(const std::vector<std::uintptr_t>& Handles, TDeadline Until) {
    std::vector<SOCKET> Sockets;
    for (std::uintptr_t Handle : Handles) {
        Sockets.push_back(ToSocket(Handle));
    }
    return WaitForAny(Sockets, TWait::Connect, Until);
}

bool Connected(std::uintptr_t Handle, std::string& Error) {
    int Pending = 0;
    int Size = sizeof(Pending);
    if (getsockopt(ToSocket(Handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Pending),
                   &Size) != 0) {
        Pending = WSAGetLastError();
    }
    if (Pending == 0) {
        return true;
    }
    Error = ErrorText(Pending);
    return false;
}

bool WaitForRead(std::uintptr_t Handle, TDeadline Deadline) {
    return WaitFor(ToSocket(Handle), TWait::Read, Deadline);
}

bool NumericName(const TAddress& Address, std::string& Host, std::string& Service) {
    char HostText[NI_MAXHOST] = {};
    char ServiceText[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(Address.Storage),
                    static_cast<socklen_t>(Address.Length), HostText, sizeof HostText, ServiceText,
                    sizeof ServiceText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    Host = HostText;
    Service = ServiceText;
    return true;
}

void CloseSocket(std::uintptr_t Handle) {
    closesocket(ToSocket(Handle));
}

} // namespace SocketSystem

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
        if (!SocketSystem::WaitForRead(FHandle, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
}
