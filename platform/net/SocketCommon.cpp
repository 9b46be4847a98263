// What TSocket does the same on every system, over the calls of SocketSystem.h: ownership of
// the handle, name resolution with its bound, and the connect that races the addresses.

#include "SocketSystem.h"

#include "rtl/RunWithTimeout.h"

#include <algorithm>

namespace SocketSystem {

// Maps the system's three outcomes onto a list or an ESocketError. Only a numeric-only look-up of
// a name yields an empty list here; a Failed look-up throws whether or not NumericOnly is set, and
// UnknownName throws when names were allowed. Found can still return an empty list when
// CopyAddresses skipped every entry.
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

// Splits the list by whether an address shares the first address's family, then interleaves the
// two groups, each kept in its own order, starting with the first family; when one group runs out,
// the rest of the other follows. Example: v6a, v6b, v6c, v4a gives v6a, v4a, v6b, v6c. An empty
// list takes the early return without front() being read, since none_of calls no predicate on an
// empty range.
std::vector<TAddress> InRaceOrder(std::vector<TAddress> Addresses) {
    const auto OtherFamily = [&](const TAddress& Address) {
        return Address.Family != Addresses.front().Family;
    };
    // One family (a numeric address among them): the system's order is the race's.
    if (std::none_of(Addresses.begin(), Addresses.end(), OtherFamily)) {
        return Addresses;
    }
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

// An IPv6 host contains ':', so it is bracketed to keep the port separate, as in [::1]:443. When
// getnameinfo cannot write the address, the text names only its family number and carries no port.
std::string AddressText(const TAddress& Address) {
    std::string Host, Service;
    if (!NumericName(Address, Host, Service)) {
        return "(an address of family " + std::to_string(Address.Family) + ")";
    }
    return (Host.find(':') != std::string::npos ? "[" + Host + "]" : Host) + ":" + Service;
}

} // namespace SocketSystem

namespace {

using SocketSystem::TAddress;

void Report(const THttpTrace& Trace, const std::string& Step) {
    if (Trace) {
        Trace(Step);
    }
}

// Joins the addresses without their ports for the resolve trace line, as in ::1, 127.0.0.1. rfind
// cuts at the last colon, which in AddressText's form is always the port separator, and then the
// brackets of an IPv6 host are peeled off.
std::string Hosts(const std::vector<TAddress>& Addresses) {
    std::string Result;
    for (const TAddress& Address : Addresses) {
        std::string Text = SocketSystem::AddressText(Address);
        const std::size_t Colon = Text.rfind(':'); // the port, said once for the connect
        if (Colon != std::string::npos) {
            Text.erase(Colon);
        }
        if (Text.size() > 2 && Text.front() == '[') {
            Text = Text.substr(1, Text.size() - 2);
        }
        Result += (Result.empty() ? "" : ", ") + Text;
    }
    return Result;
}

// Returns at least one address or throws, tracing each outcome once. The numeric check runs on the
// calling thread. Only a real name goes through RunWithTimeout, whose false return means TimeoutMs
// ran out first. The lambda captures Host and Port by value, so it holds its own copies.
std::vector<TAddress> Resolve(const std::string& Host, std::uint16_t Port, int TimeoutMs,
                              const THttpTrace& Trace) {
    // An address written as numbers needs no look-up and no helper thread.
    std::vector<TAddress> Result = SocketSystem::LookUp(Host, Port, true);
    if (!Result.empty()) {
        Report(Trace, "resolve: " + Host + " is numeric (no look-up)");
        return Result;
    }
    bool Finished = false;
    try {
        Finished = RunWithTimeout([Host, Port] { return SocketSystem::LookUp(Host, Port, false); },
                                  TimeoutMs, Result);
    } catch (const ESocketError& Error) {
        // An ESocketError out of the look-up is traced, then rethrown unchanged with its own
        // message.
        Report(Trace, "resolve: " + Host + " failed: " + Error.what());
        throw;
    }
    if (!Finished) {
        Report(Trace, "resolve: " + Host + " timed out after " + std::to_string(TimeoutMs) + " ms");
        throw ESocketError("resolving host " + Host + " took longer than " +
                           std::to_string(TimeoutMs) + " ms");
    }
    // A name that resolved to nothing usable, for instance every entry skipped by CopyAddresses,
    // still fails here, so the connect never starts with an empty list.
    if (Result.empty()) {
        Report(Trace, "resolve: " + Host + " failed: no address");
        throw ESocketError("host " + Host + " has no address");
    }
    // Checked first so that Hosts builds its text only when a trace will read it.
    if (Trace) {
        Trace("resolve: " + Host + " -> " + Hosts(Result));
    }
    return Result;
}

TDeadline Now() {
    return std::chrono::steady_clock::now();
}

} // namespace

// A moved-from socket holds InvalidHandle, so its destruction closes nothing.
TSocket::~TSocket() {
    Close();
}

TSocket::TSocket(TSocket&& Other) noexcept
    : FHandle(Other.FHandle), FAwaitingAnswer(Other.FAwaitingAnswer) {
    Other.FHandle = InvalidHandle;
    Other.FAwaitingAnswer = false;
}

// The self-check keeps Close from shutting the very handle that is about to be kept; the target's
// old handle is closed before the new one is taken.
TSocket& TSocket::operator=(TSocket&& Other) noexcept {
    if (this != &Other) {
        Close();
        FHandle = Other.FHandle;
        FAwaitingAnswer = Other.FAwaitingAnswer;
        Other.FHandle = InvalidHandle;
        Other.FAwaitingAnswer = false;
    }
    return *this;
}

// A second call, or a call on a socket that was never opened, does nothing.
void TSocket::Close() {
    if (IsOpen()) {
        SocketSystem::CloseSocket(FHandle);
        FHandle = InvalidHandle;
        FAwaitingAnswer = false;
    }
}

// The addresses race, the families taking turns: one whose family is dead (a broken IPv6 path,
// say) delays the others by AttemptDelayMs only, and everything stays within the one bound.
TSocket TSocket::Connect(const std::string& Host, std::uint16_t Port, int ResolveTimeoutMs,
                         int ConnectTimeoutMs, const THttpTrace& Trace, TDeadline NotAfter) {
    SocketSystem::Startup();
    // Cuts Bound to the milliseconds left before NotAfter, never below 0; with no NotAfter it
    // returns Bound. Example: Bound 2500 with 1200 ms left gives 1200, and with NotAfter already
    // past it gives 0.
    const auto Left = [NotAfter](int Bound) {
        if (NotAfter == TDeadline::max()) {
            return Bound;
        }
        const auto Ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(NotAfter - Now()).count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(Bound, Ms)));
    };
    const std::vector<TAddress> Addresses =
        SocketSystem::InRaceOrder(Resolve(Host, Port, Left(ResolveTimeoutMs), Trace));
    // Taken after the look-up, so the time the look-up used counts against NotAfter; the connect's
    // own Deadline starts counting from here.
    ConnectTimeoutMs = Left(ConnectTimeoutMs);
    const TDeadline Deadline = Now() + std::chrono::milliseconds(ConnectTimeoutMs);
    const auto Where = [&] { return Host + ":" + std::to_string(Port); };
    std::string LastError; // empty until an attempt fails
    std::vector<TSocket> Pending; // attempts under way, oldest first
    std::vector<std::size_t> PendingAddress; // the index in Addresses of each pending attempt
    std::vector<std::uintptr_t> Handles; // of the pending attempts, for the wait
    std::size_t Next = 0;         // the next address to try
    TDeadline NextStart = Now();
    const auto Say = [&](std::size_t Index, const std::string& What) {
        if (Trace) {
            Trace("connect: " + SocketSystem::AddressText(Addresses[Index]) + " " + What);
        }
    };
    const auto Abandon = [&](std::size_t Except, const std::string& Why) {
        for (std::size_t I = 0; I < PendingAddress.size(); ++I) {
            if (I != Except) {
                Say(PendingAddress[I], "abandoned (" + Why + ")");
            }
        }
    };
    for (;;) {
        // Throws only while something is left to do. With nothing pending and no address left,
        // control falls through to the cannot-connect error below, which carries the last failure.
        // Passing Pending.size() as the exception abandons every pending attempt in the trace.
        if (Now() >= Deadline && (!Pending.empty() || Next < Addresses.size())) {
            const std::string Why = "timed out after " + std::to_string(ConnectTimeoutMs) + " ms";
            Abandon(Pending.size(), Why);
            throw ESocketError("connect to " + Where() + " " + Why);
        }
        // An address is started at once when none is pending, whatever NextStart says, or else
        // when its turn has come.
        if (Next < Addresses.size() && (Pending.empty() || Now() >= NextStart)) {
            const std::size_t Index = Next++;
            const TAddress& Address = Addresses[Index];
            // A failed start hands the turn to the next address at once.
            NextStart = Now();
            Say(Index, "started");
            try {
                // A system without IPv6 refuses such sockets; its IPv4 addresses may still answer.
                TSocket Candidate = SocketSystem::NewSocket(Address.Family);
                switch (SocketSystem::StartConnect(Candidate.FHandle, Address, LastError)) {
                case SocketSystem::TConnect::Connected:
                    Say(Index, "connected");
                    Abandon(Pending.size(), "another address connected");
                    return Candidate;
                case SocketSystem::TConnect::InProgress:
                    Pending.push_back(std::move(Candidate));
                    PendingAddress.push_back(Index);
                    // A started attempt holds back the next address by AttemptDelayMs; the wait
                    // below wakes at that time.
                    NextStart = Now() + std::chrono::milliseconds(AttemptDelayMs);
                    break;
                case SocketSystem::TConnect::Failed:
                    Say(Index, "failed: " + LastError);
                    break;
                }
            } catch (const ESocketError& Error) {
                // A socket that cannot be made counts as a failed attempt: its message becomes
                // LastError and the loop goes on to the next address.
                LastError = Error.what();
                Say(Index, "failed: " + LastError);
            }
            // Back to the top: the deadline is checked again, and after a failure the next address
            // may start at once.
            continue;
        }
        // Pending is empty here only when every address has been started and each one failed.
        if (Pending.empty()) {
            throw ESocketError("cannot connect to " + Where() + ": " +
                               (LastError.empty() ? "no address to try" : LastError));
        }
        // Rebuilt every round because failed attempts are erased from Pending.
        Handles.clear();
        for (const TSocket& Attempt : Pending) {
            Handles.push_back(Attempt.FHandle);
        }
        // With addresses left, the wait ends at the next attempt's start time or at Deadline,
        // whichever is earlier; otherwise only Deadline ends it.
        const TDeadline Until = Next < Addresses.size() ? std::min(NextStart, Deadline) : Deadline;
        bool Made = false;
        const int Ended = SocketSystem::WaitForConnects(Handles, Until, Made);
        // -1 means Until passed: the top of the loop then either throws for Deadline or starts the
        // next address.
        if (Ended < 0) {
            continue;
        }
        // Made spares the SO_ERROR query when the wait already shows success; otherwise Connected
        // reads the outcome and fills LastError on failure.
        if (Made || SocketSystem::Connected(Pending[Ended].FHandle, LastError)) {
            Say(PendingAddress[Ended], "connected");
            Abandon(static_cast<std::size_t>(Ended), "another address connected");
            // The attempts still under way are closed as Pending goes.
            return std::move(Pending[Ended]);
        }
        Say(PendingAddress[Ended], "failed: " + LastError);
        // Erasing the failed attempt from Pending closes its socket, and removing its index from
        // PendingAddress at the same place keeps the two aligned. NextStart is reset so the next
        // address starts without waiting out AttemptDelayMs.
        Pending.erase(Pending.begin() + Ended);
        PendingAddress.erase(PendingAddress.begin() + Ended);
        NextStart = Now();
    }
}
