#pragma once
// The bytes of the GET request the client sends for a URL: to the server itself, or in absolute
// form ("GET http://host/path HTTP/1.1") to a proxy, with the same headers in the same order.

#include "net/HttpUrl.h"

#include <string>

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy = false);

// The Host header's value: the host as written, with ":port" unless the port is 80.
std::string HostHeaderValue(const THttpUrl& Url);

// The URL as the server receives the request: "http://", the Host header's value, then the path
// and query exactly as the request line carries them ("/" added when the URL has no path). What a
// signed answer covers, so the launcher and the server sign the same bytes whatever the
// configured URL's spelling of the port or the path, and whether or not a proxy carries it (the
// proxy's absolute form is this same URL). Throws EIdHTTPError as ParseHttpUrl does.
std::string WireUrl(const std::string& URL);
