// The one reply-reading loop (net/ReadHttpReply.h) over a scripted stream: the pieces as a
// connection delivers them, the close, the limit, the deadline handed to every wait.

#include "net/ReadHttpReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Delivers Pieces one Receive at a time, then 0 (closed) once when Closes, and otherwise throws
// as a socket does when the deadline passes; a read after the close is a fault of the loop.
class TScriptedStream {
public:
    TScriptedStream(std::vector<std::string> Pieces, bool Closes)
        : FPieces(std::move(Pieces)), FCloses(Closes) {}

    std::size_t Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
        Deadlines.push_back(Deadline);
        if (FNext < FPieces.size()) {
            const std::string& Piece = FPieces[FNext++];
            const std::size_t Got = std::min(Size, Piece.size());
            std::memcpy(Buffer, Piece.data(), Got);
            return Got;
        }
        if (FCloses && !FClosed) {
            FClosed = true;
            return 0;
        }
        throw ESocketError(FClosed ? "read after the close" : "timed out");
    }

    std::vector<TDeadline> Deadlines;

private:
    std::vector<std::string> FPieces;
    bool FCloses;
    std::size_t FNext = 0;
    bool FClosed = false;
};

struct TReadRow {
    const char* Name;
    std::vector<std::string> Pieces;
    bool Closes;
    std::size_t Limit;
    const char* Body;  // the answer's body, or nullptr when the read throws
    const char* Error; // a part of the error's message: EIdHTTPError's, or the stream's
};

const TReadRow ReadRows[] = {
    {"LengthInPieces", {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 5\r\n\r\nab", "c", "de"}, false,
     64, "abcde", ""},
    {"StopsAtTheEndOfTheReply", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"}, false, 64,
     "OK", ""},
    {"UntilClose", {"HTTP/1.0 200 OK\r\n\r\nup to ", "the close"}, true, 64, "up to the close",
     ""},
    {"NotAnAnswer", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, false, 64, nullptr,
     "HTTP status 404"},
    {"OverTheLimit", {"HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", std::string(65, 'x')},
     false, 64, nullptr, "larger than 64"},
    {"ClosedEarly", {"HTTP/1.1 200 OK\r\nContent-Le"}, true, 64, nullptr,
     "closed inside the reply headers"},
    {"StreamErrorPassesThrough", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, false, 64,
     nullptr, "timed out"},
};

class ReadHttpReplyTest : public ::testing::TestWithParam<TReadRow> {};

TEST_P(ReadHttpReplyTest, Reads) {
    const TReadRow& Row = GetParam();
    TScriptedStream Stream(Row.Pieces, Row.Closes);
    const TDeadline Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    if (Row.Body != nullptr) {
        const THttpResponseReader Reader = ReadHttpReply(Stream, Row.Limit, Deadline);
        EXPECT_EQ(Reader.State(), THttpResponseReader::TState::Complete);
        EXPECT_EQ(Reader.StatusCode(), 200);
        EXPECT_EQ(Reader.Body(), Row.Body);
    } else {
        try {
            ReadHttpReply(Stream, Row.Limit, Deadline);
            FAIL() << "no error";
        } catch (const EIdHTTPError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Row.Error), std::string::npos)
                << Error.what();
        } catch (const ESocketError& Error) {
            EXPECT_STREQ(Error.what(), Row.Error);
        }
    }
    // Every wait under the caller's one deadline.
    ASSERT_FALSE(Stream.Deadlines.empty());
    for (const TDeadline& Given : Stream.Deadlines) {
        EXPECT_EQ(Given, Deadline);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadHttpReplyTest, ::testing::ValuesIn(ReadRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
