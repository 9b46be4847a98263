#pragma once
// The bytes of the GET request the client sends for a URL: to the server itself, or in absolute
// form ("GET http://host/path HTTP/1.1") to a proxy, with the same headers in the same order.

#include "net/HttpUrl.h"

#include <string>

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy = false);
