// LoginItem: whether the application starts when the user logs in.
//
// Only Status::Enabled counts as on. registerItem() and unregisterItem() throw a
// std::exception whose what() describes the failure for the user.
#pragma once

namespace zelu {

class LoginItem {
public:
    enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

}  // namespace zelu
