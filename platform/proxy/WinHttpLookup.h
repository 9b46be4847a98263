#pragma once
// Windows builds only: one question to WinHTTP's proxy discovery for a URL (automatic detection,
// or a PAC script), through the functions of winhttp.dll that the caller looked up. Kept apart
// from the rest of the proxy choice so that a test can hand it a recording fake of them.

#include "proxy/SystemProxy.h"

#include <windows.h>

#include <winhttp.h>

#include <string>
#include <vector>

namespace Proxy {

// The functions of winhttp.dll the proxy choice calls, each nullptr where the system lacks it.
struct TWinHttpApi {
    decltype(&WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser = nullptr;
    decltype(&WinHttpGetDefaultProxyConfiguration) GetDefaultProxyConfiguration = nullptr;
    decltype(&WinHttpOpen) Open = nullptr;
    decltype(&WinHttpSetTimeouts) SetTimeouts = nullptr;
    decltype(&WinHttpGetProxyForUrl) GetProxyForUrl = nullptr;
    decltype(&WinHttpCloseHandle) CloseHandle = nullptr;
    // Windows 8 and later: the script's whole list, each entry a proxy or a direct connection,
    // asked for asynchronously.
    decltype(&WinHttpSetStatusCallback) SetStatusCallback = nullptr;
    decltype(&WinHttpCreateProxyResolver) CreateProxyResolver = nullptr;
    decltype(&WinHttpGetProxyForUrlEx) GetProxyForUrlEx = nullptr;
    decltype(&WinHttpGetProxyResult) GetProxyResult = nullptr;
    decltype(&WinHttpFreeProxyResult) FreeProxyResult = nullptr;
};

// What the system said for the URL: the entries in order, or nothing found (Error says why).
struct TLookup {
    bool Answered = false;
    std::vector<TEntry> Entries;
    DWORD Error = 0;
};

// WinHTTP's text: UTF-16 to UTF-8 and back. Not a std::wstring: that would link libstdc++'s whole
// wide string (about 35 KB of the launcher) for two URLs.
using TWide = std::vector<wchar_t>; // NUL-terminated
std::string Narrow(const wchar_t* Text);
TWide Wide(const std::string& Text);
// A string in a WinHTTP structure is the caller's to free, with GlobalFree: its text, freed.
std::string Take(LPWSTR& Text);

// Asks with Options (their script URL, if any, included) for URL: through WinHttpGetProxyForUrlEx
// where Api has it, which gives every entry of a script's answer, a look-up still running after
// BoundMs being cancelled; otherwise, or where that call refuses to start or its result cannot be
// read, through WinHttpGetProxyForUrl, which gives a script's proxies but cannot say that DIRECT
// comes after them, its script download giving up after BoundMs. The caller bounds the wait: a
// system that never returns keeps this call (and its thread) for good.
TLookup LookUp(const TWinHttpApi& Api, const std::string& URL, WINHTTP_AUTOPROXY_OPTIONS Options,
               int BoundMs);

} // namespace Proxy
