// What TSocket does the same on every system, over the calls of SocketSystem.h: ownership of
// the handle, name resolution with its bound, and the connect that tries each address in turn.

#include "SocketSystem.h"

#include "RunWithTimeout.h"

namespace {

std::vector<SocketSystem::TAddress> Resolve(const std::string& Host, std::uint16_t Port,
                                            int TimeoutMs) {
    // An address written as numbers needs no look-up and no helper thread.
    std::vector<SocketSystem::TAddress> Result = SocketSystem::LookUp(Host, Port, true);
    if (!Result.empty()) {
        return Result;
    }
    if (!RunWithTimeout([Host, Port] { return SocketSystem::LookUp(Host, Port, false); }, TimeoutMs,
                        Result)) {
        throw ESocketError("resolving host " + Host + " took longer than " +
                           std::to_string(TimeoutMs) + " ms");
    }
    if (Result.empty()) {
        throw ESocketError("host " + Host + " has no address");
    }
    return Result;
}

} // namespace

TSocket::~TSocket() {
    Close();
}

TSocket::TSocket(TSocket&& Other) noexcept : FHandle(Other.FHandle) {
    Other.FHandle = InvalidHandle;
}

TSocket& TSocket::operator=(TSocket&& Other) noexcept {
    if (this != &Other) {
        Close();
        FHandle = Other.FHandle;
        Other.FHandle = InvalidHandle;
    }
    return *this;
}

TSocket TSocket::Connect(const std::string& Host, std::uint16_t Port, int ResolveTimeoutMs,
                         int ConnectTimeoutMs) {
    SocketSystem::Startup();
    const std::vector<SocketSystem::TAddress> Addresses = Resolve(Host, Port, ResolveTimeoutMs);
    const TDeadline Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
    const std::string Where = Host + ":" + std::to_string(Port);
    std::string LastError = "no address to try";
    for (const SocketSystem::TAddress& Address : Addresses) {
        TSocket Candidate;
        try {
            // A system without IPv6 refuses such sockets; its IPv4 addresses may still answer.
            Candidate = TSocket(SocketSystem::NewSocket(Address.Family));
        } catch (const ESocketError& Error) {
            LastError = Error.what();
            continue;
        }
        switch (SocketSystem::ConnectBefore(Candidate.FHandle, Address, Deadline, LastError)) {
        case SocketSystem::TConnect::Connected:
            return Candidate;
        case SocketSystem::TConnect::TimedOut:
            throw ESocketError("connect to " + Where + " timed out after " +
                               std::to_string(ConnectTimeoutMs) + " ms");
        case SocketSystem::TConnect::Failed:
            break;
        }
    }
    throw ESocketError("cannot connect to " + Where + ": " + LastError);
}
