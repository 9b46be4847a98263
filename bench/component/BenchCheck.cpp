// CNU_Check on its everyday path: a fresh stamp inside the interval, so no draw and no query;
// and the query URL it would send.
#include <benchmark/benchmark.h>

#include "CheckNewUpdates.h"
#include "TempFolder.h"
#include "rtl/PathsTesting.h"

namespace {

void CheckWithFreshStamp(benchmark::State& State) {
    TTempFolder Folder;
    SetModuleFileNameForTests(Folder / "launcher.exe");
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_CheckMaxTimeIntervalInDays(7);
    std::string Answer;
    Cnu.CNU_Check(false, Answer); // makes the stamp
    for (auto _ : State) {
        Cnu.CNU_Check(false, Answer);
        benchmark::DoNotOptimize(Answer);
    }
    if (Answer != "NO")
        State.SkipWithError("the check did not stop at the fresh stamp");
    SetModuleFileNameForTests("");
}

BENCHMARK(CheckWithFreshStamp)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The query URL as the check builds it, without and with the user's languages: off, the list is
// never read, so the two costs show what the switch adds to a query.
void QueryUrl(benchmark::State& State) {
    TCheckNewUpdates Cnu(nullptr);
    Cnu.SetCNU_UseUserLanguages(State.range(0) != 0);
    for (auto _ : State) {
        std::string URL = Cnu.CNU_QueryURL();
        benchmark::DoNotOptimize(URL);
    }
}

BENCHMARK(QueryUrl)->ArgName("languages")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
