#pragma once
// The socket calls that differ between the systems, beneath TSocket: SocketPosix.cpp or
// SocketWindows.cpp, picked by the build. SocketCommon.cpp holds what both share.

#include "net/Socket.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace SocketSystem {

struct TAddress {
    alignas(8) unsigned char Storage[128] = {}; // as large as any system's socket address
    int Length = 0;
    int Family = 0;
};

// Loads the system's socket library where it needs loading; throws when it cannot.
void Startup();

// The addresses of Host. With NumericOnly, none unless Host is written as numbers (no look-up).
// Throws ESocketError when the name does not resolve.
std::vector<TAddress> LookUp(const std::string& Host, std::uint16_t Port, bool NumericOnly);

// A new non-blocking stream socket for the address family.
std::uintptr_t NewSocket(int Family);

enum class TConnect { Connected, Failed, TimedOut };
// Connects Handle to Address, waiting no longer than Deadline; Error says why when Failed.
TConnect ConnectBefore(std::uintptr_t Handle, const TAddress& Address, TDeadline Deadline,
                       std::string& Error);

// The addresses of a getaddrinfo list; the list's type comes from the system's headers.
template <class TInfo> std::vector<TAddress> CopyAddresses(const TInfo* List) {
    std::vector<TAddress> Result;
    for (const TInfo* A = List; A; A = A->ai_next) {
        TAddress Address;
        if (A->ai_addrlen > sizeof Address.Storage)
            continue;
        std::memcpy(Address.Storage, A->ai_addr, A->ai_addrlen);
        Address.Length = static_cast<int>(A->ai_addrlen);
        Address.Family = A->ai_family;
        Result.push_back(Address);
    }
    return Result;
}

} // namespace SocketSystem
