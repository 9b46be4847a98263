#include "rtl/DateTime.h"

#include <windows.h>

TDateTime Now() {
    SYSTEMTIME T;
    GetLocalTime(&T);
    return EncodeDateTime(T.wYear, T.wMonth, T.wDay, T.wHour, T.wMinute, T.wSecond,
                          T.wMilliseconds);
}
