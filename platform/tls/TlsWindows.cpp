// TLS on Windows: Schannel through SSPI over our own socket, and the server's certificate checked
// by crypt32's chain building and SSL policy. secur32.dll and crypt32.dll are loaded from the
// system folder when a session starts (a launcher that never speaks TLS loads and imports
// nothing for it) and let go when the last stream using them ends.
//
// Schannel is asked not to judge the certificate (manual validation): Wine's Schannel would not
// judge it anyway, and doing it ourselves with the system's own chain engine and policy makes both
// systems refuse the same certificates for the same reasons.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS

#include "tls/Tls.h"
#include "tls/TlsSspi.h"

#include <windows.h>

#include <subauth.h>
#include <wincrypt.h>

#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rtl/RunWithTimeout.h"
#include "rtl/Strings.h"
#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

namespace {

// The largest handshake message or record we keep while waiting for the rest of it: far above
// any real certificate chain, small enough that a server cannot make us hoard memory.
constexpr std::size_t MaxPending = 256 * 1024;

// The SSPI table (the system's, or a test's) and crypt32's functions, the system's but for the
// chain's building where a test hands that in.
struct TApi : Tls::TSspiApi {
    HMODULE Secur32 = nullptr;
    HMODULE Crypt32 = nullptr;
    decltype(&CertVerifyCertificateChainPolicy) VerifyPolicy = nullptr;
    decltype(&CertFreeCertificateChain) FreeChain = nullptr;
    decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;
    decltype(&CertDuplicateCertificateContext) DuplicateCertificate = nullptr;
    decltype(&CertNameToStrA) NameToStr = nullptr;
    decltype(&CertFindExtension) FindExtension = nullptr;

    // The system's SSPI, or Fake's (a test's).
    explicit TApi(const Tls::TSspiApi* Fake = nullptr) {
        if (Fake) {
            static_cast<Tls::TSspiApi&>(*this) = *Fake;
        } else {
            Secur32 = static_cast<HMODULE>(Winapi::LoadSystemLibrary("secur32.dll"));
            AcquireCredentials = KORVAN_PROC(Secur32, AcquireCredentialsHandleA);
            FreeCredentials = KORVAN_PROC(Secur32, FreeCredentialsHandle);
            InitializeContext = KORVAN_PROC(Secur32, InitializeSecurityContextA);
            DeleteContext = KORVAN_PROC(Secur32, DeleteSecurityContext);
            QueryAttributes = KORVAN_PROC(Secur32, QueryContextAttributesA);
            FreeBuffer = KORVAN_PROC(Secur32, FreeContextBuffer);
            Encrypt = KORVAN_PROC(Secur32, EncryptMessage);
            Decrypt = KORVAN_PROC(Secur32, DecryptMessage);
            ApplyControl = KORVAN_PROC(Secur32, ApplyControlToken);
        }
        Crypt32 = static_cast<HMODULE>(Winapi::LoadSystemLibrary("crypt32.dll"));
        if (!GetChain)
            GetChain = KORVAN_PROC(Crypt32, CertGetCertificateChain);
        VerifyPolicy = KORVAN_PROC(Crypt32, CertVerifyCertificateChainPolicy);
        FreeChain = KORVAN_PROC(Crypt32, CertFreeCertificateChain);
        FreeCertificate = KORVAN_PROC(Crypt32, CertFreeCertificateContext);
        DuplicateCertificate = KORVAN_PROC(Crypt32, CertDuplicateCertificateContext);
        NameToStr = KORVAN_PROC(Crypt32, CertNameToStrA);
        FindExtension = KORVAN_PROC(Crypt32, CertFindExtension);
    }
    ~TApi() {
        if (Secur32)
            FreeLibrary(Secur32);
        if (Crypt32)
            FreeLibrary(Crypt32);
    }
    TApi(const TApi&) = delete;
    TApi& operator=(const TApi&) = delete;

    bool Complete() const {
        return AcquireCredentials && FreeCredentials && InitializeContext &&
               DeleteContext && QueryAttributes && FreeBuffer && Encrypt && Decrypt &&
               ApplyControl && GetChain && VerifyPolicy && FreeChain && FreeCertificate &&
               DuplicateCertificate && NameToStr && FindExtension;
    }
};

std::string Hex(DWORD Code) {
    return "0x" + UIntToHex(Code, 8);
}

// The system's text for Code, with the code itself: "<text> (0x800b010f)".
std::string Reason(DWORD Code) {
    char Text[256] = {};
    DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, Code, 0, Text, sizeof Text, nullptr);
    while (Length > 0 && (Text[Length - 1] == '\n' || Text[Length - 1] == '\r' ||
                          Text[Length - 1] == ' ' || Text[Length - 1] == '.'))
        --Length;
    return Length ? std::string(Text, Length) + " (" + Hex(Code) + ")" : "error " + Hex(Code);
}

std::string Narrow(const WCHAR* Text) {
    char Out[128];
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, Out, sizeof Out, nullptr, nullptr);
    return Size > 1 ? std::string(Out, static_cast<std::size_t>(Size - 1)) : std::string();
}

std::string UtcText(const FILETIME& Time) {
    SYSTEMTIME T;
    if (!FileTimeToSystemTime(&Time, &T))
        return {};
    return UIntToStr(T.wYear, 4) + "-" + UIntToStr(T.wMonth, 2) + "-" + UIntToStr(T.wDay, 2) +
           " " + UIntToStr(T.wHour, 2) + ":" + UIntToStr(T.wMinute, 2) + ":" +
           UIntToStr(T.wSecond, 2);
}

constexpr DWORD Acceptable = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

std::string ProtocolName(DWORD Protocol) {
    if (Protocol & SP_PROT_TLS1_3_CLIENT)
        return "TLS 1.3";
    if (Protocol & SP_PROT_TLS1_2_CLIENT)
        return "TLS 1.2";
    if (Protocol & SP_PROT_TLS1_1_CLIENT)
        return "TLS 1.1";
    if (Protocol & SP_PROT_TLS1_0_CLIENT)
        return "TLS 1.0";
    return "protocol " + Hex(Protocol);
}

// Where the system gives no suite name: the bulk cipher from its algorithm id.
std::string CipherName(ALG_ID Cipher, DWORD Strength) {
    switch (Cipher) {
    case CALG_AES_128:
        return "AES 128";
    case CALG_AES_256:
        return "AES 256";
    default:
        return "algorithm " + Hex(Cipher) + " " + std::to_string(Strength);
    }
}

// Set in a chain's error status where a signature in it is weaker than the strong-signature
// parameters asked for (SHA-1, a short RSA key); older headers lack the name.
constexpr DWORD TrustHasWeakSignature = 0x00100000;
// Our code for it, where Windows has none of its own: NTE_BAD_ALGID.
constexpr DWORD WeakSignature = 0x80090008;

// The chain's errors that fail it whatever the policy says: those the base policy of every
// system checks. Revocation that could not be found out is left to the caller.
constexpr DWORD ChainErrors = TrustHasWeakSignature |
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC |
    CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
    CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
    CERT_TRUST_IS_PARTIAL_CHAIN;

// The reason for a chain's error bits where the policy passed them.
DWORD ChainErrorCode(DWORD Status) {
    if (Status & CERT_TRUST_IS_REVOKED)
        return static_cast<DWORD>(CRYPT_E_REVOKED);
    if (Status & CERT_TRUST_IS_NOT_TIME_VALID)
        return static_cast<DWORD>(CERT_E_EXPIRED);
    if (Status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return static_cast<DWORD>(CERT_E_WRONG_USAGE);
    if (Status & CERT_TRUST_IS_UNTRUSTED_ROOT)
        return static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    if (Status & CERT_TRUST_IS_PARTIAL_CHAIN)
        return static_cast<DWORD>(CERT_E_CHAINING);
    if (Status & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
        return static_cast<DWORD>(TRUST_E_CERT_SIGNATURE);
    if (Status & TrustHasWeakSignature)
        return WeakSignature;
    return static_cast<DWORD>(CERT_E_INVALID_POLICY);
}

// What the policy says when revocation could not be found out (the list unreachable, none
// named): Windows' codes, and Wine's.
bool RevocationUnknown(DWORD Code) {
    return Code == static_cast<DWORD>(CRYPT_E_NO_REVOCATION_CHECK) ||
           Code == static_cast<DWORD>(CRYPT_E_REVOCATION_OFFLINE) ||
           Code == static_cast<DWORD>(CERT_E_REVOCATION_FAILURE);
}

// A refusal in the words OpenSSL uses for it natively (the support tool's line reads the same on
// both systems), with Windows' code beside them: "certificate has expired (0x800b0101)". Leaf
// tells an expired certificate from one not valid yet (one code on Windows) and a self-signed
// leaf from an untrusted root above it. Codes without such words keep the system's text.
std::string Refusal(DWORD Code, const CERT_INFO& Leaf) {
    const char* Words = nullptr;
    switch (Code) {
    case static_cast<DWORD>(CERT_E_EXPIRED): {
        FILETIME Now;
        GetSystemTimeAsFileTime(&Now);
        Words = CompareFileTime(&Now, &Leaf.NotBefore) < 0 ? "certificate is not yet valid"
                                                           : "certificate has expired";
        break;
    }
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        Words = "hostname mismatch";
        break;
    case static_cast<DWORD>(CERT_E_CHAINING):
        Words = "unable to get local issuer certificate";
        break;
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT): {
        const bool SelfIssued =
            Leaf.Subject.cbData == Leaf.Issuer.cbData &&
            std::memcmp(Leaf.Subject.pbData, Leaf.Issuer.pbData, Leaf.Subject.cbData) == 0;
        Words = SelfIssued ? "self-signed certificate" : "self-signed certificate in certificate chain";
        break;
    }
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
    case static_cast<DWORD>(CERT_E_PURPOSE):
        Words = "unsuitable certificate purpose";
        break;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
        Words = "the certificate is revoked";
        break;
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
        Words = "certificate signature failure";
        break;
    case WeakSignature:
        Words = "certificate signature too weak (SHA-1 or a short key)";
        break;
    default:
        return Reason(Code);
    }
    return std::string(Words) + " (" + Hex(Code) + ")";
}

// A chain the system built, freed with it; shared with a build that outlives its bound.
struct TBuilt {
    std::shared_ptr<TApi> Api;
    PCCERT_CHAIN_CONTEXT Chain = nullptr;
    DWORD Error = 0;
    ~TBuilt() {
        if (Chain)
            Api->FreeChain(Chain);
    }
};

int MillisecondsLeft(TDeadline Deadline) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          Deadline - std::chrono::steady_clock::now())
                          .count();
    return Left < 0 ? 0 : Left > 3600000 ? 3600000 : static_cast<int>(Left);
}

} // namespace

class TTlsStream::TImpl {
public:
    TSocket Socket;
    std::string ServerName;
    THttpTrace Trace;
    std::shared_ptr<TApi> Shared;
    TApi& Api;
    CredHandle Credentials{};
    CtxtHandle Context{};
    bool HaveCredentials = false;
    bool HaveContext = false;
    SecPkgContext_StreamSizes Sizes{};
    std::vector<char> Pending;   // received, not yet taken by Schannel
    std::vector<char> Plain;     // decrypted, not yet handed out
    std::size_t PlainAt = 0;
    bool Ended = false;
    bool Established = false; // the handshake done and the certificate trusted
    std::vector<BYTE> Certificate; // the server's, as first checked
    TTlsSessionInfo Info;

    explicit TImpl(const Tls::TSspiApi* Fake) : Shared(std::make_shared<TApi>(Fake)), Api(*Shared) {}
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    ~TImpl() {
        if (HaveContext) {
            SayGoodbye();
            Api.DeleteContext(&Context);
        }
        if (HaveCredentials)
            Api.FreeCredentials(&Credentials);
    }

    void Note(const std::string& Line) const {
        if (Trace)
            Trace("tls: " + Line);
    }

    // The trace reads as on every system (HttpTrace.h): a refused certificate has had its
    // "verdict: refused" line already; anything else before the session is made is a failed
    // handshake.
    [[noreturn]] void Fail(TTlsFailure Kind, const std::string& Message) const {
        if (Kind != TTlsFailure::Certificate)
            Note((Established ? "failed: " : "handshake failed: ") + Message);
        throw ETlsError(Kind, Message);
    }

    void AcquireCredentials() {
        // TLS 1.2 and whatever newer the system offers: on systems that know SCH_CREDENTIALS
        // by naming what to leave out; the others refuse it and get SCHANNEL_CRED with 1.2.
        // SCH_USE_STRONG_CRYPTO: no RC4, 3DES or export suites where an older system would
        // still offer them with TLS 1.2.
        constexpr DWORD Flags =
            SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
        TLS_PARAMETERS Parameters{};
        Parameters.grbitDisabledProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT |
                                            SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
        SCH_CREDENTIALS Modern{};
        Modern.dwVersion = SCH_CREDENTIALS_VERSION;
        Modern.dwFlags = Flags;
        Modern.cTlsParameters = 1;
        Modern.pTlsParameters = &Parameters;
        char Package[] = UNISP_NAME_A;
        SECURITY_STATUS Status =
            Api.AcquireCredentials(nullptr, Package, SECPKG_CRED_OUTBOUND, nullptr, &Modern,
                                         nullptr, nullptr, &Credentials, nullptr);
        if (Status == SEC_E_OK) {
            Note("credentials: TLS 1.2 and newer");
        } else {
            Note("credentials: TLS 1.2 (the newer form refused: " +
                 Reason(static_cast<DWORD>(Status)) + ")");
            SCHANNEL_CRED Classic{};
            Classic.dwVersion = SCHANNEL_CRED_VERSION;
            Classic.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
            Classic.dwFlags = Flags;
            Status = Api.AcquireCredentials(nullptr, Package, SECPKG_CRED_OUTBOUND, nullptr,
                                                  &Classic, nullptr, nullptr, &Credentials,
                                                  nullptr);
        }
        if (Status != SEC_E_OK)
            Fail(TTlsFailure::Other, "the system's TLS refused the credentials: " +
                                         Reason(static_cast<DWORD>(Status)));
        HaveCredentials = true;
    }

    // Where a read happens: which failure a close or a reset there is.
    enum class TStage { FirstHandshake, Renegotiation, Data };

    // Every loop that waits on the peer looks at the deadline on each pass, not only when a read
    // blocks: a peer that closed answers every read at once.
    void CheckDeadline(TDeadline Deadline) const {
        if (std::chrono::steady_clock::now() >= Deadline)
            Fail(TTlsFailure::Other, Established ? "timed out waiting for the server"
                                                 : "timed out: the handshake did not finish");
    }

    // More bytes from the peer, appended to Pending. In any handshake (the first, a renegotiation,
    // the messages after a TLS 1.3 handshake) a close or a reset fails: no session at first, a
    // failed session later. Between records a close without the server's close_notify fails too
    // (Data): an answer cut at a record boundary must not pass for a whole one. The deadline
    // passing is a failure of its own.
    void ReadMore(TDeadline Deadline, TStage Stage) {
        const TTlsFailure Kind =
            Stage == TStage::FirstHandshake ? TTlsFailure::NoSession : TTlsFailure::Other;
        if (Pending.size() >= MaxPending)
            Fail(Kind, "the server sent a message too large for TLS");
        CheckDeadline(Deadline);
        char Buffer[16 * 1024];
        std::size_t Got = 0;
        try {
            Got = Socket.Receive(Buffer, sizeof Buffer, Deadline);
        } catch (const ESocketError& Error) {
            const bool Late = std::chrono::steady_clock::now() >= Deadline;
            Fail(Late ? TTlsFailure::Other : Kind,
                 std::string(Late ? "timed out: " : "") + Error.what());
        }
        if (Got == 0 && Stage == TStage::FirstHandshake)
            Fail(TTlsFailure::NoSession, "the server closed the connection during the handshake");
        if (Got == 0 && Stage == TStage::Renegotiation)
            Fail(TTlsFailure::Other, "the server closed the connection during a renegotiation");
        if (Got == 0)
            Fail(TTlsFailure::Other,
                 "the server closed the connection without ending the TLS session");
        Pending.insert(Pending.end(), Buffer, Buffer + Got);
    }

    void SendToken(SecBuffer& Token, TDeadline Deadline) {
        if (!Token.pvBuffer)
            return;
        if (Token.BufferType == SECBUFFER_EMPTY)
            Token.cbBuffer = 0;
        struct TFree {
            const TApi& Api;
            void* Buffer;
            ~TFree() { Api.FreeBuffer(Buffer); }
        } Free{Api, Token.pvBuffer};
        if (Token.cbBuffer > 0)
            Socket.SendAll(static_cast<const char*>(Token.pvBuffer), Token.cbBuffer, Deadline);
        Token.pvBuffer = nullptr;
    }

    // The handshake (or a renegotiation the server started, or the messages after a TLS 1.3
    // handshake), from what Pending holds on. The calls after the first name the context as
    // both the old and the new one, as Microsoft documents; an alert buffer takes the alert
    // Schannel makes when the handshake fails, which goes to the server before we give up.
    void Handshake(TDeadline Deadline, bool First) {
        ULONG Wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                 ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                 ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION |
                                 ISC_REQ_EXTENDED_ERROR;
        std::vector<char> Target(ServerName.begin(), ServerName.end());
        Target.push_back('\0');
        const TStage Stage = First ? TStage::FirstHandshake : TStage::Renegotiation;
        // A renegotiation starts from what the server sent beyond its request, even nothing:
        // the client speaks first.
        bool NeedInput = false;
        bool Answered = !First;
        for (;;) {
            CheckDeadline(Deadline);
            if (NeedInput)
                ReadMore(Deadline, Stage);
            // The server's first record must be a handshake (22) or an alert (21): anything else
            // (an HTTP server's reply, say) is not TLS, which some systems' Schannel would only
            // keep waiting on for more.
            if (!Answered && !Pending.empty()) {
                Answered = true;
                if (Pending[0] != 22 && Pending[0] != 21)
                    Fail(TTlsFailure::NoSession, "the server does not speak TLS");
            }
            SecBuffer In[2] = {{static_cast<ULONG>(Pending.size()), SECBUFFER_TOKEN,
                                Pending.empty() ? nullptr : Pending.data()},
                               {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc InDesc{SECBUFFER_VERSION, 2, In};
            SecBuffer Out[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
            SecBufferDesc OutDesc{SECBUFFER_VERSION, 2, Out};
            ULONG Attributes = 0;
            const bool Start = First && !HaveContext;
            const SECURITY_STATUS Status = Api.InitializeContext(
                &Credentials, Start ? nullptr : &Context, Target.data(), Wanted, 0, 0,
                Start ? nullptr : &InDesc, 0, &Context, &OutDesc, &Attributes, nullptr);
            if (Start && (Status == SEC_E_OK || Status == SEC_I_CONTINUE_NEEDED ||
                          Status == SEC_I_INCOMPLETE_CREDENTIALS))
                HaveContext = true;
            struct TFreeAlert {
                TImpl& Self;
                SecBuffer& Alert;
                ~TFreeAlert() {
                    if (Alert.pvBuffer)
                        Self.Api.FreeBuffer(Alert.pvBuffer);
                }
            } FreeAlert{*this, Out[1]};
            if (Status == SEC_E_INCOMPLETE_MESSAGE) {
                // In[1] may say how much is missing (SECBUFFER_MISSING): a read brings whatever
                // has come, and the call is made again until the message is whole.
                SendToken(Out[0], Deadline);
                NeedInput = true;
                continue;
            }
            if (Status == SEC_I_INCOMPLETE_CREDENTIALS && !(Wanted & ISC_REQ_USE_SUPPLIED_CREDS)) {
                // The server asks for a client certificate and we have none: the same input
                // once more, going on without one.
                SendToken(Out[0], Deadline);
                Wanted |= ISC_REQ_USE_SUPPLIED_CREDS;
                NeedInput = false;
                continue;
            }
            // What the server sent beyond this step stays for the next; the rest is used up.
            if (!Start && In[1].BufferType == SECBUFFER_EXTRA && In[1].cbBuffer > 0 &&
                In[1].cbBuffer <= Pending.size())
                Pending.erase(Pending.begin(), Pending.end() - In[1].cbBuffer);
            else if (!Start)
                Pending.clear();
            const bool Going = Status == SEC_E_OK || Status == SEC_I_CONTINUE_NEEDED;
            try {
                SendToken(Out[0], Deadline); // on failure, Schannel's alert may be here too
                if (!Going && Out[1].pvBuffer && Out[1].cbBuffer > 0)
                    Socket.SendAll(static_cast<const char*>(Out[1].pvBuffer), Out[1].cbBuffer,
                                   Deadline);
            } catch (const ESocketError&) {
                if (Going)
                    throw;
            }
            if (Status == SEC_E_OK) {
                // A session that is not encrypted or not a stream is none we can use, whatever
                // else the system agreed to.
                constexpr ULONG Needed = ISC_RET_CONFIDENTIALITY | ISC_RET_STREAM;
                if ((Attributes & Needed) != Needed)
                    Fail(First ? TTlsFailure::NoSession : TTlsFailure::Other,
                         "the system's TLS made a session without encryption or not as a "
                         "stream (attributes " + Hex(Attributes) + ")");
                return;
            }
            if (Status == SEC_I_CONTINUE_NEEDED) {
                NeedInput = Pending.empty();
                continue;
            }
            // Once a session was made, its renegotiation failing is no failure to make one.
            Fail(First ? TTlsFailure::NoSession : TTlsFailure::Other,
                 std::string(First ? "the TLS handshake failed: "
                                   : "the server's renegotiation failed: ") +
                     Reason(static_cast<DWORD>(Status)));
        }
    }

    // The server's certificate, or nullptr; the caller frees it.
    PCCERT_CONTEXT RemoteCertificate() {
        PCCERT_CONTEXT Remote = nullptr;
        if (Api.QueryAttributes(&Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &Remote) !=
            SEC_E_OK)
            return nullptr;
        return Remote;
    }

    std::string Name(CERT_NAME_BLOB& Blob) {
        char Text[512];
        const DWORD Size = Api.NameToStr(X509_ASN_ENCODING, &Blob,
                                         CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, Text,
                                         sizeof Text);
        return Size > 1 ? std::string(Text, Size - 1) : std::string();
    }

    // The server's chain as the system builds it, for server authentication, now; with
    // Revocation, each certificate's revocation looked up too (the root's excepted). Built on a
    // helper thread, given up after TimeoutMs: a revocation server that never answers would
    // otherwise hold the session far past its bound (Wine's chain engine waits on it much longer
    // than the time-out asked for). nullptr when it took longer.
    std::shared_ptr<TBuilt> Chain(PCCERT_CONTEXT Remote, int TimeoutMs, bool Revocation) {
        const std::shared_ptr<TApi> Own = Shared;
        PCCERT_CONTEXT Certificate = Api.DuplicateCertificate(Remote);
        auto Build = [Own, Certificate, TimeoutMs, Revocation] {
            auto Built = std::make_shared<TBuilt>();
            Built->Api = Own;
            char ServerAuth[] = szOID_PKIX_KP_SERVER_AUTH;
            LPSTR Usages[] = {ServerAuth};
            CERT_CHAIN_PARA Para{};
            Para.cbSize = sizeof Para;
            Para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
            Para.RequestedUsage.Usage.cUsageIdentifier = 1;
            Para.RequestedUsage.Usage.rgpszUsageIdentifier = Usages;
            Para.dwUrlRetrievalTimeout = static_cast<DWORD>(TimeoutMs > 1 ? TimeoutMs : 1);
            // No SHA-1 (nor RSA below 2048 bits) anywhere in the chain, as browsers refuse it:
            // the chain engine marks such a chain (TrustHasWeakSignature). Windows 8 and later;
            // Wine's chain engine does not look at it.
            char StrongOid[] = szOID_CERT_STRONG_SIGN_OS_1;
            CERT_STRONG_SIGN_PARA Strong{};
            Strong.cbSize = sizeof Strong;
            Strong.dwInfoChoice = CERT_STRONG_SIGN_OID_INFO_CHOICE;
            Strong.pszOID = StrongOid;
            Para.pStrongSignPara = &Strong;
            const DWORD Flags = Revocation ? CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                                 CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT
                                           : 0;
            if (!Own->GetChain(nullptr, Certificate, nullptr, Certificate->hCertStore, &Para,
                               Flags, nullptr, &Built->Chain)) {
                Built->Chain = nullptr;
                Built->Error = GetLastError() ? GetLastError()
                                              : static_cast<DWORD>(CERT_E_CHAINING);
            }
            Own->FreeCertificate(Certificate);
            return Built;
        };
        std::shared_ptr<TBuilt> Result;
        if (!RunWithTimeout(Build, TimeoutMs, Result))
            return nullptr;
        return Result;
    }

    // The SSL policy's verdict on Chain for ServerName, and the chain's own errors that every
    // system's base policy checks: 0 when trusted.
    DWORD Policy(PCCERT_CHAIN_CONTEXT Chain) {
        // A leaf without subjectAltName is refused as browsers refuse it: Windows' SSL policy
        // would still match its subject CN, and OpenSSL would too unless told not to.
        const CERT_INFO* Leaf = Chain->cChain > 0 && Chain->rgpChain[0]->cElement > 0
                                    ? Chain->rgpChain[0]->rgpElement[0]->pCertContext->pCertInfo
                                    : nullptr;
        if (Leaf && !Api.FindExtension(szOID_SUBJECT_ALT_NAME2, Leaf->cExtension,
                                       Leaf->rgExtension))
            return static_cast<DWORD>(CERT_E_CN_NO_MATCH);
        std::vector<WCHAR> Server(ServerName.size() + 1, 0);
        MultiByteToWideChar(CP_UTF8, 0, ServerName.c_str(), -1, Server.data(),
                            static_cast<int>(Server.size()));
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA Ssl{};
        Ssl.cbSize = sizeof Ssl;
        Ssl.dwAuthType = AUTHTYPE_SERVER;
        Ssl.pwszServerName = Server.data();
        CERT_CHAIN_POLICY_PARA Para{};
        Para.cbSize = sizeof Para;
        Para.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
        Para.pvExtraPolicyPara = &Ssl;
        CERT_CHAIN_POLICY_STATUS Verdict{};
        Verdict.cbSize = sizeof Verdict;
        if (!Api.VerifyPolicy(CERT_CHAIN_POLICY_SSL, Chain, &Para, &Verdict))
            return GetLastError() ? GetLastError() : static_cast<DWORD>(CERT_E_INVALID_POLICY);
        if (Verdict.dwError)
            return Verdict.dwError;
        const DWORD Errors = Chain->TrustStatus.dwErrorStatus & ChainErrors;
        return Errors ? ChainErrorCode(Errors) : 0;
    }

    // The system's verdict on the server's certificate: 0 when trusted. A certificate known to be
    // revoked fails; revocation that could not be found out (no list named, its server
    // unreachable or silent) never does. Where the policy stops at such a revocation (Wine's
    // does, whatever the flags say), the chain is judged once more without revocation, so that
    // its name, dates and trust are still checked. The look-up gets half the time left, so
    // that the judgement without it and the answer still fit.
    DWORD Judge(PCCERT_CONTEXT Remote, TDeadline Deadline) {
        DWORD Error = 0;
        for (bool Revocation : {true, false}) {
            const int Left = MillisecondsLeft(Deadline);
            // Both inside the query's bound: the second gets all that is left, and no more.
            const int Bound = Revocation ? Left / 2 : Left;
            const std::shared_ptr<TBuilt> Built = Chain(Remote, Bound, Revocation);
            if (!Built) {
                if (!Revocation)
                    return static_cast<DWORD>(ERROR_TIMEOUT);
                Note("revocation: not known: no answer within " + std::to_string(Bound) + " ms");
                continue;
            }
            if (!Built->Chain)
                return Built->Error;
            Error = Built->Chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED
                        ? static_cast<DWORD>(CRYPT_E_REVOKED)
                        : Policy(Built->Chain);
            if (!RevocationUnknown(Error))
                return Error;
            Note("revocation: not known: " + Reason(Error));
        }
        return Error;
    }

    void CheckCertificate(TDeadline Deadline) {
        PCCERT_CONTEXT Remote = RemoteCertificate();
        if (!Remote)
            Fail(TTlsFailure::Certificate, "the server sent no certificate");
        struct TFree {
            const TApi& Api;
            PCCERT_CONTEXT Certificate;
            ~TFree() { Api.FreeCertificate(Certificate); }
        } Free{Api, Remote};
        Info.Subject = Name(Remote->pCertInfo->Subject);
        Info.Issuer = Name(Remote->pCertInfo->Issuer);
        Info.NotBefore = UtcText(Remote->pCertInfo->NotBefore);
        Info.NotAfter = UtcText(Remote->pCertInfo->NotAfter);
        Note("certificate: subject " + Info.Subject + "; issuer " + Info.Issuer + "; valid " +
             Info.NotBefore + " to " + Info.NotAfter + " UTC");
        const DWORD Verdict = Judge(Remote, Deadline);
        Info.Verdict = Verdict == ERROR_TIMEOUT ? Reason(Verdict)
                       : Verdict                ? Refusal(Verdict, *Remote->pCertInfo)
                                                : "trusted";
        if (Verdict == ERROR_TIMEOUT)
            Fail(TTlsFailure::Other, "timed out judging the server's certificate");
        if (Verdict) {
            Note("verdict: refused: " + Info.Verdict);
            Fail(TTlsFailure::Certificate, "the server's certificate is not trusted: " +
                                               Info.Verdict);
        }
        Note("verdict: trusted");
        Certificate.assign(Remote->pbCertEncoded, Remote->pbCertEncoded + Remote->cbCertEncoded);
    }

    void DescribeSession() {
        SecPkgContext_ConnectionInfo Connection{};
        if (Api.QueryAttributes(&Context, SECPKG_ATTR_CONNECTION_INFO, &Connection) ==
            SEC_E_OK) {
            Info.Protocol = ProtocolName(Connection.dwProtocol);
            Info.Cipher = CipherName(Connection.aiCipher, Connection.dwCipherStrength);
        }
        // Not every system keeps to the protocols the credentials name (Wine's Schannel does
        // not): the one agreed on is checked here.
        if (!(Connection.dwProtocol & Acceptable))
            Fail(TTlsFailure::NoSession, "the server offers no protocol we accept (it chose " +
                                             (Info.Protocol.empty() ? std::string("none")
                                                                    : Info.Protocol) +
                                             "; TLS 1.2 or newer needed)");
        SecPkgContext_CipherInfo Cipher{};
        Cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
        if (Api.QueryAttributes(&Context, SECPKG_ATTR_CIPHER_INFO, &Cipher) == SEC_E_OK &&
            Cipher.szCipherSuite[0])
            Info.Cipher = Narrow(Cipher.szCipherSuite);
        Note(Info.Protocol + ", " + Info.Cipher);
    }

    // A renegotiation (or, in TLS 1.3, the messages after the handshake) may not change whom
    // we talk to.
    void Renegotiate(TDeadline Deadline) {
        Handshake(Deadline, false);
        if (PCCERT_CONTEXT Remote = RemoteCertificate()) {
            const bool Same = Remote->cbCertEncoded == Certificate.size() &&
                              std::memcmp(Remote->pbCertEncoded, Certificate.data(),
                                          Certificate.size()) == 0;
            Api.FreeCertificate(Remote);
            if (!Same)
                Fail(TTlsFailure::Certificate, "the server changed its certificate");
        }
    }

    // Decrypts what Pending holds into Plain; false when a whole record is still to come.
    bool DecryptPending(TDeadline Deadline) {
        if (Pending.empty())
            return false;
        SecBuffer Buffers[4] = {{static_cast<ULONG>(Pending.size()), SECBUFFER_DATA,
                                 Pending.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc Desc{SECBUFFER_VERSION, 4, Buffers};
        // The record's type, from its header (in the clear up to TLS 1.2): 21 is an alert.
        const bool Alert = Pending[0] == 21;
        CheckDeadline(Deadline);
        const SECURITY_STATUS Status = Api.Decrypt(&Context, &Desc, 0, nullptr);
        if (Status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (Status != SEC_E_OK && Status != SEC_I_RENEGOTIATE && Status != SEC_I_CONTEXT_EXPIRED)
            Fail(TTlsFailure::Other, "cannot decrypt: " + Reason(static_cast<DWORD>(Status)));
        std::vector<char> Extra;
        const std::size_t Before = Plain.size();
        for (const SecBuffer& B : Buffers) {
            if (B.BufferType == SECBUFFER_DATA && B.cbBuffer > 0)
                Plain.insert(Plain.end(), static_cast<char*>(B.pvBuffer),
                             static_cast<char*>(B.pvBuffer) + B.cbBuffer);
            if (B.BufferType == SECBUFFER_EXTRA && B.cbBuffer > 0)
                Extra.assign(static_cast<char*>(B.pvBuffer),
                             static_cast<char*>(B.pvBuffer) + B.cbBuffer);
        }
        Pending.swap(Extra);
        // Windows says SEC_I_CONTEXT_EXPIRED for the peer's close_notify; Wine's Schannel says
        // SEC_E_OK with no data, which from an alert record means the same.
        if (Status == SEC_I_CONTEXT_EXPIRED || (Status == SEC_E_OK && Alert && Plain.size() == Before)) {
            Ended = true; // the server's close_notify
            Pending.clear();
        } else if (Status == SEC_I_RENEGOTIATE) {
            Renegotiate(Deadline);
        }
        return true;
    }

    // The close_notify, if it can go at once; the connection closes right after anyway.
    void SayGoodbye() {
        try {
            DWORD Type = SCHANNEL_SHUTDOWN;
            SecBuffer Token{sizeof Type, SECBUFFER_TOKEN, &Type};
            SecBufferDesc Desc{SECBUFFER_VERSION, 1, &Token};
            if (!Socket.IsOpen() || Api.ApplyControl(&Context, &Desc) != SEC_E_OK)
                return;
            SecBuffer Out{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc OutDesc{SECBUFFER_VERSION, 1, &Out};
            ULONG Attributes = 0;
            char Target[] = "";
            Api.InitializeContext(&Credentials, &Context, Target,
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM, 0, 0, nullptr, 0,
                                  &Context, &OutDesc, &Attributes, nullptr);
            SendToken(Out, std::chrono::steady_clock::now());
        } catch (...) {
        }
    }
};

TTlsStream::TTlsStream(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TTlsStream::TTlsStream(TTlsStream&&) noexcept = default;
TTlsStream& TTlsStream::operator=(TTlsStream&&) noexcept = default;
TTlsStream::~TTlsStream() = default;

namespace {

// A host name as SNI and the policy both take it: letters, digits, '-' and '.' (an IDN in its
// ASCII form; ':' for an IPv6 address), so that the name sent and the name checked are one.
bool AsciiHostName(const std::string& Name) {
    if (Name.empty())
        return false;
    for (const char C : Name) {
        const bool Fits = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
                          (C >= '0' && C <= '9') || C == '-' || C == '.' || C == ':';
        if (!Fits)
            return false;
    }
    return true;
}

TTlsStream StartOver(const Tls::TSspiApi* Sspi, TSocket Connection,
                     const std::string& ServerName, TDeadline Deadline, const THttpTrace& Trace);

} // namespace

TTlsStream TTlsStream::Start(TSocket Connection, const std::string& ServerName,
                             TDeadline Deadline, const THttpTrace& Trace) {
    return StartOver(nullptr, std::move(Connection), ServerName, Deadline, Trace);
}

TTlsStream Tls::StartWithSspi(const TSspiApi& Sspi, TSocket Connection,
                              const std::string& ServerName, TDeadline Deadline,
                              const THttpTrace& Trace) {
    return StartOver(&Sspi, std::move(Connection), ServerName, Deadline, Trace);
}

namespace {

TTlsStream StartOver(const Tls::TSspiApi* Sspi, TSocket Connection,
                     const std::string& ServerName, TDeadline Deadline, const THttpTrace& Trace) {
    auto Impl = std::make_unique<TTlsStream::TImpl>(Sspi);
    Impl->Socket = std::move(Connection);
    Impl->ServerName = ServerName;
    Impl->Trace = Trace;
    if (!Impl->Api.Complete())
        Impl->Fail(TTlsFailure::Other, "the system's TLS (secur32.dll, crypt32.dll) is missing");
    if (!AsciiHostName(ServerName))
        Impl->Fail(TTlsFailure::Other, "not a host name TLS can check: " + ServerName);
    Impl->Note("handshake with " + ServerName);
    Impl->AcquireCredentials();
    try {
        Impl->Handshake(Deadline, true);
    } catch (const ESocketError& Error) {
        Impl->Fail(std::chrono::steady_clock::now() >= Deadline ? TTlsFailure::Other
                                                               : TTlsFailure::NoSession,
                   Error.what());
    }
    Impl->DescribeSession();
    Impl->CheckCertificate(Deadline);
    if (Impl->Api.QueryAttributes(&Impl->Context, SECPKG_ATTR_STREAM_SIZES,
                                         &Impl->Sizes) != SEC_E_OK ||
        Impl->Sizes.cbMaximumMessage == 0)
        Impl->Fail(TTlsFailure::Other, "the system's TLS gives no record sizes");
    Impl->Established = true;
    return TTlsStream(std::move(Impl));
}

} // namespace

void TTlsStream::SendAll(const char* Data, std::size_t Size, TDeadline Deadline) {
    TImpl& S = *FImpl;
    const SecPkgContext_StreamSizes& Z = S.Sizes;
    if (Z.cbMaximumMessage == 0) // Start refuses such a session; a record of nothing never ends
        S.Fail(TTlsFailure::Other, "the system's TLS gives no record sizes");
    std::vector<char> Record(Z.cbHeader + Z.cbMaximumMessage + Z.cbTrailer);
    while (Size > 0) {
        S.CheckDeadline(Deadline);
        const ULONG Chunk = Size < Z.cbMaximumMessage ? static_cast<ULONG>(Size)
                                                      : Z.cbMaximumMessage;
        std::memcpy(Record.data() + Z.cbHeader, Data, Chunk);
        SecBuffer Buffers[4] = {{Z.cbHeader, SECBUFFER_STREAM_HEADER, Record.data()},
                                {Chunk, SECBUFFER_DATA, Record.data() + Z.cbHeader},
                                {Z.cbTrailer, SECBUFFER_STREAM_TRAILER,
                                 Record.data() + Z.cbHeader + Chunk},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc Desc{SECBUFFER_VERSION, 4, Buffers};
        const SECURITY_STATUS Status = S.Api.Encrypt(&S.Context, 0, &Desc, 0);
        if (Status != SEC_E_OK)
            S.Fail(TTlsFailure::Other, "cannot encrypt: " + Reason(static_cast<DWORD>(Status)));
        S.Socket.SendAll(Record.data(),
                         Buffers[0].cbBuffer + Buffers[1].cbBuffer + Buffers[2].cbBuffer,
                         Deadline);
        Data += Chunk;
        Size -= Chunk;
    }
}

std::size_t TTlsStream::Receive(char* Buffer, std::size_t Size, TDeadline Deadline) {
    TImpl& S = *FImpl;
    while (S.PlainAt == S.Plain.size()) {
        S.Plain.clear();
        S.PlainAt = 0;
        if (S.DecryptPending(Deadline))
            continue;
        if (S.Ended)
            return 0;
        S.ReadMore(Deadline, TImpl::TStage::Data);
    }
    const std::size_t Count = std::min(Size, S.Plain.size() - S.PlainAt);
    std::memcpy(Buffer, S.Plain.data() + S.PlainAt, Count);
    S.PlainAt += Count;
    return Count;
}

const TTlsSessionInfo& TTlsStream::Info() const { return FImpl->Info; }

void Tls::AddTrustedCaFile(const std::string&) {}
