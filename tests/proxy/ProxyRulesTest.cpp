// The proxy lists the settings and PAC scripts write, and the names their exemptions match: one
// table per rule, natively and under Wine.

#include "proxy/ProxyRules.h"

#include "EntryPrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Proxy::Direct;
using Proxy::TEntry;
using Proxy::Via;

struct TListRow {
    const char* Name;
    std::string Text;
    std::vector<TEntry> Entries;
};

void PrintTo(const TListRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const std::vector<TListRow> ListRows = {
    {"PacProxiesThenDirect",
     "PROXY a.example:8080; PROXY b.example:3128; DIRECT",
     {Via("a.example", 8080), Via("b.example", 3128), Direct()}},
    {"PacDirectOnly", "DIRECT", {Direct()}},
    {"PacKeywordsInAnyCase", "proxy a:1;direct", {Via("a", 1), Direct()}},
    {"PacHttpKeyword", "HTTP a:8080", {Via("a", 8080)}},
    {"PacSocksSkipped", "SOCKS s:1080; SOCKS5 s:1081; PROXY a:8080", {Via("a", 8080)}},
    {"PacHttpsSkipped", "HTTPS secure:443; DIRECT", {Direct()}},
    {"PacOnlyUnusable", "SOCKS s:1080", {}},
    {"PacProxyWithoutPortOn80", "PROXY a", {Via("a", 80)}},
    {"PacIPv6Literal", "PROXY [::1]:3128", {Via("::1", 3128)}},
    {"PacMalformedEntriesSkipped",
     "PROXY ; PROXY a:; PROXY a:0; PROXY a:65536; PROXY a:x; PROXY a b; PROXY [::1; DIRECT x; "
     "PROXY a:8080",
     {Via("a", 8080)}},
    {"PacHostWithBadCharacters", "PROXY a/b:80; PROXY a@b:80; DIRECT", {Direct()}},
    {"EmptyAndSeparatorsOnly", " ; ;; ", {}},
    {"WinHttpList", "a:8080;b:3128", {Via("a", 8080), Via("b", 3128)}},
    {"WinHttpListSpaces", "a:8080 b:3128", {Via("a", 8080), Via("b", 3128)}},
    {"WinHttpPerScheme", "https=s:443;http=h:8080;ftp=f:21", {Via("h", 8080)}},
    {"WinHttpPerSchemeNoHttp", "https=s:443;ftp=f:21", {}},
    {"WinHttpSchemeInFront", "http://h:8080/", {Via("h", 8080)}},
    {"WinHttpOtherSchemeInFront", "socks://s:1080", {}},
};

class TProxyList : public testing::TestWithParam<TListRow> {};

TEST_P(TProxyList, ParsesTheEntriesTheClientCanUse) {
    EXPECT_EQ(Proxy::ParseList(GetParam().Text), GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(Rules, TProxyList, testing::ValuesIn(ListRows),
                         [](const testing::TestParamInfo<TListRow>& Info) {
                             return Info.param.Name;
                         });

// The manual proxy and the machine's setting, read as Windows reads them.
const std::vector<TListRow> ServerListRows = {
    {"HostAndPort", "proxy.example:3128", {Via("proxy.example", 3128)}},
    {"WithoutPortOn80", "proxy.example", {Via("proxy.example", 80)}},
    {"HostNamedProxy", "proxy", {Via("proxy", 80)}},
    {"HostsNamedLikeKeywords",
     "http;socks5 HTTPS",
     {Via("http", 80), Via("socks5", 80), Via("HTTPS", 80)}},
    {"SeparatedBySpaceAndSemicolon",
     "a:8080 b:3128;c",
     {Via("a", 8080), Via("b", 3128), Via("c", 80)}},
    {"DirectAfterASpace", "a:8080 DIRECT", {Via("a", 8080), Direct()}},
    {"DirectAlone", "direct", {Direct()}},
    {"PerSchemeHttpCounts", "https=s:443;http=h:8080;ftp=f:21", {Via("h", 8080)}},
    {"PerSchemeAndForAll", "https=s:443 a:8080", {Via("a", 8080)}},
    {"OnlyOtherSchemesGoDirect", "https=s:443;ftp=f:21;socks=k:1080", {Direct()}},
    {"MalformedHttpEntryNotDirect", "https=s:443;http=h:x", {}},
    {"SchemeInFront", "http://h:8080/", {Via("h", 8080)}},
    {"IPv6Literal", "[::1]:3128", {Via("::1", 3128)}},
    {"Empty", "", {}},
};

class TServerList : public testing::TestWithParam<TListRow> {};

TEST_P(TServerList, ParsesTheEntriesForTheQuery) {
    EXPECT_EQ(Proxy::ParseServerList(GetParam().Text), GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(Rules, TServerList, testing::ValuesIn(ServerListRows),
                         [](const testing::TestParamInfo<TListRow>& Info) {
                             return Info.param.Name;
                         });

// For an https:// query: the entries for every scheme as for http, the https= ones instead of the
// http= ones (its proxy is asked for a CONNECT tunnel); a script's answer reads as for http.
const std::vector<TListRow> HttpsServerListRows = {
    {"HostAndPort", "proxy.example:3128", {Via("proxy.example", 3128)}},
    {"PerSchemeHttpsCounts", "https=s:443;http=h:8080;ftp=f:21", {Via("s", 443)}},
    {"PerSchemeInCapitals", "HTTPS=s:3128;http=h:8080", {Via("s", 3128)}},
    {"PerSchemeWithoutPort", "https=s", {Via("s", 80)}},
    {"PerSchemeAndForAll", "http=h:8080 a:8080", {Via("a", 8080)}},
    {"OnlyOtherSchemesGoDirect", "http=h:8080;ftp=f:21", {Direct()}},
};

class TServerListHttps : public testing::TestWithParam<TListRow> {};

TEST_P(TServerListHttps, ParsesTheEntriesForAnHttpsQuery) {
    EXPECT_EQ(Proxy::ParseServerList(GetParam().Text, true), GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(Rules, TServerListHttps, testing::ValuesIn(HttpsServerListRows),
                         [](const testing::TestParamInfo<TListRow>& Info) {
                             return Info.param.Name;
                         });

TEST(ProxyListHttps, ScriptAnswerReadsAsForHttp) {
    EXPECT_EQ(Proxy::ParseList("PROXY a.example:8080; DIRECT", true),
              (std::vector<TEntry>{Via("a.example", 8080), Direct()}));
    EXPECT_EQ(Proxy::ParseList("HTTPS secure:443; DIRECT", true), std::vector<TEntry>{Direct()});
}

struct TExemptRow {
    const char* Name;
    std::string Host;
    std::string List;
    bool Exempt;
};

void PrintTo(const TExemptRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const std::vector<TExemptRow> BypassRows = {
    {"LocalMatchesNameWithoutDot", "intranet", "<local>", true},
    {"LocalLeavesDottedName", "updates.korvan.test", "<local>", false},
    {"LocalLeavesIPv6", "::1", "<local>", false},
    {"ExactName", "updates.korvan.test", "updates.korvan.test", true},
    {"OtherName", "updates.korvan.test", "other.korvan.test", false},
    {"WildcardDomain", "updates.korvan.test", "*.korvan.test", true},
    {"WildcardNotTheDomainItself", "korvan.test", "*.korvan.test", false},
    {"WildcardAddressRange", "10.1.2.3", "10.*", true},
    {"WildcardInTheMiddle", "a.b.example", "a*example", true},
    {"CaseIgnored", "Updates.KORVAN.test", "*.korvan.TEST", true},
    {"SecondOfSeveral", "updates.korvan.test", "<local>;*.corp;*.korvan.test", true},
    {"SeparatedBySpacesAndCommas", "updates.korvan.test", "x.example, *.korvan.test", true},
    {"SchemeInFrontIgnored", "updates.korvan.test", "http://updates.korvan.test", true},
    {"NotAPrefixMatch", "updates.korvan.test.evil", "updates.korvan.test", false},
    {"EmptyList", "updates.korvan.test", "", false},
    {"StarAlone", "anything.example", "*", true},
};

class TBypassList : public testing::TestWithParam<TExemptRow> {};

TEST_P(TBypassList, ExemptsTheHostsItNames) {
    EXPECT_EQ(Proxy::Bypassed(GetParam().Host, 80, GetParam().List), GetParam().Exempt);
}

INSTANTIATE_TEST_SUITE_P(Rules, TBypassList, testing::ValuesIn(BypassRows),
                         [](const testing::TestParamInfo<TExemptRow>& Info) {
                             return Info.param.Name;
                         });

// Entries with a port, for a host queried on a given port.
struct TBypassPortRow {
    const char* Name;
    std::string Host;
    std::uint16_t Port;
    std::string List;
    bool Exempt;
};

void PrintTo(const TBypassPortRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const std::vector<TBypassPortRow> BypassPortRows = {
    {"WildcardWithPort", "updates.korvan.test", 80, "*.korvan.test:80", true},
    {"WildcardWithOtherPort", "updates.korvan.test", 8080, "*.korvan.test:80", false},
    {"NameWithPort", "updates.korvan.test", 8080, "updates.korvan.test:8080", true},
    {"WithoutPortAnyPort", "updates.korvan.test", 8080, "*.korvan.test", true},
    {"SchemeAndPort", "updates.korvan.test", 80, "http://*.korvan.test:80", true},
    {"IPv6LiteralWithPort", "::1", 3128, "[::1]:3128", true},
    {"IPv6LiteralWithOtherPort", "::1", 80, "[::1]:3128", false},
    {"BareIPv6IsNoPort", "::1", 80, "::1", true},
    {"BadPortMatchesNothing", "updates.korvan.test", 80, "*.korvan.test:x;*.test:99999", false},
    // Port 0 is no port: the entry names nothing, rather than the host on every port.
    {"PortZeroMatchesNothing", "updates.korvan.test", 80, "*.korvan.test:0", false},
};

class TBypassPort : public testing::TestWithParam<TBypassPortRow> {};

TEST_P(TBypassPort, ExemptsTheHostOnThePortItNames) {
    EXPECT_EQ(Proxy::Bypassed(GetParam().Host, GetParam().Port, GetParam().List),
              GetParam().Exempt);
}

INSTANTIATE_TEST_SUITE_P(Rules, TBypassPort, testing::ValuesIn(BypassPortRows),
                         [](const testing::TestParamInfo<TBypassPortRow>& Info) {
                             return Info.param.Name;
                         });

const std::vector<TExemptRow> NoProxyRows = {
    {"ExactName", "updates.korvan.test", "updates.korvan.test", true},
    {"NameUnderDomain", "updates.korvan.test", "korvan.test", true},
    {"LeadingDot", "updates.korvan.test", ".korvan.test", true},
    {"LeadingStarDot", "updates.korvan.test", "*.korvan.test", true},
    {"NotASuffixOfALabel", "updates.xkorvan.test", "korvan.test", false},
    {"StarAlone", "updates.korvan.test", "*", true},
    {"SecondOfSeveral", "updates.korvan.test", "localhost, korvan.test", true},
    {"Address", "127.0.0.1", "127.0.0.1", true},
    {"IPv6InBrackets", "::1", "[::1]", true},
    {"CaseIgnored", "UPDATES.korvan.test", "Korvan.Test", true},
    {"Unlisted", "updates.korvan.test", "localhost,127.0.0.1", false},
    {"Empty", "updates.korvan.test", "", false},
};

class TNoProxyList : public testing::TestWithParam<TExemptRow> {};

TEST_P(TNoProxyList, ExemptsTheHostsItNames) {
    EXPECT_EQ(Proxy::NoProxy(GetParam().Host, GetParam().List), GetParam().Exempt);
}

INSTANTIATE_TEST_SUITE_P(Rules, TNoProxyList, testing::ValuesIn(NoProxyRows),
                         [](const testing::TestParamInfo<TExemptRow>& Info) {
                             return Info.param.Name;
                         });

struct THttpProxyRow {
    const char* Name;
    std::string Value;
    bool Usable;
    TEntry Entry;
};

void PrintTo(const THttpProxyRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const std::vector<THttpProxyRow> HttpProxyRows = {
    {"HostAndPort", "proxy.example:3128", true, Via("proxy.example", 3128)},
    {"WithScheme", "http://proxy.example:3128", true, Via("proxy.example", 3128)},
    {"WithSchemeAndSlash", "http://proxy.example:3128/", true, Via("proxy.example", 3128)},
    {"SchemeInCapitals", "HTTP://proxy.example:3128", true, Via("proxy.example", 3128)},
    {"DefaultPortAsCurl", "proxy.example", true, Via("proxy.example", 1080)},
    {"CredentialsDropped", "http://user:secret@proxy.example:3128", true,
     Via("proxy.example", 3128)},
    {"IPv6", "http://[::1]:3128", true, Via("::1", 3128)},
    {"HttpsProxy", "https://proxy.example:3128", false, {}},
    {"SocksProxy", "socks5://proxy.example:1080", false, {}},
    {"BadPort", "proxy.example:99999", false, {}},
    {"Empty", "", false, {}},
};

class THttpProxyVariable : public testing::TestWithParam<THttpProxyRow> {};

TEST_P(THttpProxyVariable, NamesAnHttpProxyOrNone) {
    TEntry Entry;
    ASSERT_EQ(Proxy::ParseHttpProxy(GetParam().Value, Entry), GetParam().Usable);
    if (GetParam().Usable) {
        EXPECT_EQ(Entry, GetParam().Entry);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, THttpProxyVariable, testing::ValuesIn(HttpProxyRows),
                         [](const testing::TestParamInfo<THttpProxyRow>& Info) {
                             return Info.param.Name;
                         });

} // namespace
