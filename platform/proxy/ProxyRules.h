#pragma once
// The parts of the proxy choice that are the same on every system: the lists the settings and
// PAC scripts write, and the host names they exempt. Pure text in, entries out.

#include "proxy/SystemProxy.h"

#include <string>

namespace Proxy {

// A proxy list: PAC results ("PROXY a:8080; PROXY b:3128; DIRECT") and WinHTTP's form of them
// ("a:8080;b:3128", "http=a:8080;https=b:443"), entries separated by ';' or white space. What the
// client cannot use (SOCKS, HTTPS proxies, proxies for other schemes, malformed entries) is
// skipped; a "host" without a port is taken on port 80. Of the per-scheme entries
// ("http=...;https=..."), those of the URL's scheme count: https= for an https:// URL (Https),
// whose proxy is then asked for a CONNECT tunnel.
std::vector<TEntry> ParseList(const std::string& Text, bool Https = false);

// Whether Host is exempted by a Windows bypass list: entries separated by ';', ',' or white
// space; "<local>" matches a name without a dot; '*' matches any run of characters; letters
// match in either case; a "http://" in front of an entry is ignored.
bool Bypassed(const std::string& Host, const std::string& BypassList);

// The proxy a POSIX http_proxy names: "host:port", "http://host:port/", credentials never used.
// False for another scheme or a malformed value.
bool ParseHttpProxy(const std::string& Value, TEntry& Entry);

// Whether Host is exempted by no_proxy: names separated by ',', each matching the host itself
// or any name under it (a leading '.' or "*." makes no difference); "*" alone matches all.
bool NoProxy(const std::string& Host, const std::string& NoProxyList);

} // namespace Proxy
