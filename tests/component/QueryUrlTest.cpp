#include <cstdint>

#include <gtest/gtest.h>

#include "CheckNewUpdates.h"

namespace {

struct TUrlRow {
    const char* Name;
    std::string Licence, Software, Server;
    std::uint32_t Major, Minor;
    std::string Url;
    bool Https = false;
};

// Rows print as their names in test listings.
void PrintTo(const TUrlRow& R, std::ostream* Os) {
    *Os << R.Name;
}

// Bytes outside A to Z, including the escaped ones, keep their value. Spaces and ampersands pass
// through unescaped. Both versions at the uint32 maximum print in full.
const TUrlRow UrlRows[] = {
    {"defaults", "public", "Software1", "updates.korvan.example/checknewupdates.php", 1, 0,
     "http://public.software1.updates.korvan.example/checknewupdates.php?version=1.0"},
    {"launcher_settings", "public", "korvan", "updates.korvan.example/checknewupdates.php", 1, 0,
     "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0"},
    {"names_lower_cased_a_to_z_only", "PubLIC", "K\xC4rvan-X_\xDF", "h/p", 2, 3,
     "http://public.k\xC4rvan-x_\xDF.h/p?version=2.3"},
    {"server_kept_as_set", "a", "b", "Updates.EXAMPLE:8080/Check.PHP?x=Y", 1, 0,
     "http://a.b.Updates.EXAMPLE:8080/Check.PHP?x=Y?version=1.0"},
    {"largest_versions", "a", "b", "h/p", 4294967295u, 4294967295u,
     "http://a.b.h/p?version=4294967295.4294967295"},
    {"zero_versions", "a", "b", "h/p", 0, 0, "http://a.b.h/p?version=0.0"},
    {"nothing_escaped", "a b", "c&d", "h/p q", 10, 20, "http://a b.c&d.h/p q?version=10.20"},
    {"https_launcher_settings", "public", "korvan", "updates.korvan.example/checknewupdates.php",
     1, 0, "https://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0", true},
    {"https_server_kept_as_set", "PUBLIC", "b", "Updates.EXAMPLE:8443/Check.PHP", 2, 3,
     "https://public.b.Updates.EXAMPLE:8443/Check.PHP?version=2.3", true},
};

class QueryUrlTest : public testing::TestWithParam<TUrlRow> {};

// Also confirms that the software name property keeps its case; only the URL lowers it.
TEST_P(QueryUrlTest, JoinsThePartsExactly) {
    const auto& R = GetParam();
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_LicenceName(R.Licence);
    Cnu.SetCNU_SoftwareName(R.Software);
    Cnu.SetCNU_Server(R.Server);
    Cnu.SetCNU_MajorVersion(R.Major);
    Cnu.SetCNU_MinorVersion(R.Minor);
    Cnu.SetCNU_UseHttps(R.Https);
    EXPECT_EQ(Cnu.CNU_QueryURL(), R.Url);
    EXPECT_EQ(Cnu.CNU_SoftwareName(), R.Software) << "the property itself keeps its case";
}

INSTANTIATE_TEST_SUITE_P(Rows, QueryUrlTest, testing::ValuesIn(UrlRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
