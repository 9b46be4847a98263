# 32-bit Windows product build: i686 mingw-w64, win32 thread model, static runtime. The win32
# model's runtime does its own locking with the system's calls; the posix model's would bring
# the POSIX thread library (winpthreads, some 27 KB) into the launcher whether or not it starts a
# thread. This model has no std::thread, std::mutex or std::condition_variable: the product's
# code takes its threads and signals from platform/rtl/Threads.h.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
