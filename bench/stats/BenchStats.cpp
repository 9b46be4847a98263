// cnu-stats' reading of an access log against a plain awk tally of the same file in the same run:
// lines per second, wall clock (awk runs as a child process; cnu-stats reads a large plain file
// with a thread per core), on a plain log of a year of queries in the guide's format, and the
// same log gzipped (cnu-stats only: one thread inflates). The last line gives the ratio.
#include <benchmark/benchmark.h>

#include "LogReader.h"
#include "Tally.h"
#include "TempFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <zlib.h>

namespace {

constexpr unsigned Lines = 1000000;

struct TLog {
    TTempFolder Folder;
    std::string Plain = Folder / "access.log", Packed = Folder / "access.log.1.gz";

    TLog() {
        static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static const char* const Licences[] = {"public", "public", "public", "enterprise", "edu"};
        static const char* const Lists[] = {"", "", "&languages=de-DE,de", "&languages=en-US",
                                            "&languages=ja-JP", "&languages=pt-BR,pt,en-US"};
        std::string Text;
        Text.reserve(Lines * 130);
        unsigned Seed = 12345;
        char Line[512];
        for (unsigned I = 0; I < Lines; ++I) {
            Seed = Seed * 1103515245u + 12345u;
            const unsigned Day = I * 365 / Lines, R = Seed >> 8;
            const bool Offer = R % 10 == 0;
            std::snprintf(Line, sizeof Line,
                          "[%02u/%s/2026:%02u:%02u:%02u +0000] \"%s.korvan.updates.korvan.example\" "
                          "\"GET /checknewupdates.php?version=1.%u%s HTTP/1.1\" 200 %u\n",
                          Day % 28 + 1, Months[Day / 31 % 12], R % 24, R % 60, R / 60 % 60,
                          Licences[R % 5], R / 7 % 6, Lists[R / 11 % 6], Offer ? 61 : 2);
            Text += Line;
        }
        Folder.Write("access.log", Text);
        gzFile Out = gzopen(Packed.c_str(), "wb6");
        gzwrite(Out, Text.data(), static_cast<unsigned>(Text.size()));
        gzclose(Out);
    }
};

TLog& Log() {
    static TLog Made;
    return Made;
}

double CnuStatsRate = 0, OneThreadRate = 0, AwkRate = 0;

// Lines per second over the loop's wall time (the counters' rates are made only after the run).
class TWallRate {
public:
    TWallRate() : FStart(std::chrono::steady_clock::now()) {}
    double Rate(benchmark::State& State) const {
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - FStart;
        return double(Lines) * double(State.iterations()) / Took.count();
    }

private:
    std::chrono::steady_clock::time_point FStart;
};

double ReadLog(benchmark::State& State, const std::string& Path, unsigned Threads = 0) {
    const TWallRate Wall;
    for (auto _ : State) {
        TTally Tally;
        TLogReader Reader(Tally, Threads);
        const TLogFile File = Reader.ReadFile(Path);
        if (File.FLines != Lines || Tally.Queries() != Lines)
            State.SkipWithError("not every line was counted");
        benchmark::DoNotOptimize(Tally.Cells());
    }
    State.counters["lines_per_second"] =
        benchmark::Counter(double(Lines) * double(State.iterations()), benchmark::Counter::kIsRate);
    return Wall.Rate(State);
}

void CnuStatsPlain(benchmark::State& State) { CnuStatsRate = ReadLog(State, Log().Plain); }

// One thread: what a single core does, against awk's one.
void CnuStatsPlainOneThread(benchmark::State& State) { OneThreadRate = ReadLog(State, Log().Plain, 1); }

void CnuStatsGzip(benchmark::State& State) { ReadLog(State, Log().Packed); }

// The same tally in awk: lines by day, query and answer size.
void AwkPlain(benchmark::State& State) {
    const std::string Command = "awk '{ n[substr($1, 2, 11) \" \" $5 \" \" $NF]++ } "
                                "END { for (k in n) t += n[k]; print t }' " +
                                Log().Plain;
    const TWallRate Wall;
    for (auto _ : State) {
        std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
        char Out[64] = {};
        if (!Pipe || !std::fgets(Out, sizeof Out, Pipe.get()) ||
            std::strtoul(Out, nullptr, 10) != Lines)
            State.SkipWithError("awk did not count every line");
    }
    State.counters["lines_per_second"] =
        benchmark::Counter(double(Lines) * double(State.iterations()), benchmark::Counter::kIsRate);
    AwkRate = Wall.Rate(State);
}

BENCHMARK(CnuStatsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(CnuStatsPlainOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(CnuStatsGzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(AwkPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Log();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (CnuStatsRate > 0 && OneThreadRate > 0 && AwkRate > 0)
        std::printf("cnu-stats reads a plain log at %.1f times awk's rate (%.1f with one thread; "
                    "%u lines)\n",
                    CnuStatsRate / AwkRate, OneThreadRate / AwkRate, Lines);
    return 0;
}
