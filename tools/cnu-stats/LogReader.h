#pragma once
// Access logs into a tally, line by line: a plain file mapped whole, a gzip one (by its magic
// bytes, whatever its name: logrotate's .gz, several members one after another) inflated in
// large blocks. A line that cannot be read, a file cut short or damaged, is counted and kept for
// the report, never fatal; only a file that cannot be opened at all is. A large plain file is
// read in parts at once, each into a tally of its own, merged in order.

#include "LogLine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TTally;

struct TLogFile {
    std::string FPath;
    bool FGzip = false;
    std::uint64_t FLines = 0, FRequests = 0, FNotes = 0, FUnreadable = 0;
    std::string FProblem; // empty, or why the file was not read to its end
};

struct TUnreadableLine {
    std::string FPath;
    std::uint64_t FLineNumber = 0;
    std::string FText; // the line's first bytes, as they are
};

class TLogReader {
public:
    static constexpr std::size_t MaxExamples = 20;
    static constexpr std::size_t MaxExampleBytes = 300;

    // A plain file of at least two parts is read in parts side by side, one per thread.
    static constexpr std::size_t DefaultPartBytes = 16u << 20;

    // Threads: at most this many for one plain file (0: as many as the machine has cores).
    explicit TLogReader(TTally& Tally, unsigned Threads = 0,
                        std::size_t PartBytes = DefaultPartBytes);
    // The file at Path; throws std::runtime_error when it cannot be opened or mapped.
    TLogFile ReadFile(const std::string& Path);
    // A log already in memory, under the name Path.
    TLogFile ReadBytes(const std::string& Path, std::string_view Bytes);
    const std::vector<TUnreadableLine>& Examples() const { return FExamples; }

private:
    void Lines(std::string_view Text, TLogFile& File, bool Last);
    void Line(std::string_view Text, TLogFile& File);
    void Inflate(std::string_view Bytes, TLogFile& File);
    void ReadParts(std::string_view Bytes, TLogFile& File);

    TTally& FTally;
    unsigned FThreads;
    std::size_t FPartBytes;
    TLogParser FParser;
    TLogEntry FEntry;
    std::string FCarry; // a line cut by the end of an inflated block
    std::vector<TUnreadableLine> FExamples;
};
