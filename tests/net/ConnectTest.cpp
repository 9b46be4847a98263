// The connect beneath the client: a name with a silent first address and a working second one,
// every address silent, and a socket that cannot be made non-blocking. Natively and under Wine.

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
