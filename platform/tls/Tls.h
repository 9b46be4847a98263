#pragma once
// TLS over one of our own sockets, for the query over HTTPS: the handshake, then the encrypted
// stream, every wait under the caller's deadline. The server's certificate is checked against
// the system's trust as a browser on that machine would check it (a chain to a trusted root,
// valid now, for server authentication, naming ServerName; revocation soft-failing when the
// list cannot be had). The build picks TlsWindows.cpp (Schannel and crypt32, loaded from the
// system folder on first use) or TlsPosix.cpp (OpenSSL with the system's CA store).

#include "net/HttpTrace.h"
#include "net/Socket.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

// Why a session failed. NoSession: no TLS session could be made at all (the peer closed or
// reset during the handshake, spoke something else, or shares no protocol or cipher with us).
// Certificate: a session was made but the server's certificate was refused. Other: the deadline
// passed, or the system's TLS could not be loaded.
enum class TTlsFailure { NoSession, Certificate, Other };

class ETlsError : public std::runtime_error {
public:
    ETlsError(TTlsFailure Kind, const std::string& Message)
        : std::runtime_error(Message), FKind(Kind) {}
    TTlsFailure Kind() const { return FKind; }

private:
    TTlsFailure FKind;
};

// What the support tool shows of a session.
struct TTlsSessionInfo {
    std::string Protocol;  // "TLS 1.2", "TLS 1.3"
    std::string Cipher;    // as the system names it
    std::string Subject;   // the server certificate's subject, e.g. "CN=updates.example"
    std::string Issuer;
    std::string NotBefore; // UTC, "YYYY-MM-DD HH:MM:SS"
    std::string NotAfter;
    std::string Verdict;   // "trusted", or the system's reason for refusing
};

class TTlsStream {
public:
    // Handshakes over Connection (connected, and owned by the stream from here on) with
    // ServerName as the SNI and as the name the certificate must carry. Throws ETlsError.
    // Trace, when set, gets "tls: ..." lines (HttpTrace.h) without the time.
    static TTlsStream Start(TSocket Connection, const std::string& ServerName, TDeadline Deadline,
                            const THttpTrace& Trace = {});

    TTlsStream(TTlsStream&&) noexcept;
    TTlsStream& operator=(TTlsStream&&) noexcept;
    ~TTlsStream();

    void SendAll(const char* Data, std::size_t Size, TDeadline Deadline);
    // 0 when the peer has ended the session (or closed the connection); throws on failure.
    std::size_t Receive(char* Buffer, std::size_t Size, TDeadline Deadline);
    const TTlsSessionInfo& Info() const;

    class TImpl;
    // For the back end only (TImpl is complete nowhere else).
    explicit TTlsStream(std::unique_ptr<TImpl> Impl);

private:
    std::unique_ptr<TImpl> FImpl;
};

namespace Tls {
// Natively (cnu-fetch --ca, the tests): trust the CA certificates of a PEM file as well as the
// system's, for every session started afterwards. Not available on Windows, where the system's
// root stores are the only trust.
void AddTrustedCaFile(const std::string& PemPath);
} // namespace Tls
