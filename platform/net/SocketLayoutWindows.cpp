// The structures the socket layer hands to ws2_32 or reads back from it, checked at compile time
// (winapi/Layout.h says why): sizes on x86 and x86-64, and the offsets that move between them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "winapi/Layout.h"

KORVAN_SIZE(WSADATA, 400, 408);
KORVAN_OFFSET(WSADATA, iMaxSockets, 390, 4);
KORVAN_SIZE(addrinfo, 32, 48);
KORVAN_OFFSET(addrinfo, ai_addrlen, 16, 16);
KORVAN_OFFSET(addrinfo, ai_addr, 24, 32);
KORVAN_OFFSET(addrinfo, ai_next, 28, 40);
KORVAN_SIZE(sockaddr, 16, 16);
KORVAN_SIZE(sockaddr_in, 16, 16);
KORVAN_SIZE(sockaddr_in6, 28, 28);
KORVAN_SIZE(sockaddr_storage, 128, 128);
KORVAN_SIZE(timeval, 8, 8);
KORVAN_SIZE(fd_set, 260, 520);
// select reports into the sets themselves, which SocketWindows.cpp reads (count, then sockets).
KORVAN_OFFSET(fd_set, fd_count, 0, 0);
KORVAN_OFFSET(fd_set, fd_array, 4, 8);
KORVAN_SIZE(SOCKET, 4, 8);
