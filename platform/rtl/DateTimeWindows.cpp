/*
 * Reads the Windows clocks: local time as broken-down fields, and UTC seconds from the system
 * FILETIME.
 */
#include "rtl/DateTime.h"

#include <windows.h>

TDateTime Now() {
    SYSTEMTIME T;
    GetLocalTime(&T);
    return EncodeDateTime(T.wYear, T.wMonth, T.wDay, T.wHour, T.wMinute, T.wSecond,
                          T.wMilliseconds);
}

std::int64_t UtcNowSeconds() {
    // FILETIME counts 100 ns intervals since 1601-01-01 00:00:00 UTC.
    constexpr std::int64_t From1601To1970 = 116444736000000000;
    FILETIME T;
    GetSystemTimeAsFileTime(&T);
    const std::int64_t Ticks =
        static_cast<std::int64_t>((std::uint64_t(T.dwHighDateTime) << 32) | T.dwLowDateTime);
    // Ticks since 1970, divided by ten million ticks per second.
    return (Ticks - From1601To1970) / 10000000;
}
