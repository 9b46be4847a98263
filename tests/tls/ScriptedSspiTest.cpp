// TlsWindows.cpp over a scripted Schannel: a fake of the SSPI table (TlsSspi.h) that plays the
// sequences Windows' Schannel goes through and Wine's never does (TLS 1.3 with its tickets after
// the handshake, a renegotiation, close_notify as SEC_I_CONTEXT_EXPIRED, several records in one
// read, a record split across reads) and what a man in the middle can make of them (a close or a
// stall at each step, a record that never completes). The bytes really cross a loopback
// connection from a scripted server; the fake reads them as records of its own simple form. The
// server's certificate is a real one, judged by the system's crypt32 as in every session.
//
// Every row says what the session must come to (an answer, or which failure and why) and ends
// within the deadline's bound; every row also checks the documented use of SSPI: the context
// handle passed as the new one on every call after the first, an alert buffer offered, strong
// crypto and TLS 1.2 as the floor asked for, nothing of a token marked empty sent, the chain asked
// for server authentication with strong signatures, each buffer the fake allocated freed, the
// context and credentials let go.
#define SCHANNEL_USE_BLACKLISTS // SCH_CREDENTIALS
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS // CERT_CHAIN_PARA.pStrongSignPara
#include "tls/TlsSspi.h"

#include "ScriptedSspiCertificates.h"
#include "TlsFailureName.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <subauth.h>
#include <wincrypt.h>

#include <schannel.h>
#include <security.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

constexpr int BoundMs = 1500;
const char* const Host = "sspi.korvan.test";

// ---- the wire: records of the fake's own form: type, 3, 3, length (2 bytes), payload ---------

std::string Record(char Type, const std::string& Payload) {
    std::string R{Type, 3, 3, static_cast<char>(Payload.size() >> 8),
                  static_cast<char>(Payload.size() & 0xff)};
    return R + Payload;
}
// Handshake records: "more" (the handshake goes on), "done" (it is complete), "fail" (the fake's
// Schannel refuses it), "askcert" (the server asks for a client certificate: SEC_I_INCOMPLETE_
// CREDENTIALS until the client says it goes on without one). A handshake record of type 24 is one
// the fake keeps asking more of, as DecryptMessage does for a data record of that type.
std::string Hs(const std::string& What) {
    return Record(22, What);
}
// After the handshake, all records look alike (as in TLS 1.3); the payload's first byte says what
// the fake's Schannel finds inside: D data, T a NewSessionTicket, U the first part of a ticket
// whose rest is in the next record, R a request to renegotiate, C close_notify; anything else is
// a record the fake cannot decrypt (forged, or damaged on the way).
std::string Data(const std::string& Text) {
    return Record(23, "D" + Text);
}
const std::string Ticket = Record(23, "T");
const std::string TicketPart = Record(23, "U");
const std::string Renegotiate = Record(23, "R");
const std::string CloseNotify = Record(23, "C");
const std::string Handshake = Hs("more") + Hs("done");

// ---- the fake Schannel ---------------------------------------------------------------------

constexpr ULONG SessionAttributes = ISC_RET_CONFIDENTIALITY | ISC_RET_STREAM |
                                   ISC_RET_SEQUENCE_DETECT | ISC_RET_REPLAY_DETECT |
                                   ISC_RET_ALLOCATED_MEMORY;

// The certificate the server has once a renegotiation is done.
enum class TLaterLeaf { Same, OtherKey, OtherName };

// Bytes the fake hands out in an output token marked SECBUFFER_EMPTY: never meant to be sent.
const std::string Stray = "STRAY-TOKEN";

struct TKnobs {
    ULONG Attributes = SessionAttributes;
    ULONG LaterAttributes = SessionAttributes; // of the steps after the first handshake
    ULONG MaximumMessage = 16384;
    DWORD Protocol = SP_PROT_TLS1_3_CLIENT;
    bool RefuseSchCredentials = false; // as older Windows refuse SCH_CREDENTIALS
    bool EmptyTokenWithBytes = false;  // each "more" step's token SECBUFFER_EMPTY, yet filled
    TLaterLeaf LaterLeaf = TLaterLeaf::Same;
    bool WeakSignature = false; // the chain marked as Windows marks a SHA-1 signature in it
};

struct TFakeState {
    std::mutex Lock;
    TKnobs Knobs;
    PCCERT_CONTEXT Leaf = nullptr;
    PCCERT_CONTEXT LaterLeaf = nullptr; // after a renegotiation, when the row gives one
    int Allocated = 0;
    int Freed = 0;
    int Calls = 0;             // InitializeSecurityContext
    int ChainCalls = 0;        // CertGetCertificateChain
    bool Established = false;  // the first handshake done
    bool Renegotiated = false; // a later one done
    bool Renegotiating = false;
    bool ShuttingDown = false;
    bool ContextDeleted = false;
    bool CredentialsFreed = false;
    DWORD CredentialFlags = 0;
    DWORD CredentialVersion = 0; // of the credentials the session got
    std::vector<std::string> Misuse;
};
TFakeState* Fake = nullptr;

void* Allocate(const std::string& Bytes) {
    void* P = std::malloc(Bytes.size() ? Bytes.size() : 1);
    std::memcpy(P, Bytes.data(), Bytes.size());
    ++Fake->Allocated;
    return P;
}

// The first record of Size bytes at Data: 0 when it is not whole yet (Missing: how many more).
std::size_t WholeRecord(const char* Data, std::size_t Size, std::size_t& Missing) {
    if (Size < 5) {
        Missing = 5 - Size;
        return 0;
    }
    const std::size_t Length = (static_cast<unsigned char>(Data[3]) << 8) |
                               static_cast<unsigned char>(Data[4]);
    if (Size < 5 + Length) {
        Missing = 5 + Length - Size;
        return 0;
    }
    return 5 + Length;
}

// The protocols below TLS 1.2 a client could still be offered.
constexpr DWORD OlderProtocols = SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT |
                                 SP_PROT_TLS1_1_CLIENT;

SECURITY_STATUS SEC_ENTRY FakeAcquire(LPSTR, LPSTR, unsigned long, void*, void* AuthData,
                                      SEC_GET_KEY_FN, void*, PCredHandle Credentials,
                                      PTimeStamp) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    const DWORD Version = *static_cast<DWORD*>(AuthData);
    if (Version == SCH_CREDENTIALS_VERSION) {
        if (Fake->Knobs.RefuseSchCredentials)
            return SEC_E_UNKNOWN_CREDENTIALS;
        const auto* Modern = static_cast<SCH_CREDENTIALS*>(AuthData);
        // TLS 1.2 the floor: what is not disabled, the system may offer.
        if (Modern->cTlsParameters < 1 || !Modern->pTlsParameters ||
            (Modern->pTlsParameters[0].grbitDisabledProtocols & OlderProtocols) != OlderProtocols)
            Fake->Misuse.push_back("SCH_CREDENTIALS leave a protocol below TLS 1.2 enabled");
        Fake->CredentialFlags = Modern->dwFlags;
    } else if (Version == SCHANNEL_CRED_VERSION) {
        const auto* Classic = static_cast<SCHANNEL_CRED*>(AuthData);
        // 0 would be the system's defaults, TLS 1.0 among them on the systems that need this.
        const DWORD Enabled = Classic->grbitEnabledProtocols;
        if (Enabled == 0 || (Enabled & ~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)))
            Fake->Misuse.push_back("SCHANNEL_CRED enable a protocol below TLS 1.2");
        Fake->CredentialFlags = Classic->dwFlags;
    } else {
        Fake->Misuse.push_back("credentials of an unknown version");
        return SEC_E_UNKNOWN_CREDENTIALS;
    }
    Fake->CredentialVersion = Version;
    Credentials->dwLower = 1;
    Credentials->dwUpper = 1;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FakeFreeCredentials(PCredHandle) {
    Fake->CredentialsFreed = true;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FakeInitialize(PCredHandle, PCtxtHandle Context, SEC_CHAR*,
                                         unsigned long Wanted, unsigned long, unsigned long,
                                         PSecBufferDesc Input, unsigned long,
                                         PCtxtHandle NewContext, PSecBufferDesc Output,
                                         unsigned long* Attributes, PTimeStamp) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    ++Fake->Calls;
    SecBuffer* Token = nullptr;
    SecBuffer* Alert = nullptr;
    for (unsigned long I = 0; Output && I < Output->cBuffers; ++I) {
        if (Output->pBuffers[I].BufferType == SECBUFFER_TOKEN)
            Token = &Output->pBuffers[I];
        if (Output->pBuffers[I].BufferType == SECBUFFER_ALERT)
            Alert = &Output->pBuffers[I];
    }
    if (!Token)
        Fake->Misuse.push_back("no token buffer");
    auto Say = [&](const std::string& Bytes) {
        if (Token) {
            Token->pvBuffer = Allocate(Bytes);
            Token->cbBuffer = static_cast<unsigned long>(Bytes.size());
        }
    };
    if (!Context) { // the first call: the ClientHello
        if (Fake->Calls != 1)
            Fake->Misuse.push_back("a call after the first without the context");
        NewContext->dwLower = NewContext->dwUpper = 7;
        Say("HELLO");
        return SEC_I_CONTINUE_NEEDED;
    }
    if (NewContext != Context)
        Fake->Misuse.push_back("a call after the first without the context as the new one");
    if (!Alert && !Fake->ShuttingDown)
        Fake->Misuse.push_back("no alert buffer");
    if (Fake->ShuttingDown) {
        Say(Record(23, "C"));
        return SEC_E_OK;
    }
    SecBuffer* In = Input ? &Input->pBuffers[0] : nullptr;
    const char* Bytes = In && In->pvBuffer ? static_cast<const char*>(In->pvBuffer) : "";
    const std::size_t Size = In ? In->cbBuffer : 0;
    if (Fake->Renegotiating) { // the client's side of a renegotiation begins; the input waits
        Fake->Renegotiating = false;
        Say("RENEGOTIATE-HELLO");
        if (Size > 0 && Input->cBuffers > 1) {
            Input->pBuffers[1].BufferType = SECBUFFER_EXTRA;
            Input->pBuffers[1].cbBuffer = static_cast<unsigned long>(Size);
        }
        return SEC_I_CONTINUE_NEEDED;
    }
    std::size_t Missing = 0;
    std::size_t Length = WholeRecord(Bytes, Size, Missing);
    if (!Length || Bytes[0] == 24) {
        if (Input && Input->cBuffers > 1) {
            Input->pBuffers[1].BufferType = SECBUFFER_MISSING;
            Input->pBuffers[1].cbBuffer = static_cast<unsigned long>(Missing ? Missing : 1);
        }
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    const std::string Payload(Bytes + 5, Length - 5);
    if (Payload == "U") { // a ticket in two records: both are needed
        std::size_t More = WholeRecord(Bytes + Length, Size - Length, Missing);
        if (!More)
            return SEC_E_INCOMPLETE_MESSAGE;
        Length += More;
    }
    auto Leave = [&] {
        if (Size > Length && Input->cBuffers > 1) {
            Input->pBuffers[1].BufferType = SECBUFFER_EXTRA;
            Input->pBuffers[1].cbBuffer = static_cast<unsigned long>(Size - Length);
        }
    };
    // The steps after the first handshake: a ticket's, a renegotiation's.
    const ULONG Granted = Fake->Established ? Fake->Knobs.LaterAttributes : Fake->Knobs.Attributes;
    if (Payload == "askcert" && !(Wanted & ISC_REQ_USE_SUPPLIED_CREDS))
        return SEC_I_INCOMPLETE_CREDENTIALS; // the same input again, once the client has decided
    Leave();
    if (Payload == "more" || Payload == "askcert") {
        if (Fake->Knobs.EmptyTokenWithBytes && Token) {
            Say(Stray);
            Token->BufferType = SECBUFFER_EMPTY;
        }
        return SEC_I_CONTINUE_NEEDED;
    }
    if (Payload == "fail") {
        if (Alert) {
            Alert->pvBuffer = Allocate("ALERT");
            Alert->cbBuffer = 5;
        }
        return SEC_E_ILLEGAL_MESSAGE;
    }
    if (Payload == "done") {
        Say("FINISHED");
        *Attributes = Granted;
        (Fake->Established ? Fake->Renegotiated : Fake->Established) = true;
        return SEC_E_OK;
    }
    if (Payload == "T" || Payload == "U") {
        *Attributes = Granted;
        return SEC_E_OK; // the ticket kept; nothing to send
    }
    return SEC_E_ILLEGAL_MESSAGE;
}

SECURITY_STATUS SEC_ENTRY FakeDelete(PCtxtHandle) {
    Fake->ContextDeleted = true;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FakeQuery(PCtxtHandle, unsigned long Attribute, void* Buffer) {
    switch (Attribute) {
    case SECPKG_ATTR_STREAM_SIZES: {
        auto* Sizes = static_cast<SecPkgContext_StreamSizes*>(Buffer);
        Sizes->cbHeader = 5;
        Sizes->cbTrailer = 3;
        Sizes->cbMaximumMessage = Fake->Knobs.MaximumMessage;
        Sizes->cBuffers = 4;
        Sizes->cbBlockSize = 16;
        return SEC_E_OK;
    }
    case SECPKG_ATTR_CONNECTION_INFO: {
        auto* Info = static_cast<SecPkgContext_ConnectionInfo*>(Buffer);
        Info->dwProtocol = Fake->Knobs.Protocol;
        Info->aiCipher = CALG_AES_256;
        Info->dwCipherStrength = 256;
        return SEC_E_OK;
    }
    case SECPKG_ATTR_REMOTE_CERT_CONTEXT: {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        PCCERT_CONTEXT Leaf = Fake->Renegotiated && Fake->LaterLeaf ? Fake->LaterLeaf : Fake->Leaf;
        *static_cast<PCCERT_CONTEXT*>(Buffer) = CertDuplicateCertificateContext(Leaf);
        return SEC_E_OK;
    }
    default:
        return SEC_E_UNSUPPORTED_FUNCTION;
    }
}

SECURITY_STATUS SEC_ENTRY FakeFreeBuffer(void* Buffer) {
    std::free(Buffer);
    ++Fake->Freed;
    return SEC_E_OK;
}

SECURITY_STATUS SEC_ENTRY FakeEncrypt(PCtxtHandle, unsigned long, PSecBufferDesc Message,
                                      unsigned long) {
    SecBuffer* B = Message->pBuffers;
    if (Message->cBuffers < 3 || B[0].BufferType != SECBUFFER_STREAM_HEADER ||
        B[1].BufferType != SECBUFFER_DATA || B[2].BufferType != SECBUFFER_STREAM_TRAILER)
        return SEC_E_INVALID_TOKEN;
    char* Header = static_cast<char*>(B[0].pvBuffer);
    const std::string Head = Record(23, std::string(B[1].cbBuffer, ' ')).substr(0, 5);
    std::memcpy(Header, Head.data(), 5);
    std::memcpy(B[2].pvBuffer, "END", 3);
    B[2].cbBuffer = 3;
    return SEC_E_OK;
}

// The first record of the message: decrypted in place (header, data, trailer, and what follows
// as SECBUFFER_EXTRA), as Schannel does.
SECURITY_STATUS SEC_ENTRY FakeDecrypt(PCtxtHandle, PSecBufferDesc Message, unsigned long,
                                      unsigned long*) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    SecBuffer* B = Message->pBuffers;
    if (Message->cBuffers != 4 || B[0].BufferType != SECBUFFER_DATA) {
        Fake->Misuse.push_back("DecryptMessage without four buffers, data first");
        return SEC_E_INVALID_TOKEN;
    }
    char* Bytes = static_cast<char*>(B[0].pvBuffer);
    const std::size_t Size = B[0].cbBuffer;
    std::size_t Missing = 0;
    const std::size_t Length = Size ? WholeRecord(Bytes, Size, Missing) : 0;
    // A record of type 24: one Schannel keeps waiting on (a message without end).
    if (!Length || Bytes[0] == 24) {
        B[0].BufferType = SECBUFFER_MISSING;
        B[0].cbBuffer = static_cast<unsigned long>(Missing ? Missing : 1);
        return SEC_E_INCOMPLETE_MESSAGE;
    }
    const char Kind = Length > 5 ? Bytes[5] : '?';
    // A record that does not decrypt: the buffers are left as they came.
    if (std::string("DTURC").find(Kind) == std::string::npos)
        return SEC_E_DECRYPT_FAILURE;
    const std::size_t Rest = Size - Length;
    B[0] = {6, SECBUFFER_STREAM_HEADER, Bytes};
    B[1] = {static_cast<unsigned long>(Kind == 'D' ? Length - 6 : 0), SECBUFFER_DATA, Bytes + 6};
    B[2] = {0, SECBUFFER_STREAM_TRAILER, Bytes + Length};
    B[3] = {static_cast<unsigned long>(Rest),
            static_cast<unsigned long>(Rest ? SECBUFFER_EXTRA : SECBUFFER_EMPTY),
            Rest ? Bytes + Length : nullptr};
    switch (Kind) {
    case 'D':
        return SEC_E_OK;
    case 'T':
    case 'U':
        // TLS 1.3's messages after the handshake: InitializeSecurityContext takes them, from
        // this record on.
        B[1].cbBuffer = 0;
        B[3] = {static_cast<unsigned long>(Size), SECBUFFER_EXTRA, Bytes};
        return SEC_I_RENEGOTIATE;
    case 'R':
        Fake->Renegotiating = true;
        return SEC_I_RENEGOTIATE;
    default: // 'C'
        return SEC_I_CONTEXT_EXPIRED;
    }
}

SECURITY_STATUS SEC_ENTRY FakeApplyControl(PCtxtHandle, PSecBufferDesc) {
    Fake->ShuttingDown = true;
    return SEC_E_OK;
}

// The system's chain engine, with what it is asked for checked: the usage, and the strong-
// signature parameters that make Windows mark a chain holding a SHA-1 signature or a short RSA key
// (Wine's engine takes them and ignores them). With the knob, the chain comes back marked so.
BOOL WINAPI FakeGetChain(HCERTCHAINENGINE Engine, PCCERT_CONTEXT Certificate, LPFILETIME Time,
                         HCERTSTORE Additional, PCERT_CHAIN_PARA Para, DWORD Flags,
                         LPVOID Reserved, PCCERT_CHAIN_CONTEXT* Chain) {
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        ++Fake->ChainCalls;
        const auto Need = [&](bool Fine, const char* What) {
            if (!Fine)
                Fake->Misuse.push_back(std::string("the chain asked for ") + What);
        };
        if (!Para) {
            Fake->Misuse.push_back("the chain asked for without parameters");
            return FALSE;
        }
        // Windows reads the fields after RequestedIssuancePolicy only within cbSize.
        Need(Para->cbSize >= offsetof(CERT_CHAIN_PARA, pStrongSignPara) +
                                 sizeof Para->pStrongSignPara,
             "with parameters too short to carry the strong-signature ones");
        const CERT_USAGE_MATCH& Usage = Para->RequestedUsage;
        Need(Usage.Usage.cUsageIdentifier == 1 &&
                 std::strcmp(Usage.Usage.rgpszUsageIdentifier[0], szOID_PKIX_KP_SERVER_AUTH) == 0,
             "without server authentication as its usage");
        const CERT_STRONG_SIGN_PARA* Strong = Para->pStrongSignPara;
        Need(Strong && Strong->cbSize == sizeof *Strong &&
                 Strong->dwInfoChoice == CERT_STRONG_SIGN_OID_INFO_CHOICE && Strong->pszOID &&
                 std::strcmp(Strong->pszOID, szOID_CERT_STRONG_SIGN_OS_1) == 0,
             "without the strong signatures of szOID_CERT_STRONG_SIGN_OS_1");
    }
    if (!CertGetCertificateChain(Engine, Certificate, Time, Additional, Para, Flags, Reserved,
                                 Chain))
        return FALSE;
    if (Fake->Knobs.WeakSignature)
        const_cast<CERT_CHAIN_CONTEXT*>(*Chain)->TrustStatus.dwErrorStatus |= 0x00100000;
    return TRUE;
}

const Tls::TSspiApi FakeSspi = {FakeAcquire, FakeFreeCredentials, FakeInitialize, FakeDelete,
                                FakeQuery,   FakeFreeBuffer,      FakeEncrypt,    FakeDecrypt,
                                FakeApplyControl, FakeGetChain};

// ---- the server: a loopback connection, its side scripted -------------------------------------

// After its pieces the server closes, stalls, or resets the connection once the client has sent
// what the row's ServerGets names (so that the reset meets the client waiting on it).
enum class TEnd { Close, Stall, Reset };

struct TServer {
    SOCKET Listener = INVALID_SOCKET;
    SOCKET Peer = INVALID_SOCKET;
    std::thread Player, Reader;
    std::mutex Lock;
    std::string Received;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Reset{false};
    std::atomic<bool> StopReading{false};

    // Connects a client socket to a server side that sends Pieces (a pause of Pause ms between
    // them), then ends as End says; the client's side is returned.
    SOCKET Open(std::vector<std::string> Pieces, int Pause, TEnd End, std::string ResetAfter) {
        Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int Length = sizeof Address;
        bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        listen(Listener, 1);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
        SOCKET Client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
        Peer = accept(Listener, nullptr, nullptr);
        u_long NonBlocking = 1; // as TSocket's own connections are: every wait is a select()
        ioctlsocket(Client, FIONBIO, &NonBlocking);
        Reader = std::thread([this] {
            char Buffer[4096];
            for (;;) {
                // Waits a little at a time, so that a reset can stop it first (a socket closed
                // while another thread waits on it is not reset under Wine).
                fd_set Readable;
                FD_ZERO(&Readable);
                FD_SET(Peer, &Readable);
                timeval Step{0, 20000};
                if (StopReading)
                    break;
                if (select(0, &Readable, nullptr, nullptr, &Step) == 0)
                    continue;
                const int Got = recv(Peer, Buffer, sizeof Buffer, 0);
                if (Got <= 0)
                    break;
                std::lock_guard<std::mutex> Guard(Lock);
                Received.append(Buffer, static_cast<std::size_t>(Got));
            }
        });
        Player = std::thread([this, Pieces, Pause, End, ResetAfter] {
            for (std::size_t I = 0; I < Pieces.size(); ++I) {
                if (I > 0)
                    std::this_thread::sleep_for(milliseconds(Pause));
                send(Peer, Pieces[I].data(), static_cast<int>(Pieces[I].size()), 0);
            }
            if (End == TEnd::Close) {
                shutdown(Peer, SD_SEND);
                return;
            }
            if (End == TEnd::Reset) {
                while (!Stop && Got().find(ResetAfter) == std::string::npos)
                    std::this_thread::sleep_for(milliseconds(5));
                StopReading = true;
                Reader.join();
                linger Abort{1, 0}; // closed with a reset, not a FIN
                setsockopt(Peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Abort),
                           sizeof Abort);
                closesocket(Peer);
                Reset = true;
                return;
            }
            while (!Stop)
                std::this_thread::sleep_for(milliseconds(20));
        });
        return Client;
    }

    std::string Got() {
        std::lock_guard<std::mutex> Guard(Lock);
        return Received;
    }

    ~TServer() {
        Stop = true;
        if (Player.joinable())
            Player.join();
        if (!Reset) {
            shutdown(Peer, SD_BOTH);
            closesocket(Peer);
        }
        if (Reader.joinable())
            Reader.join();
        closesocket(Listener);
    }
};

// ---- the rows ------------------------------------------------------------------------------

struct TRow {
    const char* Name;
    std::vector<std::string> Pieces; // the server's bytes, each piece sent on its own
    TEnd End = TEnd::Close;
    // What comes of it: "answer: <text>", or "<failure kind>: <part of the message>" (or of one
    // of several, separated by " | ").
    std::string Outcome;
    bool TakesTheBound = false; // ends by the deadline (at least the bound, at most twice it)
    std::string ServerGets = {}; // bytes the server must have had from the client, if any
    TKnobs Knobs = {};
    const char* ServerName = Host;
    int Pause = 30;
};

void PrintTo(const TRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

TKnobs WithAttributes(ULONG Attributes) {
    TKnobs K;
    K.Attributes = Attributes;
    return K;
}
TKnobs WithMaximumMessage(ULONG Size) {
    TKnobs K;
    K.MaximumMessage = Size;
    return K;
}
TKnobs Tls12() {
    TKnobs K;
    K.Protocol = SP_PROT_TLS1_2_CLIENT;
    return K;
}
TKnobs WithoutSchCredentials() {
    TKnobs K;
    K.RefuseSchCredentials = true;
    return K;
}
TKnobs WithLaterAttributes(ULONG Attributes) {
    TKnobs K;
    K.LaterAttributes = Attributes;
    return K;
}
TKnobs WithLaterLeaf(TLaterLeaf Leaf) {
    TKnobs K;
    K.LaterLeaf = Leaf;
    return K;
}
TKnobs WithEmptyTokensHoldingBytes() {
    TKnobs K;
    K.EmptyTokenWithBytes = true;
    return K;
}
TKnobs WithWeakSignature() {
    TKnobs K;
    K.WeakSignature = true;
    return K;
}

const std::string Answer = "OK~https://korvan.example/download~New version~MB_YESNO";

const TRow Rows[] = {
    // TLS 1.3 as Windows speaks it: tickets after the handshake (SEC_I_RENEGOTIATE, the ticket in
    // SECBUFFER_EXTRA), the answer, close_notify (SEC_I_CONTEXT_EXPIRED).
    {"Tls13WithTickets", {Handshake, Ticket + Ticket, Data(Answer) + CloseNotify}, TEnd::Close,
     "answer: " + Answer},
    {"Tls13TicketInTwoRecords", {Handshake, TicketPart + Ticket, Data(Answer), CloseNotify},
     TEnd::Close, "answer: " + Answer},
    {"Tls12", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close, "answer: " + Answer,
     false, "", Tls12()},
    // Several records in one read: each one's rest (SECBUFFER_EXTRA) is the next.
    {"SeveralRecordsInOneRead",
     {Handshake + Data("OK~https://korvan.example/") + Data("download~New ") + Ticket +
      Data("version~MB_YESNO") + CloseNotify},
     TEnd::Close, "answer: " + Answer},
    // A record split across reads (SEC_E_INCOMPLETE_MESSAGE, SECBUFFER_MISSING).
    {"RecordSplitAcrossReads",
     {Handshake, Data(Answer).substr(0, 3), Data(Answer).substr(3, 20),
      Data(Answer).substr(23) + CloseNotify},
     TEnd::Close, "answer: " + Answer},
    {"HandshakeRecordSplit", {Hs("more").substr(0, 4), Hs("more").substr(4) + Hs("done"),
                              Data(Answer) + CloseNotify},
     TEnd::Close, "answer: " + Answer},
    // The server asks to renegotiate: the client's hello goes out, the server finishes it.
    {"Renegotiation", {Handshake, Renegotiate, Hs("done") + Data(Answer) + CloseNotify},
     TEnd::Close, "answer: " + Answer, false, "RENEGOTIATE-HELLO"},

    // A close at each step, and a stall at some: never an answer, never longer than the bound.
    {"ClosedBeforeTheServerSpeaks", {}, TEnd::Close,
     "NoSession: closed the connection during the handshake"},
    {"ClosedMidHandshake", {Hs("more")}, TEnd::Close,
     "NoSession: closed the connection during the handshake"},
    {"ClosedInsideAHandshakeRecord", {Hs("more").substr(0, 6)}, TEnd::Close,
     "NoSession: closed the connection during the handshake"},
    {"StallsMidHandshake", {Hs("more")}, TEnd::Stall, "Other: timed out", true},
    {"ClosedAfterTheHandshake", {Handshake}, TEnd::Close,
     "Other: without ending the TLS session"},
    {"ClosedAfterATicket", {Handshake, Ticket}, TEnd::Close,
     "Other: without ending the TLS session"},
    // A ticket whose second record never comes: InitializeSecurityContext waits for it.
    {"ClosedInsideATicket", {Handshake, TicketPart}, TEnd::Close,
     "Other: closed the connection during a renegotiation"},
    {"StallsInsideATicket", {Handshake, TicketPart}, TEnd::Stall, "Other: timed out", true},
    {"ClosedDuringRenegotiation", {Handshake, Renegotiate}, TEnd::Close,
     "Other: closed the connection during a renegotiation", false, "RENEGOTIATE-HELLO"},
    {"StallsDuringRenegotiation", {Handshake, Renegotiate}, TEnd::Stall, "Other: timed out",
     true},
    // After the first handshake, a reset and a message past what we keep are a failed session,
    // never "no session" (which would allow the fallback to plain HTTP). Wine's sockets report
    // a reset as an orderly close; Windows' as the reset it is.
    {"ResetDuringRenegotiation", {Handshake, Renegotiate}, TEnd::Reset,
     "Other: connection reset by the peer | closed the connection during a renegotiation", false,
     "RENEGOTIATE-HELLO"},
    {"MessageTooLargeDuringRenegotiation",
     {Handshake, Renegotiate, std::string("\x18\x03\x03\x40\x00", 5) + std::string(300 * 1024, 'x')},
     TEnd::Stall, "Other: too large", false, "RENEGOTIATE-HELLO"},
    // The answer cut at a record boundary, or inside a record, without close_notify.
    {"AnswerCutAtARecord", {Handshake, Data(Answer.substr(0, Answer.size() - 2))}, TEnd::Close,
     "Other: without ending the TLS session"},
    {"AnswerCutInsideARecord", {Handshake, Data(Answer).substr(0, 20)}, TEnd::Close,
     "Other: without ending the TLS session"},
    {"StallsInsideARecord", {Handshake, Data(Answer).substr(0, 20)}, TEnd::Stall,
     "Other: timed out", true},
    // A record Schannel keeps asking more of, the bytes trickling in: the deadline ends it.
    {"IncompleteWithoutEnd",
     {Handshake, std::string("\x18\x03\x03\x40\x00", 5), "x", "x", "x", "x", "x", "x", "x",
      "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x",
      "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"},
     TEnd::Stall, "Other: timed out", true, "", {}, Host, 60},
    // ... and one that grows past what we keep: a failed session, not "no session".
    {"MessageTooLargeAfterTheSession",
     {Handshake, std::string("\x18\x03\x03\x40\x00", 5) + std::string(300 * 1024, 'x')},
     TEnd::Stall, "Other: too large"},

    // What the system says of the session.
    {"HandshakeRefusedSendsTheAlert", {Hs("fail")}, TEnd::Stall,
     "NoSession: the TLS handshake failed", false, "ALERT"},
    {"SessionWithoutConfidentiality", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "NoSession: without encryption", false, "", WithAttributes(ISC_RET_STREAM)},
    {"SessionNotAStream", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "NoSession: without encryption", false, "",
     WithAttributes(ISC_RET_CONFIDENTIALITY)},
    {"NoRecordSize", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "Other: no record sizes", false, "", WithMaximumMessage(0)},
    // ... and of the steps after it: a ticket that leaves a session without encryption.
    {"TicketLeavesNoConfidentiality", {Handshake, Ticket, Data(Answer) + CloseNotify},
     TEnd::Close, "Other: without encryption", false, "", WithLaterAttributes(ISC_RET_STREAM)},
    // A record that does not decrypt is neither skipped nor taken as the answer.
    {"DataRecordNotDecrypted", {Handshake, Record(23, "Xforged") + Data(Answer) + CloseNotify},
     TEnd::Close, "Other: cannot decrypt"},
    // Older Windows refuse SCH_CREDENTIALS: SCHANNEL_CRED, still TLS 1.2 at the least and
    // strong crypto (checked on every row).
    {"OlderSystemCredentials", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "answer: " + Answer, false, "", WithoutSchCredentials()},
    // A server asking for a client certificate: the handshake goes on without one, from what the
    // server sent (nothing more comes before the answer).
    {"ServerAsksForAClientCertificate",
     {Hs("more") + Hs("askcert") + Hs("done") + Data(Answer) + CloseNotify}, TEnd::Stall,
     "answer: " + Answer},
    // A token marked empty is sent as nothing, whatever it holds (checked on every row; here
    // once the handshake's last token, sent after them, has come).
    {"EmptyTokenHoldingBytes", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "answer: " + Answer, false, "FINISHED", WithEmptyTokensHoldingBytes()},
    // A renegotiation may not change whom we talk to: another leaf for the name, trusted as
    // much, or one for another name.
    {"RenegotiationBringsAnotherLeaf",
     {Handshake, Renegotiate, Hs("done") + Data(Answer) + CloseNotify}, TEnd::Close,
     "Certificate: changed its certificate", false, "RENEGOTIATE-HELLO",
     WithLaterLeaf(TLaterLeaf::OtherKey)},
    {"RenegotiationBringsALeafForAnotherName",
     {Handshake, Renegotiate, Hs("done") + Data(Answer) + CloseNotify}, TEnd::Close,
     "Certificate: changed its certificate", false, "RENEGOTIATE-HELLO",
     WithLaterLeaf(TLaterLeaf::OtherName)},
    // A chain the engine marks for a weak signature (Windows does for SHA-1 with the strong-
    // signature parameters we pass; Wine never does).
    {"ChainWithAWeakSignature", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "Certificate: certificate signature too weak", false, "", WithWeakSignature()},
    // The certificate, judged by crypt32 for real, in the words the native side uses.
    {"CertificateForAnotherName", {Handshake}, TEnd::Stall,
     "Certificate: hostname mismatch (0x800b010f)", false, "", {}, "other.korvan.test"},
    // A name that is not ASCII never reaches the handshake.
    {"NameNotAscii", {Handshake, Data(Answer) + CloseNotify}, TEnd::Close,
     "Other: not a host name", false, "", {}, "sspi.k\xc3\xb6rvan.test"},
};

// One session: the handshake, the request, the answer until the session ends.
std::string Session(SOCKET Client, const char* ServerName, TDeadline Deadline) {
    try {
        TTlsStream Stream = Tls::StartWithSspi(FakeSspi, TSocket(static_cast<std::uintptr_t>(Client)),
                                               ServerName, Deadline);
        const std::string Request = "GET /checknewupdates.php HTTP/1.1\r\n\r\n";
        Stream.SendAll(Request.data(), Request.size(), Deadline);
        std::string Text;
        char Buffer[7]; // small reads: what is decrypted and not yet handed out must stay
        while (const std::size_t Got = Stream.Receive(Buffer, sizeof Buffer, Deadline))
            Text.append(Buffer, Got);
        return "answer: " + Text;
    } catch (const ETlsError& Error) {
        return std::string(KindName(Error.Kind())) + ": " + Error.what();
    } catch (const std::exception& Error) {
        return std::string("exception: ") + Error.what();
    }
}

class TScriptedSspiTest : public testing::TestWithParam<TRow> {
protected:
    static void SetUpTestSuite() {
        WSADATA Data;
        WSAStartup(MAKEWORD(2, 2), &Data);
        // The root, trusted by this user, as a company's own CA would be.
        HCERTSTORE Root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0,
                                        CERT_SYSTEM_STORE_CURRENT_USER, "Root");
        ASSERT_TRUE(Root);
        ASSERT_TRUE(CertAddEncodedCertificateToStore(Root, X509_ASN_ENCODING, ScriptedRoot,
                                                     sizeof ScriptedRoot,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
        CertCloseStore(Root, 0);
    }
};

TEST_P(TScriptedSspiTest, EndsWithinTheBound) {
    const TRow& Row = GetParam();
    // The state outlives the row should a session never end (the process then stops).
    auto* State = new TFakeState;
    State->Knobs = Row.Knobs;
    State->Leaf = CertCreateCertificateContext(X509_ASN_ENCODING, ScriptedLeaf, sizeof ScriptedLeaf);
    ASSERT_TRUE(State->Leaf);
    if (Row.Knobs.LaterLeaf == TLaterLeaf::OtherKey)
        State->LaterLeaf = CertCreateCertificateContext(X509_ASN_ENCODING, ScriptedOtherLeaf,
                                                        sizeof ScriptedOtherLeaf);
    if (Row.Knobs.LaterLeaf == TLaterLeaf::OtherName)
        State->LaterLeaf = CertCreateCertificateContext(
            X509_ASN_ENCODING, ScriptedLeafForAnotherName, sizeof ScriptedLeafForAnotherName);
    ASSERT_EQ(State->LaterLeaf != nullptr, Row.Knobs.LaterLeaf != TLaterLeaf::Same);
    Fake = State;
    auto* Server = new TServer;
    const SOCKET Client = Server->Open(Row.Pieces, Row.Pause, Row.End, Row.ServerGets);
    const auto Start = steady_clock::now();
    const TDeadline Deadline = Start + milliseconds(BoundMs);
    auto Done = std::async(std::launch::async, [&] { return Session(Client, Row.ServerName, Deadline); });
    if (Done.wait_for(milliseconds(3 * BoundMs)) != std::future_status::ready) {
        ADD_FAILURE() << Row.Name << ": the session did not end within three times the bound";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    const std::string Outcome = Done.get();
    const long long Ms = duration_cast<milliseconds>(steady_clock::now() - Start).count();
    const std::string Want = Row.Outcome;
    const std::string Kind = Want.substr(0, Want.find(':'));
    if (Kind == "answer") {
        EXPECT_EQ(Outcome, Want);
    } else {
        EXPECT_EQ(Outcome.substr(0, Kind.size() + 1), Kind + ":") << Outcome;
        bool Named = false;
        for (std::size_t At = Kind.size() + 2; At <= Want.size() && !Named;) {
            const std::size_t Bar = std::min(Want.find(" | ", At), Want.size());
            Named = Outcome.find(Want.substr(At, Bar - At)) != std::string::npos;
            At = Bar + 3;
        }
        EXPECT_TRUE(Named) << Outcome;
    }
    EXPECT_LT(Ms, 2 * BoundMs) << Outcome;
    if (Row.TakesTheBound) {
        EXPECT_GE(Ms, BoundMs - 50) << Outcome;
    }
    if (!Row.ServerGets.empty()) {
        // The last bytes reach the server: waited for, up to the bound.
        for (auto Until = steady_clock::now() + milliseconds(BoundMs);
             Server->Got().find(Row.ServerGets) == std::string::npos &&
             steady_clock::now() < Until;)
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_NE(Server->Got().find(Row.ServerGets), std::string::npos) << Server->Got();
    }
    EXPECT_EQ(Server->Got().find(Stray), std::string::npos) << "an empty token was sent";
    {
        std::lock_guard<std::mutex> Guard(State->Lock);
        EXPECT_TRUE(State->Misuse.empty()) << State->Misuse.front();
    }
    if (State->Calls > 0) { // every row but the one refused before the handshake
        EXPECT_TRUE(State->CredentialFlags & SCH_USE_STRONG_CRYPTO);
        EXPECT_EQ(State->CredentialVersion, Row.Knobs.RefuseSchCredentials
                                                ? static_cast<DWORD>(SCHANNEL_CRED_VERSION)
                                                : static_cast<DWORD>(SCH_CREDENTIALS_VERSION));
        EXPECT_TRUE(State->ContextDeleted);
        EXPECT_TRUE(State->CredentialsFreed);
    } else {
        EXPECT_EQ(State->CredentialFlags, 0u) << "credentials asked for before the name was checked";
    }
    if (Kind == "answer") { // judged through the chain call handed in, never the system's alone
        EXPECT_GT(State->ChainCalls, 0);
    }
    EXPECT_EQ(State->Allocated, State->Freed);
    delete Server;
    CertFreeCertificateContext(State->Leaf);
    if (State->LaterLeaf)
        CertFreeCertificateContext(State->LaterLeaf);
    Fake = nullptr;
    delete State;
}

INSTANTIATE_TEST_SUITE_P(Sequences, TScriptedSspiTest, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<TRow>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
