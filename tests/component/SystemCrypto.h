#pragma once
// Test-only: whether the system's cryptography library (bcrypt.dll on Windows) is loaded in this
// process now. Natively there is none to load: always false.

bool SystemCryptoLoaded();
