// The proxy of the tools natively, as curl reads the environment: http_proxy for http:// URLs,
// the lowercase name only (HTTP_PROXY in upper case can be set by a web server's CGI from a
// request header); https_proxy for https:// URLs, else HTTPS_PROXY; and no_proxy.
#include "proxy/ProxyRules.h"

#include <cstdlib>

namespace Proxy {

namespace {

bool IsHttps(const std::string& URL) {
    return URL.size() >= 8 && (URL[0] | 0x20) == 'h' && (URL[1] | 0x20) == 't' &&
           (URL[2] | 0x20) == 't' && (URL[3] | 0x20) == 'p' && (URL[4] | 0x20) == 's' &&
           URL.compare(5, 3, "://") == 0;
}

const char* Variable(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : nullptr;
}

} // namespace

TChoice ForUrl(const std::string& URL, const std::string& Host, std::uint16_t /*Port*/,
               int /*BoundMs*/) {
    const bool Https = IsHttps(URL);
    const char* Name = Https ? "https_proxy" : "http_proxy";
    const char* Value = Variable(Name);
    if (!Value && Https && (Value = Variable("HTTPS_PROXY"))) {
        Name = "HTTPS_PROXY";
    }
    if (!Value) {
        return {{Direct()}, "none"};
    }
    const char* Exempt = std::getenv("no_proxy");
    if (Exempt && NoProxy(Host, Exempt)) {
        return {{Direct()}, "environment no_proxy"};
    }
    TEntry Entry;
    if (!ParseHttpProxy(Value, Entry)) {
        return {{}, std::string("environment ") + Name + " (not an http:// proxy)"};
    }
    return {{Entry}, std::string("environment ") + Name};
}

} // namespace Proxy
