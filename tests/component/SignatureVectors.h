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
    "b9b3514504e57132ae08dc03d832b76b00dd3035654c5de69c70ed21bacbf3b1"
    "8ec6050b0a398ca4dc12f2593622e200938b62dc59d12968a3fc749861c82cc9";
inline const char* const Information =
    "OK~https://korvan.example/download~Korvan 1.1 is out.~INFO~4102444800~"
    "fe6ee7070a48ee2224f52e103a144b3febe5bb1206e146aedc6cdfb4dfe8bed5"
    "e9b84dce417a3fc5e09f66a58fba2d3eacf3cd6014683109bbff96f58cca8815";
inline const char* const ByOtherKey =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~4102444800~"
    "a346eb7a15c17af74e8849537316f6b3ae2f969360eb0065ca6fd8bd4b5052ac"
    "2f3e3a5fd644e8cebb8e1734ce9485fc7acc262beeafc6bc7867eec4a05eaca6";
inline const char* const Expired =
    "OK~https://korvan.example/download~Korvan 1.1 is out. Download it now?~MB_YESNO~1797416138~"
    "e54728aff1fe1018c17583e6d0b1326be1ee987b556b92dcddd2320fa467b6f7"
    "4f63ce5fea14394025ec74f2a8bc4fcc779f1cd6ecf90b6c969ddbf028115a08";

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
