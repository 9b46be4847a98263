#pragma once
// Windows builds only: compile-time checks of the layout of a structure handed to the system.
// The shipped launcher is 32-bit and no test here can run it, so a structure that an SDK header,
// a packing pragma or a type of the wrong width laid out differently from what the system reads
// must stop the i686 build. Each check names the size (or a member's offset) on x86 and on x86-64
// as the system's own ABI defines them.

#include <cstddef>

#define KORVAN_LAYOUT_VALUE(X86, X64) (sizeof(void*) == 4 ? std::size_t{X86} : std::size_t{X64})

#define KORVAN_SIZE(Type, X86, X64)                                                               \
    static_assert(sizeof(Type) == KORVAN_LAYOUT_VALUE(X86, X64),                                  \
                  "sizeof(" #Type ") differs from the system's: " #X86 " on x86, " #X64           \
                  " on x86-64")

#define KORVAN_OFFSET(Type, Member, X86, X64)                                                     \
    static_assert(offsetof(Type, Member) == KORVAN_LAYOUT_VALUE(X86, X64),                        \
                  "offsetof(" #Type ", " #Member ") differs from the system's: " #X86             \
                  " on x86, " #X64 " on x86-64")
