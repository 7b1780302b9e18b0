// The record's measurements: their ids, names, units and limits, and how a value is judged
// against them. Pure; the engine takes the values and hands them over.
#pragma once

#include "autotest/Plan.h"
#include "autotest/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace autotest
{

// A level's nominal voltage as it stands in an id, three decimals: "m3v333", "p10v000",
// "0v000" (whatever rounds to zero).
std::string levelCondition(double volts);
// A bit pattern as it stands in an id: "p01", "pff".
std::string patternCondition(std::uint8_t pattern);

// The ids of one step: "<step id>.<condition>.<quantity>" (or without a condition). A
// condition that repeats in the step (a level or pattern given twice) gets "-2", "-3", ...
class StepIds
{
public:
    explicit StepIds(std::string stepId) : stepId_(std::move(stepId)) {}
    // The condition as this step's next use of it: the same text the first time.
    std::string condition(const std::string& condition);
    std::string id(const std::string& condition, const std::string& quantity) const;
    std::string id(const std::string& quantity) const { return stepId_ + "." + quantity; }

private:
    std::string stepId_;
    std::vector<std::pair<std::string, int>> seen_;
};

// The mean of a voltage with its limits, expected +- (tolerancePerV * |expected| +
// toleranceV); and its noise (the samples' standard deviation), bounded by maxNoiseV or, when
// the plan sets none, recorded without a limit. Neither has a value yet.
Measurement meanMeasurement(std::string id, std::string name, const AnalogSetup& a,
                            double expected);
Measurement noiseMeasurement(std::string id, std::string name, const AnalogSetup& a);

// The voltage measurements a plan's steps take (each analog input's and each loopback level's
// mean and noise), with the ids and the limits the steps give them, before any narrowing and
// without values, in step order.
std::vector<Measurement> planVoltageMeasurements(const Plan& plan);

// The measurement's limits as the plan's "limits" narrows them; unchanged when it names no such
// id. Only ever narrows, whatever the plan holds.
void narrowLimits(const Plan& plan, Measurement& m);

// Puts the value in and judges it by the measurement's limit: PASS or FAIL, INFO without a
// limit. The text of a voltage carries the decimals of its resolution. The failure's text
// ("AIN2 ...: 4.8900 V mimo meze 4.9800 až 5.0200 V"), empty when it did not fail.
std::string judgeVoltage(Measurement& m, double value, bool resolution24);

// A measurement that must equal its expected value (a type, a bit, a code), without a value yet.
Measurement equalMeasurement(std::string id, std::string name, std::string unit);
// The measurement judged: PASS or FAIL (INFO without a limit); the failure's text when it failed.
std::string judged(Measurement& m, bool pass, std::string failure);

// DIN while DOUT holds `pattern`, and its judging from the DOUT latch and DIN as read back:
// the failure's text, empty when DIN reads the pattern.
Measurement dinMeasurement(std::string id, std::uint8_t pattern);
std::string judgeDin(Measurement& m, std::uint8_t pattern, std::uint8_t dout, std::uint8_t din);
// One line per faulty DIN bit, from the bits read 0 while their DOUT was 1 and those read 1
// while it was 0.
std::vector<std::string> dinBitFailures(std::uint8_t readLowWhenHigh, std::uint8_t readHighWhenLow);

// XDIN0, judged when the plan expects a level, recorded (INFO) when not; the failure's text.
Measurement xdinMeasurement(std::string id, std::optional<int> expected);
std::string judgeXdin(Measurement& m, int bit);

// "0x5A".
std::string hex2(unsigned v);
// "+5.000 V".
std::string signedVolts(double v);

} // namespace autotest
