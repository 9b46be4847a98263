#include "net/HttpUrl.h"

#include "net/HttpError.h"

namespace {

bool IsUnsafe(char C) {
    const unsigned char U = static_cast<unsigned char>(C);
    // Covers space and all C0 controls, CR and LF among them; bytes from 0x80 up pass.
    return U <= 0x20 || U == 0x7F;
}

bool HasUnsafe(const std::string& Text) {
    for (char C : Text) {
        if (IsUnsafe(C)) {
            return true;
        }
    }
    return false;
}

bool StartsWithNoCase(const std::string& Text, const std::string& Prefix) {
    if (Text.size() < Prefix.size()) {
        return false;
    }
    for (std::size_t I = 0; I < Prefix.size(); ++I) {
        char C = Text[I];
        if (C >= 'A' && C <= 'Z') {
            C = static_cast<char>(C - 'A' + 'a');
        }
        if (C != Prefix[I]) {
            return false;
        }
    }
    return true;
}

} // namespace

THttpUrl ParseHttpUrl(const std::string& URL) {
    THttpUrl Result;
    std::size_t HostStart;
    if (StartsWithNoCase(URL, "http://")) {
        HostStart = 7;
    } else if (StartsWithNoCase(URL, "https://")) {
        Result.Https = true;
        Result.Port = 443;
        HostStart = 8;
    } else {
        throw EIdHTTPError("not an http:// or https:// URL: " + URL);
    }
    std::size_t HostEnd;
    if (HostStart < URL.size() && URL[HostStart] == '[') {
        const std::size_t Close = URL.find(']', HostStart);
        if (Close == std::string::npos) {
            throw EIdHTTPError("unterminated IPv6 address in URL: " + URL);
        }
        HostEnd = Close + 1;
    } else {
        HostEnd = URL.find_first_of(":/?", HostStart);
        if (HostEnd == std::string::npos) {
            HostEnd = URL.size();
        }
    }

    Result.Host = URL.substr(HostStart, HostEnd - HostStart);
    if (Result.Host.empty() || Result.Host == "[]") {
        throw EIdHTTPError("URL without a host: " + URL);
    }
    if (HasUnsafe(Result.Host)) {
        throw EIdHTTPError("URL host holds a space or a control character");
    }

    std::size_t PathStart = HostEnd;
    if (PathStart < URL.size() && URL[PathStart] == ':') {
        std::size_t PortEnd = URL.find_first_of("/?", PathStart + 1);
        if (PortEnd == std::string::npos) {
            PortEnd = URL.size();
        }
        const std::string Digits = URL.substr(PathStart + 1, PortEnd - PathStart - 1);
        unsigned long Port = 0;
        // Five digits at most keep Port below 100000, so it cannot overflow. Port is summed even
        // past a non-digit, but Valid then refuses it; "0" and "70000" fail the range check.
        bool Valid = !Digits.empty() && Digits.size() <= 5;
        for (char C : Digits) {
            Valid = Valid && C >= '0' && C <= '9';
            Port = Port * 10 + static_cast<unsigned long>(C - '0');
        }
        if (!Valid || Port == 0 || Port > 65535) {
            throw EIdHTTPError("bad port in URL: " + URL);
        }
        Result.Port = static_cast<std::uint16_t>(Port);
        PathStart = PortEnd;
    } else if (PathStart < URL.size() && URL[PathStart] != '/' && URL[PathStart] != '?') {
        throw EIdHTTPError("bad host in URL: " + URL);
    }

    Result.PathAndQuery = URL.substr(PathStart);
    if (Result.PathAndQuery.empty() || Result.PathAndQuery[0] == '?') {
        Result.PathAndQuery.insert(0, "/");
    }
    if (HasUnsafe(Result.PathAndQuery)) {
        throw EIdHTTPError("URL path holds a space or a control character");
    }
    return Result;
}

std::uint16_t DefaultPort(const THttpUrl& Url) {
    return Url.Https ? 443 : 80;
}

std::string ResolvableHost(const THttpUrl& Url) {
    const std::string& H = Url.Host;
    // "[::1]" gives "::1"; a name without brackets is returned unchanged.
    if (H.size() >= 2 && H.front() == '[' && H.back() == ']') {
        return H.substr(1, H.size() - 2);
    }
    return H;
}
