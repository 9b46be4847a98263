#pragma once
// Test-only: the native build's recording stand-in for the system. Every faked Win32 call and
// every faked window-system event is appended, in order, to one log, so a test can check the
// whole conversation with the system. Kinds are plain strings, so any layer can add its own.

#include <string>
#include <vector>

#include "winapi/Handle.h"

namespace Winapi::Fake {

// Written for a null string argument, so "no parameters" differs from "empty parameters".
extern const char* const NullText;

struct TCall {
    std::string Kind;     // e.g. "MessageBoxA", "ShellExecuteA", "ShowWindow", "CreateWindow"
    HWND Owner = nullptr; // the window the call is made with or for
    std::vector<std::string> Texts; // string arguments, in call order
    std::vector<long long> Numbers; // numeric arguments, in call order

    bool operator==(const TCall& Other) const;
};

const std::vector<TCall>& Log();
std::vector<TCall> CallsOf(const std::string& Kind);
void Record(TCall Call);

// Clears the log and restores the scripted behaviour: MessageBoxA answers IDOK, nothing fails.
void Reset();
// The button the next message boxes return.
void SetMessageBoxAnswer(int Button);
int MessageBoxAnswer();
// Makes faked calls of this kind throw std::runtime_error (after recording them): the FromCall-th
// call from now (counting from 1) and every later one.
void FailOn(const std::string& Kind, int FromCall = 1);
// Throws if FailOn named this kind.
void ThrowIfFailing(const std::string& Kind);

std::string Describe(const TCall& Call);

} // namespace Winapi::Fake
