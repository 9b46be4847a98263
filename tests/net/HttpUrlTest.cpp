#include "net/HttpUrl.h"
#include "net/HttpRequest.h"
#include "net/HttpError.h"

#include <gtest/gtest.h>

namespace {

struct TUrlRow {
    const char* Name;
    std::string Url;
    bool Valid;
    std::string Host;
    int Port;
    std::string Path;
};

const TUrlRow UrlRows[] = {
    {"QueryUrl", "http://public.korvan.updates.example/checknewupdates.php?version=1.0", true,
     "public.korvan.updates.example", 80, "/checknewupdates.php?version=1.0"},
    {"WithPort", "http://127.0.0.1:8080/a?b=c", true, "127.0.0.1", 8080, "/a?b=c"},
    {"NoPath", "http://host", true, "host", 80, "/"},
    {"QueryWithoutPath", "http://host?version=1.0", true, "host", 80, "/?version=1.0"},
    {"PortWithoutPath", "http://host:81", true, "host", 81, "/"},
    {"UpperCaseScheme", "HTTP://Host/X", true, "Host", 80, "/X"},
    {"NotEscaped", "http://h/%41~ä?x=<y>", true, "h", 80, "/%41~ä?x=<y>"},
    {"Ipv6Literal", "http://[::1]:8080/", true, "[::1]", 8080, "/"},
    {"Https", "https://host/", false, "", 0, ""},
    {"NoScheme", "host/path", false, "", 0, ""},
    {"EmptyHost", "http:///path", false, "", 0, ""},
    {"PortZero", "http://host:0/", false, "", 0, ""},
    {"PortTooLarge", "http://host:65536/", false, "", 0, ""},
    {"PortNotANumber", "http://host:8o/", false, "", 0, ""},
    {"SpaceInHost", "http://ho st/", false, "", 0, ""},
    {"CrLfInHost", "http://host\r\nX-Injected: 1/", false, "", 0, ""},
    {"SpaceInPath", "http://host/a b", false, "", 0, ""},
    {"CrLfInPath", "http://host/q?v=1\r\nX-Injected: 1", false, "", 0, ""},
    {"TabInPath", "http://host/a\tb", false, "", 0, ""},
    {"DeleteInPath", "http://host/a\x7f", false, "", 0, ""},
    {"NulInPath", std::string("http://host/a\0b", 15), false, "", 0, ""},
};

void PrintTo(const TUrlRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class THttpUrlTest : public testing::TestWithParam<TUrlRow> {};

TEST_P(THttpUrlTest, ParsesOrRefuses) {
    const TUrlRow& Row = GetParam();
    if (!Row.Valid) {
        EXPECT_THROW(ParseHttpUrl(Row.Url), EIdHTTPError);
        return;
    }
    const THttpUrl Url = ParseHttpUrl(Row.Url);
    EXPECT_EQ(Url.Host, Row.Host);
    EXPECT_EQ(Url.Port, Row.Port);
    EXPECT_EQ(Url.PathAndQuery, Row.Path);
}

INSTANTIATE_TEST_SUITE_P(Urls, THttpUrlTest, testing::ValuesIn(UrlRows),
                         [](const testing::TestParamInfo<TUrlRow>& Info) {
                             return Info.param.Name;
                         });

TEST(HttpUrl, ResolvableHostDropsIpv6Brackets) {
    EXPECT_EQ(ResolvableHost(ParseHttpUrl("http://[::1]:81/")), "::1");
    EXPECT_EQ(ResolvableHost(ParseHttpUrl("http://a.b/")), "a.b");
}

const char* const Tail = "Accept: text/html, */*\r\n"
                         "Accept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                         "\r\n";

TEST(HttpRequest, HostCarriesThePortOnlyWhenItIsNot80) {
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://a.korvan.example/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example\r\n") + Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://a.korvan.example:80/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: a.korvan.example\r\n") + Tail);
    EXPECT_EQ(BuildGetRequest(ParseHttpUrl("http://127.0.0.1:8080/c.php?version=1.0")),
              std::string("GET /c.php?version=1.0 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n") + Tail);
}

} // namespace
