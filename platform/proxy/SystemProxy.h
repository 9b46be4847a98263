#pragma once
// The proxy the system's settings name for a URL, for the query that opts in. The build picks
// SystemProxyWindows.cpp (the user's Internet settings, else the machine's WinHTTP setting,
// through winhttp.dll loaded at run time) or SystemProxyPosix.cpp (http_proxy and no_proxy).

#include <cstdint>
#include <string>
#include <vector>

namespace Proxy {

// One way to reach the server: a direct connection, or an HTTP proxy at Host:Port.
struct TEntry {
    bool Direct = true;
    std::string Host; // as written, without the brackets of an IPv6 literal
    std::uint16_t Port = 0;

    bool operator==(const TEntry& Other) const {
        return Direct == Other.Direct && Host == Other.Host && Port == Other.Port;
    }
    // "DIRECT" or "PROXY host:port", for the trace.
    std::string Text() const;
};

inline TEntry Direct() {
    return {};
}
inline TEntry Via(std::string Host, std::uint16_t Port) {
    return {false, std::move(Host), Port};
}

// The entries to try, in order (none: nothing may carry the query), and where they came from,
// e.g. "user settings: manual", "user settings: PAC <url>", "WPAD", "machine WinHTTP setting",
// "environment http_proxy", "none", with what went wrong on the way ("discovery timed out").
struct TChoice {
    std::vector<TEntry> Entries;
    std::string Source;
};

// Host and Port are the URL's, for the bypass lists. Discovery (WPAD), and then the PAC script's
// download and evaluation, each give up after BoundMs of their own; the choice then goes on as
// the settings allow. Never throws.
TChoice ForUrl(const std::string& URL, const std::string& Host, std::uint16_t Port, int BoundMs);

} // namespace Proxy
