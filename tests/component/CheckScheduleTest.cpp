// The schedule of CNU_Check: one row per situation of the stamp file, each in its own folder that
// the check takes for the executable's.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ScriptedCnu.h"
#include "StampFixture.h"
#include "TempFolder.h"
#include "rtl/DateTime.h"
#include "rtl/PathsTesting.h"
#include "rtl/Random.h"

namespace {

enum class TStamp { None, Aged, AgedWithTail, Raw, Directory };
enum class TAfter { Absent, Untouched, Fresh, Directory };

struct TScheduleRow {
    const char* Name;
    TStamp Stamp;
    double AgeDays;  // for Aged: how long ago the stamp was written (negative: in the future)
    std::string Raw; // for Raw: the file's bytes
    double IntervalDays;
    std::int32_t Probability;
    TRestriction Restriction;
    int Calls;
    // Either the calls that query (by index) are given, or the bound of the draw that every call
    // makes: the queries then fall where a generator seeded alike draws 0.
    std::vector<int> QueryingCalls;
    std::int32_t SeededBound;
    TAfter After;
};

// Rows print as their names in test listings.
void PrintTo(const TScheduleRow& R, std::ostream* Os) {
    *Os << R.Name;
}

std::string Bytes(double Value) {
    std::string B(8, '\0');
    std::memcpy(B.data(), &Value, 8); // the stamp is little-endian, as this machine is
    return B;
}

double Value(const std::string& B) {
    double V;
    std::memcpy(&V, B.data(), 8);
    return V;
}

constexpr double Second = 1.0 / 86400.0;
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr int ManyCalls = 400;
const auto None = TRestriction::None;

const TScheduleRow Rows[] = {
    {"first_run_creates_the_stamp_and_does_not_query",
     TStamp::None,
     0,
     "",
     7,
     5,
     None,
     1,
     {},
     0,
     TAfter::Fresh},
    {"interval_0_and_a_fresh_stamp_draws",
     TStamp::Aged,
     0,
     "",
     0,
     1,
     None,
     1,
     {0},
     0,
     TAfter::Fresh},
    {"fresh_stamp_inside_the_interval_does_not_draw",
     TStamp::Aged,
     1,
     "",
     7,
     1,
     None,
     1,
     {},
     0,
     TAfter::Untouched},
    {"eight_days_old_queries_once_then_waits_again",
     TStamp::Aged,
     8,
     "",
     7,
     1,
     None,
     2,
     {0},
     0,
     TAfter::Fresh},
    {"eight_days_in_the_future_draws", TStamp::Aged, -8, "", 7, 1, None, 1, {0}, 0, TAfter::Fresh},
    {"three_byte_stamp_never_queries",
     TStamp::Raw,
     0,
     "abc",
     0,
     1,
     None,
     3,
     {},
     0,
     TAfter::Untouched},
    {"empty_stamp_never_queries", TStamp::Raw, 0, "", 0, 1, None, 3, {}, 0, TAfter::Untouched},
    {"twelve_byte_stamp_uses_its_first_eight",
     TStamp::AgedWithTail,
     8,
     "",
     7,
     1,
     None,
     1,
     {0},
     0,
     TAfter::Fresh},
    {"twelve_byte_fresh_stamp_does_not_draw",
     TStamp::AgedWithTail,
     1,
     "",
     7,
     1,
     None,
     1,
     {},
     0,
     TAfter::Untouched},
    {"nan_stamp_draws_and_is_repaired",
     TStamp::Raw,
     0,
     Bytes(std::nan("")),
     7,
     1,
     None,
     1,
     {0},
     0,
     TAfter::Fresh},
    {"infinite_stamp_draws_and_is_repaired",
     TStamp::Raw,
     0,
     Bytes(std::numeric_limits<double>::infinity()),
     7,
     1,
     None,
     1,
     {0},
     0,
     TAfter::Fresh},
    {"read_only_stamp_never_queries",
     TStamp::Aged,
     30,
     "",
     7,
     1,
     TRestriction::ReadOnlyStamp,
     3,
     {},
     0,
     TAfter::Untouched},
    {"stamp_held_open_without_sharing_never_queries",
     TStamp::Aged,
     30,
     "",
     7,
     1,
     TRestriction::HeldOpenWithoutSharing,
     2,
     {},
     0,
     TAfter::Untouched},
    {"stamp_held_open_by_a_sharing_reader_is_still_rewritten",
     TStamp::Aged,
     8,
     "",
     7,
     1,
     TRestriction::HeldOpenSharingReadWrite,
     2,
     {0},
     0,
     TAfter::Fresh},
    {"read_only_folder_draws_one_in_100",
     TStamp::None,
     0,
     "",
     7,
     5,
     TRestriction::ReadOnlyFolder,
     ManyCalls,
     {},
     100,
     TAfter::Absent},
    {"read_only_folder_with_writable_stamp_rewrites_it_in_place",
     TStamp::AgedWithTail,
     8,
     "",
     7,
     1,
     TRestriction::ReadOnlyFolderWritableStamp,
     2,
     {0},
     0,
     TAfter::Fresh},
    {"directory_named_like_the_stamp_draws_one_in_60",
     TStamp::Directory,
     0,
     "",
     7,
     1,
     None,
     ManyCalls,
     {},
     60,
     TAfter::Directory},
    {"bound_without_stamp_saturates_instead_of_wrapping",
     TStamp::Directory,
     0,
     "",
     7,
     Int32Max,
     None,
     ManyCalls,
     {},
     Int32Max,
     TAfter::Directory},
};

// A seed whose first ManyCalls draws of 0..99 hold a few zeros, so the pattern says something.
constexpr std::uint64_t Seed = 20240229;

// The folder for a row: where the restricted user can reach it, for the rows that run as that
// user; empty, with the reason, where such a row cannot run.
std::string BaseFor(TRestriction R, std::string& WhyNot) {
    if (!RunsRestricted(R))
        return std::filesystem::temp_directory_path().string();
    const std::string Base = RestrictedBase(WhyNot);
    return Base.empty() ? std::filesystem::temp_directory_path().string() : Base;
}

class CheckScheduleTest : public testing::TestWithParam<TScheduleRow> {
protected:
    void TearDown() override { SetModuleFileNameForTests(""); }
    std::string WhyNoFolder;
    TTempFolder Folder{BaseFor(GetParam().Restriction, WhyNoFolder)};
};

TEST_P(CheckScheduleTest, QueriesOnlyWhenDue) {
    const TScheduleRow& R = GetParam();
    if (!WhyNoFolder.empty())
        GTEST_SKIP() << WhyNoFolder;
    // Reachable by the restricted user, whatever the umask.
    if (RunsRestricted(R.Restriction))
        std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::group_exec |
                                                        std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
    const std::string Stamp = Folder / "data.cnu";
    std::string Before;
    switch (R.Stamp) {
    case TStamp::None:
        break;
    case TStamp::Aged:
        Before = Bytes(Now() - R.AgeDays);
        break;
    case TStamp::AgedWithTail:
        Before = Bytes(Now() - R.AgeDays) + "tail";
        break;
    case TStamp::Raw:
        Before = R.Raw;
        break;
    case TStamp::Directory:
        std::filesystem::create_directory(Stamp);
        break;
    }
    if (R.Stamp != TStamp::None && R.Stamp != TStamp::Directory)
        Folder.Write("data.cnu", Before);

    std::string WhyNot;
    auto Guard = Restrict(R.Restriction, Folder.Path().string(), Stamp, WhyNot);
    if (!Guard)
        GTEST_SKIP() << WhyNot;
    if (R.Restriction == TRestriction::ReadOnlyStamp && !WriteRefused(Stamp, false))
        GTEST_SKIP() << "the read-only attribute does not bind this user (root under Wine)";
    if ((R.Restriction == TRestriction::ReadOnlyFolder ||
         R.Restriction == TRestriction::ReadOnlyFolderWritableStamp) &&
        !WriteRefused(Folder.Path().string(), true))
        GTEST_SKIP() << "the read-only folder does not bind this user";

    std::vector<int> Expected = R.QueryingCalls;
    if (R.SeededBound) {
        SetRandSeed(Seed);
        for (int I = 0; I < R.Calls; ++I)
            if (Random(R.SeededBound) == 0)
                Expected.push_back(I);
        if (R.SeededBound <= 100) {
            ASSERT_FALSE(Expected.empty()) << "pick a seed that wins some draws";
        }
    }

    // One line per call that did not simply answer "NO": its answer, and for a query how long
    // the stamp file was then and whether it already held the current time.
    const auto Body = [&] {
        SetModuleFileNameForTests(Folder / "launcher.exe");
        TScriptedCnu Cnu(nullptr);
        Cnu.SetCNU_CheckMaxTimeIntervalInDays(R.IntervalDays);
        Cnu.SetCNU_Probability(R.Probability);
        Cnu.StampPath = Stamp;
        SetRandSeed(Seed);
        std::ostringstream Out;
        for (int I = 0; I < R.Calls; ++I) {
            std::string Answer = "unset";
            const std::size_t QueriesBefore = Cnu.Queries.size();
            Cnu.CNU_Check(false, Answer);
            if (Answer == "NO" && Cnu.Queries.size() == QueriesBefore)
                continue;
            Out << I << ' ' << Answer;
            if (Cnu.Queries.size() > QueriesBefore) {
                const std::string& S = Cnu.Queries.back().StampAtQuery;
                Out << " queried " << S.size() << ' '
                    << (S.size() == 8 && std::fabs(Now() - Value(S)) < 60 * Second);
            }
            Out << '\n';
        }
        return Out.str();
    };
    const std::string Report = RunsRestricted(R.Restriction) ? RunRestricted(Body) : Body();

    // A query answers with the server's text and finds the stamp already set to now, where
    // a stamp can be written at all.
    const bool Writable = R.After != TAfter::Absent && R.After != TAfter::Directory;
    std::ostringstream Want;
    for (int I : Expected)
        Want << I << " OK~page~Hello~MB_YESNO queried " << (Writable ? "8 1" : "0 0") << '\n';
    EXPECT_EQ(Report, Want.str());

    Guard.reset();
    switch (R.After) {
    case TAfter::Absent:
        EXPECT_FALSE(std::filesystem::exists(Stamp));
        break;
    case TAfter::Untouched:
        EXPECT_EQ(Folder.Read("data.cnu"), Before);
        break;
    case TAfter::Fresh: {
        const std::string After = Folder.Read("data.cnu");
        ASSERT_EQ(After.size(), 8u);
        EXPECT_NEAR(Value(After), Now(), 60 * Second);
        break;
    }
    case TAfter::Directory:
        EXPECT_TRUE(std::filesystem::is_directory(Stamp));
        break;
    }
    // Nothing written beside the stamp is left behind.
    for (const std::string& Name : Folder.Entries())
        EXPECT_EQ(Name, "data.cnu");
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckScheduleTest, testing::ValuesIn(Rows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CheckStampPathTest, LiesNextToTheExecutableNotInTheCurrentFolder) {
    TTempFolder Exe, Cwd;
    const auto Old = std::filesystem::current_path();
    std::filesystem::current_path(Cwd.Path());
    SetModuleFileNameForTests(Exe / "launcher.exe");
    TScriptedCnu Cnu(nullptr);
    Cnu.SetCNU_ID("stamp.bin");
    Cnu.SetCNU_CheckMaxTimeIntervalInDays(7);
    std::string Answer;
    Cnu.CNU_Check(false, Answer);
    SetModuleFileNameForTests("");
    std::filesystem::current_path(Old);
    EXPECT_EQ(Exe.Entries(), std::vector<std::string>{"stamp.bin"});
    EXPECT_TRUE(Cwd.Entries().empty());
}

// Every run of the launcher is a new process whose generator starts from the same state: only
// the seeding at the component's construction makes runs draw differently.
constexpr std::uint64_t FreshProcessState = 1;

TEST(CheckSeedingTest, EveryComponentSeedsTheGeneratorFromTheClock) {
    SetRandSeed(FreshProcessState);
    const int Unseeded = Random(Int32Max);
    std::set<int> Draws;
    for (int Run = 0; Run < 3; ++Run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // another clock reading
        SetRandSeed(FreshProcessState);
        TScriptedCnu Cnu(nullptr);
        Draws.insert(Random(Int32Max));
    }
    EXPECT_EQ(Draws.count(Unseeded), 0u) << "the construction left the generator as it was";
    EXPECT_EQ(Draws.size(), 3u) << "components made at different times drew alike";
}

// The shipped settings (1 in 5, 7 days) with a stamp long past: over many runs, some query and
// some do not.
TEST(CheckSeedingTest, ShippedSettingsQuerySomeRunsNotAll) {
    TTempFolder Folder;
    SetModuleFileNameForTests(Folder / "launcher.exe");
    constexpr int Runs = 200;
    int Queried = 0;
    for (int Run = 0; Run < Runs; ++Run) {
        Folder.Write("data.cnu", Bytes(Now() - 8));
        SetRandSeed(FreshProcessState);
        TScriptedCnu Cnu(nullptr);
        Cnu.SetCNU_Probability(5);
        Cnu.SetCNU_CheckMaxTimeIntervalInDays(7);
        std::string Answer;
        Cnu.CNU_Check(false, Answer);
        Queried += static_cast<int>(Cnu.Queries.size());
    }
    SetModuleFileNameForTests("");
    // 40 expected; outside 10 to 90 is more than five standard deviations away.
    EXPECT_GE(Queried, 10);
    EXPECT_LE(Queried, 90);
}

} // namespace
