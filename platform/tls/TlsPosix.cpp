// TLS natively: OpenSSL on memory buffers, the bytes carried by our own socket (so every wait is
// the socket's, under the caller's deadline), the certificate checked against the system's CA
// store (and the files Tls::AddTrustedCaFile names), revocation from the lists the certificates
// name, fetched over plain HTTP within the deadline.
#include "tls/Tls.h"

#include "net/HttpRequest.h"
#include "net/HttpUrl.h"
#include "net/ReadHttpReply.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What a revocation check may take of the time left: a list server that stalls must leave the
// query its answer.
constexpr int RevocationBoundMs = 2500;

std::mutex ContextLock;

// One context for the process: the system's store is read once, and the files added for testing
// stay for every later session.
SSL_CTX* Context() {
    static SSL_CTX* const Ctx = [] {
        SSL_CTX* C = SSL_CTX_new(TLS_client_method());
        if (!C) {
            throw ETlsError(TTlsFailure::Other, "OpenSSL could not make a TLS context");
        }
        // Without the floor an old protocol could be agreed: no context rather than that. (A
        // store that cannot be read only leaves less to trust.)
        if (SSL_CTX_set_min_proto_version(C, TLS1_2_VERSION) != 1) {
            SSL_CTX_free(C);
            throw ETlsError(TTlsFailure::Other,
                            "OpenSSL would not refuse protocols before TLS 1.2");
        }
        SSL_CTX_set_default_verify_paths(C);
        return C;
    }();
    return Ctx;
}

std::string OpenSslError(const char* Otherwise) {
    const unsigned long Code = ERR_get_error();
    ERR_clear_error();
    if (Code == 0) {
        return Otherwise;
    }
    const char* Reason = ERR_reason_error_string(Code);
    return Reason ? Reason : Otherwise;
}

std::string NameText(const X509_NAME* Name) {
    BIO* Out = BIO_new(BIO_s_mem());
    if (!Out) {
        return "";
    }
    X509_NAME_print_ex(Out, Name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* Data = nullptr;
    const long Size = BIO_get_mem_data(Out, &Data);
    std::string Text(Data, Data + std::max(0L, Size));
    BIO_free(Out);
    return Text;
}

std::string TimeText(const ASN1_TIME* Time) {
    std::tm Tm{};
    if (!Time || ASN1_TIME_to_tm(Time, &Tm) != 1) {
        return "?";
    }
    char Buffer[32];
    std::strftime(Buffer, sizeof Buffer, "%Y-%m-%d %H:%M:%S", &Tm);
    return Buffer;
}

bool IsAddress(const std::string& Host) {
    unsigned char Bytes[16];
    return inet_pton(AF_INET, Host.c_str(), Bytes) == 1 ||
           inet_pton(AF_INET6, Host.c_str(), Bytes) == 1;
}

// The first plain http:// address among the certificate's CRL distribution points.
std::string CrlAddress(X509* Certificate) {
    auto* Points = static_cast<STACK_OF(DIST_POINT)*>(
        X509_get_ext_d2i(Certificate, NID_crl_distribution_points, nullptr, nullptr));
    std::string Found;
    for (int I = 0; Points && Found.empty() && I < sk_DIST_POINT_num(Points); ++I) {
        const DIST_POINT* Point = sk_DIST_POINT_value(Points, I);
        if (!Point->distpoint || Point->distpoint->type != 0) {
            continue;
        }
        const GENERAL_NAMES* Names = Point->distpoint->name.fullname;
        for (int J = 0; Found.empty() && J < sk_GENERAL_NAME_num(Names); ++J) {
            const GENERAL_NAME* Name = sk_GENERAL_NAME_value(Names, J);
            if (Name->type != GEN_URI) {
                continue;
            }
            const ASN1_IA5STRING* Uri = Name->d.uniformResourceIdentifier;
            const std::string Text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(Uri)),
                                   static_cast<std::size_t>(ASN1_STRING_length(Uri)));
            if (Text.compare(0, 7, "http://") == 0) {
                Found = Text;
            }
        }
    }
    sk_DIST_POINT_pop_free(Points, DIST_POINT_free);
    return Found;
}

// A revocation list over plain HTTP by NotAfter (the list is signed; TLS would add nothing).
std::string FetchList(const std::string& Address, TDeadline NotAfter) {
    const THttpUrl Url = ParseHttpUrl(Address);
    const auto Left = [&] {
        const auto Ms =
            std::chrono::duration_cast<milliseconds>(NotAfter - steady_clock::now()).count();
        return static_cast<int>(std::max<long long>(1, Ms));
    };
    TSocket Connection =
        TSocket::Connect(ResolvableHost(Url), Url.Port, Left(), Left(), {}, NotAfter);
    const std::string Request = BuildGetRequest(Url);
    Connection.SendAll(Request.data(), Request.size(), NotAfter);
    return ReadHttpReply(Connection, 4 * 1024 * 1024, NotAfter).Body();
}

enum class TRevocation { Good, Revoked, Unknown };

// Whether Certificate is revoked by the list its issuer signed, as far as one can be had.
TRevocation CheckRevocation(X509* Certificate, X509* Issuer, TDeadline NotAfter,
                            std::string& Said) {
    const std::string Address = CrlAddress(Certificate);
    if (Address.empty()) {
        Said = "no revocation list named; not checked";
        return TRevocation::Unknown;
    }
    std::string Der;
    try {
        Der = FetchList(Address, NotAfter);
    } catch (const std::exception& Error) {
        Said = "list " + Address + " not available (" + Error.what() + "); not checked";
        return TRevocation::Unknown;
    }
    const unsigned char* Data = reinterpret_cast<const unsigned char*>(Der.data());
    X509_CRL* List = d2i_X509_CRL(nullptr, &Data, static_cast<long>(Der.size()));
    if (!List) {
        BIO* Pem = BIO_new_mem_buf(Der.data(), static_cast<int>(Der.size()));
        List = Pem ? PEM_read_bio_X509_CRL(Pem, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(Pem);
    }
    ERR_clear_error();
    if (!List) {
        Said = "list " + Address + " unreadable; not checked";
        return TRevocation::Unknown;
    }
    TRevocation Result = TRevocation::Unknown;
    const ASN1_TIME* Next = X509_CRL_get0_nextUpdate(List);
    if (X509_NAME_cmp(X509_CRL_get_issuer(List), X509_get_subject_name(Issuer)) != 0 ||
        X509_CRL_verify(List, X509_get0_pubkey(Issuer)) != 1) {
        Said = "list " + Address + " not signed by the issuer; not checked";
    } else if (X509_cmp_current_time(X509_CRL_get0_lastUpdate(List)) > 0 ||
               (Next && X509_cmp_current_time(Next) < 0)) {
        Said = "list " + Address + " out of date; not checked";
    } else {
        X509_REVOKED* Entry = nullptr;
        if (X509_CRL_get0_by_cert(List, &Entry, Certificate) == 1) {
            Said = "revoked (list " + Address + ")";
            Result = TRevocation::Revoked;
        } else {
            Said = "not revoked (list " + Address + ")";
            Result = TRevocation::Good;
        }
    }
    ERR_clear_error();
    X509_CRL_free(List);
    return Result;
}

// The verification's first complaint, and the leaf as the chain building saw it.
struct TVerifyNote {
    int Error = X509_V_OK;
    bool HaveLeaf = false;
    TTlsSessionInfo Leaf;
};

int VerifyNoteIndex() {
    static const int Index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return Index;
}

void Describe(X509* Certificate, TTlsSessionInfo& Info) {
    Info.Subject = NameText(X509_get_subject_name(Certificate));
    Info.Issuer = NameText(X509_get_issuer_name(Certificate));
    Info.NotBefore = TimeText(X509_get0_notBefore(Certificate));
    Info.NotAfter = TimeText(X509_get0_notAfter(Certificate));
}

int OnVerify(int PreverifyOk, X509_STORE_CTX* Store) {
    auto* Ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* Note = static_cast<TVerifyNote*>(SSL_get_ex_data(Ssl, VerifyNoteIndex()));
    if (Note && !Note->HaveLeaf) {
        if (X509* Leaf = X509_STORE_CTX_get0_cert(Store)) {
            Describe(Leaf, Note->Leaf);
            Note->HaveLeaf = true;
        }
    }
    if (!PreverifyOk && Note && Note->Error == X509_V_OK) {
        Note->Error = X509_STORE_CTX_get_error(Store);
    }
    return PreverifyOk;
}

} // namespace

class TTlsStream::TImpl {
public:
    TImpl(TSocket Connection) : Socket(std::move(Connection)) {}
    ~TImpl() {
        if (Ssl) {
            SSL_free(Ssl); // frees both buffers
        }
    }

    // Runs Step (SSL_connect, SSL_read, SSL_write) until it is done, carrying its bytes over
    // the socket by Deadline. Its result (> 0), or 0 when the peer ended the session; throws
    // ESocketError from the socket, and ETlsError when the session failed (Failure: the kind).
    template <class TStep> int Drive(TStep Step, TDeadline Deadline, TTlsFailure Failure) {
        for (;;) {
            ERR_clear_error();
            const int Result = Step();
            const int Error = Result > 0 ? SSL_ERROR_NONE : SSL_get_error(Ssl, Result);
            const std::string Why = Error == SSL_ERROR_SSL ? OpenSslError("TLS error") : "";
            // Whatever OpenSSL wrote goes out, its alert on a failure too.
            try {
                Flush(Deadline);
            } catch (const ESocketError&) {
                if (Error == SSL_ERROR_NONE || Error == SSL_ERROR_WANT_READ) {
                    throw;
                }
            }
            if (Error == SSL_ERROR_NONE) {
                return Result;
            }
            if (Error == SSL_ERROR_ZERO_RETURN) {
                return 0;
            }
            if (Error != SSL_ERROR_WANT_READ) {
                throw ETlsError(Failure, Why.empty() ? "TLS error" : Why);
            }
            if (PeerClosed) {
                throw ETlsError(Failure, "the server closed the connection without ending the "
                                         "TLS session");
            }
            char Buffer[16384];
            const std::size_t Got = Socket.Receive(Buffer, sizeof Buffer, Deadline);
            if (Got == 0) {
                PeerClosed = true;
            } else {
                BIO_write(In, Buffer, static_cast<int>(Got));
            }
        }
    }

    void Flush(TDeadline Deadline) {
        char Buffer[16384];
        while (BIO_ctrl_pending(Out) > 0) {
            const int Got = BIO_read(Out, Buffer, sizeof Buffer);
            if (Got <= 0) {
                break;
            }
            Socket.SendAll(Buffer, static_cast<std::size_t>(Got), Deadline);
        }
    }

    TSocket Socket;
    SSL* Ssl = nullptr;
    BIO* In = nullptr;  // from the server, filled from the socket
    BIO* Out = nullptr; // to the server, drained into the socket
    bool PeerClosed = false;
    TTlsSessionInfo Info;
};

TTlsStream::TTlsStream(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TTlsStream::TTlsStream(TTlsStream&&) noexcept = default;
TTlsStream& TTlsStream::operator=(TTlsStream&&) noexcept = default;
TTlsStream::~TTlsStream() = default;

TTlsStream TTlsStream::Start(TSocket Connection, const std::string& ServerName, TDeadline Deadline,
                             const THttpTrace& Trace) {
    auto Say = [&](const std::string& Line) {
        if (Trace) {
            Trace("tls: " + Line);
        }
    };
    auto Impl = std::make_unique<TImpl>(std::move(Connection));
    {
        std::lock_guard<std::mutex> Lock(ContextLock);
        Impl->Ssl = SSL_new(Context());
    }
    Impl->In = BIO_new(BIO_s_mem());
    Impl->Out = BIO_new(BIO_s_mem());
    if (!Impl->Ssl || !Impl->In || !Impl->Out) {
        BIO_free(Impl->In);
        BIO_free(Impl->Out);
        Impl->In = Impl->Out = nullptr;
        throw ETlsError(TTlsFailure::Other, "OpenSSL could not make a TLS session");
    }
    SSL* Ssl = Impl->Ssl;
    SSL_set_bio(Ssl, Impl->In, Impl->Out);
    SSL_set_connect_state(Ssl);

    // The name the certificate must carry, as a browser checks it: a wildcard stands for one
    // whole label, the leftmost; an address must be among its IP addresses.
    // Each of these can fail (a name OpenSSL will not take, no memory); a failed one would leave
    // the name or the purpose unchecked and the session trusted, so none may be passed over.
    X509_VERIFY_PARAM* Param = SSL_get0_param(Ssl);
    // A subject CN is never taken for the name, even where no subjectAltName is given: browsers
    // refuse such a certificate, and so does the Windows side.
    X509_VERIFY_PARAM_set_hostflags(Param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                               X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    auto Require = [&](bool Done, const char* What) {
        if (!Done) {
            const std::string Why = OpenSslError("refused");
            Say("handshake not started: " + std::string(What) + ": " + Why);
            throw ETlsError(TTlsFailure::Other,
                            "TLS: " + std::string(What) + " for " + ServerName + ": " + Why);
        }
    };
    Require(X509_VERIFY_PARAM_set_purpose(Param, X509_PURPOSE_SSL_SERVER) == 1,
            "OpenSSL would not check the certificate's purpose");
    if (IsAddress(ServerName)) {
        Require(X509_VERIFY_PARAM_set1_ip_asc(Param, ServerName.c_str()) == 1,
                "OpenSSL would not check the certificate's address");
    } else {
        Require(SSL_set_tlsext_host_name(Ssl, ServerName.c_str()) == 1,
                "OpenSSL would not send the server name");
        Require(X509_VERIFY_PARAM_set1_host(Param, ServerName.c_str(), 0) == 1,
                "OpenSSL would not check the certificate's name");
    }
    TVerifyNote Note;
    Require(SSL_set_ex_data(Ssl, VerifyNoteIndex(), &Note) == 1,
            "OpenSSL would not keep the verification's note");
    SSL_set_verify(Ssl, SSL_VERIFY_PEER, OnVerify);

    auto Refuse = [&](const std::string& Reason) {
        Impl->Info.Verdict = "refused: " + Reason;
        Say("verdict: " + Impl->Info.Verdict);
        throw ETlsError(TTlsFailure::Certificate, "certificate refused: " + Reason);
    };
    try {
        Impl->Drive([Ssl] { return SSL_connect(Ssl); }, Deadline, TTlsFailure::NoSession);
    } catch (const std::exception& Error) {
        SSL_set_ex_data(Ssl, VerifyNoteIndex(), nullptr);
        if (Note.HaveLeaf) {
            Impl->Info = Note.Leaf;
            const TTlsSessionInfo& L = Note.Leaf;
            Say("certificate: subject " + L.Subject + "; issuer " + L.Issuer + "; valid " +
                L.NotBefore + " to " + L.NotAfter + " UTC");
        }
        if (Note.Error != X509_V_OK) {
            Refuse(X509_verify_cert_error_string(Note.Error));
        }
        const bool Late = steady_clock::now() >= Deadline;
        const bool FromSocket = dynamic_cast<const ESocketError*>(&Error) != nullptr;
        const std::string Why =
            Late ? "the TLS handshake did not finish before the deadline" : Error.what();
        Say("handshake failed: " + Why);
        // A socket that timed out is the deadline's; one reset or closed is no session.
        throw ETlsError(Late ? TTlsFailure::Other : TTlsFailure::NoSession,
                        Late ? Why
                             : (FromSocket ? "TLS handshake: " : "TLS handshake failed: ") + Why);
    }
    SSL_set_ex_data(Ssl, VerifyNoteIndex(), nullptr);

    TTlsSessionInfo& Info = Impl->Info;
    const int Version = SSL_version(Ssl);
    Info.Protocol = Version == TLS1_3_VERSION   ? "TLS 1.3"
                    : Version == TLS1_2_VERSION ? "TLS 1.2"
                                                : SSL_get_version(Ssl);
    const SSL_CIPHER* Cipher = SSL_get_current_cipher(Ssl);
    Info.Cipher = Cipher ? SSL_CIPHER_standard_name(Cipher) : "";
    Say(Info.Protocol + ", " + Info.Cipher);
    STACK_OF(X509)* Chain = SSL_get0_verified_chain(Ssl);
    if (!Chain || sk_X509_num(Chain) < 1) {
        Refuse("no verified chain");
    }
    Describe(sk_X509_value(Chain, 0), Info);
    Say("certificate: subject " + Info.Subject + "; issuer " + Info.Issuer + "; valid " +
        Info.NotBefore + " to " + Info.NotAfter + " UTC");

    // Revocation of every certificate but the root, from the lists they name; a list that cannot
    // be had within its share of the time leaves that certificate unchecked.
    const auto Now = steady_clock::now();
    const TDeadline ListsBy =
        Deadline <= Now ? Now
                        : Now + std::min<steady_clock::duration>(milliseconds(RevocationBoundMs),
                                                                 (Deadline - Now) / 2);
    for (int I = 0; I + 1 < sk_X509_num(Chain); ++I) {
        X509* Certificate = sk_X509_value(Chain, I);
        std::string Said;
        const TRevocation Status =
            CheckRevocation(Certificate, sk_X509_value(Chain, I + 1), ListsBy, Said);
        Say("revocation: " + NameText(X509_get_subject_name(Certificate)) + ": " + Said);
        if (Status == TRevocation::Revoked) {
            Refuse("the certificate " + NameText(X509_get_subject_name(Certificate)) +
                   " is revoked");
        }
    }
    Info.Verdict = "trusted";
    Say("verdict: trusted");
    return TTlsStream(std::move(Impl));
}

void TTlsStream::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    SSL* Ssl = FImpl->Ssl;
    while (Size > 0) {
        const int Piece = static_cast<int>(std::min<std::size_t>(Size, 1 << 20));
        const int Sent = FImpl->Drive([&] { return SSL_write(Ssl, Data, Piece); }, Deadline,
                                      TTlsFailure::Other);
        if (Sent <= 0) {
            throw ETlsError(TTlsFailure::Other, "the server ended the TLS session");
        }
        Data += Sent;
        Size -= static_cast<std::size_t>(Sent);
    }
}

std::size_t TTlsStream::Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
    SSL* Ssl = FImpl->Ssl;
    const int Piece = static_cast<int>(std::min<std::size_t>(Size, 1 << 20));
    const int Got = FImpl->Drive([&] { return SSL_read(Ssl, Buffer, Piece); }, Deadline,
                                 TTlsFailure::Other);
    return static_cast<std::size_t>(std::max(0, Got));
}

const TTlsSessionInfo& TTlsStream::Info() const {
    return FImpl->Info;
}

void Tls::AddTrustedCaFile(const std::string& PemPath) {
    std::lock_guard<std::mutex> Lock(ContextLock);
    if (SSL_CTX_load_verify_locations(Context(), PemPath.c_str(), nullptr) != 1) {
        const std::string Why = OpenSslError("no certificate in it");
        throw ETlsError(TTlsFailure::Other, "cannot trust the CAs of " + PemPath + ": " + Why);
    }
}
