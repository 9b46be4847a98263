/*
 * Parses one HTTP/1.x reply incrementally as a state machine driven by FPhase. Feed either hands
 * bytes to TakeLine, which gathers a line across calls in FLine, or copies them straight into the
 * body. Whole lines go through HandleLine to StatusLine, HeaderLine or ChunkSizeLine, and
 * HeadersDone picks the body's framing (Content-Length, chunked or until close) from what the
 * headers said. Once FState leaves Incomplete, through Fail or completion, Feed consumes nothing
 * more and EndOfStream only returns it. Every body byte passes Append, which keeps FBody within
 * the limit given at construction.
 */
#include "net/HttpResponseReader.h"

#include <algorithm>
#include <cstring>

namespace {

// ASCII letters only, with no locale involved, so header names compare the same on every system.
std::string Lower(std::string Text) {
    for (char& C : Text) {
        if (C >= 'A' && C <= 'Z') {
            C = static_cast<char>(C - 'A' + 'a');
        }
    }
    return Text;
}

std::string Trim(const std::string& Text) {
    const char* Blank = " \t";
    const std::size_t First = Text.find_first_not_of(Blank);
    if (First == std::string::npos) {
        return std::string();
    }
    // Only spaces and tabs are trimmed; TakeLine has already removed the CR.
    return Text.substr(First, Text.find_last_not_of(Blank) - First + 1);
}

bool ParseDecimal(const std::string& Text, unsigned long long& Value) {
    // Eighteen digits at most keep Value * 10 + digit below 2^64 (10^18 against about 1.8 *
    // 10^19), so no overflow check is needed; a longer number is refused even when it is only
    // leading zeros.
    if (Text.empty() || Text.size() > 18) {
        return false;
    }
    Value = 0;
    for (char C : Text) {
        if (C < '0' || C > '9') {
            return false;
        }
        Value = Value * 10 + static_cast<unsigned long long>(C - '0');
    }
    return true;
}

// Whether the last transfer coding of a Transfer-Encoding value is "chunked".
bool EndsWithChunked(const std::string& Value) {
    // "gzip, chunked" ends in "chunked" and matches; "chunked, gzip" does not, and the reply then
    // gets no chunked framing.
    const std::size_t Comma = Value.rfind(',');
    const std::string Last = Comma == std::string::npos ? Value : Value.substr(Comma + 1);
    return Lower(Trim(Last)) == "chunked";
}

} // namespace

THttpResponseReader::THttpResponseReader(std::size_t MaxBodySize, bool Framed)
    : FMaxBody(MaxBodySize), FFramed(Framed) {}

THttpResponseReader::TState THttpResponseReader::Fail(const std::string& Message) {
    FState = TState::Error;
    FError = Message;
    FPhase = TPhase::Done;
    return FState;
}

// Collects bytes up to the next LF; true with the line (CR LF or LF removed) when there is one.
bool THttpResponseReader::TakeLine(const char*& Data, const char* End, std::string& Line) {
    // A line may arrive over several Feed calls: without an LF the whole piece is appended to
    // FLine and Data moves to End, so the next call continues the same line.
    const char* Newline = static_cast<const char*>(std::memchr(Data, '\n', End - Data));
    const char* Stop = Newline ? Newline : End;
    FLine.append(Data, Stop);
    Data = Newline ? Newline + 1 : End;
    // A CR at the very end may still be followed by its LF; it does not count towards the length.
    std::size_t Length = FLine.size();
    if (Length > 0 && FLine[Length - 1] == '\r') {
        --Length;
    }
    // Checked before the line is complete, so a line that never ends fails once it passes
    // MaxLineLength instead of growing FLine without bound.
    if (Length > MaxLineLength) {
        Fail("reply line longer than " + std::to_string(MaxLineLength) + " bytes");
        return false;
    }
    if (!Newline) {
        return false;
    }
    // The swap hands the caller the line and gives FLine the caller's old buffer, which clear
    // empties but keeps allocated for the next line.
    Line.swap(FLine);
    FLine.clear();
    if (!Line.empty() && Line.back() == '\r') {
        Line.pop_back();
    }
    return true;
}

THttpResponseReader::TState THttpResponseReader::Feed(const char* Data, std::size_t Size) {
    const char* End = Data + Size;
    while (FState == TState::Incomplete && Data < End) {
        switch (FPhase) {
        case TPhase::Body: {
            // An until-close body takes every byte; a Length body stops at FRemaining, and once it
            // reaches zero the state is Complete and the loop leaves any later bytes unread.
            std::size_t Take = static_cast<std::size_t>(End - Data);
            if (FFraming == TFraming::Length && Take > FRemaining) {
                Take = static_cast<std::size_t>(FRemaining);
            }
            if (!Append(Data, Take)) {
                return FState;
            }
            Data += Take;
            if (FFraming == TFraming::Length) {
                FRemaining -= Take;
                if (FRemaining == 0) {
                    FPhase = TPhase::Done;
                    FState = TState::Complete;
                }
            }
            break;
        }
        case TPhase::ChunkData: {
            // Capped at the chunk's remaining size; when the chunk is used up, its closing CRLF is
            // expected as an empty line in ChunkEnd.
            std::size_t Take = static_cast<std::size_t>(End - Data);
            if (Take > FRemaining) {
                Take = static_cast<std::size_t>(FRemaining);
            }
            if (!Append(Data, Take)) {
                return FState;
            }
            Data += Take;
            FRemaining -= Take;
            if (FRemaining == 0) {
                FPhase = TPhase::ChunkEnd;
            }
            break;
        }
        default:
            // A partial line returns false with all of Data consumed, ending the loop until more
            // bytes come; a failure in HandleLine shows in FState, so its result is not needed
            // here.
            if (TakeLine(Data, End, FTaken)) {
                HandleLine(FTaken);
            }
            break;
        }
    }
    return FState;
}

THttpResponseReader::TState THttpResponseReader::EndOfStream() {
    if (FState != TState::Incomplete) {
        return FState;
    }
    switch (FPhase) {
    case TPhase::StatusLine:
        return Fail("connection closed before the status line");
    case TPhase::Headers:
        return Fail("connection closed inside the reply headers");
    case TPhase::Body:
        // Until-close bodies end here; a Content-Length body cut short keeps what arrived, but
        // not over TLS, where a cut at a record boundary is what a man in the middle can do.
        if (FFramed && FFraming == TFraming::Length) {
            return Fail("connection closed " + std::to_string(FRemaining) +
                        (FRemaining == 1 ? " byte" : " bytes") + " short of the Content-Length");
        }
        FPhase = TPhase::Done;
        FState = TState::Complete;
        return FState;
    default:
        // ChunkSize, ChunkData, ChunkEnd and Trailers: a close before the empty line that follows
        // the zero-size chunk counts as a cut reply.
        return Fail("connection closed inside a chunked body");
    }
}

bool THttpResponseReader::HandleLine(const std::string& Line) {
    switch (FPhase) {
    case TPhase::StatusLine:
        return StatusLine(Line);
    case TPhase::Headers:
        return HeaderLine(Line);
    case TPhase::ChunkSize:
        return ChunkSizeLine(Line);
    case TPhase::ChunkEnd:
        // The CRLF after chunk data arrives as an empty line; anything else means the data did not
        // match its size line.
        if (!Line.empty()) {
            Fail("chunk data not followed by a line end");
            return false;
        }
        FPhase = TPhase::ChunkSize;
        return true;
    case TPhase::Trailers:
        // Trailer header lines are read and dropped; only the empty line ends the reply.
        if (Line.empty()) {
            FPhase = TPhase::Done;
            FState = TState::Complete;
        }
        return true;
    default:
        return false;
    }
}

bool THttpResponseReader::StatusLine(const std::string& Line) {
    // "HTTP/" version SP three digits [SP reason]
    const std::size_t Space = Line.find(' ');
    // compare also refuses a line shorter than five bytes; the messages carry at most 80 bytes of
    // the line.
    if (Line.compare(0, 5, "HTTP/") != 0 || Space == std::string::npos) {
        Fail("not an HTTP status line: " + Line.substr(0, 80));
        return false;
    }
    const std::string Code = Line.substr(Space + 1, 3);
    unsigned long long Value = 0;
    // The code must be exactly three bytes followed by the line's end or a space: "HTTP/1.1 200
    // OK" and "HTTP/1.1 200" pass, "HTTP/1.1 2000" and "HTTP/1.1 20" fail. Line[Space + 4] is read
    // only when the line is longer than that.
    const bool Ends = Code.size() == 3 && (Line.size() == Space + 4 || Line[Space + 4] == ' ');
    if (!Ends || !ParseDecimal(Code, Value) || Value < 100) {
        Fail("status line without a status number: " + Line.substr(0, 80));
        return false;
    }
    FStatus = static_cast<int>(Value);
    // Reset for each status line, so the headers of a 100 reply do not carry over into the framing
    // of the real one.
    FHasLength = false;
    FLength = 0;
    FChunked = false;
    FLocation = false;
    FPhase = TPhase::Headers;
    return true;
}

bool THttpResponseReader::HeaderLine(const std::string& Line) {
    if (Line.empty()) {
        return HeadersDone();
    }
    if (Line[0] == ' ' || Line[0] == '\t') {
        return true; // continuation of the previous header; none we read spans lines
    }
    const std::size_t Colon = Line.find(':');
    if (Colon == std::string::npos || Colon == 0) {
        Fail("malformed reply header line: " + Line.substr(0, 80));
        return false;
    }
    const std::string Name = Lower(Trim(Line.substr(0, Colon)));
    const std::string Value = Trim(Line.substr(Colon + 1));
    if (Name == "content-length") {
        unsigned long long Length = 0;
        // Repeated Content-Length headers pass only when they agree: "10" then "12" fails, and so
        // does a list such as "10, 10".
        if (!ParseDecimal(Value, Length) || (FHasLength && Length != FLength)) {
            Fail("bad Content-Length: " + Value.substr(0, 80));
            return false;
        }
        FHasLength = true;
        FLength = Length;
    } else if (Name == "transfer-encoding") {
        // A later Transfer-Encoding header replaces the earlier verdict.
        FChunked = EndsWithChunked(Value);
    } else if (Name == "location") {
        FLocation = true;
    }
    return true;
}

bool THttpResponseReader::HeadersDone() {
    // Only 100 is interim; any other 1xx status fails below as a non-2xx reply.
    if (FStatus == 100) {
        FPhase = TPhase::StatusLine; // interim reply: the real one follows
        return true;
    }
    if (FStatus < 200 || FStatus > 299) {
        Fail("HTTP status " + std::to_string(FStatus));
        return false;
    }
    // Any 2xx with a Location header, such as 201, is refused as well.
    if (FLocation) {
        Fail("reply names another location (HTTP status " + std::to_string(FStatus) + ")");
        return false;
    }
    // 204 has no body, whatever its headers say.
    if (FStatus == 204) {
        FPhase = TPhase::Done;
        FState = TState::Complete;
        return true;
    }
    // A positive Content-Length wins over chunked; a zero one gives way to chunked and otherwise
    // ends the reply with an empty body; with neither header the body runs until the close.
    if (FHasLength && FLength > 0) {
        if (FLength > FMaxBody) {
            Fail("reply body larger than " + std::to_string(FMaxBody) + " bytes");
            return false;
        }
        FFraming = TFraming::Length;
        FRemaining = FLength;
        // The body in one piece; a length the server merely claims reserves 64 KiB at most.
        FBody.reserve(static_cast<std::size_t>(std::min<unsigned long long>(FLength, 65536)));
        FPhase = TPhase::Body;
    } else if (FChunked) {
        FFraming = TFraming::Chunked;
        FPhase = TPhase::ChunkSize;
    } else if (FHasLength) {
        FPhase = TPhase::Done;
        FState = TState::Complete;
    } else {
        FFraming = TFraming::UntilClose;
        FPhase = TPhase::Body;
    }
    return true;
}

bool THttpResponseReader::ChunkSizeLine(const std::string& Line) {
    // hex digits, then optional extensions after ';' that carry nothing for us
    std::size_t End = Line.find(';');
    const std::string Digits = Trim(Line.substr(0, End));
    // Fifteen hex digits keep Size below 2^60, so Size * 16 cannot overflow.
    if (Digits.empty() || Digits.size() > 15) {
        Fail("bad chunk size line: " + Line.substr(0, 80));
        return false;
    }
    unsigned long long Size = 0;
    for (char C : Digits) {
        int Digit;
        if (C >= '0' && C <= '9') {
            Digit = C - '0';
        } else if (C >= 'a' && C <= 'f') {
            Digit = C - 'a' + 10;
        } else if (C >= 'A' && C <= 'F') {
            Digit = C - 'A' + 10;
        } else {
            Fail("bad chunk size line: " + Line.substr(0, 80));
            return false;
        }
        Size = Size * 16 + static_cast<unsigned long long>(Digit);
    }
    // The zero-size chunk ends the data; trailer lines follow up to an empty line.
    if (Size == 0) {
        FPhase = TPhase::Trailers;
        return true;
    }
    // Append keeps FBody.size() at most FMaxBody, so the subtraction cannot wrap: with a limit of
    // 100 and 90 bytes held, a chunk of size 11 is refused before any of it arrives.
    if (Size > FMaxBody - FBody.size()) {
        Fail("reply body larger than " + std::to_string(FMaxBody) + " bytes");
        return false;
    }
    FRemaining = Size;
    FPhase = TPhase::ChunkData;
    return true;
}

bool THttpResponseReader::Append(const char* Data, std::size_t Size) {
    // Compared against the room left, so FBody.size() + Size cannot overflow; for an until-close
    // body this is the only limit.
    if (Size > FMaxBody - FBody.size()) {
        Fail("reply body larger than " + std::to_string(FMaxBody) + " bytes");
        return false;
    }
    FBody.append(Data, Size);
    return true;
}
