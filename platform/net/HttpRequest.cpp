#include "net/HttpRequest.h"

std::string HostHeaderValue(const THttpUrl& Url) {
    std::string Host = Url.Host;
    if (Url.Port != 80) {
        Host += ":" + std::to_string(Url.Port);
    }
    return Host;
}

std::string WireUrl(const std::string& URL) {
    const THttpUrl Url = ParseHttpUrl(URL);
    return "http://" + HostHeaderValue(Url) + Url.PathAndQuery;
}

std::string BuildGetRequest(const THttpUrl& Url) {
    return "GET " + Url.PathAndQuery + " HTTP/1.1\r\n" + "Host: " + HostHeaderValue(Url) + "\r\n" +
           "Accept: text/html, */*\r\n" + "Accept-Encoding: identity\r\n" +
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}
