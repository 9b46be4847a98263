#pragma once
// The HTTP client of the update query: one GET over a direct TCP connection, or, where the
// component opts in, through the proxies the system's settings name; for an https:// URL inside
// TLS (through a proxy: in a CONNECT tunnel), the server's certificate checked as the system
// checks it.

#include "net/HttpError.h"
#include "net/HttpTrace.h"

#include <cstddef>
#include <string>

class TIdHTTP {
public:
    // How long a fetch may take at most, whatever the server or the network does.
    static constexpr int DefaultConnectTimeout = 2500; // ms, when ConnectTimeout is 0 or less
    static constexpr int ResolveTimeout = 2500;        // ms, for the host name
    static constexpr int ReadDeadline = 5000;          // ms, from connected to the last body byte
    static constexpr std::size_t MaxBodySize = 1024 * 1024;
    // With UseSystemProxy: for proxy discovery, and then for the PAC script, each, before the
    // bounds above, which then hold for all the proxy entries together.
    static constexpr int DiscoveryBound = 2500; // ms

    TIdHTTP();

    int ConnectTimeout = 0; // ms; 0 or less = DefaultConnectTimeout
    // When set, gets one line per step of each Get (HttpTrace.h). Left empty by the update
    // query, so that it builds no line at all.
    THttpTrace Trace;
    // Whether the proxy the system's settings name for the URL carries the query: its entries
    // are tried in order, a failed one (407 included) giving way to the next. No credentials
    // are ever sent.
    bool UseSystemProxy = false;
    // For an https:// URL: when no TLS session could be made at all (the connection refused, the
    // handshake failed, no protocol in common; not a certificate refused, not an answer that
    // came over TLS), the same URL over plain HTTP, within the same bound. Only for a caller that
    // checks its answers' signatures.
    bool AllowPlainFallback = false;

    // The body of a 2xx reply, byte for byte; throws EIdHTTPError on every failure.
    std::string Get(const std::string& URL);
    // After a Get that answered: the URL that carried the answer (URL itself, or its http://
    // form after the fallback).
    std::string AnsweredURL;
};
