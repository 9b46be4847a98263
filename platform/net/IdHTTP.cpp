#include "net/IdHTTP.h"

#include "net/HttpRequest.h"
#include "net/HttpResponseReader.h"
#include "net/HttpUrl.h"
#include "net/Socket.h"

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

std::string TIdHTTP::Get(const std::string& URL) {
    const TStampedTrace Say(Trace);
    try {
        const THttpUrl Url = ParseHttpUrl(URL);
        const std::string Request = BuildGetRequest(Url);
        const int Timeout = ConnectTimeout > 0 ? ConnectTimeout : DefaultConnectTimeout;
        Say("proxy: direct (system proxy not used)");
        TSocket Connection = TSocket::Connect(ResolvableHost(Url), Url.Port, ResolveTimeout,
                                              Timeout, Say.ForSocket());
        // One deadline from here to the last byte: a server trickling bytes cannot stretch it.
        const TDeadline Deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadDeadline);
        Connection.SendAll(Request.data(), Request.size(), Deadline);
        if (Say) {
            Say("send: " + RequestLine(Request));
        }

        THttpResponseReader Reader(MaxBodySize);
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
            throw EIdHTTPError(URL + ": " + Reader.ErrorMessage());
        }
        if (Say) {
            Say("answer: HTTP status " + std::to_string(Reader.StatusCode()) + ", " +
                std::to_string(Reader.Body().size()) + " body bytes");
        }
        return Reader.Body();
    } catch (const EIdHTTPError& Error) {
        if (Say) {
            Say(std::string("failed: ") + Error.what());
        }
        throw;
    } catch (const std::exception& Error) {
        // Socket errors, and the rare failure to start the resolver thread or to allocate.
        if (Say) {
            Say(std::string("failed: ") + URL + ": " + Error.what());
        }
        throw EIdHTTPError(URL + ": " + Error.what());
    }
}
