#pragma once
// The URLs the client fetches: "http://" host [":" port] path-and-query, taken as written.

#include <cstdint>
#include <string>

struct THttpUrl {
    std::string Host;         // as written, brackets of an IPv6 literal included
    std::uint16_t Port = 80;  // 80 when the URL names none
    std::string PathAndQuery; // "/" when the URL has neither
};

// Throws EIdHTTPError for anything else, and for a host or path holding a space or a control
// character (it would let a configured value add lines to the request).
THttpUrl ParseHttpUrl(const std::string& URL);

// The host name to resolve: Host without the brackets of an IPv6 literal.
std::string ResolvableHost(const THttpUrl& Url);
