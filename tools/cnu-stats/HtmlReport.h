#pragma once
// The report: one HTML page with everything inside it (its style and an SVG chart; no script, no
// font, image or style sheet fetched), readable offline by any browser. Every text that came from
// a log is escaped: a log holds what any client sent.

#include <string>
#include <vector>

class TTally;
struct TLogFile;
struct TUnreadableLine;

struct TReportInput {
    const TTally* FTally = nullptr;
    std::vector<TLogFile> FFiles;
    std::vector<TUnreadableLine> FExamples;
};

std::string HtmlReport(const TReportInput& Input);

// Text for HTML: & < > " ' as references, and every byte outside printable ASCII as \xHH (a log's
// bytes are not always UTF-8, and the page must show exactly what was there).
std::string HtmlText(const std::string& Text);
