// CNU_Check through the real HTTP client, against a scripted server on port 80 of 127.0.0.1,
// with the query's host names mapped there by the network sandbox's hosts file.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "CheckNewUpdates.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "rtl/DateTime.h"
#include "rtl/PathsTesting.h"

namespace {

enum class TServer { Scripted, None };

struct THttpRow {
    const char* Name;
    std::string Licence; // the leftmost label of the host name
    TServer Server;
    bool Port80; // one row per program on the default port: a closed port 80 lingers a while
    std::string Reply;
    std::string Answer;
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
};

class CheckHttpTest : public testing::TestWithParam<THttpRow> {
protected:
    void TearDown() override { SetModuleFileNameForTests(""); }
    TTempFolder Folder;
};

TEST_P(CheckHttpTest, SendsTheQueryAndReturnsTheAnswer) {
    if (!std::getenv("KORVAN_SANDBOX"))
        GTEST_SKIP() << "needs the network sandbox: its hosts file and port 80 on loopback";
    const auto& R = GetParam();
    std::unique_ptr<TLoopbackServer> Server;
    if (R.Server == TServer::Scripted)
        Server =
            std::make_unique<TLoopbackServer>(std::vector<TStep>{Send(R.Reply)}, R.Port80 ? 80 : 0);
    const std::string Port =
        Server && !R.Port80 ? ":" + std::to_string(Server->Port()) : std::string();

    SetModuleFileNameForTests(Folder / "launcher.exe");
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_LicenceName(R.Licence);
    Cnu.SetCNU_Server("updates.korvan.example" + Port + "/checknewupdates.php");
    // No stamp yet and no interval: the first call creates the stamp and draws 1 in 1.
    std::string Answer = "unset";
    Cnu.CNU_Check(false, Answer);
    EXPECT_EQ(Answer, R.Answer);

    if (Server) {
        const std::vector<std::string> Want = {
            "GET /checknewupdates.php?version=1.0 HTTP/1.1\r\n"
            "Host: " +
            R.Licence + ".software1.updates.korvan.example" + Port +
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
