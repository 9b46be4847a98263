#pragma once
// The HTTP client of the update query: one plain GET over a direct TCP connection.

#include "net/HttpError.h"

#include <cstddef>
#include <string>

class TIdHTTP {
public:
    // How long a fetch may take at most, whatever the server or the network does.
    static constexpr int DefaultConnectTimeout = 2500; // ms, when ConnectTimeout is 0 or less
    static constexpr int ResolveTimeout = 2500;        // ms, for the host name
    static constexpr int ReadDeadline = 5000;          // ms, from connected to the last body byte
    static constexpr std::size_t MaxBodySize = 1024 * 1024;

    TIdHTTP();

    int ConnectTimeout = 0; // ms; 0 or less = DefaultConnectTimeout

    // The body of a 2xx reply, byte for byte; throws EIdHTTPError on every failure.
    std::string Get(const std::string& URL);
};
