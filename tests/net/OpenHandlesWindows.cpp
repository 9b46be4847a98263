/*
 * Asks the system for this process's kernel handle count, or returns -1 if it cannot tell.
 */
#include "OpenHandles.h"

#include <windows.h>

int OpenHandleCount() {
    DWORD Count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &Count)) {
        return -1;
    }
    return static_cast<int>(Count);
}
