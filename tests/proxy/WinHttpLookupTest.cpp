// One look-up through WinHTTP's discovery, on a recording fake of winhttp.dll's functions: Wine's
// WinHttpGetProxyForUrlEx stands in without doing the work, so the fake plays a system that has
// it (the asynchronous resolver, its completion callback on a thread of its own, the result
// handed over and freed) and one that lacks it or refuses. Each row says what the system does
// and which entries the choice gets; every row also checks that each handle opened is closed,
// every result read is freed, and the query URL is the one asked about.

#include "proxy/WinHttpLookup.h"

#include "EntryPrinter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Proxy::Direct;
using Proxy::TEntry;
using Proxy::Via;

const char* const QueryUrl = "http://updates.korvan.test/checknewupdates.php?version=1.0";
constexpr int BoundMs = 400;

enum class TEnd { Completes, Fails, Never };

struct TFakeEntry {
    BOOL Proxy;
    INTERNET_SCHEME Scheme;
    const wchar_t* Host;
    INTERNET_PORT Port;
};

TFakeEntry ProxyAt(INTERNET_SCHEME Scheme, const wchar_t* Host, INTERNET_PORT Port) {
    return {TRUE, Scheme, Host, Port};
}
TFakeEntry Straight() {
    return {FALSE, INTERNET_SCHEME_HTTP, nullptr, 0};
}

// The system: whether it has the asynchronous call, what its steps return, how it ends.
struct TSystem {
    bool HasEx = true;
    DWORD ResolverStatus = ERROR_SUCCESS;
    DWORD ExStatus = ERROR_IO_PENDING;
    TEnd End = TEnd::Completes;
    DWORD EndError = 0;
    std::vector<TFakeEntry> Result;
    DWORD ResultStatus = ERROR_SUCCESS;
};
// The older call: its answer (a named proxy list, or none), else its error.
struct TOlder {
    bool Answers = false;
    const wchar_t* Proxy = nullptr;
};
// What the look-up gives.
struct TWant {
    bool Answered = false;
    std::vector<TEntry> Entries;
    DWORD Error = 0;
    bool OldCalled = false;
};

struct TRow {
    const char* Name;
    TSystem System;
    TOlder Older;
    TWant Want;
};

TSystem Lists(std::vector<TFakeEntry> Result) {
    TSystem System;
    System.Result = std::move(Result);
    return System;
}
TSystem EndsWith(TEnd End, DWORD Error) {
    TSystem System;
    System.End = End;
    System.EndError = Error;
    return System;
}
TSystem WithoutAsyncCall() {
    TSystem System;
    System.HasEx = false;
    return System;
}
// One step of the asynchronous call refuses: Step is the member that holds its status.
TSystem Refusing(DWORD TSystem::*Step, DWORD Status) {
    TSystem System;
    System.*Step = Status;
    return System;
}

const TOlder NoAnswer{};
TOlder Names(const wchar_t* Proxy) {
    return {true, Proxy};
}

TWant Gives(std::vector<TEntry> Entries, bool OldCalled = false) {
    return {true, std::move(Entries), 0, OldCalled};
}
TWant Fails(DWORD Error, bool OldCalled = false) {
    return {false, {}, Error, OldCalled};
}
constexpr bool ByOlderCall = true;

void PrintTo(const TRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

// The fake system: one row's behaviour and what was asked of it.
struct TFake {
    const TRow* Row = nullptr;
    std::mutex Lock;
    std::map<HINTERNET, bool> Open; // handle -> opened asynchronous
    std::map<HINTERNET, WINHTTP_STATUS_CALLBACK> Callbacks;
    std::uintptr_t NextHandle = 0x1000;
    int ResultsOut = 0;
    bool OldCalled = false;
    bool Pending = false;
    DWORD_PTR Context = 0;
    HINTERNET Resolver = nullptr;
    std::wstring AskedUrl;
    std::thread Completer;
};
TFake* Fake = nullptr;

HINTERNET NewHandle(bool Async) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    const auto Handle = reinterpret_cast<HINTERNET>(Fake->NextHandle += 0x10);
    Fake->Open[Handle] = Async;
    return Handle;
}

HINTERNET WINAPI FakeOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD Flags) {
    return NewHandle((Flags & WINHTTP_FLAG_ASYNC) != 0);
}

BOOL WINAPI FakeSetTimeouts(HINTERNET, int, int, int, int) {
    return TRUE;
}

void Tell(HINTERNET Resolver, DWORD Status, DWORD Error) {
    WINHTTP_STATUS_CALLBACK Callback = nullptr;
    DWORD_PTR Context = 0;
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        if (!Fake->Pending) {
            return;
        }
        Fake->Pending = false;
        Callback = Fake->Callbacks[Resolver];
        Context = Fake->Context;
    }
    if (!Callback) {
        return;
    }
    WINHTTP_ASYNC_RESULT Result{};
    Result.dwError = Error;
    if (Status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        Callback(Resolver, Context, Status, &Result, sizeof Result);
    } else {
        Callback(Resolver, Context, Status, nullptr, 0);
    }
}

BOOL WINAPI FakeCloseHandle(HINTERNET Handle) {
    bool Cancel = false;
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        if (!Fake->Open.erase(Handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Cancel = Handle == Fake->Resolver && Fake->Pending;
    }
    if (Cancel) {
        // As the system does: a look-up whose resolver is closed ends, cancelled.
        Tell(Handle, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    return TRUE;
}

BOOL WINAPI FakeGetProxyForUrl(HINTERNET Session, LPCWSTR Url, WINHTTP_AUTOPROXY_OPTIONS*,
                               WINHTTP_PROXY_INFO* Info) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    Fake->OldCalled = true;
    Fake->AskedUrl = Url;
    if (!Fake->Open.count(Session) || Fake->Open[Session]) {
        SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE); // a synchronous session only
        return FALSE;
    }
    if (!Fake->Row->Older.Answers) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    Info->dwAccessType =
        Fake->Row->Older.Proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    Info->lpszProxy = nullptr;
    Info->lpszProxyBypass = nullptr;
    if (Fake->Row->Older.Proxy) {
        const std::size_t Bytes = (wcslen(Fake->Row->Older.Proxy) + 1) * sizeof(wchar_t);
        Info->lpszProxy = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, Bytes));
        memcpy(Info->lpszProxy, Fake->Row->Older.Proxy, Bytes);
    }
    return TRUE;
}

WINHTTP_STATUS_CALLBACK WINAPI FakeSetStatusCallback(HINTERNET Handle,
                                                     WINHTTP_STATUS_CALLBACK Callback, DWORD Flags,
                                                     DWORD_PTR) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    const DWORD Needed =
        WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE;
    // A callback that does not ask for both ends is never told of one.
    Fake->Callbacks[Handle] = (Flags & Needed) == Needed ? Callback : nullptr;
    return nullptr;
}

DWORD WINAPI FakeCreateProxyResolver(HINTERNET Session, HINTERNET* Resolver) {
    if (Fake->Row->System.ResolverStatus != ERROR_SUCCESS) {
        return Fake->Row->System.ResolverStatus;
    }
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        if (!Fake->Open.count(Session) || !Fake->Open[Session]) {
            return ERROR_WINHTTP_INCORRECT_HANDLE_TYPE; // an asynchronous session only
        }
    }
    *Resolver = NewHandle(true);
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    Fake->Callbacks[*Resolver] = Fake->Callbacks[Session]; // inherited as it is made
    Fake->Resolver = *Resolver;
    return ERROR_SUCCESS;
}

DWORD WINAPI FakeGetProxyForUrlEx(HINTERNET Resolver, PCWSTR Url, WINHTTP_AUTOPROXY_OPTIONS*,
                                  DWORD_PTR Context) {
    if (Fake->Row->System.ExStatus != ERROR_IO_PENDING) {
        return Fake->Row->System.ExStatus;
    }
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        Fake->AskedUrl = Url;
        Fake->Pending = true;
        Fake->Context = Context;
    }
    if (Fake->Row->System.End != TEnd::Never) {
        // The end is told later, from another thread, as the system's own.
        Fake->Completer = std::thread([Resolver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (Fake->Row->System.End == TEnd::Completes) {
                Tell(Resolver, WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE, 0);
            } else {
                Tell(Resolver, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, Fake->Row->System.EndError);
            }
        });
    }
    return ERROR_IO_PENDING;
}

DWORD WINAPI FakeGetProxyResult(HINTERNET Resolver, WINHTTP_PROXY_RESULT* Result) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    if (!Fake->Open.count(Resolver)) {
        return ERROR_INVALID_HANDLE;
    }
    if (Fake->Row->System.ResultStatus != ERROR_SUCCESS) {
        return Fake->Row->System.ResultStatus;
    }
    const std::vector<TFakeEntry>& Items = Fake->Row->System.Result;
    Result->cEntries = static_cast<DWORD>(Items.size());
    Result->pEntries = new WINHTTP_PROXY_RESULT_ENTRY[Items.size() + 1]{};
    for (std::size_t Index = 0; Index < Items.size(); ++Index) {
        WINHTTP_PROXY_RESULT_ENTRY& Entry = Result->pEntries[Index];
        Entry.fProxy = Items[Index].Proxy;
        Entry.fBypass = !Items[Index].Proxy;
        Entry.ProxyScheme = Items[Index].Scheme;
        Entry.pwszProxy = const_cast<PWSTR>(Items[Index].Host);
        Entry.ProxyPort = Items[Index].Port;
    }
    ++Fake->ResultsOut;
    return ERROR_SUCCESS;
}

VOID WINAPI FakeFreeProxyResult(WINHTTP_PROXY_RESULT* Result) {
    std::lock_guard<std::mutex> Guard(Fake->Lock);
    delete[] Result->pEntries;
    Result->pEntries = nullptr;
    Result->cEntries = 0;
    --Fake->ResultsOut;
}

Proxy::TWinHttpApi FakeApi(bool HasEx) {
    Proxy::TWinHttpApi Api;
    Api.Open = FakeOpen;
    Api.SetTimeouts = FakeSetTimeouts;
    Api.GetProxyForUrl = FakeGetProxyForUrl;
    Api.CloseHandle = FakeCloseHandle;
    if (HasEx) {
        Api.SetStatusCallback = FakeSetStatusCallback;
        Api.CreateProxyResolver = FakeCreateProxyResolver;
        Api.GetProxyForUrlEx = FakeGetProxyForUrlEx;
        Api.GetProxyResult = FakeGetProxyResult;
        Api.FreeProxyResult = FakeFreeProxyResult;
    }
    return Api;
}

std::vector<TRow> Rows() {
    const TOlder Relay = Names(L"relay.corp.test:8080");
    const TWant ViaRelay = Gives({Via("relay.corp.test", 8080)}, ByOlderCall);
    return {
        {"ListMixesProxiesAndDirect",
         Lists({ProxyAt(INTERNET_SCHEME_HTTP, L"dead.corp.test", 9),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 8080), Straight()}),
         NoAnswer, Gives({Via("dead.corp.test", 9), Via("relay.corp.test", 8080), Direct()})},
        {"OtherKindsOfProxySkipped",
         Lists({ProxyAt(INTERNET_SCHEME_SOCKS, L"socks.corp.test", 1080),
                ProxyAt(INTERNET_SCHEME_HTTPS, L"secure.corp.test", 443),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 3128), Straight()}),
         NoAnswer, Gives({Via("relay.corp.test", 3128), Direct()})},
        {"IPv6Proxy",
         Lists({ProxyAt(INTERNET_SCHEME_HTTP, L"::1", 3128),
                ProxyAt(INTERNET_SCHEME_HTTP, L"[::2]", 3129)}),
         NoAnswer, Gives({Via("::1", 3128), Via("::2", 3129)})},
        {"MalformedEntriesSkipped",
         Lists({ProxyAt(INTERNET_SCHEME_HTTP, L"a b", 8080),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 0),
                ProxyAt(INTERNET_SCHEME_HTTP, nullptr, 8080), Straight()}),
         NoAnswer, Gives({Direct()})},
        {"NothingFound", EndsWith(TEnd::Fails, ERROR_WINHTTP_AUTODETECTION_FAILED), NoAnswer,
         Fails(ERROR_WINHTTP_AUTODETECTION_FAILED)},
        {"NeverEndsCancelledAtTheBound", EndsWith(TEnd::Never, 0), NoAnswer,
         Fails(ERROR_WINHTTP_TIMEOUT)},
        {"WithoutItTheOlderCall", WithoutAsyncCall(), Relay, ViaRelay},
        {"OlderCallDirect", WithoutAsyncCall(), Names(nullptr), Gives({Direct()}, ByOlderCall)},
        {"OlderCallFindsNothing", WithoutAsyncCall(), NoAnswer,
         Fails(ERROR_WINHTTP_AUTODETECTION_FAILED, ByOlderCall)},
        {"ResolverRefusedTheOlderCall", Refusing(&TSystem::ResolverStatus, ERROR_NOT_SUPPORTED),
         Relay, ViaRelay},
        {"CallRefusedTheOlderCall", Refusing(&TSystem::ExStatus, ERROR_CALL_NOT_IMPLEMENTED),
         Relay, ViaRelay},
        {"ResultUnreadableTheOlderCall",
         Refusing(&TSystem::ResultStatus, ERROR_WINHTTP_INCORRECT_HANDLE_STATE), Relay, ViaRelay},
    };
}

class TWinHttpLookup : public testing::TestWithParam<TRow> {
protected:
    void SetUp() override {
        State.Row = &GetParam();
        Fake = &State;
    }
    void TearDown() override {
        if (State.Completer.joinable()) {
            State.Completer.join();
        }
        Fake = nullptr;
    }
    TFake State;
};

TEST_P(TWinHttpLookup, GivesTheSystemsEntries) {
    const TRow& Row = GetParam();
    WINHTTP_AUTOPROXY_OPTIONS Options{};
    Options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    Options.lpszAutoConfigUrl = L"http://wpad.corp.test/proxy.pac";
    const auto Start = std::chrono::steady_clock::now();
    const Proxy::TLookup Found = Proxy::LookUp(FakeApi(Row.System.HasEx), QueryUrl, Options, BoundMs);
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    EXPECT_EQ(Found.Answered, Row.Want.Answered);
    EXPECT_EQ(Found.Entries, Row.Want.Entries);
    if (!Row.Want.Answered) {
        EXPECT_EQ(Found.Error, Row.Want.Error);
    }
    EXPECT_EQ(State.OldCalled, Row.Want.OldCalled);
    if (State.Completer.joinable()) {
        State.Completer.join();
    }
    std::lock_guard<std::mutex> Guard(State.Lock);
    EXPECT_TRUE(State.Open.empty()) << State.Open.size() << " handles left open";
    EXPECT_EQ(State.ResultsOut, 0) << "a result was not freed";
    EXPECT_TRUE(State.AskedUrl == L"http://updates.korvan.test/checknewupdates.php?version=1.0");
    // A look-up that never ends is cancelled at the bound, not long after it.
    EXPECT_LT(Ms, 2 * BoundMs);
    if (Row.System.End == TEnd::Never && Row.System.HasEx) {
        EXPECT_GE(Ms, BoundMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, TWinHttpLookup, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<TRow>& Info) { return Info.param.Name; });

} // namespace
