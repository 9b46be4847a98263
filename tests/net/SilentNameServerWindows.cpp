#include "SilentNameServer.h"

#include <winsock2.h>

TSilentNameServer::TSilentNameServer() {
    WSADATA Data;
    if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) {
        return;
    }
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (S == INVALID_SOCKET) {
        return;
    }
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(53);
    // FHandle stays -1 if Winsock or socket creation fails, so the destructor closes nothing.
    FHandle = static_cast<long long>(S);
    FBound = bind(S, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
}

TSilentNameServer::~TSilentNameServer() {
    if (FHandle >= 0) {
        closesocket(static_cast<SOCKET>(FHandle));
    }
    // Matches the WSAStartup made in the constructor.
    WSACleanup();
}
