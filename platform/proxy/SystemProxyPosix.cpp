// The proxy of the tools natively: http_proxy and no_proxy, the lowercase names only, as curl
// reads them (HTTP_PROXY in upper case can be set by a web server's CGI from a request header).
#include "proxy/ProxyRules.h"

#include <cstdlib>

namespace Proxy {

TChoice ForUrl(const std::string& /*URL*/, const std::string& Host, std::uint16_t /*Port*/,
               int /*BoundMs*/) {
    const char* HttpProxy = std::getenv("http_proxy");
    if (!HttpProxy || !*HttpProxy) {
        return {{Direct()}, "none"};
    }
    const char* Exempt = std::getenv("no_proxy");
    if (Exempt && NoProxy(Host, Exempt)) {
        return {{Direct()}, "environment no_proxy"};
    }
    TEntry Entry;
    if (!ParseHttpProxy(HttpProxy, Entry)) {
        return {{}, "environment http_proxy (not an http:// proxy)"};
    }
    return {{Entry}, "environment http_proxy"};
}

} // namespace Proxy
