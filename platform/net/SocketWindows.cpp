// The system calls beneath TSocket on Winsock: non-blocking sockets, select() for every wait.
// ws2_32.dll is loaded from the system folder on the first socket call, not imported: a run that
// makes no query (most of them) never needs it, and loading it at start would delay the logo.

#include "SocketSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

namespace {

// The Winsock functions the socket layer calls, each typed by the SDK's own declaration. The
// members are not named after the functions: ws2tcpip.h makes GetAddrInfo and the like macros.
struct TWinsock {
    HMODULE Module = static_cast<HMODULE>(Winapi::LoadSystemLibrary("ws2_32.dll"));
    decltype(&::WSAStartup) Startup = KORVAN_PROC(Module, WSAStartup);
    decltype(&::WSAGetLastError) LastError = KORVAN_PROC(Module, WSAGetLastError);
    decltype(&::getaddrinfo) LookUpName = KORVAN_PROC(Module, getaddrinfo);
    decltype(&::freeaddrinfo) FreeLookUp = KORVAN_PROC(Module, freeaddrinfo);
    decltype(&::getnameinfo) NameOfAddress = KORVAN_PROC(Module, getnameinfo);
    decltype(&::socket) Socket = KORVAN_PROC(Module, socket);
    decltype(&::ioctlsocket) IoctlSocket = KORVAN_PROC(Module, ioctlsocket);
    decltype(&::connect) Connect = KORVAN_PROC(Module, connect);
    decltype(&::select) Select = KORVAN_PROC(Module, select);
    decltype(&::getsockopt) GetSockOpt = KORVAN_PROC(Module, getsockopt);
    decltype(&::send) Send = KORVAN_PROC(Module, send);
    decltype(&::recv) Recv = KORVAN_PROC(Module, recv);
    decltype(&::closesocket) CloseSocket = KORVAN_PROC(Module, closesocket);

    bool Complete() const {
        return Startup && LastError && LookUpName && FreeLookUp && NameOfAddress && Socket &&
               IoctlSocket && Connect && Select && GetSockOpt && Send && Recv && CloseSocket;
    }
};

// The library, loaded once per process (it stays loaded until the process exits); throws when
// the system's socket library or one of its functions is missing.
const TWinsock& Ws() {
    static const TWinsock Library;
    if (!Library.Complete()) {
        throw ESocketError("the system's socket library cannot be loaded");
    }
    return Library;
}

// FD_ISSET without the import it expands to (__WSAFDIsSet): after select, a set lists exactly
// the sockets that are ready.
bool IsSet(SOCKET S, const fd_set& Set) {
    for (u_int I = 0; I < Set.fd_count; ++I) {
        if (Set.fd_array[I] == S) {
            return true;
        }
    }
    return false;
}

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
        const int Ready = Ws().Select(0, &Read, &Write, &Except, &Timeout);
        if (Ready == SOCKET_ERROR) {
            throw ESocketError("select failed: " + ErrorText(Ws().LastError()));
        }
        for (std::size_t I = 0; Ready > 0 && I < Sockets.size(); ++I) {
            if (IsSet(Sockets[I], Read) || IsSet(Sockets[I], Write) || IsSet(Sockets[I], Except)) {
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
        return Ws().Startup(MAKEWORD(2, 2), &Data);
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
    const int Code = Ws().LookUpName(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List);
    if (Code != 0) {
        Error = ErrorText(Code);
        return Code == EAI_NONAME ? TLookUp::UnknownName : TLookUp::Failed;
    }
    Result = CopyAddresses(List);
    Ws().FreeLookUp(List);
    return TLookUp::Found;
}

std::uintptr_t OpenStream(int Family) {
    const SOCKET S = Ws().Socket(Family, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) {
        throw ESocketError("cannot create a socket: " + ErrorText(Ws().LastError()));
    }
    return static_cast<std::uintptr_t>(S);
}

void SetNonBlocking(std::uintptr_t Handle) {
    u_long NonBlocking = 1;
    if (Ws().IoctlSocket(ToSocket(Handle), FIONBIO, &NonBlocking) != 0) {
        throw ESocketError("cannot make a socket non-blocking: " + ErrorText(Ws().LastError()));
    }
}

TSocket NewSocket(int Family) {
    TSocket Result(OpenStream(Family));
    // Closed again by Result when the switch fails.
    SetNonBlocking(Result.Handle());
    return Result;
}

TConnect StartConnect(std::uintptr_t Handle, const TAddress& Address, std::string& Error) {
    if (Ws().Connect(ToSocket(Handle), reinterpret_cast<const sockaddr*>(Address.Storage),
                     Address.Length) == 0) {
        return TConnect::Connected;
    }
    const int Code = Ws().LastError();
    if (Code == WSAEWOULDBLOCK) {
        return TConnect::InProgress;
    }
    Error = ErrorText(Code);
    return TConnect::Failed;
}

int WaitForConnects(const std::vector<std::uintptr_t>& Handles, TDeadline Until, bool& Made) {
    std::vector<SOCKET> Sockets;
    for (std::uintptr_t Handle : Handles) {
        Sockets.push_back(ToSocket(Handle));
    }
    // select's sets do not say which way the connect went: Connected asks SO_ERROR.
    Made = false;
    return WaitForAny(Sockets, TWait::Connect, Until);
}

bool Connected(std::uintptr_t Handle, std::string& Error) {
    int Pending = 0;
    int Size = sizeof(Pending);
    if (Ws().GetSockOpt(ToSocket(Handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Pending),
                        &Size) != 0) {
        Pending = Ws().LastError();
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
    if (Ws().NameOfAddress(reinterpret_cast<const sockaddr*>(Address.Storage),
                           static_cast<socklen_t>(Address.Length), HostText, sizeof HostText,
                           ServiceText, sizeof ServiceText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    Host = HostText;
    Service = ServiceText;
    return true;
}

void CloseSocket(std::uintptr_t Handle) {
    Ws().CloseSocket(ToSocket(Handle));
}

} // namespace SocketSystem

void TSocket::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    while (Size > 0) {
        const int Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<int>(Size);
        const int Sent = Ws().Send(ToSocket(FHandle), Data, Chunk, 0);
        if (Sent > 0) {
            Data += Sent;
            Size -= static_cast<std::size_t>(Sent);
            FAwaitingAnswer = true;
            continue;
        }
        const int Code = Ws().LastError();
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
    // Right after a send the peer has yet to answer: a read now would only fail, so wait first.
    if (FAwaitingAnswer) {
        FAwaitingAnswer = false;
        if (!SocketSystem::WaitForRead(FHandle, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
    for (;;) {
        const int Got = Ws().Recv(ToSocket(FHandle), Buffer, Chunk, 0);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        const int Code = Ws().LastError();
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
