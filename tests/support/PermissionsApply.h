#pragma once
// Makes the file permissions apply to the calling thread for the life of the object, also when the
// tests run as root (as in a container): root's overrides of file permissions are taken out of
// the thread's effective capabilities, and put back at the end. Without them a folder made 0500
// cannot be written to and a file made 0000 cannot be read, as for any other user.
#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cantavo::testing {

class PermissionsApply {
public:
    PermissionsApply() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct changed[2] = {saved_[0], saved_[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            changed[capability / 32].effective &= ~(1u << (capability % 32));
        }
        dropped_ = ::syscall(SYS_capset, &header_, changed) == 0;
    }
    ~PermissionsApply() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace cantavo::testing
