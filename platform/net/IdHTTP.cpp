#include "net/IdHTTP.h"

#include "net/HttpRequest.h"
#include "net/HttpResponseReader.h"
#include "net/HttpUrl.h"
#include "net/Socket.h"
#include "proxy/SystemProxy.h"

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

    // For the socket layer, which says its steps without the time; empty when FTrace is.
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

} // namespace

TIdHTTP::TIdHTTP() = default;

namespace {

// One try, directly or through a proxy, ending by NotAfter; throws on every failure.
std::string Fetch(const THttpUrl& Url, const Proxy::TEntry& Via, int ConnectTimeoutMs,
                  TDeadline NotAfter, const TStampedTrace& Say) {
    const std::string Request = BuildGetRequest(Url, !Via.Direct);
    const std::string Host = Via.Direct ? ResolvableHost(Url) : Via.Host;
    const std::uint16_t Port = Via.Direct ? Url.Port : Via.Port;
    TSocket Connection = TSocket::Connect(Host, Port, TIdHTTP::ResolveTimeout, ConnectTimeoutMs,
                                          Say.ForSocket(), NotAfter);
    // One deadline from here to the last byte: a server trickling bytes cannot stretch it.
    const TDeadline Deadline =
        std::min(NotAfter, std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(TIdHTTP::ReadDeadline));
    Connection.SendAll(Request.data(), Request.size(), Deadline);
    if (Say) {
        Say("send: " + RequestLine(Request));
    }

    // A proxy's answer is read as the server's: its own refusals (407 among them) are non-2xx.
    THttpResponseReader Reader(TIdHTTP::MaxBodySize);
    char Buffer[16384];
    while (Reader.State() == THttpResponseReader::TState::Incomplete) {
        const std::size_t Got = Connection.Receive(Buffer, sizeof(Buffer), Deadline);
        if (Got == 0) {
            Reader.EndOfStream();
        } else {
            Reader.Feed(Buffer, Got);
        }
    }
    if (Reader.State() == THttpResponseReader::TState::Error) {
        throw EIdHTTPError(Reader.ErrorMessage());
    }
    if (Say) {
        Say("answer: HTTP status " + std::to_string(Reader.StatusCode()) + ", " +
            std::to_string(Reader.Body().size()) + " body bytes");
    }
    return Reader.Body();
}

} // namespace

std::string TIdHTTP::Get(const std::string& URL) {
    const TStampedTrace Say(Trace);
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
    std::string Failure;
    try {
        if (!UseSystemProxy) {
            Say("proxy: direct (system proxy not used)");
            return Fetch(Url, Proxy::Direct(), Timeout, TDeadline::max(), Say);
        }
        const Proxy::TChoice Choice =
            Proxy::ForUrl(URL, ResolvableHost(Url), Url.Port, DiscoveryBound);
        if (Say) {
            std::string List;
            for (const Proxy::TEntry& Entry : Choice.Entries) {
                List += (List.empty() ? "" : "; ") + Entry.Text();
            }
            Say("proxy: " + Choice.Source + " -> " + (List.empty() ? "nothing usable" : List));
        }
        // One deadline for every entry together: a list of dead proxies cannot stretch the query
        // past the bound of one direct fetch.
        const TDeadline NotAfter =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(ResolveTimeout + Timeout + ReadDeadline);
        Failure = "no proxy entry the client can use";
        for (const Proxy::TEntry& Entry : Choice.Entries) {
            if (std::chrono::steady_clock::now() >= NotAfter) {
                Failure = "the query's time ran out before " + Entry.Text();
                break;
            }
            if (Say) {
                Say("proxy: try " + Entry.Text());
            }
            try {
                return Fetch(Url, Entry, Timeout, NotAfter, Say);
            } catch (const std::exception& Error) {
                Failure = Entry.Text() + ": " + Error.what();
                if (Say) {
                    Say("proxy: entry failed: " + std::string(Error.what()));
                }
            }
        }
    } catch (const std::exception& Error) {
        // Socket errors, and the rare failure to start the resolver thread or to allocate.
        Failure = Error.what();
    }
    if (Say) {
        Say("failed: " + URL + ": " + Failure);
    }
    throw EIdHTTPError(URL + ": " + Failure);
}
