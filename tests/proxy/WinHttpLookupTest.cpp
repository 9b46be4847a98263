// One look-up through WinHTTP's discovery, on a recording fake of winhttp.dll's functions: Wine's
// WinHttpGetProxyForUrlEx stands in without doing the work, so the fake plays a system that has
// it (the asynchronous resolver, its completion callback on a thread of its own, the result
// handed over and freed) and one that lacks it or refuses. Each row says what the system does
// and which entries the choice gets; every row also checks that each handle opened is closed,
// every result read is freed, and the query URL is the one asked about.

#include "proxy/WinHttpLookup.h"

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

namespace Proxy {
void PrintTo(const TEntry& Entry, std::ostream* Out) {
    *Out << Entry.Text();
}
} // namespace Proxy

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

struct TRow {
    const char* Name;
    // The system: whether it has the asynchronous call, what its steps return, how it ends.
    bool HasEx = true;
    DWORD ResolverStatus = ERROR_SUCCESS;
    DWORD ExStatus = ERROR_IO_PENDING;
    TEnd End = TEnd::Completes;
    DWORD EndError = 0;
    std::vector<TFakeEntry> Result;
    DWORD ResultStatus = ERROR_SUCCESS;
    // The older call: its answer (a named proxy list, or none), else its error.
    bool OldAnswers = false;
    const wchar_t* OldProxy = nullptr;
    // What the look-up gives.
    bool Answered = false;
    std::vector<TEntry> Entries;
    DWORD Error = 0;
    bool OldCalled = false;
};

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
    if (!Fake->Row->OldAnswers) {
        SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
        return FALSE;
    }
    Info->dwAccessType =
        Fake->Row->OldProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    Info->lpszProxy = nullptr;
    Info->lpszProxyBypass = nullptr;
    if (Fake->Row->OldProxy) {
        const std::size_t Bytes = (wcslen(Fake->Row->OldProxy) + 1) * sizeof(wchar_t);
        Info->lpszProxy = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, Bytes));
        memcpy(Info->lpszProxy, Fake->Row->OldProxy, Bytes);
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
    if (Fake->Row->ResolverStatus != ERROR_SUCCESS) {
        return Fake->Row->ResolverStatus;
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
    if (Fake->Row->ExStatus != ERROR_IO_PENDING) {
        return Fake->Row->ExStatus;
    }
    {
        std::lock_guard<std::mutex> Guard(Fake->Lock);
        Fake->AskedUrl = Url;
        Fake->Pending = true;
        Fake->Context = Context;
    }
    if (Fake->Row->End != TEnd::Never) {
        // The end is told later, from another thread, as the system's own.
        Fake->Completer = std::thread([Resolver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (Fake->Row->End == TEnd::Completes) {
                Tell(Resolver, WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE, 0);
            } else {
                Tell(Resolver, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, Fake->Row->EndError);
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
    if (Fake->Row->ResultStatus != ERROR_SUCCESS) {
        return Fake->Row->ResultStatus;
    }
    const std::vector<TFakeEntry>& Items = Fake->Row->Result;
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

TRow Row(const char* Name) {
    TRow R;
    R.Name = Name;
    return R;
}

std::vector<TRow> Rows() {
    std::vector<TRow> Rows;
    TRow R = Row("ListMixesProxiesAndDirect");
    R.Result = {ProxyAt(INTERNET_SCHEME_HTTP, L"dead.corp.test", 9),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 8080), Straight()};
    R.Answered = true;
    R.Entries = {Via("dead.corp.test", 9), Via("relay.corp.test", 8080), Direct()};
    Rows.push_back(R);

    R = Row("OtherKindsOfProxySkipped");
    R.Result = {ProxyAt(INTERNET_SCHEME_SOCKS, L"socks.corp.test", 1080),
                ProxyAt(INTERNET_SCHEME_HTTPS, L"secure.corp.test", 443),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 3128), Straight()};
    R.Answered = true;
    R.Entries = {Via("relay.corp.test", 3128), Direct()};
    Rows.push_back(R);

    R = Row("IPv6Proxy");
    R.Result = {ProxyAt(INTERNET_SCHEME_HTTP, L"::1", 3128),
                ProxyAt(INTERNET_SCHEME_HTTP, L"[::2]", 3129)};
    R.Answered = true;
    R.Entries = {Via("::1", 3128), Via("::2", 3129)};
    Rows.push_back(R);

    R = Row("MalformedEntriesSkipped");
    R.Result = {ProxyAt(INTERNET_SCHEME_HTTP, L"a b", 8080),
                ProxyAt(INTERNET_SCHEME_HTTP, L"relay.corp.test", 0),
                ProxyAt(INTERNET_SCHEME_HTTP, nullptr, 8080), Straight()};
    R.Answered = true;
    R.Entries = {Direct()};
    Rows.push_back(R);

    R = Row("NothingFound");
    R.End = TEnd::Fails;
    R.EndError = ERROR_WINHTTP_AUTODETECTION_FAILED;
    R.Error = ERROR_WINHTTP_AUTODETECTION_FAILED;
    Rows.push_back(R);

    R = Row("NeverEndsCancelledAtTheBound");
    R.End = TEnd::Never;
    R.Error = ERROR_WINHTTP_TIMEOUT;
    Rows.push_back(R);

    R = Row("WithoutItTheOlderCall");
    R.HasEx = false;
    R.OldAnswers = true;
    R.OldProxy = L"relay.corp.test:8080";
    R.Answered = true;
    R.Entries = {Via("relay.corp.test", 8080)};
    R.OldCalled = true;
    Rows.push_back(R);

    R = Row("OlderCallDirect");
    R.HasEx = false;
    R.OldAnswers = true;
    R.Answered = true;
    R.Entries = {Direct()};
    R.OldCalled = true;
    Rows.push_back(R);

    R = Row("OlderCallFindsNothing");
    R.HasEx = false;
    R.Error = ERROR_WINHTTP_AUTODETECTION_FAILED;
    R.OldCalled = true;
    Rows.push_back(R);

    R = Row("ResolverRefusedTheOlderCall");
    R.ResolverStatus = ERROR_NOT_SUPPORTED;
    R.OldAnswers = true;
    R.OldProxy = L"relay.corp.test:8080";
    R.Answered = true;
    R.Entries = {Via("relay.corp.test", 8080)};
    R.OldCalled = true;
    Rows.push_back(R);

    R = Row("CallRefusedTheOlderCall");
    R.ExStatus = ERROR_CALL_NOT_IMPLEMENTED;
    R.OldAnswers = true;
    R.OldProxy = L"relay.corp.test:8080";
    R.Answered = true;
    R.Entries = {Via("relay.corp.test", 8080)};
    R.OldCalled = true;
    Rows.push_back(R);

    R = Row("ResultUnreadableTheOlderCall");
    R.ResultStatus = ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    R.OldAnswers = true;
    R.OldProxy = L"relay.corp.test:8080";
    R.Answered = true;
    R.Entries = {Via("relay.corp.test", 8080)};
    R.OldCalled = true;
    Rows.push_back(R);
    return Rows;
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
    const Proxy::TLookup Found = Proxy::LookUp(FakeApi(Row.HasEx), QueryUrl, Options, BoundMs);
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    EXPECT_EQ(Found.Answered, Row.Answered);
    EXPECT_EQ(Found.Entries, Row.Entries);
    if (!Row.Answered) {
        EXPECT_EQ(Found.Error, Row.Error);
    }
    EXPECT_EQ(State.OldCalled, Row.OldCalled);
    if (State.Completer.joinable()) {
        State.Completer.join();
    }
    std::lock_guard<std::mutex> Guard(State.Lock);
    EXPECT_TRUE(State.Open.empty()) << State.Open.size() << " handles left open";
    EXPECT_EQ(State.ResultsOut, 0) << "a result was not freed";
    EXPECT_TRUE(State.AskedUrl == L"http://updates.korvan.test/checknewupdates.php?version=1.0");
    // A look-up that never ends is cancelled at the bound, not long after it.
    EXPECT_LT(Ms, 2 * BoundMs);
    if (Row.End == TEnd::Never && Row.HasEx) {
        EXPECT_GE(Ms, BoundMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Lookup, TWinHttpLookup, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<TRow>& Info) { return Info.param.Name; });

} // namespace
