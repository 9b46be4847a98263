// The connect beneath the client: a name with a silent first address and a working second one,
// every address silent, the order the addresses are tried in, and a socket that cannot be made
// non-blocking. Natively and under Wine.

#include "LoopbackServer.h"
#include "TestSocket.h"

#include "net/IdHTTP.h"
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
    TLoopbackServer Server(
        {Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Answer.size()) + "\r\n\r\n" +
              Answer)});
    TBlackholeServer Silent(Server.Port(), "::1");
    ASSERT_TRUE(Silent.Full()) << "the accept queue on ::1 did not fill up";

    TIdHTTP Http;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Http.Get(Url(Server.Port())), Answer);
    // The silent address costs the attempt delay (250 ms), not the 2500 ms connect bound.
    EXPECT_LT(MillisecondsSince(Start), 2500 / 2);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(TDualStackConnect, RefusedFirstAddressFallsBackToTheSecond) {
    TLoopbackServer Server(
        {Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Answer.size()) +
              "\r\n\r\n" + Answer)});
    TIdHTTP Http;
    EXPECT_EQ(Http.Get(Url(Server.Port())), Answer); // nothing listens on ::1 at that port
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
