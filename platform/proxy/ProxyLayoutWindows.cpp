// The structures the proxy choice hands to winhttp.dll, checked at compile time (winapi/Layout.h
// says why), with their sizes and the offsets that move between x86 and x86-64.
#include <windows.h>

#include <winhttp.h>

#include "winapi/Layout.h"

// BOOL and three string pointers.
KORVAN_SIZE(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, 16, 32);
KORVAN_OFFSET(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, lpszAutoConfigUrl, 4, 8);
KORVAN_OFFSET(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, lpszProxyBypass, 12, 24);
// A DWORD and two string pointers.
KORVAN_SIZE(WINHTTP_PROXY_INFO, 12, 24);
KORVAN_OFFSET(WINHTTP_PROXY_INFO, lpszProxy, 4, 8);
KORVAN_OFFSET(WINHTTP_PROXY_INFO, lpszProxyBypass, 8, 16);
// Two DWORDs, two pointers, a DWORD and a BOOL.
KORVAN_SIZE(WINHTTP_AUTOPROXY_OPTIONS, 24, 32);
KORVAN_OFFSET(WINHTTP_AUTOPROXY_OPTIONS, lpszAutoConfigUrl, 8, 8);
KORVAN_OFFSET(WINHTTP_AUTOPROXY_OPTIONS, dwReserved, 16, 24);
KORVAN_OFFSET(WINHTTP_AUTOPROXY_OPTIONS, fAutoLogonIfChallenged, 20, 28);
// A script's answer entry by entry (WinHttpGetProxyResult): three BOOL-sized fields, a string
// pointer and a WORD port.
KORVAN_SIZE(WINHTTP_PROXY_RESULT_ENTRY, 20, 32);
KORVAN_OFFSET(WINHTTP_PROXY_RESULT_ENTRY, fBypass, 4, 4);
KORVAN_OFFSET(WINHTTP_PROXY_RESULT_ENTRY, ProxyScheme, 8, 8);
KORVAN_OFFSET(WINHTTP_PROXY_RESULT_ENTRY, pwszProxy, 12, 16);
KORVAN_OFFSET(WINHTTP_PROXY_RESULT_ENTRY, ProxyPort, 16, 24);
// A count and the entries' pointer.
KORVAN_SIZE(WINHTTP_PROXY_RESULT, 8, 16);
KORVAN_OFFSET(WINHTTP_PROXY_RESULT, pEntries, 4, 8);
// What the completion callback gets with a failure: a DWORD_PTR and the error.
KORVAN_SIZE(WINHTTP_ASYNC_RESULT, 8, 16);
KORVAN_OFFSET(WINHTTP_ASYNC_RESULT, dwError, 4, 8);
