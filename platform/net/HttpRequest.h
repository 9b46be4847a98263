#pragma once
// The bytes of the GET request the client sends for a URL.

#include "net/HttpUrl.h"

#include <string>

std::string BuildGetRequest(const THttpUrl& Url);

// The Host header's value: the host as written, with ":port" unless the port is 80.
std::string HostHeaderValue(const THttpUrl& Url);

// The URL as the server receives the request: "http://", the Host header's value, then the path
// and query exactly as the request line carries them ("/" added when the URL has no path). What a
// signed answer covers, so the launcher and the server sign the same bytes whatever the
// configured URL's spelling of the port or the path. Throws EIdHTTPError as ParseHttpUrl does.
std::string WireUrl(const std::string& URL);
