/*
 * Checks how a URL is split into host, scheme, port and path-with-query, and which URLs are
 * refused with EIdHTTPError. It then checks the GET and CONNECT requests built from a parsed URL,
 * byte for byte, including when the Host header carries a port. It also checks the plain-HTTP
 * fallback URL. Last, it checks that WireUrl gives the same text that the built GET request
 * carries in its Host header and request target.
 */
#include "net/HttpUrl.h"
#include "net/HttpRequest.h"
#include "net/HttpError.h"

#include <gtest/gtest.h>

namespace {

// Rows with Valid false only have to throw; their other fields are not read.
struct TUrlRow {
    const char* Name;
    std::string Url;
    bool Valid;
    std::string Host;
    bool Https;
    int Port;
    std::string Path;
};

// The default port follows the scheme: 80 for http, 443 for https. The path is kept as given, with
// no escaping, and an IPv6 host keeps its brackets. Port 0, ports above 65535, and any space, tab,
// CR, LF, DEL or NUL in the host or path are refused.
const TUrlRow UrlRows[] = {
    {"QueryUrl", "http://public.korvan.updates.example/checknewupdates.php?version=1.0", true,
     "public.korvan.updates.example", false, 80, "/checknewupdates.php?version=1.0"},
    {"WithPort", "http://127.0.0.1:8080/a?b=c", true, "127.0.0.1", false, 8080, "/a?b=c"},
    {"NoPath", "http://host", true, "host", false, 80, "/"},
    {"QueryWithoutPath", "http://host?version=1.0", true, "host", false, 80, "/?version=1.0"},
    {"PortWithoutPath", "http://host:81", true, "host", false, 81, "/"},
    {"UpperCaseScheme", "HTTP://Host/X", true, "Host", false, 80, "/X"},
    {"NotEscaped", "http://h/%41~ä?x=<y>", true, "h", false, 80, "/%41~ä?x=<y>"},
    {"Ipv6Literal", "http://[::1]:8080/", true, "[::1]", false, 8080, "/"},
    {"Https", "https://host/", true, "host", true, 443, "/"},
    {"HttpsQueryUrl", "https://public.korvan.updates.example/checknewupdates.php?version=1.0",
     true,
     "public.korvan.updates.example", true, 443, "/checknewupdates.php?version=1.0"},
    {"HttpsWithPort", "https://host:8443?v=1", true, "host", true, 8443, "/?v=1"},
    {"HttpsPort80", "https://host:80/", true, "host", true, 80, "/"},
    {"HttpsUpperCaseScheme", "HTTPS://Host", true, "Host", true, 443, "/"},
    {"HttpsIpv6Literal", "https://[::1]/", true, "[::1]", true, 443, "/"},
    {"OtherScheme", "ftp://host/", false, "", false, 0, ""},
    {"HttpsWithoutSlashes", "https:host/", false, "", false, 0, ""},
    {"HttpsEmptyHost", "https:///path", false, "", false, 0, ""},
    {"HttpsCrLfInPath", "https://host/q?v=1\r\nX-Injected: 1", false, "", false, 0, ""},
    {"NoScheme", "host/path", false, "", false, 0, ""},
    {"EmptyHost", "http:///path", false, "", false, 0, ""},
    {"PortZero", "http://host:0/", false, "", false, 0, ""},
    {"PortTooLarge", "http://host:65536/", false, "", false, 0, ""},
    {"PortNotANumber", "http://host:8o/", false, "", false, 0, ""},
    {"SpaceInHost", "http://ho st/", false, "", false, 0, ""},
    {"CrLfInHost", "http://host\r\nX-Injected: 1/", false, "", false, 0, ""},
    {"SpaceInPath", "http://host/a b", false, "", false, 0, ""},
    {"CrLfInPath", "http://host/q?v=1\r\nX-Injected: 1", false, "", false, 0, ""},
    {"TabInPath", "http://host/a\tb", false, "", false, 0, ""},
    {"DeleteInPath", "http://host/a\x7f", false, "", false, 0, ""},
    {"NulInPath", std::string("http://host/a\0b", 15), false, "", false, 0, ""},
};

void PrintTo(const TUrlRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class THttpUrlTest : public testing::TestWithParam<TUrlRow> {};

TEST_P(THttpUrlTest, ParsesOrRefuses) {
    const TUrlRow& Row = GetParam();
    // A refusal must come as EIdHTTPError, not as some other exception or a partly filled result.
    if (!Row.Valid) {
        EXPECT_THROW(ParseHttpUrl(Row.Url), EIdHTTPError);
        return;
    }
    const THttpUrl Url = ParseHttpUrl(Row.Url);
    EXPECT_EQ(Url.Host, Row.Host);
    EXPECT_EQ(Url.Https, Row.Https);
    EXPECT_EQ(Url.Port, Row.Port);
    EXPECT_EQ(Url.PathAndQuery, Row.Path);
}

INSTANTIATE_TEST_SUITE_P(Urls, THttpUrlTest, testing::ValuesIn(UrlRows),
                         [](const testing::TestParamInfo<TUrlRow>& Info) {
                             return Info.param.Name;
                         });

// The brackets stay in the parsed Host, but the name handed to the look-up has them stripped.
TEST(HttpUrl, ResolvableHostDropsIpv6Brackets) {
    EXPECT_EQ(ResolvableHost(ParseHttpUrl("http://[::1]:81/")), "::1");
    EXPECT_EQ(ResolvableHost(ParseHttpUrl("http://a.b/")), "a.b");
}

// The fixed headers after Host that every GET request ends with, closed by the blank line.
const char* const Tail = "Accept: text/html, */*\r\n"
                         "Accept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                         "\r\n";

TEST(HttpRequest, HostCarriesThePortOnlyWhenItIsNot80) {
    // Port 80, whether left out or written, gives the same Host header; any other port is appended
    // as ":port".
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://a.korvan.example/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example\r\n") + Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://a.korvan.example:80/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example\r\n") + Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://127.0.0.1:8080/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n") + Tail);
}

// Inside TLS the GET is the same bytes; Host leaves out the scheme's own port, 443.
TEST(HttpRequest, HttpsHostCarriesThePortOnlyWhenItIsNot443) {
    // Which port is left out of Host depends on the scheme. 443 is dropped only for https, and 80
    // only for http, so each is kept under the other scheme.
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("https://a.korvan.example/c.php?version=1.0")),
              BuildGetRequest(ParseHttpUrl("http://a.korvan.example/c.php?version=1.0")));
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("https://a.korvan.example:443/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example\r\n") + Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("https://a.korvan.example:80/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example:80\r\n") +
                  Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://a.korvan.example:443/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example:443\r\n") +
                  Tail);
}

// The tunnel's request names the port always, whatever the scheme's default.
TEST(HttpRequest, ConnectNamesHostAndPort) {
    // A CONNECT request carries only Host and User-Agent, and ends with the blank line.
    const std::string Agent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
    // The target names port 443 even though it is https's default, and Host repeats that same
    // host:port.
    EXPECT_EQ(BuildConnectRequest(ParseHttpUrl("https://a.korvan.example/c.php?version=1.0")),
              "CONNECT a.korvan.example:443 HTTP/1.1\r\nHost: a.korvan.example:443\r\n" + Agent);
    EXPECT_EQ(BuildConnectRequest(ParseHttpUrl("https://[::1]:8443/")),
              "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n" + Agent);
}

// The fallback's URL: the same text over plain HTTP, a port written in it kept.
TEST(HttpRequest, PlainHttpUrl) {
    // The scheme is matched in any case. An http URL passes through unchanged, and a URL that does
    // not parse throws as it would in ParseHttpUrl.
    EXPECT_EQ(PlainHttpUrl("https://a.korvan.example/c.php?version=1.0"),
              "http://a.korvan.example/c.php?version=1.0");
    EXPECT_EQ(PlainHttpUrl("HTTPS://a.korvan.example:8443/c.php"),
              "http://a.korvan.example:8443/c.php");
    EXPECT_EQ(PlainHttpUrl("http://a.korvan.example/c.php"), "http://a.korvan.example/c.php");
    EXPECT_THROW(PlainHttpUrl("https://a b/"), EIdHTTPError);
}

// The signed URL is the request as sent: the Host header's value and the request line's target.
struct TWireRow {
    const char* Name;
    std::string Url;
    std::string Wire;
};

void PrintTo(const TWireRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// Each row pairs a URL with its expected wire form: the lowercase scheme, the scheme's default
// port dropped, and "/" added before a query that has no path.
const TWireRow WireRows[] = {
    {"shipped_form_unchanged", "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0",
     "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0"},
    {"port_80_dropped", "http://h.example:80/c.php?version=1.0", "http://h.example/c.php?version=1.0"},
    {"other_port_kept", "http://h.example:8080/c.php?version=1.0",
     "http://h.example:8080/c.php?version=1.0"},
    {"query_without_path_gets_a_slash", "http://h.example?version=1.0",
     "http://h.example/?version=1.0"},
    {"port_and_no_path", "http://h.example:81?version=1.0", "http://h.example:81/?version=1.0"},
    {"scheme_in_capitals", "HTTP://H.example/X", "http://H.example/X"},
    {"ipv6_literal", "http://[::1]:8080/a", "http://[::1]:8080/a"},
    {"https_query", "https://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0",
     "https://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0"},
    {"https_port_443_dropped", "https://h.example:443/c.php?version=1.0",
     "https://h.example/c.php?version=1.0"},
    {"https_port_80_kept", "https://h.example:80/c.php?version=1.0",
     "https://h.example:80/c.php?version=1.0"},
    {"https_other_port_kept", "https://h.example:8443/c.php", "https://h.example:8443/c.php"},
    {"https_no_path", "https://h.example?version=1.0", "https://h.example/?version=1.0"},
    {"https_in_capitals", "HTTPS://H.example/X", "https://H.example/X"},
    {"http_port_443_kept", "http://h.example:443/c.php", "http://h.example:443/c.php"},
};

class WireUrlTest : public testing::TestWithParam<TWireRow> {};

TEST_P(WireUrlTest, IsTheHostHeaderAndTheRequestTarget) {
    const TWireRow& Row = GetParam();
    EXPECT_EQ(WireUrl(Row.Url), Row.Wire);
    // Built from the very request the client sends.
    const std::string Request = BuildGetRequest(ParseHttpUrl(Row.Url));
    // The request begins "GET ", so the target runs from index 4 up to the next space.
    const std::size_t Space = Request.find(' ', 4);
    // Skips the 8 characters of "\r\nHost: ", so the header's value runs from HostAt to the next
    // CR.
    const std::size_t HostAt = Request.find("\r\nHost: ") + 8;
    const std::string Scheme = Row.Wire.substr(0, Row.Wire.find("://") + 3);
    EXPECT_EQ(Scheme + Request.substr(HostAt, Request.find('\r', HostAt) - HostAt) +
                  Request.substr(4, Space - 4),
              Row.Wire);
}

INSTANTIATE_TEST_SUITE_P(Urls, WireUrlTest, testing::ValuesIn(WireRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// WireUrl throws the same EIdHTTPError for an unknown scheme, a space, or CR/LF in the path.
TEST(WireUrl, RefusesWhatTheClientRefuses) {
    EXPECT_THROW(WireUrl("ftp://h.example/"), EIdHTTPError);
    EXPECT_THROW(WireUrl("https://h.example/a b"), EIdHTTPError);
    EXPECT_THROW(WireUrl("http://h.example/a\r\nX: 1"), EIdHTTPError);
}

} // namespace
