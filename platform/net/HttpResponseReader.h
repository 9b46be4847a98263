#pragma once
// Reads one HTTP/1.x reply from the bytes a connection delivers, in pieces of any size. Only a 2xx
// reply without a Location header is an answer; everything else ends in Error.

#include <cstddef>
#include <string>
#include <utility>

class THttpResponseReader {
public:
    enum class TState { Incomplete, Complete, Error };

    static constexpr std::size_t MaxLineLength = 16384; // status, header, chunk-size lines

    // Framed: the reply came over TLS, whose end the server says (close_notify), so a body
    // with a Content-Length must have all of it; a plain connection keeps what arrived, as it
    // always has.
    explicit THttpResponseReader(std::size_t MaxBodySize, bool Framed = false);

    // Takes the next bytes of the connection. Bytes after a complete reply are ignored.
    TState Feed(const char* Data, std::size_t Size);
    // The server closed the connection.
    TState EndOfStream();

    TState State() const { return FState; }
    int StatusCode() const { return FStatus; }
    const std::string& Body() const { return FBody; }
    // The body, moved out (Body is empty afterwards).
    std::string TakeBody() { return std::move(FBody); }
    const std::string& ErrorMessage() const { return FError; }

private:
    enum class TPhase { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class TFraming { Length, Chunked, UntilClose };

    TState Fail(const std::string& Message);
    bool TakeLine(const char*& Data, const char* End, std::string& Line);
    bool HandleLine(const std::string& Line);
    bool StatusLine(const std::string& Line);
    bool HeaderLine(const std::string& Line);
    bool HeadersDone();
    bool ChunkSizeLine(const std::string& Line);
    bool Append(const char* Data, std::size_t Size);

    std::size_t FMaxBody;
    bool FFramed;
    TState FState = TState::Incomplete;
    TPhase FPhase = TPhase::StatusLine;
    TFraming FFraming = TFraming::UntilClose;
    std::string FLine;
    std::string FTaken; // the last whole line, its buffer kept for the next
    int FStatus = 0;
    bool FHasLength = false;
    unsigned long long FLength = 0;
    bool FChunked = false;
    bool FLocation = false;
    unsigned long long FRemaining = 0;
    std::string FBody;
    std::string FError;
};
