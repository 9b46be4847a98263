/*
 * Implements the platform-independent test socket helpers over SocketSystem. They call
 * per-platform functions for bind and listen, accept, local address, numeric host text and resets.
 */
#include "TestSocketSystem.h"

TSocket Listen(int Backlog, std::uint16_t Port, const std::string& Address) {
    SocketSystem::Startup();
    const std::vector<SocketSystem::TAddress> Where = SocketSystem::LookUp(Address, Port, true);
    if (Where.empty()) {
        throw ESocketError("not an address: " + Address);
    }
    // Only the first address found is used.
    TSocket Result = SocketSystem::NewSocket(Where[0].Family);
    BindAndListen(Result, Where[0], Backlog);
    return Result;
}

TSocket Accept(TSocket& Listener, TDeadline Deadline) {
    for (;;) {
        // Readiness does not guarantee a connection, because TryAccept returns a closed TSocket on
        // transient errors. The loop therefore waits again under the same deadline.
        if (!SocketSystem::WaitForRead(Listener.Handle(), Deadline)) {
            throw ESocketError("no connection to accept before the deadline");
        }
        TSocket Connection = TryAccept(Listener);
        if (Connection.IsOpen()) {
            SocketSystem::SetNonBlocking(Connection.Handle());
            return Connection;
        }
    }
}

std::uint16_t LocalPort(const TSocket& Socket) {
    const SocketSystem::TAddress Address = LocalAddress(Socket);
    // Both families keep the port right after the two bytes of the family, in network order.
    return static_cast<std::uint16_t>(Address.Storage[2] << 8 | Address.Storage[3]);
}

std::vector<std::string> ResolvedAddresses(const std::string& Host) {
    SocketSystem::Startup();
    std::vector<std::string> Result;
    for (const SocketSystem::TAddress& Address : SocketSystem::LookUp(Host, 80, false)) {
        // Keeps the order LookUp returned, which the client tries in turn.
        Result.push_back(NumericHost(Address));
    }
    return Result;
}
