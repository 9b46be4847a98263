/*
 * Reads the POSIX clocks: local time from the real-time clock via the time zone, and UTC seconds
 * from time().
 */
#include <ctime>
#include <stdexcept>

#include "rtl/DateTime.h"

TDateTime Now() {
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    tm Local{};
    if (!localtime_r(&Ts.tv_sec, &Local))
        throw std::runtime_error("cannot convert the clock to local time");
    // A leap second of 60 is held at 59.
    return EncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                          Local.tm_min, Local.tm_sec > 59 ? 59 : Local.tm_sec,
                          static_cast<int>(Ts.tv_nsec / 1000000));
}

std::int64_t UtcNowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}
