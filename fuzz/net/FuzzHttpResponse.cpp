// The reply reader on arbitrary bytes. Besides the sanitizers' checks, the same bytes fed whole and
// in pieces (sizes taken from the first input byte) must give the same state, body and status.

#include "net/HttpResponseReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const std::size_t Limit = 4096;

void Require(bool Condition) {
    if (!Condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) {
        return 0;
    }
    const std::size_t Piece = Data[0] % 7 + 1;
    const bool Close = Data[0] & 0x80;
    const char* Bytes = reinterpret_cast<const char*>(Data + 1);
    const std::size_t Length = Size - 1;

    THttpResponseReader Whole(Limit);
    Whole.Feed(Bytes, Length);
    THttpResponseReader Pieces(Limit);
    for (std::size_t At = 0; At < Length; At += Piece) {
        Pieces.Feed(Bytes + At, Length - At < Piece ? Length - At : Piece);
    }
    if (Close) {
        Whole.EndOfStream();
        Pieces.EndOfStream();
        Require(Whole.State() != THttpResponseReader::TState::Incomplete);
    }
    Require(Whole.State() == Pieces.State());
    Require(Whole.StatusCode() == Pieces.StatusCode());
    Require(Whole.Body() == Pieces.Body());
    Require(Whole.Body().size() <= Limit);
    if (Whole.State() == THttpResponseReader::TState::Complete) {
        Require(Whole.StatusCode() >= 200 && Whole.StatusCode() <= 299);
    }
    return 0;
}
