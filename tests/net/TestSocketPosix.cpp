#include "TestSocketSystem.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ToFd(const TSocket& Socket) {
    return static_cast<int>(static_cast<std::intptr_t>(Socket.Handle()));
}

std::string LastError() {
    return std::strerror(errno);
}

} // namespace

void BindAndListen(TSocket& Socket, const SocketSystem::TAddress& Address, int Backlog) {
    if (bind(ToFd(Socket), reinterpret_cast<const sockaddr*>(Address.Storage),
             static_cast<socklen_t>(Address.Length)) != 0 ||
        listen(ToFd(Socket), Backlog) != 0) {
        throw ESocketError("cannot listen: " + LastError());
    }
}

TSocket TryAccept(TSocket& Listener) {
    const int Fd = accept4(ToFd(Listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) {
        return TSocket(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(Fd)));
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        throw ESocketError("accept failed: " + LastError());
    }
    return TSocket();
}

std::uint16_t LocalPort(const TSocket& Socket) {
    sockaddr_storage Address{};
    socklen_t Size = sizeof(Address);
    if (getsockname(ToFd(Socket), reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
        throw ESocketError("getsockname failed: " + LastError());
    }
    if (Address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&Address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&Address)->sin_port);
}

void ResetConnection(TSocket& Socket) {
    if (Socket.IsOpen()) {
        linger Linger{1, 0};
        setsockopt(ToFd(Socket), SOL_SOCKET, SO_LINGER, &Linger, sizeof(Linger));
        Socket.Close();
    }
}

std::string NumericHost(const SocketSystem::TAddress& Address) {
    char Text[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(Address.Storage),
                    static_cast<socklen_t>(Address.Length), Text, sizeof(Text), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
        return "?";
    }
    return Text;
}
