// The USB suites run under umockdev's preload library, which puts the emulated devices where
// libusb looks for them. Started without it (by hand, or by the test listing), the program
// starts itself again with it.
#include <umockdev.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (!umockdev_in_mock_environment() && std::getenv("VORN_USB_PRELOAD_TRIED") == nullptr)
    {
        std::string preload = "libumockdev-preload.so.0";
        if (const char* p = std::getenv("LD_PRELOAD"); p != nullptr && *p != '\0')
            preload = std::string(p) + ":" + preload;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("VORN_USB_PRELOAD_TRIED", "1", 1);
        // AddressSanitizer wants to come first among the libraries; the preload comes before it.
        std::string asan = "verify_asan_link_order=0";
        if (const char* a = std::getenv("ASAN_OPTIONS"); a != nullptr && *a != '\0')
            asan = std::string(a) + ":" + asan;
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("starting again under umockdev");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
