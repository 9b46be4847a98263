// CNU_Check through the real HTTP client, against a scripted server on port 80 of 127.0.0.1,
// with the query's host names mapped there by the network sandbox's hosts file.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "CheckNewUpdates.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "UnderWine.h"
#include "rtl/DateTime.h"
#include "rtl/PathsTesting.h"

namespace {

// Blackholed: a listener whose accept queue is full, so the connect is never answered.
enum class TServer { Scripted, None, Blackholed };

// With CNU_UseSystemProxy: none set (a direct query, whatever the system has), or the scripted
// server named as the proxy (natively through http_proxy; the system's own settings under Wine
// are the proxy cases' business).
enum class TProxy { Off, OnNoneSet, OnScriptedServer };

// The check's own connect bound (CNU_Fetch sets it on its client): how long a user can wait
// before the splash when the server does not answer.
constexpr long long CheckConnectBoundMs = 2500;

struct THttpRow {
    const char* Name;
    std::string Licence; // the leftmost label of the host name
    TServer Server;
    bool Port80; // one row per program on the default port: a closed port 80 lingers a while
    std::string Reply;
    std::string Answer;
    TProxy Proxy = TProxy::Off;
};

// Rows print as their names in test listings.
void PrintTo(const THttpRow& R, std::ostream* Os) {
    *Os << R.Name;
}

std::string Reply(const std::string& Status, const std::string& Body) {
    return "HTTP/1.1 " + Status + "\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\nContent-Type: text/html\r\n\r\n" + Body;
}

const THttpRow HttpRows[] = {
    {"offer_is_returned", "public", TServer::Scripted, true,
     Reply("200 OK", "OK~page~Hello~MB_YESNO"), "OK~page~Hello~MB_YESNO"},
    {"no_is_returned", "public", TServer::Scripted, false, Reply("200 OK", "NO"), "NO"},
    {"empty_body_is_the_empty_answer", "public", TServer::Scripted, false, Reply("200 OK", ""), ""},
    {"not_found_is_no", "public", TServer::Scripted, false,
     Reply("404 Not Found", "OK~page~Hi~INFO"), "NO"},
    {"redirect_is_no", "public", TServer::Scripted, false,
     "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nContent-Length: 15\r\n\r\n"
     "OK~page~Hi~INFO",
     "NO"},
    {"refused_is_no", "public", TServer::None, false, "", "NO"},
    {"unknown_host_is_no", "nobody", TServer::None, false, "", "NO"},
    {"blackholed_is_no_within_the_bound", "public", TServer::Blackholed, false, "", "NO"},
    {"system_proxy_none_set_is_direct", "public", TServer::Scripted, false,
     Reply("200 OK", "OK~page~Hi~INFO"), "OK~page~Hi~INFO", TProxy::OnNoneSet},
    {"system_proxy_carries_the_query", "public", TServer::Scripted, false,
     Reply("200 OK", "OK~page~Hi~INFO"), "OK~page~Hi~INFO", TProxy::OnScriptedServer},
};

// The proxy the native build's client reads; putenv keeps the text, so it stays alive.
void SetHttpProxy(const std::string& Value) {
    static std::string Setting;
    Setting = "http_proxy=" + Value;
    putenv(Setting.data());
}

class CheckHttpTest : public testing::TestWithParam<THttpRow> {
protected:
    void SetUp() override { SetHttpProxy(""); }
    void TearDown() override {
        SetModuleFileNameForTests("");
        SetHttpProxy("");
    }
    TTempFolder Folder;
};

TEST_P(CheckHttpTest, SendsTheQueryAndReturnsTheAnswer) {
    if (!std::getenv("KORVAN_SANDBOX"))
        GTEST_SKIP() << "needs the network sandbox: its hosts file and port 80 on loopback";
    const auto& R = GetParam();
    if (R.Proxy == TProxy::OnScriptedServer && RunningUnderWine())
        GTEST_SKIP() << "the system's proxy settings under Wine are the proxy cases' rows";
    std::unique_ptr<TLoopbackServer> Server;
    if (R.Server == TServer::Scripted)
        Server =
            std::make_unique<TLoopbackServer>(std::vector<TStep>{Send(R.Reply)}, R.Port80 ? 80 : 0);
    std::unique_ptr<TBlackholeServer> Blackhole;
    if (R.Server == TServer::Blackholed) {
        Blackhole = std::make_unique<TBlackholeServer>();
        ASSERT_TRUE(Blackhole->Full()) << "the accept queue on 127.0.0.1 did not fill up";
    }
    const bool ToProxy = R.Proxy == TProxy::OnScriptedServer;
    const std::string Port = ToProxy                 ? std::string()
                             : Server && !R.Port80 ? ":" + std::to_string(Server->Port())
                             : Blackhole           ? ":" + std::to_string(Blackhole->Port())
                                                   : std::string();
    if (ToProxy)
        SetHttpProxy("http://127.0.0.1:" + std::to_string(Server->Port()));

    SetModuleFileNameForTests(Folder / "launcher.exe");
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_LicenceName(R.Licence);
    Cnu.SetCNU_Server("updates.korvan.example" + Port + "/checknewupdates.php");
    Cnu.SetCNU_UseSystemProxy(R.Proxy != TProxy::Off);
    // No stamp yet and no interval: the first call creates the stamp and draws 1 in 1.
    std::string Answer = "unset";
    const auto Start = std::chrono::steady_clock::now();
    Cnu.CNU_Check(false, Answer);
    const long long Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - Start)
                               .count();
    EXPECT_EQ(Answer, R.Answer);
    if (Blackhole) {
        EXPECT_GE(Took, CheckConnectBoundMs - 50) << "gave up before the connect bound";
        EXPECT_LT(Took, 2 * CheckConnectBoundMs) << "waited well beyond the connect bound";
    }

    if (Server) {
        // To a proxy the same request in absolute form: the same host, path and query.
        const std::string Host = R.Licence + ".software1.updates.korvan.example" + Port;
        const std::vector<std::string> Want = {
            "GET " + (ToProxy ? "http://" + Host : std::string()) +
            "/checknewupdates.php?version=1.0 HTTP/1.1\r\n"
            "Host: " +
            Host +
            "\r\n"
            "Accept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n"};
        EXPECT_EQ(Server->Requests(), Want);
    }
    // The stamp was set to now before the query, whatever the query gave.
    const std::string Stamp = Folder.Read("data.cnu");
    ASSERT_EQ(Stamp.size(), 8u);
    double Value;
    std::memcpy(&Value, Stamp.data(), 8);
    EXPECT_NEAR(Value, Now(), 60.0 / 86400.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckHttpTest, testing::ValuesIn(HttpRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
