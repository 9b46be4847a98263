/*
 * Sends a log's bytes through the parser into the tally and counts its lines for the file.
 * ReadBytes picks one of three paths: gzip data inflated block by block, a large plain text cut at
 * line breaks and read by one reader per thread, or plain text read at once. All three end in
 * Lines, which cuts text into lines, and Line, which parses one line and counts it. FCarry holds a
 * line cut by a block's end between calls to Lines. Part readers keep their own tallies and
 * examples, merged in file order once every thread is joined.
 */
#include "LogReader.h"

#include "MappedFile.h"
#include "Tally.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <zlib.h>

namespace {

// Output for each inflate call: the block's lines are read before the next call writes over it.
constexpr std::size_t InflateBlock = 1 << 20;

// Fewer than two bytes is never gzip.
bool IsGzip(std::string_view Bytes) {
    return Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0x1f &&
           static_cast<unsigned char>(Bytes[1]) == 0x8b;
}

} // namespace

TLogReader::TLogReader(TTally& Tally, unsigned Threads, std::size_t PartBytes)
    : FTally(Tally), FThreads(Threads), FPartBytes(PartBytes) {
    // hardware_concurrency may report 0, so at least one thread is kept.
    if (FThreads == 0)
        FThreads = std::max(1u, std::thread::hardware_concurrency());
}

TLogFile TLogReader::ReadFile(const std::string& Path) {
    const TMappedFile Map(Path);
    return ReadBytes(Path, Map.Bytes());
}

TLogFile TLogReader::ReadBytes(const std::string& Path, std::string_view Bytes) {
    TLogFile File;
    File.FPath = Path;
    // A carry left by an earlier file would otherwise be glued to this file's first line.
    FCarry.clear();
    if (IsGzip(Bytes)) {
        File.FGzip = true;
        Inflate(Bytes, File);
    } else if (Bytes.size() >= 2 * FPartBytes && FThreads > 1) {
        // Splitting needs at least two parts' worth of bytes and more than one thread; with 16 MiB
        // parts a 20 MiB file is read whole.
        ReadParts(Bytes, File);
    } else {
        // Plain text ends at the file's end, so a last line with no line break is still read.
        Lines(Bytes, File, true);
    }
    return File;
}

void TLogReader::ReadParts(std::string_view Bytes, TLogFile& File) {
    // Example: 40 MiB, 16 MiB parts and 8 threads give min(8, 2) = 2 parts.
    const std::size_t Parts = std::min<std::size_t>(FThreads, Bytes.size() / FPartBytes);
    // Each part ends after a line break (the last at the end of the file).
    std::vector<std::string_view> Texts;
    std::size_t Start = 0;
    for (std::size_t I = 1; I <= Parts && Start < Bytes.size(); ++I) {
        // A nominal cut at an equal share of the bytes: near 20 MiB for those 2 parts.
        std::size_t End = I == Parts ? Bytes.size() : Bytes.size() / Parts * I;
        // A long line may have carried the previous part past this cut; the search then starts
        // where that part ended.
        if (End < Start)
            End = Start;
        // Searching from one byte before the cut keeps a cut that already follows a line break; no
        // line is split between two threads.
        const std::size_t Newline = Bytes.find('\n', End == 0 ? 0 : End - 1);
        End = I == Parts || Newline == std::string_view::npos ? Bytes.size() : Newline + 1;
        Texts.push_back(Bytes.substr(Start, End - Start));
        Start = End;
    }
    struct TPart {
        TTally Tally;
        std::unique_ptr<TLogReader> Reader;
        TLogFile File;
    };
    // Each part sits behind its own pointer, so the tally its reader holds a reference to keeps
    // one address.
    std::vector<std::unique_ptr<TPart>> Done(Texts.size());
    std::vector<std::thread> Threads;
    for (std::size_t I = 0; I < Texts.size(); ++I) {
        Done[I] = std::make_unique<TPart>();
        // Threads is 1, and the thread calls Lines directly with Last true, since each part ends
        // at a line break or at the file's end.
        Done[I]->Reader = std::make_unique<TLogReader>(Done[I]->Tally, 1);
        // Texts, Done and File are captured by reference; all outlive the joins below.
        Threads.emplace_back([&, I] {
            TPart& Part = *Done[I];
            Part.File.FPath = File.FPath;
            Part.Reader->Lines(Texts[I], Part.File, true);
        });
    }
    for (std::thread& T : Threads)
        T.join();
    // Parts are merged in order, so examples stay in file order and File.FLines is the count of
    // lines before each part.
    for (const std::unique_ptr<TPart>& Part : Done) {
        FTally.Merge(Part->Tally);
        for (TUnreadableLine Line : Part->Reader->Examples()) {
            if (FExamples.size() == MaxExamples)
                break;
            Line.FLineNumber += File.FLines; // the lines of the parts before it
            FExamples.push_back(std::move(Line));
        }
        File.FLines += Part->File.FLines;
        File.FRequests += Part->File.FRequests;
        File.FNotes += Part->File.FNotes;
        File.FUnreadable += Part->File.FUnreadable;
    }
}

void TLogReader::Inflate(std::string_view Bytes, TLogFile& File) {
    z_stream Stream;
    std::memset(&Stream, 0, sizeof Stream);
    // Adding 16 to the 15 window bits makes zlib accept a gzip header only.
    if (inflateInit2(&Stream, 15 + 16) != Z_OK) { // gzip wrapper only
        File.FProblem = "zlib could not start";
        return;
    }
    std::vector<char> Out(InflateBlock);
    // zlib takes uInt lengths: a file past 4 GiB goes in as several inputs.
    std::size_t Left = Bytes.size();
    while (true) {
        if (Stream.avail_in == 0 && Left > 0) {
            // Input goes in slices of at most 1 GiB, each taken once zlib has used up the last;
            // Bytes.size() - Left is where the next slice starts.
            const std::size_t Take = Left > (1u << 30) ? (1u << 30) : Left;
            Stream.next_in = reinterpret_cast<Bytef*>(
                const_cast<char*>(Bytes.data() + (Bytes.size() - Left)));
            Stream.avail_in = static_cast<uInt>(Take);
            Left -= Take;
        }
        Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
        Stream.avail_out = static_cast<uInt>(Out.size());
        const int Status = inflate(&Stream, Z_NO_FLUSH);
        const std::size_t Made = Out.size() - Stream.avail_out;
        // Last is false: a block may end inside a line, which then waits in FCarry for the next
        // block.
        Lines(std::string_view(Out.data(), Made), File, false);
        if (Status == Z_STREAM_END) {
            // logrotate's and cat's files of several members: each is a gzip stream of its own.
            if (Stream.avail_in == 0 && Left == 0)
                break;
            const std::string_view Next(reinterpret_cast<const char*>(Stream.next_in),
                                        Stream.avail_in);
            // A further member must start with the gzip magic; under two bytes with more input to
            // come may be a header cut by the slice boundary, so it is left to the next inflate
            // call.
            if (!IsGzip(Next) && !(Next.size() < 2 && Left > 0)) {
                File.FProblem = "bytes after the end of the gzip data";
                break;
            }
            // The next member starts with the input already given.
            inflateReset(&Stream);
            continue;
        }
        // Z_BUF_ERROR means inflate could make no progress; both cases are input used up before
        // the stream's end.
        if (Status == Z_BUF_ERROR || (Status == Z_OK && Made == 0 && Stream.avail_in == 0 &&
                                      Left == 0)) {
            File.FProblem = "cut short: the gzip data ends before its end";
            break;
        }
        if (Status != Z_OK) {
            File.FProblem = std::string("damaged gzip data (") +
                            (Stream.msg ? Stream.msg : "zlib error") + ")";
            break;
        }
    }
    inflateEnd(&Stream);
    // What came before the cut or the damage is read; the cut line is read as it is.
    if (!FCarry.empty()) {
        // FCarry is left empty for the next file.
        const std::string Rest = std::move(FCarry);
        FCarry.clear();
        Line(Rest, File);
    }
}

void TLogReader::Lines(std::string_view Text, TLogFile& File, bool Last) {
    const char* P = Text.data();
    const char* End = P + Text.size();
    // A line begun in the previous block is finished with this block's bytes up to its first line
    // break; with none, the whole block joins the carry.
    if (!FCarry.empty()) {
        const char* Newline = static_cast<const char*>(std::memchr(P, '\n', Text.size()));
        if (!Newline) {
            FCarry.append(P, Text.size());
            return;
        }
        FCarry.append(P, static_cast<std::size_t>(Newline - P));
        const std::string Whole = std::move(FCarry);
        FCarry.clear();
        Line(Whole, File);
        P = Newline + 1;
    }
    while (P < End) {
        const char* Newline =
            static_cast<const char*>(std::memchr(P, '\n', static_cast<std::size_t>(End - P)));
        // Text with no closing line break is read now at the file's end, else kept for the next
        // block.
        if (!Newline) {
            if (Last)
                Line(std::string_view(P, static_cast<std::size_t>(End - P)), File);
            else
                FCarry.assign(P, static_cast<std::size_t>(End - P));
            return;
        }
        Line(std::string_view(P, static_cast<std::size_t>(Newline - P)), File);
        P = Newline + 1;
    }
}

void TLogReader::Line(std::string_view Text, TLogFile& File) {
    // Counted before parsing, so FLines is this line's number from 1 for its example; blank lines
    // count too.
    ++File.FLines;
    switch (FParser.Parse(Text, FEntry)) {
    case TLineKind::Request:
        ++File.FRequests;
        // FEntry's views last only until the next Parse, so the tally takes the entry at once.
        FTally.Add(FEntry);
        return;
    case TLineKind::Note:
        ++File.FNotes;
        return;
    case TLineKind::Blank:
        return;
    case TLineKind::Unreadable:
        ++File.FUnreadable;
        // At most 20 examples, each the line's first 300 bytes.
        if (FExamples.size() < MaxExamples)
            FExamples.push_back({File.FPath, File.FLines,
                                 std::string(Text.substr(0, MaxExampleBytes))});
        return;
    }
}
