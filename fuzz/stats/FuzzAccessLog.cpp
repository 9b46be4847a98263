// cnu-stats' reading of a log and its report: any bytes, plain or (from 1f 8b on) gzip, read as
// an access log of whatever a client sent; the page is made of what was counted.
#include "HtmlReport.h"
#include "LogReader.h"
#include "Tally.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TTally Tally;
    // Two threads and small parts: the parallel reading too, on inputs of a few kilobytes.
    TLogReader Reader(Tally, 2, 256);
    TReportInput Input;
    Input.FTally = &Tally;
    Input.FFiles.push_back(
        Reader.ReadBytes("fuzz.log", std::string_view(reinterpret_cast<const char*>(Data), Size)));
    Input.FExamples = Reader.Examples();
    const std::string Page = HtmlReport(Input);
    if (Page.find("<script") != std::string::npos)
        __builtin_trap(); // a log's text reached the page unescaped
    return 0;
}
