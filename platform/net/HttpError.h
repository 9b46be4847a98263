#pragma once
// The one error type of the HTTP client, below both the URL parser and the client itself.

#include <stdexcept>
#include <string>

// Every failure of a fetch: a bad URL, name resolution, connect, a reset, a deadline, a reply that
// is not a plain 2xx answer or that is malformed.
class EIdHTTPError : public std::runtime_error {
public:
    explicit EIdHTTPError(const std::string& Message) : std::runtime_error(Message) {}
};
