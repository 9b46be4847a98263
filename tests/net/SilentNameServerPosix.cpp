#include "SilentNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TSilentNameServer::TSilentNameServer() {
    const int Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(53);
    // Stored even when bind fails, so the destructor still closes the socket.
    FHandle = Fd;
    FBound = Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
}

TSilentNameServer::~TSilentNameServer() {
    if (FHandle >= 0) {
        close(static_cast<int>(FHandle));
    }
}
