/*
 * Keeps the fake system's single process-wide state: the ordered call log, the scripted
 * message-box answer and a failure countdown per call kind. Each fake appends its call with Record
 * and only then calls ThrowIfFailing, so a scripted failure still leaves the call in the log.
 * Tests read the log through Log or CallsOf and return to the defaults with Reset.
 */
#include "winapi/FakeLog.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "winapi/WinApi.h"

namespace Winapi::Fake {

const char* const NullText = "(null)";

namespace {

struct TState {
    std::vector<TCall> Calls;
    int Answer = IDOK;
    std::map<std::string, int> Failing; // kind: calls left before the failures begin
};

// A function-local static, so the state exists on first use whichever fake or test touches it
// first.
TState& State() {
    static TState S;
    return S;
}

} // namespace

bool TCall::operator==(const TCall& Other) const {
    return Kind == Other.Kind && Owner == Other.Owner && Texts == Other.Texts &&
           Numbers == Other.Numbers;
}

const std::vector<TCall>& Log() {
    return State().Calls;
}

std::vector<TCall> CallsOf(const std::string& Kind) {
    std::vector<TCall> Result;
    std::copy_if(State().Calls.begin(), State().Calls.end(), std::back_inserter(Result),
                 [&](const TCall& C) { return C.Kind == Kind; });
    return Result;
}

void Record(TCall Call) {
    State().Calls.push_back(std::move(Call));
}

void Reset() {
    // Assigning a fresh TState empties the log and the failure map and sets the answer back to
    // IDOK in one step.
    State() = TState();
}

void SetMessageBoxAnswer(int Button) {
    State().Answer = Button;
}

int MessageBoxAnswer() {
    return State().Answer;
}

void FailOn(const std::string& Kind, int FromCall) {
    // Stores the number of calls still allowed: FromCall 1 stores 0, so the next call throws;
    // FromCall 3 stores 2, so two calls pass and the third throws.
    State().Failing[Kind] = FromCall - 1;
}

void ThrowIfFailing(const std::string& Kind) {
    auto It = State().Failing.find(Kind);
    if (It == State().Failing.end())
        return;
    // The count is never decremented below 0, so once it reaches 0 this and every later call of
    // the kind throws.
    if (It->second > 0) {
        --It->second;
        return;
    }
    throw std::runtime_error("fake " + Kind + " failed as scripted");
}

std::string Describe(const TCall& Call) {
    std::string S =
        Call.Kind + "(owner " + std::to_string(reinterpret_cast<std::uintptr_t>(Call.Owner));
    for (const auto& T : Call.Texts)
        S += ", \"" + T + "\"";
    for (long long N : Call.Numbers)
        S += ", " + std::to_string(N);
    return S + ")";
}

} // namespace Winapi::Fake
