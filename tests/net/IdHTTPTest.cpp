// The client against scripted loopback servers: one row per server behaviour, natively and, built
// for Windows, under Wine.

#include "LoopbackServer.h"
#include "SilentNameServer.h"
#include "UnderWine.h"

#include "client/IdHTTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Where the request goes. Script, the default, uses the row's scripted loopback server. Every
// other value makes the switch in the test replace the URL with its own setup.
enum class TTarget {
    Script,
    NamedHost,
    RefusedPort,
    Unresolvable,
    SilentResolver,
    Blackhole,
    BadUrl
};

// One server behaviour and the client's expected response. When Succeeds is true, Get's result
// must equal Expected exactly. Otherwise Get must throw EIdHTTPError, and Expected only has to
// appear somewhere in its message.
struct TRow {
    const char* Name;
    std::vector<TStep> Script;
    bool Succeeds;
    std::string Expected; // the body, or a part of the failure message
    TTarget Target = TTarget::Script;
    // Copied into TIdHTTP::ConnectTimeout before the request. The Blackhole rows set it to the
    // same number their expected message names.
    int ConnectTimeout = 0;
    // Rows with this flag are skipped whenever RunningUnderWine() reports true.
    bool ResetsConnection = false;
    // 0 skips the timing check. For example, 5000 requires 4950 <= elapsed < 10000 ms, since the
    // lower end allows 50 ms early.
    int BoundMs = 0; // a bound the failure shows: it comes after BoundMs and before twice that
};

// Test names and failure messages show the row's name, not its bytes.
void PrintTo(const TRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// True when the variable is set at all, even to an empty value. Rows that need made-up host names
// or port 80 are skipped without it.
bool InSandbox() {
    return std::getenv("KORVAN_SANDBOX") != nullptr;
}

// Content-Length is the byte count of Body, so bodies with NULs work. For example, Ok("NO") sends
// "Content-Length: 2" followed by the two bytes.
std::string Ok(const std::string& Body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

const std::string Offer = "OK~page~New version~MB_YESNO";
// Built with an explicit length of 7 so the embedded NUL survives; a C-string constructor would
// stop at it. It checks that NUL, CR LF and a high byte come back unchanged.
const std::string Binary = std::string("a\0b\r\n\xff~", 7);
// With the 3-byte "X: " prefix, the header line is 16385 bytes before its CR LF. MaxLine gives
// 16384, so the pair tests the line limit from both sides.
const std::string LongLine(16385 - 3, 'x');
const std::string MaxLine(16384 - 3, 'x');
// The body limit the size rows probe: exactly MiB bytes must come back, and MiB + 1 must fail with
// "larger than".
const std::size_t MiB = 1024 * 1024;

// Succeeding rows come first, then failing ones. ContentLengthCutShort expects the 7 bytes
// received to be returned even though Content-Length promised 100.
const std::vector<TRow> Rows = {
    {"ContentLength", {Send(Ok(Offer))}, true, Offer},
    {"AnswerNo", {Send(Ok("NO"))}, true, "NO"},
    {"BodyKeptByteForByte", {Send(Ok(Binary))}, true, Binary},
    {"ContentLengthZero", {Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, true, ""},
    {"NoContent204", {Send("HTTP/1.1 204 No Content\r\n\r\n")}, true, ""},
    {"UntilClose",
     {Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + Offer)},
     true,
     Offer},
    {"ContinueThen200",
     {Send("HTTP/1.1 100 Continue\r\n\r\n"), Delay(50), Send(Ok(Offer))},
     true,
     Offer},
    {"ChunkedWithExtensionsAndTrailer",
     {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
           "3;name=value\r\nOK~\r\n19 ; x\r\npage~New version~MB_YESNO\r\n0\r\nX-Trailer: "
           "1\r\n\r\n")},
     true,
     Offer},
    {"ContentLengthCutShort",
     {Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK~page"), Delay(20)},
     true,
     "OK~page"},
    {"DelayedReply", {Delay(500), Send(Ok(Offer))}, true, Offer},
    {"TrickleWithinDeadline", {Trickle(Ok("OK~a~b~c"), 5)}, true, "OK~a~b~c"},
    {"HeaderLineOf16384",
     {Send("HTTP/1.1 200 OK\r\nX: " + MaxLine + "\r\nContent-Length: 2\r\n\r\nNO")},
     true,
     "NO"},
    {"BodyOfExactly1MiB", {Send(Ok(std::string(MiB, 'z')))}, true, std::string(MiB, 'z')},
    {"NamedHostFromHostsFile", {Send(Ok(Offer))}, true, Offer, TTarget::NamedHost},

    {"ChunkedCutShort",
     {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nOK~page")},
     false,
     "inside a chunked body"},
    {"Redirect302WithOfferBody",
     {Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/x\r\nContent-Length: " +
           std::to_string(Offer.size()) + "\r\n\r\n" + Offer)},
     false,
     "HTTP status 302"},
    {"NotFound404WithOfferBody",
     {Send("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(Offer.size()) +
           "\r\n\r\n" + Offer)},
     false,
     "HTTP status 404"},
    {"NotModified304", {Send("HTTP/1.1 304 Not Modified\r\n\r\n")}, false, "HTTP status 304"},
    {"Unauthorized401",
     {Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
           "Content-Length: 2\r\n\r\nOK")},
     false,
     "HTTP status 401"},
    {"ServerError500",
     {Send("HTTP/1.1 500 Internal Server Error\r\n\r\n")},
     false,
     "HTTP status 500"},
    {"OkWithLocation",
     {Send("HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 2\r\n\r\nOK")},
     false,
     "another location"},
    {"HeaderLineOf16385",
     {Send("HTTP/1.1 200 OK\r\nX: " + LongLine + "\r\n\r\n")},
     false,
     "longer than 16384"},
    {"StatusWithoutNumber",
     {Send("HTTP/1.1 abc\r\nContent-Length: 2\r\n\r\nOK")},
     false,
     "without a status number"},
    {"CloseBeforeStatusLine", {}, false, "before the status line"},
    {"ResetBeforeStatusLine", {Reset()}, false, "reset", TTarget::Script, 0, true},
    {"ResetInsideBody",
     {Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nOK"), Delay(50), Reset()},
     false,
     "reset",
     TTarget::Script,
     0,
     true},
    {"OversizedByContentLength", {Send(Ok(std::string(MiB + 1, 'z')))}, false, "larger than"},
    {"OversizedUntilClose",
     {Send("HTTP/1.1 200 OK\r\n\r\n"), Send(std::string(MiB + 1, 'z'))},
     false,
     "larger than"},
    {"TricklePastDeadline",
     {Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"), Trickle(std::string(100, 'x'), 200)},
     false,
     "deadline",
     TTarget::Script,
     0,
     false,
     5000},
    // Nothing at all after the request: the very first wait for the answer keeps the bound too.
    {"SilentAfterRequest", {Delay(12000)}, false, "deadline", TTarget::Script, 0, false, 5000},
    {"RefusedPort", {}, false, "cannot connect", TTarget::RefusedPort},
    {"UnresolvableName", {}, false, "resolve", TTarget::Unresolvable},
    {"ResolverNeverAnswers",
     {},
     false,
     "took longer than 2500 ms",
     TTarget::SilentResolver,
     0,
     false,
     2500},
    {"BlackholedConnect",
     {},
     false,
     "timed out after 2500 ms",
     TTarget::Blackhole,
     2500,
     false,
     2500},
    {"BlackholedConnectOwnTimeout",
     {},
     false,
     "timed out after 500 ms",
     TTarget::Blackhole,
     500,
     false,
     500},
    {"ControlCharacterInUrl", {Send(Ok(Offer))}, false, "control character", TTarget::BadUrl},
};

// Has no fixture state. Each TRow becomes one test named after Row.Name.
class TIdHTTPBehaviour : public testing::TestWithParam<TRow> {};

// Skips rows the environment cannot host, then builds the target URL. It then runs one Get and
// checks either the body or the failure's message and timing.
TEST_P(TIdHTTPBehaviour, GetsTheBodyOrFails) {
    const TRow& Row = GetParam();
    // Outside the sandbox a made-up name would go to the system's name server.
    const bool LooksUpAName = Row.Target == TTarget::NamedHost ||
                              Row.Target == TTarget::Unresolvable ||
                              Row.Target == TTarget::SilentResolver;
    // Outside the sandbox, these names would reach a real name server and give unpredictable
    // results.
    if (LooksUpAName && !InSandbox()) {
        GTEST_SKIP() << "made-up host names are only looked up inside scripts/sandbox";
    }
    if (Row.ResetsConnection && RunningUnderWine()) {
        GTEST_SKIP() << "Wine's sockets report a connection reset by the peer as an orderly close";
    }
    // Started for every row, because Local needs its port even when the URL points elsewhere. The
    // BadUrl row also uses it for a second request.
    TLoopbackServer Server(Row.Script);
    const std::string Local = "http://127.0.0.1:" + std::to_string(Server.Port());
    std::string Url = Local + "/checknewupdates.php?version=1.0";
    // Declared outside the switch so the blackhole and silent name server stay alive until Get has
    // finished.
    std::unique_ptr<TBlackholeServer> Blackhole;
    std::unique_ptr<TSilentNameServer> NameServer;
    switch (Row.Target) {
    case TTarget::Script:
        break;
    case TTarget::NamedHost:
        // The row expects Offer from the scripted server, so this name must resolve to 127.0.0.1.
        Url = "http://updates.korvan.test:" + std::to_string(Server.Port()) + "/q?version=1.0";
        break;
    case TTarget::RefusedPort:
        // Nothing listens on this port any more, so the connect is refused.
        Url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/";
        break;
    case TTarget::Unresolvable:
        Url = "http://nonexistent.korvan.example/checknewupdates.php?version=1.0";
        break;
    case TTarget::SilentResolver:
        NameServer = std::make_unique<TSilentNameServer>();
        // ASSERT ends the test here. Without port 53, lookups would not wait and the timing bound
        // would mean nothing.
        ASSERT_TRUE(NameServer->Bound()) << "cannot take UDP port 53 on 127.0.0.1";
        Url = "http://slow.korvan.example/checknewupdates.php?version=1.0";
        break;
    case TTarget::Blackhole:
        Blackhole = std::make_unique<TBlackholeServer>();
        // If the queue never filled, the connect would be accepted instead of hanging, and the row
        // would test nothing.
        ASSERT_TRUE(Blackhole->Full()) << "the accept queue did not fill up";
        Url = "http://127.0.0.1:" + std::to_string(Blackhole->Port()) + "/";
        break;
    case TTarget::BadUrl:
        // A CR LF inside the query would start a new header line if it were sent. The client has
        // to reject it before anything goes out.
        Url = Local + "/q?version=1.0\r\nX-Injected: 1";
        break;
    }

    TIdHTTP Http;
    // Set for every row; most rows leave it at 0.
    Http.ConnectTimeout = Row.ConnectTimeout;
    if (Row.Succeeds) {
        // If Get throws here, gtest reports the exception as a failure of this test.
        EXPECT_EQ(Http.Get(Url), Row.Expected);
        return;
    }
    // Taken before Get, so Took covers name lookup, connect and reading together.
    const auto Start = std::chrono::steady_clock::now();
    try {
        const std::string Body = Http.Get(Url);
        // The body is cut to 80 characters because some rows return a MiB.
        ADD_FAILURE() << "expected a failure, got the body \"" << Body.substr(0, 80) << "\"";
    } catch (const EIdHTTPError& Error) {
        // Any exception other than EIdHTTPError escapes, and gtest fails the test with it.
        EXPECT_NE(std::string(Error.what()).find(Row.Expected), std::string::npos) << Error.what();
    }
    // Checked even when the message did not match, so a wrong message and a wrong duration are
    // both reported.
    if (Row.BoundMs > 0) {
        // The promise is the bound itself, not the text that names it.
        const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - Start)
                              .count();
        EXPECT_GE(Took, Row.BoundMs - 50) << "gave up before its bound";
        EXPECT_LT(Took, 2 * Row.BoundMs) << "went on past its bound";
    }
    // Sends a second request on the same TIdHTTP. The server plays the same script for each
    // connection, so this one gets Ok(Offer).
    if (Row.Target == TTarget::BadUrl) {
        // Nothing went out: the next request is the first the server sees.
        EXPECT_EQ(Http.Get(Local + "/next"), Offer);
        // ASSERT so that Requests()[0] is never read from an empty list. A count of 1 shows the
        // rejected URL never produced a request.
        ASSERT_EQ(Server.Requests().size(), 1u);
        // rfind at position 0 matches only when the head starts with "GET /next ".
        EXPECT_EQ(Server.Requests()[0].rfind("GET /next ", 0), 0u);
    }
}

// gtest needs each Name to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Server, TIdHTTPBehaviour, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<TRow>& Info) { return Info.param.Name; });

// When DefaultPort is true, the server takes port 80 and both the URL and the Host header leave
// the port out.
struct TWireRow {
    const char* Name;
    bool DefaultPort;
};

void PrintTo(const TWireRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class TIdHTTPRequest : public testing::TestWithParam<TWireRow> {};

TEST_P(TIdHTTPRequest, SendsExactlyTheRequestBytes) {
    const TWireRow& Row = GetParam();
    if (Row.DefaultPort && !InSandbox()) {
        GTEST_SKIP() << "port 80 is only taken inside scripts/sandbox";
    }
    // Port 0 lets the system choose a free port.
    TLoopbackServer Server({Send(Ok("NO"))}, Row.DefaultPort ? 80 : 0);
    // The same string goes into the URL and the expected Host header. With port 80 the header must
    // not carry ":80".
    const std::string Host =
        Row.DefaultPort ? "127.0.0.1" : "127.0.0.1:" + std::to_string(Server.Port());

    TIdHTTP Http;
    Http.ConnectTimeout = 2500;
    EXPECT_EQ(Http.Get("http://" + Host + "/checknewupdates.php?version=1.0"), "NO");
    ASSERT_EQ(Server.Requests().size(), 1u);
    // The whole head is compared byte for byte. The server keeps what it read up to the blank
    // line, and a GET has no body after it.
    EXPECT_EQ(Server.Requests()[0], "GET /checknewupdates.php?version=1.0 HTTP/1.1\r\n"
                                    "Host: " +
                                        Host +
                                        "\r\n"
                                        "Accept: text/html, */*\r\n"
                                        "Accept-Encoding: identity\r\n"
                                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                        "\r\n");
}

// Two rows: one with an explicit port and one with the default port.
INSTANTIATE_TEST_SUITE_P(Wire, TIdHTTPRequest,
                         testing::Values(TWireRow{"WithPort", false}, TWireRow{"Port80", true}),
                         [](const testing::TestParamInfo<TWireRow>& Info) {
                             return Info.param.Name;
                         });

} // namespace
