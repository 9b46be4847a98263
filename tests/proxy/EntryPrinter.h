// Failure messages of the proxy tables show the entries as the trace writes them.
#pragma once

#include "proxy/SystemProxy.h"

#include <ostream>

namespace Proxy {
inline void PrintTo(const TEntry& Entry, std::ostream* Out) {
    *Out << Entry.Text();
}
} // namespace Proxy
