// The USB suites run under umockdev's preload library, which puts the emulated devices where
// libusb looks for them. Started without it (by hand, or by the test listing), the program
// starts itself again with it.
#include "usb/Preload.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!umockdev_in_mock_environment() && std::getenv("VORN_USB_PRELOAD_TRIED") == nullptr)
    {
        usbemu::NastavitPreload();
        setenv("VORN_USB_PRELOAD_TRIED", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("starting again under umockdev");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
