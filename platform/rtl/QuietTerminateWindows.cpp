// The window programs' std::terminate: abort, as the standard library's default handler does,
// without first writing the exception's demangled type to stderr, which a program without a
// console does not have. That message is the only user of the library's C++ name demangler
// (some 45 KB of the 32-bit launcher), which the default handler's definition would link in.
// Defined here, the library's own (vterminate.o) is never taken from the archive.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler();

[[noreturn]] void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx
