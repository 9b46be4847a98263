// The connect beneath the client: a name with a silent first address and a working second one,
// every address silent, the stagger between attempts (and none after a failed one), the losing
// attempts closed, the order the addresses are tried in, and a socket that cannot be made
// non-blocking. Natively and under Wine.

#include "LoopbackServer.h"
#include "OpenHandles.h"
#include "TestSocket.h"
#include "UnderWine.h"

#include "client/IdHTTP.h"
#include "net/SocketSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// In the tests' hosts file: "::1" first, then "127.0.0.1".
const std::string DualHost = "dual.korvan.test";
const std::string Answer = "OK~page~New version~MB_YESNO";
// In the tests' hosts file: "::1", "127.0.0.1" and "127.0.0.2"; the system sorts the two IPv4
// addresses as it likes, after "::1".
const std::string RaceHost = "race.korvan.test";

// How much earlier than the stagger an attempt may seem to start: the clock's and the waits'
// rounding, never a whole stagger.
constexpr long long StaggerToleranceMs = 25;
constexpr long long StaggerMs = TSocket::AttemptDelayMs;

std::string OkReply() {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Answer.size()) + "\r\n\r\n" +
           Answer;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 Start)
        .count();
}

class TDualStackConnect : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KORVAN_SANDBOX") == nullptr) {
            GTEST_SKIP() << "made-up host names are only looked up inside scripts/sandbox";
        }
        // The silent address must be the one tried first, or the race shows nothing.
        ASSERT_EQ(ResolvedAddresses(DualHost), (std::vector<std::string>{"::1", "127.0.0.1"}));
    }

    std::string Url(std::uint16_t Port) const {
        return "http://" + DualHost + ":" + std::to_string(Port) + "/checknewupdates.php";
    }
};

TEST_F(TDualStackConnect, SilentFirstAddressDelaysTheAnswerOnly) {
    TLoopbackServer Server({Send(OkReply())});
    TBlackholeServer Silent(Server.Port(), "::1");
    ASSERT_TRUE(Silent.Full()) << "the accept queue on ::1 did not fill up";

    TIdHTTP Http;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Http.Get(Url(Server.Port())), Answer);
    const long long Took = MillisecondsSince(Start);
    // The silent address costs the attempt delay (250 ms), not the 2500 ms connect bound; and
    // the second address waits that long, or every name would cost a connect per address.
    EXPECT_LT(Took, 2500 / 2);
    EXPECT_GE(Took, StaggerMs - StaggerToleranceMs) << "the second address did not wait its turn";
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(TDualStackConnect, RefusedFirstAddressFallsBackToTheSecond) {
    TLoopbackServer Server({Send(OkReply())});
    TIdHTTP Http;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Http.Get(Url(Server.Port())), Answer); // nothing listens on ::1 at that port
    EXPECT_LT(MillisecondsSince(Start), StaggerMs) << "a refused address cost a stagger";
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(TDualStackConnect, EveryAddressSilentFailsWithinTheOneBound) {
    TBlackholeServer SilentV4;
    ASSERT_TRUE(SilentV4.Full()) << "the accept queue on 127.0.0.1 did not fill up";
    TBlackholeServer SilentV6(SilentV4.Port(), "::1");
    ASSERT_TRUE(SilentV6.Full()) << "the accept queue on ::1 did not fill up";

    TIdHTTP Http;
    const auto Start = std::chrono::steady_clock::now();
    try {
        Http.Get(Url(SilentV4.Port()));
        ADD_FAILURE() << "expected a failure";
    } catch (const EIdHTTPError& Error) {
        EXPECT_NE(std::string(Error.what()).find("timed out after 2500 ms"), std::string::npos)
            << Error.what();
    }
    const long long Took = MillisecondsSince(Start);
    EXPECT_GE(Took, 2500 - 50) << "gave up before the bound";
    EXPECT_LT(Took, 2 * 2500) << "each address got a bound of its own";
}

// Three addresses: "::1", then the two IPv4 addresses in the system's order, which is the order
// they are tried in (the families taking turns). The attempts on the first two are made to lose.
class TThreeAddressConnect : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("KORVAN_SANDBOX") == nullptr) {
            GTEST_SKIP() << "made-up host names are only looked up inside scripts/sandbox";
        }
        Tried = ResolvedAddresses(RaceHost);
        ASSERT_EQ(Tried.size(), 3u);
        ASSERT_EQ(Tried[0], "::1");
    }

    std::string Url(std::uint16_t Port) const {
        return "http://" + RaceHost + ":" + std::to_string(Port) + "/checknewupdates.php";
    }

    std::vector<std::string> Tried;
};

// "::1" silent, the second address refusing, the third answering: the third starts as soon as
// the second fails, one stagger after the first, not two.
TEST_F(TThreeAddressConnect, FailedAttemptHandsOnItsTurnAtOnce) {
    TLoopbackServer Server({Send(OkReply())}, 0, Tried[2]);
    TBlackholeServer Silent(Server.Port(), Tried[0]);
    ASSERT_TRUE(Silent.Full()) << "the accept queue on " << Tried[0] << " did not fill up";

    TIdHTTP Http;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Http.Get(Url(Server.Port())), Answer); // nothing listens on Tried[1] at that port
    const long long Took = MillisecondsSince(Start);
    EXPECT_GE(Took, StaggerMs - StaggerToleranceMs) << "the second address did not wait its turn";
    EXPECT_LT(Took, 2 * StaggerMs) << "the third address waited a stagger after a failed attempt";
    EXPECT_EQ(Server.Requests().size(), 1u);
}

// The first two addresses silent, the third answering: it wins while two attempts are still
// under way, each address having waited its stagger; the two losers are closed, so a
// longer-lived user of the client does not gain a handle per query.
TEST_F(TThreeAddressConnect, LosingAttemptsAreClosed) {
    const int Before = OpenHandleCount();
    {
        TLoopbackServer Server({Send(OkReply())}, 0, Tried[2]);
        TBlackholeServer SilentFirst(Server.Port(), Tried[0]);
        ASSERT_TRUE(SilentFirst.Full()) << "the accept queue on " << Tried[0] << " did not fill up";
        TBlackholeServer SilentSecond(Server.Port(), Tried[1]);
        ASSERT_TRUE(SilentSecond.Full())
            << "the accept queue on " << Tried[1] << " did not fill up";

        TIdHTTP Http;
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(Http.Get(Url(Server.Port())), Answer);
        const long long Took = MillisecondsSince(Start);
        EXPECT_GE(Took, 2 * StaggerMs - StaggerToleranceMs)
            << "the addresses did not wait their turns";
        EXPECT_LT(Took, 2500 / 2);
        EXPECT_EQ(Server.Requests().size(), 1u);
    }
    // The servers and their sockets are gone too: whatever is still open is the client's. Wine's
    // handle count leaves sockets out (a leak there leaves it as it was): natively only.
    if (Before < 0 || RunningUnderWine()) {
        GTEST_SKIP() << "the open handles are counted natively only";
    }
    EXPECT_EQ(OpenHandleCount(), Before) << "the connect left handles open";
}

struct TOrderRow {
    const char* Name;
    std::vector<int> Families; // the system's order
    std::vector<int> Tried;    // the indices into Families, in the order they are tried
};

void PrintTo(const TOrderRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

const int V6 = 6, V4 = 4; // any two distinct families

class TRaceOrder : public testing::TestWithParam<TOrderRow> {};

TEST_P(TRaceOrder, FamiliesTakeTurnsInTheSystemsOrder) {
    const TOrderRow& Row = GetParam();
    std::vector<SocketSystem::TAddress> Addresses(Row.Families.size());
    for (std::size_t I = 0; I < Addresses.size(); ++I) {
        Addresses[I].Family = Row.Families[I];
        Addresses[I].Storage[0] = static_cast<unsigned char>(I);
    }
    std::vector<int> Tried;
    for (const SocketSystem::TAddress& Address : SocketSystem::InRaceOrder(Addresses)) {
        Tried.push_back(Address.Storage[0]);
    }
    EXPECT_EQ(Tried, Row.Tried);
}

INSTANTIATE_TEST_SUITE_P(
    Connect, TRaceOrder,
    testing::Values(TOrderRow{"OneAddress", {V6}, {0}},
                    TOrderRow{"OneFamily", {V4, V4, V4}, {0, 1, 2}},
                    TOrderRow{"ManyIPv6BeforeIPv4", {V6, V6, V6, V4}, {0, 3, 1, 2}},
                    TOrderRow{"IPv4Preferred", {V4, V4, V6, V6}, {0, 2, 1, 3}},
                    TOrderRow{"AlreadyAlternating", {V6, V4, V6, V4}, {0, 1, 2, 3}}),
    [](const testing::TestParamInfo<TOrderRow>& Info) { return Info.param.Name; });

// Where the switch to non-blocking is refused, the connect must not go on with a socket whose
// waits have no bound: the call reports it, and the attempt ends there.
TEST(TSocketSystem, RefusedNonBlockingSwitchIsReported) {
    SocketSystem::Startup();
    const int Family = SocketSystem::LookUp("127.0.0.1", 80, true).at(0).Family;
    TSocket Socket(SocketSystem::OpenStream(Family));
    const std::uintptr_t Gone = Socket.Handle();
    Socket.Close();
    EXPECT_THROW(SocketSystem::SetNonBlocking(Gone), ESocketError);
}

} // namespace
