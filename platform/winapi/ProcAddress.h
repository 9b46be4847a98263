#pragma once
// Windows builds only: a function of a DLL loaded at run time, looked up by name. Its type is
// the one the SDK declares for it, so the calling convention (stdcall on x86, where a wrong one
// corrupts the stack) and the parameters cannot be written wrong by hand:
//
//     auto Open = KORVAN_PROC(Module, BCryptOpenAlgorithmProvider); // nullptr when missing

#include <type_traits>

#include <windows.h>

namespace Winapi {

template <class TFunction> TFunction* ProcAddress(HMODULE Module, const char* Name) {
    static_assert(std::is_function_v<TFunction>, "the SDK's declaration of a function");
    if (!Module)
        return nullptr;
    // FARPROC to the declared type, through the generic function pointer type GCC accepts.
    return reinterpret_cast<TFunction*>(reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
}

} // namespace Winapi

// The name is written once: the looked-up symbol and the type are the same declaration's.
#define KORVAN_PROC(Module, Function) ::Winapi::ProcAddress<decltype(Function)>(Module, #Function)
