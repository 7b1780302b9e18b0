// The Device Status text of the identification decoded into its fields, as the connection tab
// shows them, without any toolkit.
#pragma once

#include "autotest/Result.h"

#include <string>

namespace autotest
{

// `text` is the DeviceStatus field as the link gives it (UTF-8, one character per received
// byte); characters 1 to 6 are decoded, counted as characters, not bytes.
DecodedDeviceStatus decodeDeviceStatus(const std::string& text);

// The text of an initialisation status code, "???" for one that is not known.
std::string initStatusText(int code);

} // namespace autotest
