// Root passes every permission check; while a BezPrav lives, the process does not, so that a
// device node closed to the user is closed to the test as well.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace usbemu
{

class BezPrav
{
public:
    BezPrav()
    {
        if (geteuid() != 0)
            return;
        hlavicka_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &hlavicka_, puvodni_) != 0)
            return;
        __user_cap_data_struct nove[2] = {puvodni_[0], puvodni_[1]};
        nove[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        zmeneno_ = syscall(SYS_capset, &hlavicka_, nove) == 0;
    }
    ~BezPrav()
    {
        if (zmeneno_)
            (void)syscall(SYS_capset, &hlavicka_, puvodni_);
    }
    BezPrav(const BezPrav&) = delete;
    BezPrav& operator=(const BezPrav&) = delete;

private:
    __user_cap_header_struct hlavicka_{};
    __user_cap_data_struct puvodni_[2]{};
    bool zmeneno_ = false;
};

} // namespace usbemu
