/*
 * Turns a parsed THttpUrl into the bytes and URL forms the client sends. HostHeaderValue is the
 * one source for the Host header, the absolute-form target of a proxied GET and WireUrl, so the
 * signed URL, a proxy's request target and the Host header spell host and port the same way.
 */
#include "net/HttpRequest.h"

#include <cstring>

std::string HostHeaderValue(const THttpUrl& Url) {
    std::string Host = Url.Host;
    if (Url.Port != DefaultPort(Url)) {
        Host += ":" + std::to_string(Url.Port);
    }
    return Host;
}

std::string WireUrl(const std::string& URL) {
    const THttpUrl Url = ParseHttpUrl(URL);
    return Scheme(Url) + HostHeaderValue(Url) + Url.PathAndQuery;
}

std::string Scheme(const THttpUrl& Url) {
    return Url.Https ? "https://" : "http://";
}

std::string PlainHttpUrl(const std::string& URL) {
    const THttpUrl Url = ParseHttpUrl(URL);
    const std::size_t Rest = URL.find("://") + 3;
    return Url.Https ? "http://" + URL.substr(Rest) : URL;
}

std::string BuildConnectRequest(const THttpUrl& Url) {
    // The authority always carries its port, whatever the scheme's default.
    const std::string Authority = Url.Host + ":" + std::to_string(Url.Port);
    return "CONNECT " + Authority + " HTTP/1.1\r\n" + "Host: " + Authority + "\r\n" +
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy) {
    const std::string Host = HostHeaderValue(Url);
    const char* const Fixed = " HTTP/1.1\r\n"
                              "Host: ";
    const char* const Rest = "\r\n"
                             "Accept: text/html, */*\r\n"
                             "Accept-Encoding: identity\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                             "\r\n";
    // Built in place, in one allocation.
    std::string Request;
    Request.reserve(4 + (ToProxy ? 8 + Host.size() : 0) + Url.PathAndQuery.size() +
                    std::strlen(Fixed) + Host.size() + std::strlen(Rest));
    Request += "GET ";
    if (ToProxy) {
        Request += Scheme(Url);
        Request += Host;
    }
    Request += Url.PathAndQuery;
    Request += Fixed;
    Request += Host;
    Request += Rest;
    return Request;
}
