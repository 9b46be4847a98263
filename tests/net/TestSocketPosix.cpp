/*
 * Provides the POSIX system calls behind the test socket helpers. Failures become ESocketError
 * carrying strerror's text for errno.
 */
#include "TestSocketSystem.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ToFd(const TSocket& Socket) {
    // The handle is stored as an unsigned integer. Going through intptr_t gives back the int
    // descriptor.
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
    // The new descriptor is not inherited by child processes, and the peer address is not needed.
    const int Fd = accept4(ToFd(Listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) {
        return TSocket(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(Fd)));
    }
    // These errors are transient: nothing is ready, a signal interrupted the call, or the client
    // left before accept. Returning an empty TSocket lets Accept wait again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        throw ESocketError("accept failed: " + LastError());
    }
    return TSocket();
}

SocketSystem::TAddress LocalAddress(const TSocket& Socket) {
    SocketSystem::TAddress Result;
    socklen_t Size = sizeof(Result.Storage);
    if (getsockname(ToFd(Socket), reinterpret_cast<sockaddr*>(Result.Storage), &Size) != 0) {
        throw ESocketError("getsockname failed: " + LastError());
    }
    Result.Length = static_cast<int>(Size);
    // Lets callers build sockets of the same family as the one bound.
    Result.Family = reinterpret_cast<const sockaddr*>(Result.Storage)->sa_family;
    return Result;
}

void ResetConnection(TSocket& Socket) {
    if (Socket.IsOpen()) {
        // Linger on with a zero timeout makes close send a reset and drop any unsent data.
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
        // Returns "?" instead of throwing, so one address that cannot be formatted does not end
        // the listing.
        return "?";
    }
    return Text;
}
