#pragma once
// The one loop that reads an HTTP reply off a stream: the client's fetch and, natively, TLS's
// fetch of a revocation list both read their answer with it.

#include "net/HttpError.h"
#include "net/HttpResponseReader.h"
#include "net/Socket.h"

#include <cstddef>

// Reads the reply on Stream (a TSocket, or a TTlsStream over one: anything with Receive as
// TSocket has it) until it is complete, every wait under Deadline, the body at most MaxBodySize
// bytes. Returns the complete reader (status and body of a 2xx answer); throws EIdHTTPError for
// every reply that is not one, and lets the stream's own errors (a reset, the deadline) through.
// Framed: the stream is TLS, whose end the server says, so a body cut short by the close fails
// (see THttpResponseReader).
template <class TStream>
THttpResponseReader ReadHttpReply(TStream& Stream, std::size_t MaxBodySize, TDeadline Deadline,
                                  bool Framed = false) {
    THttpResponseReader Reader(MaxBodySize, Framed);
    char Buffer[16384];
    while (Reader.State() == THttpResponseReader::TState::Incomplete) {
        const std::size_t Got = Stream.Receive(Buffer, sizeof Buffer, Deadline);
        if (Got == 0) {
            Reader.EndOfStream();
        } else {
            Reader.Feed(Buffer, Got);
        }
    }
    if (Reader.State() == THttpResponseReader::TState::Error) {
        throw EIdHTTPError(Reader.ErrorMessage());
    }
    return Reader;
}
