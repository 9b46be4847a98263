#include "net/IdHTTP.h"

#include "net/HttpRequest.h"
#include "net/HttpResponseReader.h"
#include "net/HttpUrl.h"
#include "net/Socket.h"

TIdHTTP::TIdHTTP() = default;

std::string TIdHTTP::Get(const std::string& URL) {
    try {
        const THttpUrl Url = ParseHttpUrl(URL);
        const std::string Request = BuildGetRequest(Url);
        const int Timeout = ConnectTimeout > 0 ? ConnectTimeout : DefaultConnectTimeout;
        TSocket Connection =
            TSocket::Connect(ResolvableHost(Url), Url.Port, ResolveTimeout, Timeout);
        // One deadline from here to the last byte: a server trickling bytes cannot stretch it.
        const TDeadline Deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadDeadline);
        Connection.SendAll(Request.data(), Request.size(), Deadline);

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
        return Reader.Body();
    } catch (const EIdHTTPError&) {
        throw;
    } catch (const std::exception& Error) {
        // Socket errors, and the rare failure to start the resolver thread or to allocate.
        throw EIdHTTPError(URL + ": " + Error.what());
    }
}
