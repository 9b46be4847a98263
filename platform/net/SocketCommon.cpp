// What TSocket does the same on every system, over the calls of SocketSystem.h: ownership of
// the handle, name resolution with its bound, and the connect that races the addresses.

#include "SocketSystem.h"

#include "RunWithTimeout.h"

#include <algorithm>

namespace SocketSystem {

std::vector<TAddress> LookUp(const std::string& Host, std::uint16_t Port, bool NumericOnly) {
    std::vector<TAddress> Result;
    std::string Error;
    switch (GetAddresses(Host, Port, NumericOnly, Result, Error)) {
    case TLookUp::Found:
        break;
    case TLookUp::UnknownName:
        if (NumericOnly) {
            return {};
        }
        throw ESocketError("cannot resolve host " + Host + ": " + Error);
    case TLookUp::Failed:
        throw ESocketError("cannot resolve host " + Host + ": " + Error);
    }
    return Result;
}

std::vector<TAddress> InRaceOrder(const std::vector<TAddress>& Addresses) {
    std::vector<TAddress> Preferred, Others;
    for (const TAddress& Address : Addresses) {
        (Address.Family == Addresses.front().Family ? Preferred : Others).push_back(Address);
    }
    std::vector<TAddress> Result;
    for (std::size_t I = 0; I < Preferred.size() || I < Others.size(); ++I) {
        if (I < Preferred.size()) {
            Result.push_back(Preferred[I]);
        }
        if (I < Others.size()) {
            Result.push_back(Others[I]);
        }
    }
    return Result;
}

TSocket NewSocket(int Family) {
    TSocket Result(OpenStream(Family));
    // Closed again by Result when the switch fails.
    SetNonBlocking(Result.Handle());
    return Result;
}

} // namespace SocketSystem

namespace {

using SocketSystem::TAddress;

std::vector<TAddress> Resolve(const std::string& Host, std::uint16_t Port, int TimeoutMs) {
    // An address written as numbers needs no look-up and no helper thread.
    std::vector<TAddress> Result = SocketSystem::LookUp(Host, Port, true);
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

TDeadline Now() {
    return std::chrono::steady_clock::now();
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

void TSocket::Close() {
    if (IsOpen()) {
        SocketSystem::CloseSocket(FHandle);
        FHandle = InvalidHandle;
    }
}

// The addresses race, the families taking turns: one whose family is dead (a broken IPv6 path,
// say) delays the others by AttemptDelayMs only, and everything stays within the one bound.
TSocket TSocket::Connect(const std::string& Host, std::uint16_t Port, int ResolveTimeoutMs,
                         int ConnectTimeoutMs) {
    SocketSystem::Startup();
    const std::vector<TAddress> Addresses =
        SocketSystem::InRaceOrder(Resolve(Host, Port, ResolveTimeoutMs));
    const TDeadline Deadline = Now() + std::chrono::milliseconds(ConnectTimeoutMs);
    const std::string Where = Host + ":" + std::to_string(Port);
    std::string LastError = "no address to try";
    std::vector<TSocket> Pending; // attempts under way, oldest first
    std::size_t Next = 0;         // the next address to try
    TDeadline NextStart = Now();
    for (;;) {
        if (Now() >= Deadline && (!Pending.empty() || Next < Addresses.size())) {
            throw ESocketError("connect to " + Where + " timed out after " +
                               std::to_string(ConnectTimeoutMs) + " ms");
        }
        if (Next < Addresses.size() && (Pending.empty() || Now() >= NextStart)) {
            const TAddress& Address = Addresses[Next++];
            // A failed start hands the turn to the next address at once.
            NextStart = Now();
            try {
                // A system without IPv6 refuses such sockets; its IPv4 addresses may still answer.
                TSocket Candidate = SocketSystem::NewSocket(Address.Family);
                switch (SocketSystem::StartConnect(Candidate.FHandle, Address, LastError)) {
                case SocketSystem::TConnect::Connected:
                    return Candidate;
                case SocketSystem::TConnect::InProgress:
                    Pending.push_back(std::move(Candidate));
                    NextStart = Now() + std::chrono::milliseconds(AttemptDelayMs);
                    break;
                case SocketSystem::TConnect::Failed:
                    break;
                }
            } catch (const ESocketError& Error) {
                LastError = Error.what();
            }
            continue;
        }
        if (Pending.empty()) {
            throw ESocketError("cannot connect to " + Where + ": " + LastError);
        }
        std::vector<std::uintptr_t> Handles;
        for (const TSocket& Attempt : Pending) {
            Handles.push_back(Attempt.FHandle);
        }
        const TDeadline Until = Next < Addresses.size() ? std::min(NextStart, Deadline) : Deadline;
        const int Ended = SocketSystem::WaitForConnects(Handles, Until);
        if (Ended < 0) {
            continue;
        }
        if (SocketSystem::Connected(Pending[Ended].FHandle, LastError)) {
            // The attempts still under way are closed as Pending goes.
            return std::move(Pending[Ended]);
        }
        Pending.erase(Pending.begin() + Ended);
        NextStart = Now();
    }
}
