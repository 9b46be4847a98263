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

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy) {
    const std::string Host = HostHeaderValue(Url);
    const std::string Target = ToProxy ? "http://" + Host + Url.PathAndQuery : Url.PathAndQuery;
    return "GET " + Target + " HTTP/1.1\r\n" + "Host: " + Host + "\r\n" +
           "Accept: text/html, */*\r\n" + "Accept-Encoding: identity\r\n" +
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}
