// TSocket on POSIX sockets: non-blocking descriptors, poll() for every wait.

#include "SocketSystem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int ToFd(std::uintptr_t Handle) {
    return static_cast<int>(static_cast<std::intptr_t>(Handle));
}

std::uintptr_t ToHandle(int Fd) {
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(Fd));
}

std::string ErrorText(int Code) {
    return std::strerror(Code);
}

int MillisecondsLeft(TDeadline Deadline) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Deadline - std::chrono::steady_clock::now())
                          .count();
    if (Left <= 0) {
        return 0;
    }
    return Left > 1000000 ? 1000000 : static_cast<int>(Left) + 1;
}

// Waits until the descriptor is ready for Events; false when the deadline passes first.
bool WaitFor(int Fd, short Events, TDeadline Deadline) {
    for (;;) {
        pollfd P{Fd, Events, 0};
        const int Left = MillisecondsLeft(Deadline);
        const int Ready = poll(&P, 1, Left);
        if (Ready > 0) {
            return true;
        }
        if (Ready < 0 && errno != EINTR) {
            throw ESocketError("poll failed: " + ErrorText(errno));
        }
        if (Ready == 0 && Left == 0) {
            return false;
        }
        if (Ready == 0 && std::chrono::steady_clock::now() >= Deadline) {
            return false;
        }
    }
}

} // namespace

namespace SocketSystem {

void Startup() {}

std::vector<TAddress> LookUp(const std::string& Host, std::uint16_t Port, bool NumericOnly) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV | (NumericOnly ? AI_NUMERICHOST : 0);
    addrinfo* List = nullptr;
    const int Code = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List);
    if (Code == EAI_NONAME && NumericOnly) {
        return {};
    }
    if (Code != 0) {
        throw ESocketError("cannot resolve host " + Host + ": " + gai_strerror(Code));
    }
    std::vector<TAddress> Result = CopyAddresses(List);
    freeaddrinfo(List);
    return Result;
}

std::uintptr_t NewSocket(int Family) {
    const int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
        throw ESocketError("cannot create a socket: " + ErrorText(errno));
    }
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    return ToHandle(Fd);
}

TConnect ConnectBefore(std::uintptr_t Handle, const TAddress& Address, TDeadline Deadline,
                       std::string& Error) {
    const int Fd = ToFd(Handle);
    if (connect(Fd, reinterpret_cast<const sockaddr*>(Address.Storage),
                static_cast<socklen_t>(Address.Length)) == 0) {
        return TConnect::Connected;
    }
    if (errno != EINPROGRESS) {
        Error = ErrorText(errno);
        return TConnect::Failed;
    }
    if (!WaitFor(Fd, POLLOUT, Deadline)) {
        return TConnect::TimedOut;
    }
    int Code = 0;
    socklen_t Size = sizeof(Code);
    getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Code, &Size);
    if (Code == 0) {
        return TConnect::Connected;
    }
    Error = ErrorText(Code);
    return TConnect::Failed;
}

} // namespace SocketSystem

TSocket TSocket::Listen(int Backlog, std::uint16_t Port) {
    TSocket Result(SocketSystem::NewSocket(AF_INET));
    const int Fd = ToFd(Result.FHandle);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(Port);
    if (bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        listen(Fd, Backlog) != 0) {
        throw ESocketError("cannot listen on 127.0.0.1: " + ErrorText(errno));
    }
    return Result;
}

std::uint16_t TSocket::LocalPort() const {
    sockaddr_storage Address{};
    socklen_t Size = sizeof(Address);
    if (getsockname(ToFd(FHandle), reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
        throw ESocketError("getsockname failed: " + ErrorText(errno));
    }
    if (Address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<sockaddr_in6*>(&Address)->sin6_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&Address)->sin_port);
}

TSocket TSocket::Accept(TDeadline Deadline) {
    for (;;) {
        if (!WaitFor(ToFd(FHandle), POLLIN, Deadline)) {
            throw ESocketError("no connection to accept before the deadline");
        }
        const int Fd = accept4(ToFd(FHandle), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Fd >= 0) {
            return TSocket(ToHandle(Fd));
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            throw ESocketError("accept failed: " + ErrorText(errno));
        }
    }
}

void TSocket::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    while (Size > 0) {
        const ssize_t Sent = send(ToFd(FHandle), Data, Size, MSG_NOSIGNAL);
        if (Sent > 0) {
            Data += Sent;
            Size -= static_cast<std::size_t>(Sent);
            continue;
        }
        if (Sent < 0 && errno == EINTR) {
            continue;
        }
        if (Sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            throw ESocketError("send failed: " + ErrorText(errno));
        }
        if (!WaitFor(ToFd(FHandle), POLLOUT, Deadline)) {
            throw ESocketError("send did not finish before the deadline");
        }
    }
}

std::size_t TSocket::Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
    for (;;) {
        const ssize_t Got = recv(ToFd(FHandle), Buffer, Size, 0);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ECONNRESET) {
            throw ESocketError("connection reset by the peer");
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw ESocketError("receive failed: " + ErrorText(errno));
        }
        if (!WaitFor(ToFd(FHandle), POLLIN, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
}

void TSocket::Close() {
    if (IsOpen()) {
        close(ToFd(FHandle));
        FHandle = InvalidHandle;
    }
}

void TSocket::Reset() {
    if (IsOpen()) {
        linger Linger{1, 0};
        setsockopt(ToFd(FHandle), SOL_SOCKET, SO_LINGER, &Linger, sizeof(Linger));
        Close();
    }
}
