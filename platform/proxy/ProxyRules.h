#pragma once
// The parts of the proxy choice that are the same on every system: the lists the settings and
// PAC scripts write, and the host names they exempt. Pure text in, entries out.

#include "proxy/SystemProxy.h"

#include <string>

namespace Proxy {

// A script's answer: PAC results ("PROXY a:8080; PROXY b:3128; DIRECT") and WinHTTP's form of
// them ("a:8080;b:3128", "http=a:8080;https=b:443"), entries separated by ';' or white space.
// What the client cannot use (SOCKS, HTTPS proxies, proxies for other schemes, malformed entries)
// is skipped; a "host" without a port is taken on port 80. Of the per-scheme entries, those of
// the URL's scheme count: https= for an https:// URL (Https), whose proxy is then asked for a
// CONNECT tunnel.
std::vector<TEntry> ParseList(const std::string& Text, bool Https = false);

// A proxy server list as the settings write it (the manual proxy, the machine's WinHTTP
// setting): WinHTTP's form only, words "[scheme=][scheme://]server[:port]" separated by ';' or
// white space, port 80 where none is written. The words without a scheme and the "http=" ones
// ("https=" ones for an https:// query: Https) are for the query, in the order written; a list that names proxies for other schemes only
// leaves the query direct, as Windows does. "DIRECT" is a direct connection; any other word is a
// server name, the keywords of a script's answer included ("proxy" is the host proxy, port 80).
std::vector<TEntry> ParseServerList(const std::string& Text, bool Https = false);

// An HTTP proxy the system names by host and port (a script's answer as entries): false for a
// malformed host or port 0. Host may carry the brackets of an IPv6 literal.
bool ProxyEntry(const std::string& Host, std::uint16_t Port, TEntry& Entry);

// Whether Host, queried on Port, is exempted by a Windows bypass list: entries separated by ';',
// ',' or white space; "<local>" matches a name without a dot; '*' matches any run of characters;
// letters match in either case; a "http://" in front of an entry is ignored; an entry with a port
// ("*.example:8080", "[::1]:80") matches on that port only.
bool Bypassed(const std::string& Host, std::uint16_t Port, const std::string& BypassList);

// The proxy a POSIX http_proxy names: "host:port", "http://host:port/", credentials never used.
// False for another scheme or a malformed value.
bool ParseHttpProxy(const std::string& Value, TEntry& Entry);

// Whether Host is exempted by no_proxy: names separated by ',', each matching the host itself
// or any name under it (a leading '.' or "*." makes no difference); "*" alone matches all.
bool NoProxy(const std::string& Host, const std::string& NoProxyList);

} // namespace Proxy
