#include "report/Report.h"
#include "support/RunFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using json = nlohmann::ordered_json; // keeps the order the keys were written in

json parsed(const autotest::RunResult& run)
{
    return json::parse(report::jsonReport(run)); // throws, and so fails, on malformed text
}

std::vector<std::string> keys(const json& object)
{
    std::vector<std::string> out;
    for (const auto& item : object.items())
    {
        out.push_back(item.key());
    }
    return out;
}

// The documented layout: a reader written against it must keep working, so a key that goes
// away or is renamed shows here.
TEST(JsonReport, KeepsTheDocumentedKeys)
{
    const json j = parsed(fixtures::failRun());
    EXPECT_EQ(keys(j), (std::vector<std::string>{"format", "format_version", "verdict", "cancelled",
                                                 "start_utc", "start_local", "duration_ms",
                                                 "station", "operator", "plan", "tool_version",
                                                 "module", "summary", "steps"}));
    EXPECT_EQ(keys(j["plan"]), (std::vector<std::string>{"name", "hash"}));
    EXPECT_EQ(keys(j["module"]),
              (std::vector<std::string>{"serial", "implementation", "type", "serial_number",
                                        "firmware", "fpga", "fpga_status", "io_board_1",
                                        "io_board_2", "device_status", "device_status_decoded",
                                        "usb_serial", "usb_description"}));
    EXPECT_EQ(keys(j["module"]["device_status_decoded"]),
              (std::vector<std::string>{"raw", "ram", "running", "io_power_ok", "init_status",
                                        "init_text", "flags", "dip_switch_2"}));
    EXPECT_EQ(keys(j["summary"]),
              (std::vector<std::string>{"steps", "pass", "fail", "skip", "error"}));
    EXPECT_EQ(keys(j["steps"][0]),
              (std::vector<std::string>{"id", "kind", "title", "verdict", "message", "duration_ms",
                                        "measurements"}));
    EXPECT_EQ(keys(j["steps"][1]["measurements"][0]),
              (std::vector<std::string>{"name", "value", "low", "high", "expected", "unit", "text",
                                        "verdict"}));
}

TEST(JsonReport, CarriesTheRun)
{
    const json j = parsed(fixtures::failRun());
    EXPECT_EQ(j["format"], "vorn7240-test-report");
    EXPECT_EQ(j["format_version"], report::kJsonFormatVersion);
    EXPECT_EQ(j["verdict"], "FAIL");
    EXPECT_EQ(j["cancelled"], false);
    EXPECT_EQ(j["start_utc"], "2026-12-17T05:19:36Z");
    EXPECT_EQ(j["start_local"], "2026-12-17T06:19:36+01:00");
    EXPECT_EQ(j["duration_ms"], 4321);
    EXPECT_EQ(j["station"], "zkusebna-3");
    EXPECT_EQ(j["operator"], "Jana Nováková");
    EXPECT_EQ(j["plan"]["name"], "Standardní adaptér");
    EXPECT_EQ(j["plan"]["hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["tool_version"], "1.0.0");

    const json& m = j["module"];
    EXPECT_EQ(m["serial"], "312345"); // padding cut: the key of reports and history
    EXPECT_EQ(m["serial_number"], "312345          "); // as the module sent it
    EXPECT_EQ(m["type"], "VORN-7241       ");
    EXPECT_EQ(m["io_board_2"], "???             ");
    EXPECT_EQ(m["usb_serial"], "312345A");
    const json& d = m["device_status_decoded"];
    EXPECT_EQ(d["ram"], "2 MB + 2 MB");
    EXPECT_EQ(d["running"], true);
    EXPECT_EQ(d["init_status"], 0);
    EXPECT_EQ(d["flags"], 15);
    EXPECT_EQ(d["dip_switch_2"], true);

    EXPECT_EQ(j["summary"],
              (json{{"steps", 5}, {"pass", 4}, {"fail", 1}, {"skip", 0}, {"error", 0}}));
    ASSERT_EQ(j["steps"].size(), 5u);
    const json& loop = j["steps"][1];
    EXPECT_EQ(loop["id"], "aout0_ain2");
    EXPECT_EQ(loop["kind"], "analog_loopback");
    EXPECT_EQ(loop["duration_ms"], 1210);
    const json& plus5 = loop["measurements"][0];
    EXPECT_DOUBLE_EQ(plus5["value"].get<double>(), 5.0021);
    EXPECT_DOUBLE_EQ(plus5["low"].get<double>(), 4.95);
    EXPECT_DOUBLE_EQ(plus5["high"].get<double>(), 5.05);
    EXPECT_DOUBLE_EQ(plus5["expected"].get<double>(), 5.0);
    EXPECT_EQ(plus5["unit"], "V");

    const json& dio = j["steps"][3];
    EXPECT_EQ(dio["verdict"], "FAIL");
    EXPECT_EQ(dio["message"], "DIN neodpovídá DOUT");
    EXPECT_EQ(dio["measurements"][0]["text"], "0x00");
    EXPECT_EQ(dio["measurements"][0]["verdict"], "FAIL");
}

// What is not known is null, never a made-up number: a value the module did not give, a limit
// the plan did not set, a Device Status character that is no hexadecimal digit, and NaN.
TEST(JsonReport, UnknownIsNull)
{
    autotest::RunResult run = fixtures::errorRun();
    run.module.decoded.running.reset();
    run.module.decoded.flags.reset();
    run.steps[0].measurements[0].value = std::numeric_limits<double>::quiet_NaN();
    const json j = parsed(run);

    EXPECT_EQ(j["verdict"], "ERROR");
    const json& loop = j["steps"][1];
    EXPECT_EQ(loop["verdict"], "ERROR");
    EXPECT_EQ(loop["message"], "Device response timeout");
    EXPECT_TRUE(loop["measurements"][1]["value"].is_null());
    EXPECT_EQ(loop["measurements"][1]["verdict"], "ERROR");

    const json& status = j["steps"][0]["measurements"][0];
    EXPECT_TRUE(status["value"].is_null());
    EXPECT_TRUE(status["low"].is_null());
    EXPECT_TRUE(status["high"].is_null());
    EXPECT_TRUE(status["expected"].is_null());
    EXPECT_TRUE(j["module"]["device_status_decoded"]["running"].is_null());
    EXPECT_TRUE(j["module"]["device_status_decoded"]["flags"].is_null());
}

TEST(JsonReport, CancelledAndSkipped)
{
    const json cancelled = parsed(fixtures::cancelledRun());
    EXPECT_EQ(cancelled["cancelled"], true);
    EXPECT_EQ(cancelled["steps"].size(), 3u);

    const json skipped = parsed(fixtures::vorn7240Run());
    EXPECT_EQ(skipped["verdict"], "PASS");
    EXPECT_EQ(skipped["steps"][1]["verdict"], "SKIP");
    EXPECT_EQ(skipped["steps"][1]["message"], "VORN-7240 nemá analogové výstupy");
    EXPECT_EQ(skipped["summary"]["skip"], 1);
}

} // namespace
