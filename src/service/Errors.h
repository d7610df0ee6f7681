// The error types of the service client.
//
// APIError is the client's own failure: its message is the complete user-facing text
// and is shown exactly as it stands. TransportError is a failure of the HTTP exchange
// itself (no connection, timeout, TLS, cancellation, a reply past its size limit);
// JSONDecodingError is a reply body
// that does not hold the expected record. Both carry a readable description in what().
#pragma once

#include <stdexcept>
#include <string>

namespace zelu {

class APIError : public std::exception {
public:
    explicit APIError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class TransportError : public std::runtime_error {
public:
    enum class Kind { Cancelled, TimedOut, CannotConnect, TLS, Interrupted, TooLarge, Other };
    TransportError(Kind kind, const std::string& description)
        : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class JSONDecodingError : public std::runtime_error {
public:
    explicit JSONDecodingError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace zelu
