// cnu-stats [-o REPORT.html] LOG...: reads the update server's access logs (as the
// reference-server guide configures them on Apache, nginx, lighttpd, Caddy or php -S; plain or
// gzip-rotated, in any order) and writes one self-contained HTML page: the launchers' queries per
// day by installed version, licence and language, the offers and NO answers given, and a chart of
// each version's share over time. To REPORT.html, or to standard output without -o. One line on
// standard error sums it up. Lines it cannot read are counted and shown in the report, and a file
// cut short or damaged is read up to there: neither is a failure. Exit status 0, 1 when a log
// cannot be opened or the report cannot be written, 2 on a usage error.

#include "HtmlReport.h"
#include "LogReader.h"
#include "Tally.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int Usage(const char* Why) {
    std::fprintf(stderr, "cnu-stats: %s\nusage: cnu-stats [-o REPORT.html] LOG...\n", Why);
    return 2;
}

bool WriteAll(std::FILE* Out, const std::string& Text) {
    return std::fwrite(Text.data(), 1, Text.size(), Out) == Text.size() && std::fflush(Out) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string OutputPath;
    std::vector<std::string> Logs;
    for (int I = 1; I < argc; ++I) {
        const std::string Arg = argv[I];
        if (Arg == "-o") {
            if (++I == argc)
                return Usage("-o needs a file name");
            OutputPath = argv[I];
        } else if (Arg == "--") {
            for (++I; I < argc; ++I)
                Logs.push_back(argv[I]);
        } else if (!Arg.empty() && Arg[0] == '-') {
            return Usage(("unknown option " + Arg).c_str());
        } else {
            Logs.push_back(Arg);
        }
    }
    if (Logs.empty())
        return Usage("name at least one log");

    TTally Tally;
    TLogReader Reader(Tally);
    TReportInput Input;
    Input.FTally = &Tally;
    std::uint64_t Unreadable = 0;
    try {
        for (const std::string& Log : Logs) {
            Input.FFiles.push_back(Reader.ReadFile(Log));
            const TLogFile& File = Input.FFiles.back();
            Unreadable += File.FUnreadable;
            if (!File.FProblem.empty())
                std::fprintf(stderr, "cnu-stats: %s: %s\n", Log.c_str(), File.FProblem.c_str());
        }
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "cnu-stats: %s\n", Error.what());
        return 1;
    }
    Input.FExamples = Reader.Examples();
    const std::string Page = HtmlReport(Input);
    if (OutputPath.empty()) {
        if (!WriteAll(stdout, Page))
            return 1;
    } else {
        std::FILE* Out = std::fopen(OutputPath.c_str(), "wb");
        const bool Written = Out && WriteAll(Out, Page);
        if (Out && std::fclose(Out) != 0)
            return 1;
        if (!Written) {
            std::fprintf(stderr, "cnu-stats: %s: cannot be written\n", OutputPath.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "cnu-stats: %llu launcher queries, %llu other requests, %llu unreadable lines\n",
                 static_cast<unsigned long long>(Tally.Queries()),
                 static_cast<unsigned long long>(Tally.OtherRequests()),
                 static_cast<unsigned long long>(Unreadable));
    return 0;
}
