#pragma once
// Generated once by tests/keys/make-vectors.sh with cnu-sign and the test keys; committed.

namespace Vectors {

// tests/keys/test-p256.pem and tests/keys/other-p256.pem.
inline const char* const TestKey =
    "a7df29cb9c869ddf52d6778f86f43dfb4ab00376d0214bb8edfa663311ff4f94"
    "8b6ab98508b7fe78520a76ba386bff7090a5d58e21aaf65d135a933aac730b51";
inline const char* const OtherKey =
    "3abaff896a1ce3e3f5569c84b054ae996b439f66ac072516c8de141c6d8f9b6c"
    "1bf275603f30509a410d9b0f7717fde31f53db0fe382d0378115b0a1d5bc4f70";

// All signed for this query.
inline const char* const URL =
    "http://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0";

inline const char* const YesNo =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~4102444800~"
    "30a5198927dac59532b7c6c35ef39117791909c1285310eb3fae4655f17a17c5"
    "259766b522257fd3d30893c229c24277b733aeb2ea934c30c324fa5b20a10ce3";
inline const char* const Information =
    "OK~https://korvan.example/download~Korvan 1.1 is out.~INFO~4102444800~"
    "4cfd1a172b65d8212857037644f5d08cb070b193f4b83978ab22c9ca8c971f1e"
    "96c4e53891e3ac095e35c00cebc3e70266dbeb8656bf7984b30f3a6c6b9bfba4";
inline const char* const ByOtherKey =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~4102444800~"
    "9320947d851eba975d8a5cf9797cee266ae4f3089ff88c3bd77b91c10c4e292e"
    "b74814406fc451994f3a83e27a7d8d67c5e0cc3cf68a7c1500b1dd3c284ec144";
inline const char* const Expired =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~1797507669~"
    "8b5ed4ec57763da3bdcd13be925469fd1e638144cf7aca0c745c43044800540a"
    "c5dd3f7f1858519136a1df58735923d2e5d82cefbfd97f5e944dcc15e2387331";

// YesNo's fields signed for the same query over HTTPS.
inline const char* const HttpsURL =
    "https://public.korvan.updates.korvan.example/checknewupdates.php?version=1.0";
inline const char* const HttpsYesNo =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~4102444800~"
    "b88bb17659f6746d20e3ec99c460a74b9fd8026d8fbfe11e7935b8effb3ff32d"
    "4fc6dc18109bc96d80acca9e741d443ec223ab2cc0da778b844d23853548dda8";

// Not a point of P-256, and a signature over URL and YesNo's fields that a verifier without the
// key's on-curve check accepts (tests/keys/make-off-curve.py says why).
inline const char* const OffCurveKey =
    "0000000000000000000000000000000000000000000000000000000000001234"
    "0000000000000000000000000000000000000000000000000000000000000000";
inline const char* const ByOffCurveKey =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~4102444800~"
    "5ecbe4d1a6330a44c8f7ef951d4bf165e6c6b721efada985fb41661bc6e7fd6c"
    "aa4f1e0da6c3e268523a3032e7e5a7361268d4dcfd99d567af0a7f0483857d17";

} // namespace Vectors
