#pragma once
// What a fetch reports, step by step, to whoever asks (the support tool): one human-readable
// line per step. An empty trace costs the fetch nothing: no line is built.
//
// Every line reads "<ms> ms <step>: <detail>", where <ms> is the whole milliseconds since the
// Get began and <step> is one of
//   proxy    the proxy decision and where it came from: "direct (system proxy not used)", or,
//            with UseSystemProxy, "<source> -> <entries>" (source as Proxy::TChoice says, e.g.
//            "user settings: PAC http://wpad/x.pac", "WPAD: timed out after 2500 ms; none";
//            entries "PROXY host:port; DIRECT", or "nothing usable"); then each entry as it is
//            tried, "try PROXY host:port" or "try DIRECT", and why one is given up,
//            "entry failed: <reason>"
//   resolve  "<host> -> <address>, <address>" (numeric), "<host> failed: <reason>",
//            "<host> timed out after <n> ms", or "<host> is numeric (no look-up)"
//   connect  "<address>:<port> started", "... connected", "... failed: <reason>",
//            "... abandoned (another address connected)", "... abandoned (timed out after <n> ms)"
//            (an IPv6 address in brackets: "[::1]:80")
//   send     the request line as sent, e.g. "GET /checknewupdates.php?version=1.0 HTTP/1.1", or
//            to a proxy for an https:// URL first "CONNECT <host>:<port> HTTP/1.1"
//   tls      for an https:// URL, in this order on every system: on Windows first "handshake
//            with <server name>" and "credentials: TLS 1.2 and newer" (or "credentials: TLS 1.2
//            (the newer form refused: <reason>)" where the system knows no SCH_CREDENTIALS);
//            then "<protocol>, <cipher>" (e.g. "TLS 1.3, TLS_AES_256_GCM_SHA384" with OpenSSL,
//            "TLS 1.2, TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384" as Schannel names it),
//            "certificate: subject <subject>; issuer <issuer>; valid <from> to <to> UTC"
//            (names as the system writes them, e.g. "CN=updates.example"),
//            "revocation: <what was checked and found>" (OpenSSL: "<subject>: <the list's
//            state>" for each certificate; Windows: only a revocation it could not find out,
//            "not known: <reason>", before the chain is judged again without it),
//            "verdict: trusted" or "verdict: refused: <reason>" (OpenSSL's text; on Windows
//            the same words with the code beside them, "certificate has expired (0x800b0101)",
//            or the system's message where there are none), or "handshake failed: <reason>" where no session
//            was made (and "failed: <reason>" for a session that fails later); then, for a
//            caller that allows it, "fallback to plain HTTP: <url> (<why>)" or
//            "no fallback to plain HTTP (<why>)"
//   answer   "HTTP status <code>, <n> body bytes", or through a proxy for an https:// URL first
//            "HTTP status <code> to CONNECT"
//   failed   why the fetch (or the entry) failed, as the error says
// The format is read by people and by tests; keep it stable.

#include <functional>
#include <string>

using THttpTrace = std::function<void(const std::string& Step)>;
