// The reply reader on memory: every row fed whole and one byte at a time.

#include "net/HttpResponseReader.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using TState = THttpResponseReader::TState;

// One reply case. Closes says whether EndOfStream is signalled after the bytes. Body is compared
// whole for a completed reply and searched for inside ErrorMessage for an error. For an Incomplete
// row it is not checked at all.
struct TReplyRow {
    const char* Name;
    std::string Bytes;
    bool Closes; // the server closes after the bytes
    TState Expected;
    std::string Body; // expected body, or a part of the error message
};

// The body limit given to every reader. Rows built around it pin the edge: a 64-byte body
// completes, while each of these fails with "larger than": a Content-Length of 65, 65 bytes read
// until close, a chunk size "41" (hex, 65), or chunks of 0x20 and 0x21 (32 + 33 = 65).
const std::size_t Limit = 64;

// Builds a 200 reply whose Content-Length matches the body exactly; for example, Ok("NO") gives
// "...Content-Length: 2\r\n\r\nNO".
std::string Ok(const std::string& Body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// The rows fix several of the reader's choices. Bytes past a Content-Length body are ignored, and
// 100 Continue replies are skipped. Where both framings are given, Content-Length wins (3 bytes,
// "2\r\n"). A 204 reply has an empty body despite its Content-Length. A line may be 16384 bytes
// but not 16385; "HTTP/1.1 200 " is 13 of them.
const TReplyRow ReplyRows[] = {
    {"ContentLength", Ok("OK~a~b~c"), false, TState::Complete, "OK~a~b~c"},
    {"BytesAfterTheBodyIgnored", Ok("NO") + "HTTP/1.1 500 x\r\n\r\n", false, TState::Complete,
     "NO"},
    {"ContentLengthWaitsForTheRest", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", false,
     TState::Incomplete, ""},
    {"ContentLengthCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", true,
     TState::Complete, "abc"},
    {"ContentLengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, TState::Complete,
     ""},
    {"NoContent204", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false,
     TState::Complete, ""},
    {"HeaderNamesIgnoreCase", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  2 \r\n\r\nNOx", false,
     TState::Complete, "NO"},
    {"BareLineFeeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nNO", false, TState::Complete, "NO"},
    {"UntilCloseNeedsTheClose", "HTTP/1.0 200 OK\r\n\r\nOK~a", false, TState::Incomplete, ""},
    {"UntilClose", "HTTP/1.0 200 OK\r\n\r\nOK~a", true, TState::Complete, "OK~a"},
    {"StatusWithoutReason", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", false, TState::Complete,
     "x"},
    {"ContinueSkipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\n" + Ok("OK"), false,
     TState::Complete, "OK"},
    {"Chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "2;a=b;c\r\nOK\r\nB\r\n~0123456789\r\n0;last\r\nX-Sum: 1\r\nY: 2\r\n\r\ntrailing",
     false, TState::Complete, "OK~0123456789"},
    {"ChunkedUpperCaseHex",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
     "B\r\nhello world\r\n0\r\n\r\n",
     false, TState::Complete, "hello world"},
    {"ChunkedWaitsForTrailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "2\r\nOK\r\n0\r\n",
     false, TState::Incomplete, ""},
    {"ContentLengthBeforeChunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
     "Content-Length: 3\r\n\r\n2\r\nOK\r\n0\r\n\r\n",
     false, TState::Complete, "2\r\n"},
    {"ChunkedCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
     TState::Error, "chunked body"},
    {"ChunkedCutBeforeTrailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "2\r\nOK\r\n0\r\n",
     true, TState::Error, "chunked body"},
    {"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
     TState::Error, "chunk size"},
    {"ChunkWithoutLineEnd",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "2\r\nOKX\r\n0\r\n\r\n",
     false, TState::Error, "line end"},
    {"ChunkOverLimit",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "41\r\n",
     false, TState::Error, "larger than"},
    {"ChunksOverLimitTogether",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "20\r\n" +
         std::string(32, 'a') + "\r\n21\r\n",
     false, TState::Error, "larger than"},
    {"BodyOfLimit", Ok(std::string(Limit, 'b')), false, TState::Complete, std::string(Limit, 'b')},
    {"ContentLengthOverLimit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false,
     TState::Error, "larger than"},
    {"UntilCloseOverLimit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(Limit + 1, 'b'), false,
     TState::Error, "larger than"},
    {"ContentLengthNotANumber", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false,
     TState::Error, "Content-Length"},
    {"ContentLengthsDisagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
     false, TState::Error, "Content-Length"},
    {"Status404", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nOK", false, TState::Error,
     "HTTP status 404"},
    {"Status302", "HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\n", false, TState::Error,
     "HTTP status 302"},
    {"Status101", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, TState::Error,
     "HTTP status 101"},
    {"OkWithLocation", "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nOK", false,
     TState::Error, "another location"},
    {"StatusNotANumber", "HTTP/1.1 abc\r\n\r\n", false, TState::Error, "status number"},
    {"StatusTooShort", "HTTP/1.1 20\r\n\r\n", false, TState::Error, "status number"},
    {"StatusTooLong", "HTTP/1.1 2000 OK\r\n\r\n", false, TState::Error, "status number"},
    {"NotHttp", "SSH-2.0-x\r\n", false, TState::Error, "status line"},
    {"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, TState::Error,
     "header line"},
    {"StatusLineOf16384",
     "HTTP/1.1 200 " + std::string(16384 - 13, 'r') +
         "\r\n"
         "Content-Length: 1\r\n\r\nx",
     false, TState::Complete, "x"},
    {"StatusLineOf16385", "HTTP/1.1 200 " + std::string(16385 - 13, 'r'), false, TState::Error,
     "longer than 16384"},
    {"HeaderLineOf16385", "HTTP/1.1 200 OK\r\nX: " + std::string(16385 - 3, 'h') + "\r\n", false,
     TState::Error, "longer than 16384"},
    {"ClosedBeforeAnything", "", true, TState::Error, "before the status line"},
    {"ClosedInsideStatusLine", "HTTP/1.1 20", true, TState::Error, "before the status line"},
    {"ClosedInsideHeaders", "HTTP/1.1 200 OK\r\nContent-Le", true, TState::Error, "headers"},
};

// googletest picks this overload up to name a row in its output, instead of dumping its bytes.
void PrintTo(const TReplyRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// Each row is paired with a flag that says whether it is fed one byte per Feed call or all at
// once.
class THttpResponseReaderTest : public testing::TestWithParam<std::tuple<TReplyRow, bool>> {};

// Both feeding modes must reach the same state and body, so the reader cannot depend on where the
// input is split, such as a CRLF falling across two calls.
TEST_P(THttpResponseReaderTest, ReadsTheReply) {
    const TReplyRow& Row = std::get<0>(GetParam());
    const bool ByteByByte = std::get<1>(GetParam());
    THttpResponseReader Reader(Limit);
    if (ByteByByte) {
        for (char C : Row.Bytes) {
            Reader.Feed(&C, 1);
        }
    } else {
        Reader.Feed(Row.Bytes.data(), Row.Bytes.size());
    }
    if (Row.Closes) {
        // The close is what completes a body read until close, and it decides what happens to a
        // truncated one. In plain mode a short Content-Length body is kept ("abc"), while a short
        // chunked body is an error.
        Reader.EndOfStream();
    }
    // Asserted first so the body and message checks never run against the wrong state; the message
    // is printed to explain a mismatch.
    ASSERT_EQ(Reader.State(), Row.Expected) << Reader.ErrorMessage();
    if (Row.Expected == TState::Error) {
        // Only a key phrase must appear, so the wording around it may change without breaking
        // rows.
        EXPECT_NE(Reader.ErrorMessage().find(Row.Body), std::string::npos) << Reader.ErrorMessage();
    } else if (Row.Expected == TState::Complete) {
        EXPECT_EQ(Reader.Body(), Row.Body);
    }
}

// Every row runs twice, with names such as "ContentLength_Whole" and "ContentLength_ByteByByte".
INSTANTIATE_TEST_SUITE_P(Replies, THttpResponseReaderTest,
                         testing::Combine(testing::ValuesIn(ReplyRows), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TReplyRow, bool>>& Info) {
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_ByteByByte" : "_Whole");
                         });

// Over TLS (Framed) the server's close_notify says where the reply ends: a Content-Length body
// cut short is refused there, while plain HTTP keeps what arrived (ContentLengthCutShort above).
const TReplyRow FramedRows[] = {
    {"ContentLengthCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc", true,
     TState::Error, "2 bytes short of the Content-Length"},
    // A cut of one byte is as much a cut: "MB_YESNO" less its last letter still reads as a mode.
    {"ContentLengthOneByteShort", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcd", true,
     TState::Error, "1 byte short of the Content-Length"},
    {"ContentLengthWhole", Ok("abcde"), false, TState::Complete, "abcde"},
    {"UntilClose", "HTTP/1.0 200 OK\r\n\r\nOK~a", true, TState::Complete, "OK~a"},
    {"ChunkedCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
     TState::Error, "chunked"},
};

class TFramedReplyTest : public testing::TestWithParam<TReplyRow> {};

TEST_P(TFramedReplyTest, EndsByTheFraming) {
    const TReplyRow& Row = GetParam();
    // The second argument selects framed mode. Here a close before a Content-Length body is whole
    // is refused, and the message counts the gap: 5 declared less 3 received is "2 bytes short".
    THttpResponseReader Reader(Limit, true);
    Reader.Feed(Row.Bytes.data(), Row.Bytes.size());
    if (Row.Closes) {
        Reader.EndOfStream();
    }
    ASSERT_EQ(Reader.State(), Row.Expected) << Reader.ErrorMessage();
    if (Row.Expected == TState::Error) {
        EXPECT_NE(Reader.ErrorMessage().find(Row.Body), std::string::npos) << Reader.ErrorMessage();
    } else {
        // No framed row expects Incomplete, so every non-error row here checks its body.
        EXPECT_EQ(Reader.Body(), Row.Body);
    }
}

INSTANTIATE_TEST_SUITE_P(OverTls, TFramedReplyTest, testing::ValuesIn(FramedRows),
                         [](const testing::TestParamInfo<TReplyRow>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
