// One look-up through WinHTTP's discovery (WinHttpLookup.h).
#include "proxy/WinHttpLookup.h"

#include "proxy/ProxyRules.h"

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

} // namespace

TLookup LookUp(const TWinHttpApi& Api, const std::string& URL, WINHTTP_AUTOPROXY_OPTIONS Options,
               int BoundMs) {
    const TWide Url = Wide(URL);
    return LookUpList(Api, Url, Options, BoundMs);
}

} // namespace Proxy
