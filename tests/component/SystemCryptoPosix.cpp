/*
 * With no system cryptography library here, it never counts as loaded.
 */
#include "SystemCrypto.h"

bool SystemCryptoLoaded() {
    return false;
}
