#pragma once
// The bytes of the GET request the client sends for a URL.

#include "net/HttpUrl.h"

#include <string>

std::string BuildGetRequest(const THttpUrl& Url);
