// The steps a fetch reports to its trace, in order, each stamped with its time: one row per way
// a fetch goes, against the scripted loopback servers.

#include "LoopbackServer.h"

#include "client/IdHTTP.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

enum class TTarget { Numeric, NamedHost, RefusedPort };

// Script is what the loopback server sends back once connected.
struct TTraceRow {
    const char* Name;
    TTarget Target;
    std::vector<TStep> Script;
    // Each line's text after its time, as a prefix; "{port}" stands for the server's port.
    std::vector<std::string> Lines;
};

void PrintTo(const TTraceRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// Two body bytes, matching the "2 body bytes" that the answer line of the successful rows expects.
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nNO";

// For RefusedPort only "failed: " is matched on the connect line, so whatever text follows it is
// left unpinned.
const std::vector<TTraceRow> Rows = {
    {"NumericAddressAnswers",
     TTarget::Numeric,
     {Send(Ok)},
     {"proxy: direct (system proxy not used)", "resolve: 127.0.0.1 is numeric (no look-up)",
      "connect: 127.0.0.1:{port} started", "connect: 127.0.0.1:{port} connected",
      "send: GET /checknewupdates.php?version=1.0 HTTP/1.1", "answer: HTTP status 200, 2 body bytes"}},
    {"NamedHostAnswers",
     TTarget::NamedHost,
     {Send(Ok)},
     {"proxy: direct (system proxy not used)", "resolve: updates.korvan.test -> 127.0.0.1",
      "connect: 127.0.0.1:{port} started", "connect: 127.0.0.1:{port} connected",
      "send: GET /checknewupdates.php?version=1.0 HTTP/1.1", "answer: HTTP status 200, 2 body bytes"}},
    {"NotFound",
     TTarget::Numeric,
     {Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
     {"proxy: direct (system proxy not used)", "resolve: 127.0.0.1 is numeric (no look-up)",
      "connect: 127.0.0.1:{port} started", "connect: 127.0.0.1:{port} connected",
      "send: GET /checknewupdates.php?version=1.0 HTTP/1.1",
      "failed: http://127.0.0.1:{port}/checknewupdates.php?version=1.0: HTTP status 404"}},
    {"RefusedPort",
     TTarget::RefusedPort,
     {},
     {"proxy: direct (system proxy not used)", "resolve: 127.0.0.1 is numeric (no look-up)",
      "connect: 127.0.0.1:{port} started", "connect: 127.0.0.1:{port} failed: ",
      "failed: http://127.0.0.1:{port}/checknewupdates.php?version=1.0: cannot connect"}},
};

// Replaces every "{port}" with the port's digits, searching from the start each time; the digits
// can never form the mark again, so the loop ends.
std::string WithPort(std::string Text, std::uint16_t Port) {
    const std::string Mark = "{port}";
    for (std::size_t At; (At = Text.find(Mark)) != std::string::npos;) {
        Text.replace(At, Mark.size(), std::to_string(Port));
    }
    return Text;
}

class THttpTraceSteps : public testing::TestWithParam<TTraceRow> {};

TEST_P(THttpTraceSteps, ComeInOrderWithTheirTimes) {
    const TTraceRow& Row = GetParam();
    if (Row.Target == TTarget::NamedHost && std::getenv("KORVAN_SANDBOX") == nullptr) {
        GTEST_SKIP() << "made-up host names are only looked up inside scripts/sandbox";
    }
    TLoopbackServer Server(Row.Script);
    // The refused row still starts a server, with an empty script, but the client never reaches
    // it.
    const std::uint16_t Port = Row.Target == TTarget::RefusedPort ? RefusingPort() : Server.Port();
    const std::string Host = Row.Target == TTarget::NamedHost ? "updates.korvan.test" : "127.0.0.1";

    std::vector<std::string> Lines;
    TIdHTTP Http;
    Http.Trace = [&Lines](const std::string& Step) { Lines.push_back(Step); };
    // The failing rows end with EIdHTTPError, which is swallowed so that their trace is checked
    // just like the successful ones.
    try {
        Http.Get("http://" + Host + ":" + std::to_string(Port) +
                 "/checknewupdates.php?version=1.0");
    } catch (const EIdHTTPError&) {
    }

    // The counts must match first, so Row.Lines[I] below stays in range.
    ASSERT_EQ(Lines.size(), Row.Lines.size()) << testing::PrintToString(Lines);
    const std::regex Stamp("^([0-9]+) ms (.*)$");
    long Before = 0;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        std::smatch Parts;
        ASSERT_TRUE(std::regex_match(Lines[I], Parts, Stamp)) << Lines[I];
        const long Ms = std::stol(Parts[1]);
        // Times must not decrease from one step to the next, and no step may come 10000 ms or more
        // after the start.
        EXPECT_GE(Ms, Before) << "time went back at " << Lines[I];
        EXPECT_LT(Ms, 10000) << Lines[I];
        Before = Ms;
        const std::string Expected = WithPort(Row.Lines[I], Port);
        // rfind(Expected, 0) == 0 tests that the text starts with Expected.
        EXPECT_EQ(Parts[2].str().rfind(Expected, 0), 0u)
            << "line " << I << ": " << Lines[I] << "\nexpected it to begin with: " << Expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Fetch, THttpTraceSteps, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<TTraceRow>& Info) {
                             return Info.param.Name;
                         });

} // namespace
