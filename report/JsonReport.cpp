/*
 * Maps the run record to a JSON tree, one helper per nested record, and then dumps the tree as
 * text. The JSON type keeps keys in the order they are inserted, so the order of the assignments
 * is the order in the report. Strings pass through text() and measured numbers through number(),
 * which keeps bad bytes and non-finite values out of the tree.
 */
#include "report/Report.h"
#include "report/Text.h"

#include <algorithm>
#include <cmath>

namespace report
{

namespace
{

using Json = nlohmann::ordered_json;

// Strings go in as well-formed UTF-8, so the document dumps without an exception whatever the
// module sent; control characters stay and are written as \u escapes.
Json text(std::string_view s)
{
    return validUtf8(s);
}

// A missing value and a non-finite one are both null: JSON has no NaN.
Json number(const std::optional<double>& v)
{
    if (!v || !std::isfinite(*v))
    {
        return nullptr;
    }
    return *v;
}

// The test asks whether a value is present, not whether it is true: an optional holding false or 0
// is written as false or 0, and only an empty one becomes null.
template <typename T> Json optional(const std::optional<T>& v)
{
    return v ? Json(*v) : Json(nullptr);
}

Json verdict(autotest::Verdict v)
{
    return std::string(autotest::verdictName(v));
}

Json decodedStatus(const autotest::DecodedDeviceStatus& d)
{
    Json j;
    j["raw"] = text(d.raw);
    j["ram"] = text(d.ramText);
    j["running"] = optional(d.running);
    j["io_power_ok"] = optional(d.ioPowerOk);
    j["init_status"] = optional(d.initStatus);
    j["init_text"] = text(d.initText);
    j["flags"] = d.flags ? Json(static_cast<int>(*d.flags)) : Json(nullptr);
    j["dip_switch_2"] = optional(d.dipSwitch2);
    return j;
}

Json module(const autotest::ModuleIdentity& m)
{
    Json j;
    // The serial the reports key the module by, trimmed and with the USB fallback; "serial_number"
    // below holds what the identification itself gave.
    j["serial"] = text(moduleSerial(m.serial, m.usbSerial));
    j["implementation"] = text(m.implementation);
    j["type"] = text(m.type);
    j["serial_number"] = text(m.serial);
    j["firmware"] = text(m.firmware);
    j["fpga"] = text(m.fpga);
    j["fpga_status"] = text(m.status);
    j["io_board_1"] = text(m.ioBoard1);
    j["io_board_2"] = text(m.ioBoard2);
    j["device_status"] = text(m.deviceStatus);
    j["device_status_decoded"] = decodedStatus(m.decoded);
    j["usb_serial"] = text(m.usbSerial);
    j["usb_description"] = text(m.usbDescription);
    return j;
}

Json measurement(const autotest::Measurement& m)
{
    Json j;
    j["id"] = text(m.id);
    j["name"] = text(m.name);
    j["limit"] = std::string(autotest::limitKindName(m.limit));
    j["value"] = number(m.value);
    j["low"] = number(m.low);
    j["high"] = number(m.high);
    j["expected"] = number(m.expected);
    j["unit"] = text(m.unit);
    j["text"] = text(m.text);
    j["verdict"] = verdict(m.verdict);
    // Starts as an explicit array so that a measurement without raw values gives [] and not null,
    // as a default-made Json would.
    Json raw = Json::array();
    for (const double v : m.raw)
    {
        // A non-finite sample becomes null and keeps its place, so the positions still match the
        // order of the samples.
        raw.push_back(number(v));
    }
    j["raw"] = std::move(raw);
    return j;
}

Json step(const autotest::StepResult& s)
{
    Json j;
    j["id"] = text(s.id);
    j["kind"] = text(s.kind);
    j["title"] = text(s.title);
    j["verdict"] = verdict(s.verdict);
    j["message"] = text(s.message);
    j["duration_ms"] = s.duration.count();
    Json list = Json::array();
    for (const auto& m : s.measurements)
    {
        list.push_back(measurement(m));
    }
    j["measurements"] = std::move(list);
    return j;
}

Json summary(const autotest::RunResult& run)
{
    // Compares the verdict member of each step, so the counts cover steps and not single
    // measurements.
    const auto count = [&](autotest::Verdict v)
    { return std::ranges::count(run.steps, v, &autotest::StepResult::verdict); };
    Json j;
    j["steps"] = run.steps.size();
    j["pass"] = count(autotest::Verdict::Pass);
    j["fail"] = count(autotest::Verdict::Fail);
    j["skip"] = count(autotest::Verdict::Skip);
    j["error"] = count(autotest::Verdict::Error);
    j["info"] = count(autotest::Verdict::Info);
    return j;
}

} // namespace

// The keys and their meaning are a contract with the programs that read the report: changing them
// here calls for a new kJsonSchemaVersion and a matching schema.
nlohmann::ordered_json jsonDocument(const autotest::RunResult& run)
{
    Json j;
    j["format"] = "vorn7240-test-report";
    j["schema_version"] = kJsonSchemaVersion;
    j["run_uuid"] = text(run.runId);
    j["verdict"] = verdict(run.overall);
    j["cancelled"] = run.cancelled;
    j["start_utc"] = text(run.startUtc);
    j["start_local"] = text(run.startLocal);
    j["duration_ms"] = run.duration.count();
    j["station"] = text(run.station);
    j["fixture"] = text(run.fixture);
    j["lot"] = text(run.lot);
    j["operator"] = text(run.operatorName);
    j["attempt"] = run.attempt;
    // Each inner list is a pair that begins with a string, which is what makes the library build
    // an object here and not an array of arrays. The safe_state entry relies on the same rule.
    j["plan"] = Json{
        {"name", text(run.planName)}, {"hash", text(run.planHash)}, {"text", text(run.planText)}};
    j["tool_version"] = text(run.toolVersion);
    j["d2xx_version"] = text(run.d2xxVersion);
    j["link_failure"] = text(run.linkFailure);
    j["safe_state"] = Json{{"reached", run.safeState}, {"failure", text(run.safeStateFailure)}};
    j["module"] = module(run.module);
    j["summary"] = summary(run);
    Json steps = Json::array();
    for (const auto& s : run.steps)
    {
        steps.push_back(step(s));
    }
    j["steps"] = std::move(steps);
    return j;
}

std::string jsonReport(const autotest::RunResult& run)
{
    return jsonDocument(run).dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

} // namespace report
