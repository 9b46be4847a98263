#pragma once
// The bytes of the requests the client sends for a URL: the GET to the server itself, or in
// absolute form ("GET http://host/path HTTP/1.1") to a proxy, with the same headers in the same
// order; for an https:// URL through a proxy, the CONNECT that opens the tunnel first.

#include "net/HttpUrl.h"

#include <string>

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy = false);

// "CONNECT host:port HTTP/1.1" with the same authority as Host, and the client's User-Agent: what
// a proxy is asked before TLS starts, end to end, inside the tunnel.
std::string BuildConnectRequest(const THttpUrl& Url);

// "http://" or "https://".
std::string Scheme(const THttpUrl& Url);

// The Host header's value: the host as written, with ":port" unless the port is the scheme's
// default (80 for http, 443 for https).
std::string HostHeaderValue(const THttpUrl& Url);

// The URL as the server receives the request: the scheme, the Host header's value, then the path
// and query exactly as the request line carries them ("/" added when the URL has no path). What a
// signed answer covers, so the launcher and the server sign the same bytes whatever the
// configured URL's spelling of the port or the path, and whether or not a proxy carries it (the
// proxy's absolute form is this same URL). Throws EIdHTTPError as ParseHttpUrl does.
std::string WireUrl(const std::string& URL);

// The same URL over plain HTTP: "http://" and the rest as written (so a port the URL names
// stays; none means 80). An http:// URL is returned as it is. Throws as ParseHttpUrl does.
std::string PlainHttpUrl(const std::string& URL);
