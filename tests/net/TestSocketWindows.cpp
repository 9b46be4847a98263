#include "TestSocketSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET ToSocket(const TSocket& Socket) {
    return static_cast<SOCKET>(Socket.Handle());
}

std::string LastError() {
    return "error " + std::to_string(WSAGetLastError());
}

} // namespace

void BindAndListen(TSocket& Socket, const SocketSystem::TAddress& Address, int Backlog) {
    if (bind(ToSocket(Socket), reinterpret_cast<const sockaddr*>(Address.Storage),
             Address.Length) != 0 ||
        listen(ToSocket(Socket), Backlog) != 0) {
        throw ESocketError("cannot listen: " + LastError());
    }
}

TSocket TryAccept(TSocket& Listener) {
    const SOCKET S = accept(ToSocket(Listener), nullptr, nullptr);
    if (S != INVALID_SOCKET) {
        return TSocket(static_cast<std::uintptr_t>(S));
    }
    const int Code = WSAGetLastError();
    if (Code != WSAEWOULDBLOCK && Code != WSAECONNRESET && Code != WSAEINTR) {
        throw ESocketError("accept failed: " + LastError());
    }
    return TSocket();
}

SocketSystem::TAddress LocalAddress(const TSocket& Socket) {
    SocketSystem::TAddress Result;
    int Size = sizeof(Result.Storage);
    if (getsockname(ToSocket(Socket), reinterpret_cast<sockaddr*>(Result.Storage), &Size) != 0) {
        throw ESocketError("getsockname failed: " + LastError());
    }
    Result.Length = static_cast<int>(Size);
    Result.Family = reinterpret_cast<const sockaddr*>(Result.Storage)->sa_family;
    return Result;
}

void ResetConnection(TSocket& Socket) {
    if (Socket.IsOpen()) {
        linger Linger{1, 0};
        setsockopt(ToSocket(Socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&Linger),
                   sizeof(Linger));
        Socket.Close();
    }
}

std::string NumericHost(const SocketSystem::TAddress& Address) {
    char Text[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(Address.Storage), Address.Length, Text,
                    sizeof(Text), nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return Text;
}
