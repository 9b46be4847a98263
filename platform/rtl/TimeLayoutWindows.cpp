// The structures the clock code hands to kernel32, checked at compile time (winapi/Layout.h says
// why): the same on x86 and x86-64.
#include <windows.h>

#include "winapi/Layout.h"

KORVAN_SIZE(FILETIME, 8, 8);
KORVAN_SIZE(SYSTEMTIME, 16, 16);
