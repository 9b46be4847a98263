// CNU_Check on its everyday path: a fresh stamp inside the interval, so no draw and no query.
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

} // namespace

BENCHMARK_MAIN();
