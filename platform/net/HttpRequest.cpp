#include "net/HttpRequest.h"

std::string BuildGetRequest(const THttpUrl& Url, bool ToProxy) {
    std::string Host = Url.Host;
    if (Url.Port != 80) {
        Host += ":" + std::to_string(Url.Port);
    }
    const std::string Target = ToProxy ? "http://" + Host + Url.PathAndQuery : Url.PathAndQuery;
    return "GET " + Target + " HTTP/1.1\r\n" + "Host: " + Host + "\r\n" +
           "Accept: text/html, */*\r\n" + "Accept-Encoding: identity\r\n" +
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}
