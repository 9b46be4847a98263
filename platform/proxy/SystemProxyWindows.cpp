// The proxy a Windows program would use for the current user, in the order Windows programs
// follow: the user's Internet settings (automatic detection, an automatic configuration script,
// a manual proxy with its bypass list), otherwise the machine's WinHTTP setting. winhttp.dll is
// loaded here from the system folder only when the component opts in, so a launcher without the
// option imports and loads nothing new.
#include "proxy/ProxyRules.h"
#include "proxy/WinHttpLookup.h"

#include "rtl/RunWithTimeout.h"
#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <vector>

namespace Proxy {

namespace {

// winhttp.dll and its functions; shared with a look-up that outlives its bound, so that the last
// of the two to finish lets the library go.
struct TWinHttp {
    HMODULE Module = nullptr;
    TWinHttpApi Api;

    TWinHttp() {
        Module = static_cast<HMODULE>(Winapi::LoadSystemLibrary("winhttp.dll"));
        Api.GetIEProxyConfigForCurrentUser =
            KORVAN_PROC(Module, WinHttpGetIEProxyConfigForCurrentUser);
        Api.GetDefaultProxyConfiguration = KORVAN_PROC(Module, WinHttpGetDefaultProxyConfiguration);
        Api.Open = KORVAN_PROC(Module, WinHttpOpen);
        Api.SetTimeouts = KORVAN_PROC(Module, WinHttpSetTimeouts);
        Api.GetProxyForUrl = KORVAN_PROC(Module, WinHttpGetProxyForUrl);
        Api.CloseHandle = KORVAN_PROC(Module, WinHttpCloseHandle);
        Api.SetStatusCallback = KORVAN_PROC(Module, WinHttpSetStatusCallback);
        Api.CreateProxyResolver = KORVAN_PROC(Module, WinHttpCreateProxyResolver);
        Api.GetProxyForUrlEx = KORVAN_PROC(Module, WinHttpGetProxyForUrlEx);
        Api.GetProxyResult = KORVAN_PROC(Module, WinHttpGetProxyResult);
        Api.FreeProxyResult = KORVAN_PROC(Module, WinHttpFreeProxyResult);
    }
    ~TWinHttp() {
        if (Module) {
            FreeLibrary(Module);
        }
    }
    TWinHttp(const TWinHttp&) = delete;
    TWinHttp& operator=(const TWinHttp&) = delete;

    bool Complete() const {
        return Api.GetIEProxyConfigForCurrentUser && Api.GetDefaultProxyConfiguration && Api.Open &&
               Api.SetTimeouts && Api.GetProxyForUrl && Api.CloseHandle;
    }
};

// One step of discovery, within its own bound: a network without WPAD can keep the look-up busy
// for seconds. A look-up past its bound goes on alone, holding its share of the library, while
// the choice goes on as the settings allow. True when the system answered, with Choice set;
// otherwise what went wrong is added to Failures.
bool Discovered(const std::shared_ptr<TWinHttp>& Library, const std::string& URL,
                WINHTTP_AUTOPROXY_OPTIONS Options, const std::string& ScriptUrl, int BoundMs,
                const std::string& Step, const std::string& Source, std::string& Failures,
                TChoice& Choice) {
    TLookup Found;
    if (!RunWithTimeout(
            [Library, URL, Options, ScriptUrl, BoundMs]() mutable {
                // The script's URL lives with the look-up, which may outlive this call.
                const TWide Script = Wide(ScriptUrl);
                if (!ScriptUrl.empty()) {
                    Options.lpszAutoConfigUrl = Script.data();
                }
                return LookUp(Library->Api, URL, Options, BoundMs);
            },
            BoundMs, Found)) {
        Failures += Step + ": timed out after " + std::to_string(BoundMs) + " ms; ";
        return false;
    }
    if (!Found.Answered) {
        Failures += Step + (ScriptUrl.empty() ? ": none found (error " : ": no answer (error ") +
                    std::to_string(Found.Error) + "); ";
        return false;
    }
    Choice = {Found.Entries, Failures + Source};
    return true;
}

// A named proxy and its bypass list, for Host; of a per-scheme list, the URL's scheme's entries.
TChoice Named(const std::string& Proxies, const std::string& Bypass, const std::string& Host,
              std::uint16_t Port, bool Https, const std::string& Source) {
    if (Bypassed(Host, Port, Bypass)) {
        return {{Direct()}, Source + " (bypassed)"};
    }
    return {ParseServerList(Proxies, Https), Source};
}

bool IsHttps(const std::string& URL) {
    return URL.size() >= 8 && (URL[0] | 0x20) == 'h' && (URL[1] | 0x20) == 't' &&
           (URL[2] | 0x20) == 't' && (URL[3] | 0x20) == 'p' && (URL[4] | 0x20) == 's' &&
           URL.compare(5, 3, "://") == 0;
}

} // namespace

TChoice ForUrl(const std::string& URL, const std::string& Host, std::uint16_t Port, int BoundMs) {
    try {
        auto Library = std::make_shared<TWinHttp>();
        const TWinHttpApi& Api = Library->Api;
        if (!Library->Complete()) {
            return {{Direct()}, "none (winhttp.dll not available)"};
        }
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG User{};
        bool AutoDetect = false;
        std::string ScriptUrl, Manual, Bypass;
        if (Api.GetIEProxyConfigForCurrentUser(&User)) {
            AutoDetect = User.fAutoDetect != FALSE;
            ScriptUrl = Take(User.lpszAutoConfigUrl);
            Manual = Take(User.lpszProxy);
            Bypass = Take(User.lpszProxyBypass);
        }
        // Detection first, then the configured script, each within its own bound, so that a
        // slow search for WPAD cannot take the script's time.
        std::string Failures;
        TChoice Choice;
        if (AutoDetect) {
            WINHTTP_AUTOPROXY_OPTIONS Options{};
            Options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            Options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            if (Discovered(Library, URL, Options, "", BoundMs, "WPAD", "WPAD", Failures, Choice)) {
                return Choice;
            }
        }
        if (!ScriptUrl.empty()) {
            WINHTTP_AUTOPROXY_OPTIONS Options{};
            Options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            if (Discovered(Library, URL, Options, ScriptUrl, BoundMs, "PAC " + ScriptUrl,
                           "user settings: PAC " + ScriptUrl, Failures, Choice)) {
                return Choice;
            }
        }
        if (!Manual.empty()) {
            return Named(Manual, Bypass, Host, Port, IsHttps(URL),
                         Failures + "user settings: manual");
        }
        WINHTTP_PROXY_INFO Machine{};
        if (Api.GetDefaultProxyConfiguration(&Machine)) {
            const std::string Proxies = Take(Machine.lpszProxy);
            const std::string MachineBypass = Take(Machine.lpszProxyBypass);
            if (Machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !Proxies.empty()) {
                return Named(Proxies, MachineBypass, Host, Port, IsHttps(URL),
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
