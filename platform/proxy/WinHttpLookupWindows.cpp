// One look-up through WinHTTP's discovery (WinHttpLookup.h).
#include "proxy/WinHttpLookup.h"

#include "proxy/ProxyRules.h"
#include "rtl/Threads.h"

namespace Proxy {

std::string Narrow(const wchar_t* Text) {
    if (!Text || !*Text) {
        return {};
    }
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    if (Size <= 1) {
        return {};
    }
    std::string Result(static_cast<std::size_t>(Size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text, -1, &Result[0], Size, nullptr, nullptr);
    Result.resize(static_cast<std::size_t>(Size - 1));
    return Result;
}

TWide Wide(const std::string& Text) {
    const int Size = MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, nullptr, 0);
    TWide Result(static_cast<std::size_t>(Size > 0 ? Size : 1), L'\0');
    if (Size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, Result.data(), Size);
    }
    return Result;
}

std::string Take(LPWSTR& Text) {
    std::string Result = Narrow(Text);
    if (Text) {
        GlobalFree(Text);
        Text = nullptr;
    }
    return Result;
}

namespace {

const wchar_t* const Agent = L"Mozilla/3.0 (compatible; Indy Library)";

// WinHttpGetProxyForUrl: one proxy list in WinHTTP's form, in a session of its own.
TLookup LookUpList(const TWinHttpApi& Api, const TWide& Url, WINHTTP_AUTOPROXY_OPTIONS& Options,
                   int BoundMs) {
    TLookup Found;
    HINTERNET Session = Api.Open(Agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    if (!Session) {
        Found.Error = GetLastError();
        return Found;
    }
    // The script's download on its own could not outlast the bound either.
    Api.SetTimeouts(Session, BoundMs, BoundMs, BoundMs, BoundMs);
    WINHTTP_PROXY_INFO Info{};
    if (Api.GetProxyForUrl(Session, Url.data(), &Options, &Info)) {
        Found.Answered = true;
        const std::string Proxies = Take(Info.lpszProxy);
        Take(Info.lpszProxyBypass);
        if (Info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || Proxies.empty()) {
            Found.Entries = {Direct()};
        } else {
            Found.Entries = ParseList(Proxies);
        }
    } else {
        Found.Error = GetLastError();
    }
    Api.CloseHandle(Session);
    return Found;
}

// The end of one WinHttpGetProxyForUrlEx, told by WinHTTP's own thread: the first end told
// counts, and its fields are read only once Done is set.
struct TPending {
    TSignal Done;
    bool Completed = false; // the list is ready; otherwise Error says why not
    DWORD Error = 0;
};

void CALLBACK Completion(HINTERNET, DWORD_PTR Context, DWORD Status, LPVOID Information, DWORD) {
    auto* Pending = reinterpret_cast<TPending*>(Context);
    if (!Pending || (Status != WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE &&
                     Status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR)) {
        return;
    }
    // WinHTTP tells a request's events one at a time, so no two ends race here.
    if (Pending->Done.IsSet()) {
        return;
    }
    Pending->Completed = Status == WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE;
    if (!Pending->Completed) {
        Pending->Error = Information
                             ? static_cast<const WINHTTP_ASYNC_RESULT*>(Information)->dwError
                             : ERROR_WINHTTP_INTERNAL_ERROR;
    }
    Pending->Done.Set();
}

// A result's entries in order: a proxy the client speaks (HTTP), or a direct connection; HTTPS
// and SOCKS proxies are skipped.
std::vector<TEntry> EntriesOf(const WINHTTP_PROXY_RESULT& Result) {
    std::vector<TEntry> Entries;
    for (DWORD Index = 0; Result.pEntries && Index < Result.cEntries; ++Index) {
        const WINHTTP_PROXY_RESULT_ENTRY& Item = Result.pEntries[Index];
        TEntry Entry;
        if (!Item.fProxy) {
            Entries.push_back(Direct());
        } else if (Item.ProxyScheme == INTERNET_SCHEME_HTTP &&
                   ProxyEntry(Narrow(Item.pwszProxy), Item.ProxyPort, Entry)) {
            Entries.push_back(Entry);
        }
    }
    return Entries;
}

// WinHttpGetProxyForUrlEx, in an asynchronous session of its own. False where Api lacks it or it
// did not get as far as a result (Wine's stands in without doing the work), for the older call.
bool LookUpEntries(const TWinHttpApi& Api, const TWide& Url, WINHTTP_AUTOPROXY_OPTIONS& Options,
                   int BoundMs, TLookup& Found) {
    if (!Api.SetStatusCallback || !Api.CreateProxyResolver || !Api.GetProxyForUrlEx ||
        !Api.GetProxyResult || !Api.FreeProxyResult) {
        return false;
    }
    HINTERNET Session = Api.Open(Agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!Session) {
        return false;
    }
    Api.SetTimeouts(Session, BoundMs, BoundMs, BoundMs, BoundMs);
    bool Decided = false;
    HINTERNET Resolver = nullptr;
    // The resolver takes the session's callback as it is made.
    TPending Pending;
    if (Api.SetStatusCallback(Session, &Completion,
                              WINHTTP_CALLBACK_FLAG_REQUEST_ERROR |
                                  WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE,
                              0) != WINHTTP_INVALID_STATUS_CALLBACK &&
        Api.CreateProxyResolver(Session, &Resolver) == ERROR_SUCCESS &&
        Api.GetProxyForUrlEx(Resolver, Url.data(), &Options,
                             reinterpret_cast<DWORD_PTR>(&Pending)) == ERROR_IO_PENDING) {
        if (!Pending.Done.WaitFor(BoundMs)) {
            // Closing the resolver cancels the look-up, whose end is still told: Pending must
            // outlive it.
            Api.CloseHandle(Resolver);
            Resolver = nullptr;
            Pending.Done.Wait();
            Found.Error = ERROR_WINHTTP_TIMEOUT;
            Decided = true;
        } else if (!Pending.Completed) {
            Found.Error = Pending.Error;
            Decided = true;
        } else {
            WINHTTP_PROXY_RESULT Result{};
            if (Api.GetProxyResult(Resolver, &Result) == ERROR_SUCCESS) {
                Found.Answered = true;
                Found.Entries = EntriesOf(Result);
                Api.FreeProxyResult(&Result);
                Decided = true;
            }
        }
    }
    if (Resolver) {
        Api.CloseHandle(Resolver);
    }
    Api.CloseHandle(Session);
    return Decided;
}

} // namespace

TLookup LookUp(const TWinHttpApi& Api, const std::string& URL, WINHTTP_AUTOPROXY_OPTIONS Options,
               int BoundMs) {
    const TWide Url = Wide(URL);
    TLookup Found;
    if (LookUpEntries(Api, Url, Options, BoundMs, Found)) {
        return Found;
    }
    return LookUpList(Api, Url, Options, BoundMs);
}

} // namespace Proxy
