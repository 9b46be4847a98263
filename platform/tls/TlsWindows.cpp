#include "tls/Tls.h"

// Not built yet: every session fails.
class TTlsStream::TImpl {
public:
    TTlsSessionInfo Info;
};

TTlsStream::TTlsStream(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TTlsStream::TTlsStream(TTlsStream&&) noexcept = default;
TTlsStream& TTlsStream::operator=(TTlsStream&&) noexcept = default;
TTlsStream::~TTlsStream() = default;

TTlsStream TTlsStream::Start(TSocket, const std::string&, TDeadline, const THttpTrace&) {
    throw ETlsError(TTlsFailure::Other, "TLS is not available in this build");
}
void TTlsStream::SendAll(const char*, std::size_t, TDeadline) {}
std::size_t TTlsStream::Receive(char*, std::size_t, TDeadline) { return 0; }
const TTlsSessionInfo& TTlsStream::Info() const { return FImpl->Info; }

void Tls::AddTrustedCaFile(const std::string&) {}
