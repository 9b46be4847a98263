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

enum class TLookUp { Found, UnknownName, Failed };
// The system's look-up of Host (getaddrinfo), for stream sockets to Port, in the system's order.
// With NumericOnly, UnknownName unless Host is written as numbers. Error says why when Failed.
TLookUp GetAddresses(const std::string& Host, std::uint16_t Port, bool NumericOnly,
                     std::vector<TAddress>& Result, std::string& Error);

// The addresses of Host: none, with NumericOnly, unless Host is written as numbers (no look-up).
// Throws ESocketError when the name does not resolve.
std::vector<TAddress> LookUp(const std::string& Host, std::uint16_t Port, bool NumericOnly);

// The order in which the connect tries Addresses: the system's (most preferred first), with the
// families taking turns, so that many addresses of a dead family cannot use up the bound before
// the other family gets its first try.
std::vector<TAddress> InRaceOrder(std::vector<TAddress> Addresses);

// A new stream socket for the address family, blocking as the system makes it.
std::uintptr_t OpenStream(int Family);
// Throws ESocketError when the system refuses: a wait on a blocking socket would have no bound.
void SetNonBlocking(std::uintptr_t Handle);
// A new non-blocking stream socket for the address family; throws ESocketError when it cannot.
TSocket NewSocket(int Family);

enum class TConnect { Connected, InProgress, Failed };
// Starts connecting the non-blocking Handle to Address; Error says why when Failed.
TConnect StartConnect(std::uintptr_t Handle, const TAddress& Address, std::string& Error);
// The index of a handle whose connect has ended (made or failed), or -1 when Until passes first.
// Made is set when the wait itself shows the connect was made, without an error; when it is not,
// Connected says.
int WaitForConnects(const std::vector<std::uintptr_t>& Handles, TDeadline Until, bool& Made);
// Whether the ended connect of Handle was made; Error says why when not.
bool Connected(std::uintptr_t Handle, std::string& Error);

// Waits until Handle has something to read (data, a connection to accept, the peer's close);
// false when Deadline passes first.
bool WaitForRead(std::uintptr_t Handle, TDeadline Deadline);

// The address and port of Address in numbers (getnameinfo with NI_NUMERICHOST, NI_NUMERICSERV);
// false when the system cannot write them.
bool NumericName(const TAddress& Address, std::string& Host, std::string& Service);
// "127.0.0.1:80" or "[::1]:80", for the trace.
std::string AddressText(const TAddress& Address);

// Closes the system's socket.
void CloseSocket(std::uintptr_t Handle);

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
