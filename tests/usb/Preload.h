// What a process needs in its environment so that libusb in it meets the emulated devices:
// umockdev's preload library, with AddressSanitizer told to let it come first, and LeakSanitizer
// told about the bookkeeping umockdev keeps to the end.
#pragma once

namespace usbemu
{

// Sets LD_PRELOAD, ASAN_OPTIONS and LSAN_OPTIONS of this process (keeping what they held), for
// itself started again or for the children it starts.
void NastavitPreload();

} // namespace usbemu
