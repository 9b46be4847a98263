#include "client/IdHTTP.h"

#include "net/HttpRequest.h"
#include "net/HttpUrl.h"
#include "net/ReadHttpReply.h"
#include "net/Socket.h"
#include "proxy/SystemProxy.h"
#include "tls/Tls.h"

#include <algorithm>

namespace {

// The trace lines of one Get, stamped with the milliseconds since it began.
class TStampedTrace {
public:
    explicit TStampedTrace(const THttpTrace& Trace)
        : FTrace(Trace), FStart(std::chrono::steady_clock::now()) {}

    explicit operator bool() const { return static_cast<bool>(FTrace); }

    void operator()(const std::string& Step) const {
        if (FTrace) {
            const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - FStart)
                                .count();
            FTrace(std::to_string(Ms) + " ms " + Step);
        }
    }

    // For the socket and TLS layers, which say their steps without the time; empty when FTrace
    // is.
    THttpTrace ForSocket() const {
        if (!FTrace) {
            return {};
        }
        return [this](const std::string& Step) { (*this)(Step); };
    }

private:
    const THttpTrace& FTrace;
    std::chrono::steady_clock::time_point FStart;
};

std::string RequestLine(const std::string& Request) {
    return Request.substr(0, Request.find("\r\n"));
}

// An https:// try that ended before any TLS session was made (the connection, the proxy's tunnel
// or the handshake failed): the one kind of failure after which plain HTTP may be tried.
class ENoSession : public std::runtime_error {
public:
    explicit ENoSession(const std::string& Message) : std::runtime_error(Message) {}
};

// Reads the reply from Stream (a socket, or TLS over one: Framed) by Deadline; its body for a 2xx.
template <class TStream>
std::string ReadAnswer(TStream& Stream, TDeadline Deadline, const TStampedTrace& Say,
                       bool Framed = false) {
    // A proxy's answer is read as the server's: its own refusals (407 among them) are non-2xx.
    THttpResponseReader Reader = ReadHttpReply(Stream, TIdHTTP::MaxBodySize, Deadline, Framed);
    if (Say) {
        Say("answer: HTTP status " + std::to_string(Reader.StatusCode()) + ", " +
            std::to_string(Reader.Body().size()) + " body bytes");
    }
    return Reader.TakeBody();
}

// Asks the proxy on Connection for a tunnel to the URL's host and port; returns once the proxy
// has agreed (a 2xx), the connection then carrying TLS end to end. Throws ENoSession otherwise.
void OpenTunnel(TSocket& Connection, const THttpUrl& Url, TDeadline Deadline,
                const TStampedTrace& Say) {
    const std::string Request = BuildConnectRequest(Url);
    std::string Head;
    try {
        Connection.SendAll(Request.data(), Request.size(), Deadline);
        if (Say) {
            Say("send: " + RequestLine(Request));
        }
        // Read up to the end of the proxy's head and no further: what follows is the server's.
        // Nothing may follow before our ClientHello, so a byte at a time costs a few calls only.
        char C;
        while (Head.size() < 4 || Head.compare(Head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (Head.size() >= 16384) {
                throw ENoSession("the proxy's answer to CONNECT is too long");
            }
            if (Connection.Receive(&C, 1, Deadline) == 0) {
                throw ENoSession("the proxy closed the connection after CONNECT");
            }
            Head += C;
        }
    } catch (const ESocketError& Error) {
        throw ENoSession(Error.what());
    }
    // "HTTP/1.x NNN reason"
    const bool Http = Head.compare(0, 7, "HTTP/1.") == 0 && Head.size() > 12 && Head[8] == ' ';
    const std::string Status = Http ? Head.substr(9, 3) : "";
    if (Say) {
        Say("answer: " + (Http ? "HTTP status " + Status : std::string("not HTTP")) +
            " to CONNECT");
    }
    if (Status.size() != 3 || Status[0] != '2') {
        throw ENoSession("the proxy refused CONNECT" +
                         (Http ? ": HTTP status " + Status : std::string(": not an HTTP answer")));
    }
}

// One https:// try over Connection (to the server, or to a proxy when Tunnel); throws
// ENoSession when no TLS session could be made.
std::string FetchOverTls(TSocket Connection, const THttpUrl& Url, bool Tunnel, TDeadline Deadline,
                         const TStampedTrace& Say) {
    if (Tunnel) {
        OpenTunnel(Connection, Url, Deadline, Say);
    }
    TTlsStream Tls = [&] {
        try {
            return TTlsStream::Start(std::move(Connection), ResolvableHost(Url), Deadline,
                                     Say.ForSocket());
        } catch (const ETlsError& Error) {
            if (Error.Kind() == TTlsFailure::NoSession) {
                throw ENoSession(Error.what());
            }
            throw;
        }
    }();
    // From here a session exists: whatever fails now, it failed over TLS.
    const std::string Request = BuildGetRequest(Url);
    Tls.SendAll(Request.data(), Request.size(), Deadline);
    if (Say) {
        Say("send: " + RequestLine(Request));
    }
    return ReadAnswer(Tls, Deadline, Say, true);
}

// One try, directly or through a proxy, ending by NotAfter; throws on every failure (ENoSession
// for an https:// URL whose try failed before a TLS session).
std::string Fetch(const THttpUrl& Url, const Proxy::TEntry& Via, int ConnectTimeoutMs,
                  TDeadline NotAfter, const TStampedTrace& Say) {
    const std::string Host = Via.Direct ? ResolvableHost(Url) : Via.Host;
    const std::uint16_t Port = Via.Direct ? Url.Port : Via.Port;
    TSocket Connection;
    try {
        Connection = TSocket::Connect(Host, Port, TIdHTTP::ResolveTimeout, ConnectTimeoutMs,
                                      Say.ForSocket(), NotAfter);
    } catch (const ESocketError& Error) {
        if (Url.Https) {
            throw ENoSession(Error.what());
        }
        throw;
    }
    // One deadline from here to the last byte (the tunnel and the TLS handshake included): a
    // server trickling bytes cannot stretch it.
    const TDeadline Deadline =
        std::min(NotAfter, std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(TIdHTTP::ReadDeadline));
    if (Url.Https) {
        return FetchOverTls(std::move(Connection), Url, !Via.Direct, Deadline, Say);
    }
    const std::string Request = BuildGetRequest(Url, !Via.Direct);
    Connection.SendAll(Request.data(), Request.size(), Deadline);
    if (Say) {
        Say("send: " + RequestLine(Request));
    }
    return ReadAnswer(Connection, Deadline, Say);
}

// How the tries of one URL went.
struct TOutcome {
    std::string Failure;
    bool NoSessionOnly = true; // every try failed before any TLS session
};

int MillisecondsLeft(TDeadline NotAfter) {
    if (NotAfter == TDeadline::max()) {
        return 1 << 30;
    }
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          NotAfter - std::chrono::steady_clock::now())
                          .count();
    return Left <= 0 ? 0 : Left > (1 << 30) ? 1 << 30 : static_cast<int>(Left);
}

// The URL directly, or through the system's proxies for it; true with Body when one answered.
// NotAfter: the end of the whole query, TDeadline::max() for one direct try under its own
// bounds; with the system's proxies it is set after discovery when it is not set yet.
bool TryUrl(const std::string& URL, const THttpUrl& Url, bool UseSystemProxy, int Timeout,
            TDeadline& NotAfter, const TStampedTrace& Say, std::string& Body, TOutcome& Out) {
    auto Failed = [&](const std::string& Failure, bool NoSession) {
        Out.Failure = Failure;
        Out.NoSessionOnly = Out.NoSessionOnly && NoSession;
    };
    try {
        if (!UseSystemProxy) {
            if (Say) {
                Say("proxy: direct (system proxy not used)");
            }
            try {
                Body = Fetch(Url, Proxy::Direct(), Timeout, NotAfter, Say);
                return true;
            } catch (const ENoSession& Error) {
                Failed(Error.what(), true);
                return false;
            }
        }
        // Detection and the script each get the bound; for the fallback, within a deadline
        // already running, both together get at most what is left.
        const bool Fresh = NotAfter == TDeadline::max();
        const Proxy::TChoice Choice = Proxy::ForUrl(
            URL, ResolvableHost(Url), Url.Port,
            Fresh ? TIdHTTP::DiscoveryBound
                  : std::min(TIdHTTP::DiscoveryBound, MillisecondsLeft(NotAfter) / 2));
        if (Say) {
            std::string List;
            for (const Proxy::TEntry& Entry : Choice.Entries) {
                List += (List.empty() ? "" : "; ") + Entry.Text();
            }
            Say("proxy: " + Choice.Source + " -> " + (List.empty() ? "nothing usable" : List));
        }
        // One deadline for every entry together: a list of dead proxies cannot stretch the query
        // past the bound of one direct fetch.
        if (Fresh) {
            NotAfter = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(TIdHTTP::ResolveTimeout + Timeout +
                                                 TIdHTTP::ReadDeadline);
        }
        Out.Failure = "no proxy entry the client can use";
        for (const Proxy::TEntry& Entry : Choice.Entries) {
            if (std::chrono::steady_clock::now() >= NotAfter) {
                Failed("the query's time ran out before " + Entry.Text(), false);
                break;
            }
            if (Say) {
                Say("proxy: try " + Entry.Text());
            }
            try {
                Body = Fetch(Url, Entry, Timeout, NotAfter, Say);
                return true;
            } catch (const std::exception& Error) {
                Failed(Entry.Text() + ": " + Error.what(),
                       dynamic_cast<const ENoSession*>(&Error) != nullptr);
                if (Say) {
                    Say("proxy: entry failed: " + std::string(Error.what()));
                }
            }
        }
    } catch (const std::exception& Error) {
        // Socket errors, certificates refused, and the rare failure to start the resolver thread
        // or to allocate.
        Failed(Error.what(), false);
    }
    return false;
}

} // namespace

TIdHTTP::TIdHTTP() = default;

std::string TIdHTTP::Get(const std::string& URL) {
    const TStampedTrace Say(Trace);
    AnsweredURL.clear();
    THttpUrl Url;
    try {
        Url = ParseHttpUrl(URL);
    } catch (const EIdHTTPError& Error) {
        if (Say) {
            Say(std::string("failed: ") + Error.what());
        }
        throw;
    }
    const int Timeout = ConnectTimeout > 0 ? ConnectTimeout : DefaultConnectTimeout;
    // A plain query directly keeps its own bounds for each step, as it always has; an https://
    // one has one end for everything, so that a fallback fits within the same bound.
    TDeadline NotAfter = TDeadline::max();
    if (Url.Https && !UseSystemProxy) {
        NotAfter = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(ResolveTimeout + Timeout + ReadDeadline);
    }
    std::string Body;
    TOutcome Outcome;
    if (TryUrl(URL, Url, UseSystemProxy, Timeout, NotAfter, Say, Body, Outcome)) {
        AnsweredURL = URL;
        return Body;
    }
    std::string Failure = Outcome.Failure;
    if (Url.Https && AllowPlainFallback) {
        if (!Outcome.NoSessionOnly) {
            if (Say) {
                Say("tls: no fallback to plain HTTP (it is only taken when no TLS session could "
                    "be made)");
            }
        } else if (std::chrono::steady_clock::now() >= NotAfter) {
            if (Say) {
                Say("tls: no fallback to plain HTTP (the query's time ran out)");
            }
        } else {
            const std::string Plain = PlainHttpUrl(URL);
            if (Say) {
                Say("tls: fallback to plain HTTP: " + Plain + " (" + Failure + ")");
            }
            TOutcome PlainOutcome;
            if (TryUrl(Plain, ParseHttpUrl(Plain), UseSystemProxy, Timeout, NotAfter, Say, Body,
                       PlainOutcome)) {
                AnsweredURL = Plain;
                return Body;
            }
            Failure += "; over plain HTTP: " + PlainOutcome.Failure;
        }
    }
    if (Say) {
        Say("failed: " + URL + ": " + Failure);
    }
    throw EIdHTTPError(URL + ": " + Failure);
}
