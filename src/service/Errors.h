// The error types of the service client.
//
// APIError is the client's own failure: its message is the complete user-facing text
// and is shown exactly as it stands. Two kinds of it say more about where it came from,
// for a caller that must tell one path's failure from the service's: ServiceRefusal is a
// reply outside 2xx (the status it had), DownloadLengthError a download whose body was not
// the listed size. TransportError is a failure of the HTTP exchange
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

// A reply outside 200 to 299; its message is the service's "detail" or the client's text
// naming the status.
class ServiceRefusal : public APIError {
public:
    ServiceRefusal(std::string message, long status) : APIError(std::move(message)), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

// A download body longer or shorter than the listing said; nothing of it was kept.
class DownloadLengthError : public APIError {
public:
    using APIError::APIError;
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
