// Makes file permissions bind the calling thread even when it runs as root (as CI does):
// while alive, the thread's effective capabilities lack DAC override and DAC read-search,
// so a folder with mode 0 cannot be listed. Restores them on destruction.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelu::testing {

class PermissionsBind {
public:
    PermissionsBind() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionsBind() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (active_) syscall(SYS_capset, &header, saved_);
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace zelu::testing
