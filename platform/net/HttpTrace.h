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
//   tls      for an https:// URL: "<protocol>, <cipher>" (e.g. "TLS 1.3, TLS_AES_256_GCM_SHA384"),
//            "certificate: subject <subject>; issuer <issuer>; valid <from> to <to> UTC",
//            "revocation: <what was checked and found>", "verdict: trusted" or
//            "verdict: refused: <the system's reason>", "handshake failed: <reason>"; then, for a
//            caller that allows it, "fallback to plain HTTP: <url> (<why>)" or
//            "no fallback to plain HTTP (<why>)"
//   answer   "HTTP status <code>, <n> body bytes", or through a proxy for an https:// URL first
//            "HTTP status <code> to CONNECT"
//   failed   why the fetch (or the entry) failed, as the error says
// The format is read by people and by tests; keep it stable.

#include <functional>
#include <string>

using THttpTrace = std::function<void(const std::string& Step)>;
