#include "report/Report.h"
#include "support/RunFixtures.h"
#include "support/SchemaCheck.h"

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
    EXPECT_EQ(keys(j),
              (std::vector<std::string>{
                  "format",       "schema_version", "run_uuid",    "verdict", "cancelled",
                  "start_utc",    "start_local",    "duration_ms", "station", "fixture",
                  "lot",          "operator",       "attempt",     "plan",    "tool_version",
                  "d2xx_version", "link_failure",   "safe_state",  "module",  "summary",
                  "steps"}));
    EXPECT_EQ(keys(j["plan"]), (std::vector<std::string>{"name", "hash", "text"}));
    EXPECT_EQ(keys(j["safe_state"]), (std::vector<std::string>{"reached", "failure"}));
    EXPECT_EQ(keys(j["module"]),
              (std::vector<std::string>{"serial", "implementation", "type", "serial_number",
                                        "firmware", "fpga", "fpga_status", "io_board_1",
                                        "io_board_2", "device_status", "device_status_decoded",
                                        "usb_serial", "usb_description"}));
    EXPECT_EQ(keys(j["module"]["device_status_decoded"]),
              (std::vector<std::string>{"raw", "ram", "running", "io_power_ok", "init_status",
                                        "init_text", "flags", "dip_switch_2"}));
    EXPECT_EQ(keys(j["summary"]),
              (std::vector<std::string>{"steps", "pass", "fail", "skip", "error", "info"}));
    EXPECT_EQ(keys(j["steps"][0]),
              (std::vector<std::string>{"id", "kind", "title", "verdict", "message", "duration_ms",
                                        "measurements"}));
    EXPECT_EQ(keys(j["steps"][1]["measurements"][0]),
              (std::vector<std::string>{"id", "name", "limit", "value", "low", "high", "expected",
                                        "unit", "text", "verdict", "raw"}));
}

TEST(JsonReport, CarriesTheRun)
{
    const json j = parsed(fixtures::failRun());
    EXPECT_EQ(j["format"], "vorn7240-test-report");
    EXPECT_EQ(j["schema_version"], report::kJsonSchemaVersion);
    EXPECT_EQ(j["run_uuid"], "3f0c9a52-7d1e-4b6a-9c2d-5e8f1a7b3c41");
    EXPECT_EQ(j["verdict"], "FAIL");
    EXPECT_EQ(j["cancelled"], false);
    EXPECT_EQ(j["start_utc"], "2026-12-17T05:19:36Z");
    EXPECT_EQ(j["start_local"], "2026-12-17T06:19:36+01:00");
    EXPECT_EQ(j["duration_ms"], 4321);
    EXPECT_EQ(j["station"], "zkusebna-3");
    EXPECT_EQ(j["fixture"], "ADAPTER-STD-07");
    EXPECT_EQ(j["lot"], "Z-2026-0412");
    EXPECT_EQ(j["operator"], "Jana Nováková");
    EXPECT_EQ(j["attempt"], 2);
    EXPECT_EQ(j["plan"]["name"], "Standardní adaptér");
    EXPECT_EQ(j["plan"]["hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["plan"]["text"], fixtures::failRun().planText);
    EXPECT_EQ(j["tool_version"], "1.0.0");
    EXPECT_EQ(j["d2xx_version"], "1.4.27");
    EXPECT_EQ(j["link_failure"], "");
    EXPECT_EQ(j["safe_state"], (json{{"reached", true}, {"failure", ""}}));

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

    EXPECT_EQ(
        j["summary"],
        (json{{"steps", 5}, {"pass", 3}, {"fail", 1}, {"skip", 0}, {"error", 0}, {"info", 1}}));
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
    EXPECT_EQ(plus5["id"], "aout0_ain2.p5v000.mean");
    EXPECT_EQ(plus5["limit"], "range");
    EXPECT_EQ(plus5["raw"], json::array()); // samples not kept

    const json& dio = j["steps"][3];
    EXPECT_EQ(dio["verdict"], "FAIL");
    EXPECT_EQ(dio["message"], "DIN neodpovídá DOUT");
    EXPECT_EQ(dio["measurements"][0]["text"], "0x00");
    EXPECT_EQ(dio["measurements"][0]["verdict"], "FAIL");
    EXPECT_EQ(dio["measurements"][0]["limit"], "equal");
    EXPECT_EQ(dio["measurements"][0]["unit"], "bitmask");

    // XDIN has no limit: recorded, not judged.
    const json& xdin = j["steps"][4];
    EXPECT_EQ(xdin["verdict"], "INFO");
    EXPECT_EQ(xdin["measurements"][0]["verdict"], "INFO");
    EXPECT_EQ(xdin["measurements"][0]["limit"], "none");
}

// The new record's parts that only some runs have: the samples behind a mean, a run that judged
// nothing, a safe state that was not reached, the link's failure.
TEST(JsonReport, RawSamplesSafeStateAndNothingJudged)
{
    const json raw = parsed(fixtures::rawRun());
    EXPECT_EQ(raw["steps"][1]["measurements"][0]["raw"],
              (json{5.0019, 5.0023, 5.0021, 5.0020, 5.0023}));
    EXPECT_EQ(raw["steps"][2]["measurements"][0]["raw"], (json{0.0011, 0.0013}));

    autotest::RunResult nan = fixtures::rawRun();
    nan.steps[2].measurements[0].raw[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(parsed(nan)["steps"][2]["measurements"][0]["raw"], (json{0.0011, nullptr}));

    const json unsafe = parsed(fixtures::safeStateFailedRun());
    EXPECT_EQ(unsafe["verdict"], "ERROR");
    EXPECT_EQ(unsafe["safe_state"],
              (json{{"reached", false}, {"failure", "Device response timeout"}}));
    EXPECT_EQ(unsafe["link_failure"], "Device response timeout");

    const json none = parsed(fixtures::notJudgedRun());
    EXPECT_EQ(none["verdict"], "NOT_JUDGED");
    EXPECT_EQ(none["summary"]["skip"], 1);
    EXPECT_EQ(none["summary"]["info"], 1);
    EXPECT_EQ(none["summary"]["pass"], 0);
}

struct SchemaCase
{
    const char* name;
    autotest::RunResult (*make)();
};

// Every kind of run the writer meets gives a report the published schema accepts.
TEST(JsonReportSchema, EveryKindOfRunIsValid)
{
    const SchemaCase cases[] = {
        {"pass, with INFO", fixtures::healthyRun},
        {"fail", fixtures::failRun},
        {"error", fixtures::errorRun},
        {"cancelled", fixtures::cancelledRun},
        {"skip", fixtures::vorn7240Run},
        {"not judged", fixtures::notJudgedRun},
        {"raw samples", fixtures::rawRun},
        {"safe state failed", fixtures::safeStateFailedRun},
    };
    std::vector<std::string> reports;
    for (const SchemaCase& c : cases)
    {
        reports.push_back(report::jsonReport(c.make()));
    }
    schemacheck::expectValidReports(reports);
}

struct FaultCase
{
    const char* name;
    void (*spoil)(json&);
};

// The schema is strict: each of these records, that no writer may produce, is refused.
TEST(JsonReportSchema, RefusesWhatNoReportMayHold)
{
    const FaultCase cases[] = {
        {"a PASS whose module was not left safe",
         [](json& j) {
             j["safe_state"] = {{"reached", false}, {"failure", "timeout"}};
         }},
        {"a safe state not reached without its text",
         [](json& j) { j["safe_state"]["reached"] = false; }},
        {"a run id that is no version-4 UUID",
         [](json& j) { j["run_uuid"] = "3F0C9A52-7D1E-1B6A-9C2D-5E8F1A7B3C40"; }},
        {"a measurement id with capitals",
         [](json& j) { j["steps"][1]["measurements"][0]["id"] = "AOUT0.p5v"; }},
        {"a measurement id of one part",
         [](json& j) { j["steps"][1]["measurements"][0]["id"] = "aout0"; }},
        {"INFO on a judged measurement",
         [](json& j) { j["steps"][1]["measurements"][0]["verdict"] = "INFO"; }},
        {"a range limit without its bounds",
         [](json& j) { j["steps"][1]["measurements"][0]["low"] = nullptr; }},
        {"a measurement without a unit",
         [](json& j) { j["steps"][1]["measurements"][0]["unit"] = ""; }},
        {"an unknown verdict", [](json& j) { j["verdict"] = "SKIP"; }},
        {"attempt 0", [](json& j) { j["attempt"] = 0; }},
        {"a missing key", [](json& j) { j.erase("lot"); }},
        {"a key no version has", [](json& j) { j["steps"][0]["colour"] = "green"; }},
        {"an older version", [](json& j) { j["schema_version"] = 1; }},
    };
    std::vector<std::string> documents;
    for (const FaultCase& c : cases)
    {
        json j = parsed(fixtures::healthyRun());
        c.spoil(j);
        documents.push_back(j.dump());
    }
    const schemacheck::Validation v = schemacheck::validate(schemacheck::reportSchema(), documents);
    ASSERT_EQ(v.failure, "");
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_NE(v.findings[i], "") << cases[i].name << " was accepted";
    }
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
