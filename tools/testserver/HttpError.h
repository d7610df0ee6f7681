// HttpError: the one way a handler refuses a request. The router turns it into a reply
// with the status and the JSON body {"detail": ...}.
//
//   throw HttpError(412, texts::etagMismatch);
#pragma once

#include <stdexcept>
#include <string>

namespace zelu::testserver {

class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
    int status() const { return status_; }
    std::string detail() const { return what(); }

private:
    int status_;
};

}  // namespace zelu::testserver
