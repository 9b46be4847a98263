#include "SystemCrypto.h"

#include <windows.h>

// GetModuleHandleA only looks up modules already mapped, so asking loads nothing.
bool SystemCryptoLoaded() {
    return GetModuleHandleA("bcrypt.dll") != nullptr;
}
