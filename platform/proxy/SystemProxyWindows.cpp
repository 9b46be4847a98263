// The proxy a Windows program would use for the current user, in the order Windows programs
// follow: the user's Internet settings (automatic detection, an automatic configuration script,
// a manual proxy with its bypass list), otherwise the machine's WinHTTP setting. winhttp.dll is
// loaded here from the system folder only when the component opts in, so a launcher without the
// option imports and loads nothing new.
#include "proxy/ProxyRules.h"

#include "net/RunWithTimeout.h"
#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <vector>

namespace Proxy {

namespace {

// The structures handed to the system: their layout is the system's, on x86 and x86-64 alike.
constexpr bool Is64 = sizeof(void*) == 8;
static_assert(sizeof(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG) == (Is64 ? 32 : 16),
              "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG: BOOL and three string pointers");
static_assert(sizeof(WINHTTP_PROXY_INFO) == (Is64 ? 24 : 12),
              "WINHTTP_PROXY_INFO: DWORD and two string pointers");
static_assert(sizeof(WINHTTP_AUTOPROXY_OPTIONS) == (Is64 ? 32 : 24),
              "WINHTTP_AUTOPROXY_OPTIONS: two DWORDs, two pointers, DWORD, BOOL");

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

// A NUL-terminated UTF-16 copy. Not a std::wstring: that would link libstdc++'s whole wide
// string (about 35 KB of the launcher) for two URLs.
using TWide = std::vector<wchar_t>;

TWide Wide(const std::string& Text) {
    const int Size = MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, nullptr, 0);
    TWide Result(static_cast<std::size_t>(Size > 0 ? Size : 1), L'\0');
    if (Size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, Result.data(), Size);
    }
    return Result;
}

// The system's strings in a WinHTTP structure are ours to free, with GlobalFree.
std::string Take(LPWSTR& Text) {
    std::string Result = Narrow(Text);
    if (Text) {
        GlobalFree(Text);
        Text = nullptr;
    }
    return Result;
}

// winhttp.dll and a session for the script's download; shared with a look-up that outlives its
// bound, so that the last of the two to finish releases them.
struct TWinHttp {
    HMODULE Module = nullptr;
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser = nullptr;
    decltype(&WinHttpGetDefaultProxyConfiguration) GetDefaultProxyConfiguration = nullptr;
    decltype(&WinHttpOpen) Open = nullptr;
    decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&WinHttpGetProxyForUrl) GetProxyForUrl = nullptr;
    decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
    HINTERNET Session = nullptr;

    TWinHttp() {
        Module = static_cast<HMODULE>(Winapi::LoadSystemLibrary("winhttp.dll"));
        GetIEProxyConfigForCurrentUser = KORVAN_PROC(Module, WinHttpGetIEProxyConfigForCurrentUser);
        GetDefaultProxyConfiguration = KORVAN_PROC(Module, WinHttpGetDefaultProxyConfiguration);
        Open = KORVAN_PROC(Module, WinHttpOpen);
        SetTimeouts = KORVAN_PROC(Module, WinHttpSetTimeouts);
        GetProxyForUrl = KORVAN_PROC(Module, WinHttpGetProxyForUrl);
        CloseHandle = KORVAN_PROC(Module, WinHttpCloseHandle);
    }
    ~TWinHttp() {
        if (Session && CloseHandle) {
            CloseHandle(Session);
        }
        if (Module) {
            FreeLibrary(Module);
        }
    }
    TWinHttp(const TWinHttp&) = delete;
    TWinHttp& operator=(const TWinHttp&) = delete;

    bool Complete() const {
        return GetIEProxyConfigForCurrentUser && GetDefaultProxyConfiguration && Open &&
               SetTimeouts && GetProxyForUrl && CloseHandle;
    }
};

// What a discovery or a script said for the URL.
struct TFound {
    bool Answered = false;
    bool Direct = false;
    std::string Proxies; // WinHTTP's list
    DWORD Error = 0;
};

TFound AskFor(TWinHttp& Api, const TWide& Url, WINHTTP_AUTOPROXY_OPTIONS Options) {
    TFound Found;
    if (!Api.Session) {
        Api.Session = Api.Open(L"Mozilla/3.0 (compatible; Indy Library)",
                               WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
        if (!Api.Session) {
            Found.Error = GetLastError();
            return Found;
        }
        // The script's download on its own could not outlast the bound either.
        Api.SetTimeouts(Api.Session, 2500, 2500, 2500, 2500);
    }
    WINHTTP_PROXY_INFO Info{};
    if (!Api.GetProxyForUrl(Api.Session, Url.data(), &Options, &Info)) {
        Found.Error = GetLastError();
        return Found;
    }
    Found.Answered = true;
    Found.Proxies = Take(Info.lpszProxy);
    Take(Info.lpszProxyBypass);
    Found.Direct = Info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || Found.Proxies.empty();
    return Found;
}

struct TDiscovery {
    TFound Found;
    std::string Source;
    std::string Failures; // what was tried and found nothing, for the trace
};

// Automatic detection, then the configured script, as the user's settings ask.
TDiscovery Discover(const std::shared_ptr<TWinHttp>& Api, const TWide& Url,
                    bool AutoDetect, const std::string& ScriptUrl) {
    TDiscovery Result;
    if (AutoDetect) {
        WINHTTP_AUTOPROXY_OPTIONS Options{};
        Options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        Options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        Result.Found = AskFor(*Api, Url, Options);
        if (Result.Found.Answered) {
            Result.Source = "WPAD";
            return Result;
        }
        Result.Failures = "WPAD: none found (error " + std::to_string(Result.Found.Error) + "); ";
    }
    if (!ScriptUrl.empty()) {
        const TWide Script = Wide(ScriptUrl);
        WINHTTP_AUTOPROXY_OPTIONS Options{};
        Options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        Options.lpszAutoConfigUrl = Script.data();
        Result.Found = AskFor(*Api, Url, Options);
        if (Result.Found.Answered) {
            Result.Source = "user settings: PAC " + ScriptUrl;
            return Result;
        }
        Result.Failures += "PAC " + ScriptUrl + ": no answer (error " +
                           std::to_string(Result.Found.Error) + "); ";
    }
    return Result;
}

// A named proxy and its bypass list, for Host.
TChoice Named(const std::string& Proxies, const std::string& Bypass, const std::string& Host,
              bool Https, const std::string& Source) {
    if (Bypassed(Host, Bypass)) {
        return {{Direct()}, Source + " (bypassed)"};
    }
    return {ParseList(Proxies, Https), Source};
}

bool IsHttps(const std::string& URL) {
    return URL.size() >= 8 && (URL[0] | 0x20) == 'h' && (URL[1] | 0x20) == 't' &&
           (URL[2] | 0x20) == 't' && (URL[3] | 0x20) == 'p' && (URL[4] | 0x20) == 's' &&
           URL.compare(5, 3, "://") == 0;
}

} // namespace

TChoice ForUrl(const std::string& URL, const std::string& Host, int BoundMs) {
    try {
        auto Api = std::make_shared<TWinHttp>();
        if (!Api->Complete()) {
            return {{Direct()}, "none (winhttp.dll not available)"};
        }
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG User{};
        bool AutoDetect = false;
        std::string ScriptUrl, Manual, Bypass;
        if (Api->GetIEProxyConfigForCurrentUser(&User)) {
            AutoDetect = User.fAutoDetect != FALSE;
            ScriptUrl = Take(User.lpszAutoConfigUrl);
            Manual = Take(User.lpszProxy);
            Bypass = Take(User.lpszProxyBypass);
        }
        std::string Failures;
        if (AutoDetect || !ScriptUrl.empty()) {
            const TWide Url = Wide(URL);
            TDiscovery Discovery;
            // A network without WPAD can keep the look-up busy for seconds: it goes on alone,
            // holding its share of the library, while the query goes on as the settings allow.
            if (!RunWithTimeout([Api, Url, AutoDetect,
                                 ScriptUrl] { return Discover(Api, Url, AutoDetect, ScriptUrl); },
                                BoundMs, Discovery)) {
                Failures = "discovery timed out after " + std::to_string(BoundMs) + " ms; ";
            } else if (!Discovery.Source.empty()) {
                if (Discovery.Found.Direct) {
                    return {{Direct()}, Discovery.Failures + Discovery.Source};
                }
                return {ParseList(Discovery.Found.Proxies, IsHttps(URL)),
                        Discovery.Failures + Discovery.Source};
            } else {
                Failures = Discovery.Failures;
            }
        }
        if (!Manual.empty()) {
            return Named(Manual, Bypass, Host, IsHttps(URL), Failures + "user settings: manual");
        }
        WINHTTP_PROXY_INFO Machine{};
        if (Api->GetDefaultProxyConfiguration(&Machine)) {
            const std::string Proxies = Take(Machine.lpszProxy);
            const std::string MachineBypass = Take(Machine.lpszProxyBypass);
            if (Machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !Proxies.empty()) {
                return Named(Proxies, MachineBypass, Host, IsHttps(URL),
                             Failures + "machine WinHTTP setting");
            }
        }
        return {{Direct()}, Failures + "none"};
    } catch (...) {
        // Out of memory, or no thread for the look-up: the connection of today.
        return {{Direct()}, "none (the settings could not be read)"};
    }
}

} // namespace Proxy
