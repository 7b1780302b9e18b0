// The identification step: the module's record as read when it was opened (type, serial
// number, Device Status) judged as the plan asks, without traffic of its own.
#pragma once

#include <cstdint>
#include <optional>

namespace autotest
{

struct StepKindEntry;

struct IdentificationStep
{
    bool serialRequired = true;
    std::optional<bool> running;   // Status1.0 RUN
    std::optional<bool> ioPowerOk; // Status1.1
    std::optional<int> initStatus; // 0..3
    std::uint8_t flagsMask = 0;    // Flags.0..3 that are judged
    std::uint8_t flagsExpected = 0;
    std::optional<bool> dipSwitch2;

    static StepKindEntry entry(); // "identification"
};

} // namespace autotest
