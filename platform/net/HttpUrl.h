#pragma once
// The URLs the client fetches: "http://" or "https://", host [":" port] path-and-query, taken as
// written.

#include <cstdint>
#include <string>

struct THttpUrl {
    bool Https = false;       // "https://": the request goes inside TLS
    std::string Host;         // as written, brackets of an IPv6 literal included
    std::uint16_t Port = 80;  // when the URL names none: 80, or 443 with Https
    std::string PathAndQuery; // "/" when the URL has neither
};

// Throws EIdHTTPError for anything else, and for a host or path holding a space or a control
// character (it would let a configured value add lines to the request).
THttpUrl ParseHttpUrl(const std::string& URL);

// The port a URL of that scheme goes to when it names none: 80, or 443 with Https.
std::uint16_t DefaultPort(const THttpUrl& Url);

// The host name to resolve: Host without the brackets of an IPv6 literal.
std::string ResolvableHost(const THttpUrl& Url);
