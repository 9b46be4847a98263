// The system calls beneath TSocket on POSIX: non-blocking descriptors, poll() for every wait.

#include "SocketSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Goes through intptr_t so that the descriptor -1 and InvalidHandle map onto each other:
// ToHandle(-1) has all bits set, and ToFd of that gives -1 again.
int ToFd(std::uintptr_t Handle) {
    return static_cast<int>(static_cast<std::intptr_t>(Handle));
}

std::uintptr_t ToHandle(int Fd) {
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(Fd));
}

std::string ErrorText(int Code) {
    return std::strerror(Code);
}

// Adds one to the truncated remainder so poll does not wake just before the deadline and spin; for
// example, 2.7 ms left truncates to 2 and becomes 3. Less than a millisecond left, or a deadline
// already past, gives 0. The cap of 1000000 ms keeps the value an int for poll.
int MillisecondsLeft(TDeadline Deadline) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Deadline - std::chrono::steady_clock::now())
                          .count();
    if (Left <= 0) {
        return 0;
    }
    return Left > 1000000 ? 1000000 : static_cast<int>(Left) + 1;
}

// Waits until one of the Count descriptors is ready for Events (or has an error); its index, or -1
// when the deadline passes first.
int WaitForAny(pollfd* Fds, std::size_t Count, TDeadline Deadline) {
    // Left is recomputed each round, so a restart after EINTR or an early wake waits only for what
    // remains.
    for (;;) {
        const int Left = MillisecondsLeft(Deadline);
        const int Ready = poll(Fds, Count, Left);
        if (Ready > 0) {
            // The lowest ready index wins. poll reports POLLERR and POLLHUP even though they were
            // not asked for, so a failed connect or a closed peer also ends the wait.
            for (std::size_t I = 0; I < Count; ++I) {
                if (Fds[I].revents != 0) {
                    return static_cast<int>(I);
                }
            }
        }
        if (Ready < 0 && errno != EINTR) {
            throw ESocketError("poll failed: " + ErrorText(errno));
        }
        // A zero return counts as the deadline only when no time was asked for or the clock shows
        // it has passed; otherwise the wait resumes.
        if (Ready == 0 && (Left == 0 || std::chrono::steady_clock::now() >= Deadline)) {
            return -1;
        }
    }
}

// True when the descriptor reports any event before Deadline; that event may be an error rather
// than readiness, and the next call on the descriptor then meets it.
bool WaitFor(int Fd, short Events, TDeadline Deadline) {
    pollfd Fds[1] = {{Fd, Events, 0}};
    return WaitForAny(Fds, 1, Deadline) == 0;
}

} // namespace

namespace SocketSystem {

// POSIX sockets need no library start-up.
void Startup() {}

// AI_NUMERICSERV applies because the port is always written as digits. AI_NUMERICHOST makes
// getaddrinfo refuse any name with EAI_NONAME, which becomes UnknownName. The list is copied out
// and freed before returning.
TLookUp GetAddresses(const std::string& Host, std::uint16_t Port, bool NumericOnly,
                     std::vector<TAddress>& Result, std::string& Error) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV | (NumericOnly ? AI_NUMERICHOST : 0);
    addrinfo* List = nullptr;
    const int Code = getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &List);
    if (Code != 0) {
        Error = gai_strerror(Code);
        return Code == EAI_NONAME ? TLookUp::UnknownName : TLookUp::Failed;
    }
    Result = CopyAddresses(List);
    freeaddrinfo(List);
    return TLookUp::Found;
}

// SOCK_CLOEXEC keeps the descriptor from passing to programs started through exec.
std::uintptr_t OpenStream(int Family) {
    const int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
        throw ESocketError("cannot create a socket: " + ErrorText(errno));
    }
    return ToHandle(Fd);
}

TSocket NewSocket(int Family) {
    // Non-blocking from the start: one call where switching afterwards takes two more.
    const int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) {
        throw ESocketError("cannot create a socket: " + ErrorText(errno));
    }
    return TSocket(ToHandle(Fd));
}

// Adds O_NONBLOCK to the flags already set rather than replacing them.
void SetNonBlocking(std::uintptr_t Handle) {
    const int Flags = fcntl(ToFd(Handle), F_GETFL);
    if (Flags < 0 || fcntl(ToFd(Handle), F_SETFL, Flags | O_NONBLOCK) != 0) {
        throw ESocketError("cannot make a socket non-blocking: " + ErrorText(errno));
    }
}

// On a non-blocking socket, a connect that cannot finish at once fails with EINPROGRESS while the
// handshake goes on; a 0 return means it completed immediately. Error is written only for Failed.
TConnect StartConnect(std::uintptr_t Handle, const TAddress& Address, std::string& Error) {
    if (connect(ToFd(Handle), reinterpret_cast<const sockaddr*>(Address.Storage),
                static_cast<socklen_t>(Address.Length)) == 0) {
        return TConnect::Connected;
    }
    if (errno == EINPROGRESS) {
        return TConnect::InProgress;
    }
    Error = ErrorText(errno);
    return TConnect::Failed;
}

// Ended is -1 when Until passes first; Made is then false, and the short-circuit keeps Fds from
// being indexed with -1.
int WaitForConnects(const std::vector<std::uintptr_t>& Handles, TDeadline Until, bool& Made) {
    std::vector<pollfd> Fds;
    Fds.reserve(Handles.size());
    for (std::uintptr_t Handle : Handles) {
        Fds.push_back({ToFd(Handle), POLLOUT, 0});
    }
    const int Ended = WaitForAny(Fds.data(), Fds.size(), Until);
    // Writable without an error or a hang-up only once the handshake is done (a refused or
    // timed-out connect reports POLLERR): no need to ask SO_ERROR then.
    Made = Ended >= 0 && Fds[Ended].revents == POLLOUT;
    return Ended;
}

// SO_ERROR holds the result of the ended connect, which is 0 when it was made. If getsockopt
// itself fails, its errno stands for the outcome.
bool Connected(std::uintptr_t Handle, std::string& Error) {
    int Code = 0;
    socklen_t Size = sizeof(Code);
    if (getsockopt(ToFd(Handle), SOL_SOCKET, SO_ERROR, &Code, &Size) != 0) {
        Code = errno;
    }
    if (Code == 0) {
        return true;
    }
    Error = ErrorText(Code);
    return false;
}

bool WaitForRead(std::uintptr_t Handle, TDeadline Deadline) {
    return WaitFor(ToFd(Handle), POLLIN, Deadline);
}

// NI_NUMERICHOST and NI_NUMERICSERV mean no reverse look-up is made. On failure, Host and Service
// keep whatever they held.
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
    close(ToFd(Handle));
}

} // namespace SocketSystem

// MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, thrown as an ESocketError,
// instead of a SIGPIPE. EAGAIN means the send buffer is full: the loop waits for POLLOUT up to
// Deadline and retries with the bytes still left.
void TSocket::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    while (Size > 0) {
        const ssize_t Sent = send(ToFd(FHandle), Data, Size, MSG_NOSIGNAL);
        if (Sent > 0) {
            Data += Sent;
            Size -= static_cast<std::size_t>(Sent);
            // Set once any byte has gone out, so the next Receive waits for the answer first.
            FAwaitingAnswer = true;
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

// Returns 0 only for the peer's orderly close. Each EAGAIN waits for POLLIN up to Deadline and
// reads again; a close seen by that wait makes the next recv return 0.
std::size_t TSocket::Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
    // Right after a send the peer has yet to answer: a read now would only fail, so wait first.
    if (FAwaitingAnswer) {
        FAwaitingAnswer = false;
        if (!SocketSystem::WaitForRead(FHandle, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
    for (;;) {
        const ssize_t Got = recv(ToFd(FHandle), Buffer, Size, 0);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        if (errno == EINTR) {
            continue;
        }
        // A reset gets its own message; every other error keeps strerror's text.
        if (errno == ECONNRESET) {
            throw ESocketError("connection reset by the peer");
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw ESocketError("receive failed: " + ErrorText(errno));
        }
        if (!SocketSystem::WaitForRead(FHandle, Deadline)) {
            throw ESocketError("no data before the deadline");
        }
    }
}
