/*
 * Checks the module's type, serial number and device status against what the plan expects, without
 * any exchange of its own. readIdentification keeps a check that the plan leaves out as an empty
 * optional or a zero mask, and judgeIdentification then makes no measurement for it. The type is
 * compared in every case, so the step has at least one judged measurement. judge stores the
 * failures and measurements in the run and finishes the step in the same call.
 */
#include "autotest/kinds/Identification.h"

#include "autotest/Measurements.h"
#include "autotest/StepKinds.h"
#include "autotest/StepRunner.h"
#include "module/DeviceStatus.h"
#include "platform/Text.h"

#include <algorithm>

namespace autotest
{

namespace
{

std::optional<IdentificationStep> readIdentification(const JsonObject& o, Faults& faults)
{
    const std::size_t before = faults.count();
    IdentificationStep s;
    // The serial number is checked unless the plan turns it off. The optional flags below have
    // three states: must be set, must be clear, or not judged when the key is missing.
    s.serialRequired = o.boolean("serial_required").value_or(true);
    s.running = o.boolean("running");
    s.ioPowerOk = o.boolean("io_power_ok");
    if (const auto v = o.integer("init_status", false, 0, 3))
        s.initStatus = static_cast<int>(*v);
    s.flagsMask = static_cast<std::uint8_t>(o.integer("flags_mask", false, 0, 15).value_or(0));
    s.flagsExpected =
        static_cast<std::uint8_t>(o.integer("flags_expected", false, 0, 15).value_or(0));
    // Mask 4 with expected 6 leaves 6 & ~4 = 2, a bit outside the mask. The comparison in
    // judgeIdentification masks the reading first, so such a step could never pass. An expected
    // value without a mask is refused for the same reason, as the mask is then 0.
    if ((s.flagsExpected & ~s.flagsMask) != 0)
        faults.add(o.at("flags_expected"), "sets flags that flags_mask does not judge (mask " +
                                               std::to_string(s.flagsMask) + ", expected " +
                                               std::to_string(s.flagsExpected) + ")");
    s.dipSwitch2 = o.boolean("dip_switch_2");
    if (faults.count() != before)
        return std::nullopt;
    return s;
}

std::string trimmed(const std::string& s)
{
    return std::string(text::paddingTrimmed(s));
}

// The identification record judged as the step asks: the measurements and the failures' texts.
std::vector<std::string> judgeIdentification(const IdentificationStep& s, const Plan& plan,
                                             const ModuleIdentity& module, const StepIds& ids,
                                             std::vector<Measurement>& out)
{
    std::vector<std::string> failures;
    // Shared end of every check: judged gives back a text when the check failed, and the
    // measurement is recorded either way. It is moved out of m, so callers must not use m
    // afterwards.
    auto keep = [&](Measurement& m, bool pass, const std::string& failure)
    {
        std::string f = judged(m, pass, failure);
        if (!f.empty())
            failures.push_back(std::move(f));
        out.push_back(std::move(m));
    };
    const DecodedDeviceStatus& d = module.decoded;
    {
        const std::string type = trimmed(module.type);
        Measurement m = equalMeasurement(ids.id("type"), "Typ modulu", "text");
        m.text = type;
        // The trimmed type has to equal one of the plan's modules exactly. An empty list of
        // modules matches nothing.
        const bool known =
            std::find(plan.modules.begin(), plan.modules.end(), type) != plan.modules.end();
        std::string expected;
        for (const std::string& t : plan.modules)
            expected += (expected.empty() ? "" : " nebo ") + t;
        keep(m, known, "Typ modulu: \"" + type + "\", očekáván " + expected);
    }
    if (s.serialRequired)
    {
        const std::string serial = trimmed(module.serial);
        Measurement m = equalMeasurement(ids.id("serial"), "Výrobní číslo modulu", "text");
        m.text = serial;
        // The test for empty is needed because all_of is true for an empty range. Going through
        // unsigned char keeps bytes from 0x80 up from turning negative where char is signed, which
        // would make them fail the comparison with 0x20.
        const bool present = !serial.empty() && std::all_of(serial.begin(), serial.end(),
                                                            [](char c)
                                                            {
                                                                const auto b =
                                                                    static_cast<unsigned char>(c);
                                                                return b >= 0x20 && b != 0x7F;
                                                            });
        keep(m, present, "Výrobní číslo modulu chybí nebo je nečitelné");
    }
    auto flag =
        [&](const char* quantity, const char* name, std::optional<bool> want, modul::StatusBit bit)
    {
        // Not asked for in the plan, so neither a measurement nor a failure arises.
        if (!want)
            return;
        const std::optional<bool> got = modul::statusBit(d, bit);
        Measurement m = equalMeasurement(ids.id(quantity), name, "bit");
        m.expected = *want ? 1.0 : 0.0;
        // A bit that could not be decoded leaves the measurement without a value. It also fails,
        // since an empty got never equals want, which is set at this point.
        if (got)
            m.value = *got ? 1.0 : 0.0;
        m.text = modul::statusBitText(bit, got);
        keep(m, got == want,
             std::string(name) + ": " + m.text + ", očekáváno " + modul::statusBitText(bit, want));
    };
    flag("running", "Device Status / Režim", s.running, modul::StatusBit::Running);
    flag("io-power", "Device Status / Napájení I/O desek", s.ioPowerOk, modul::StatusBit::IoPower);
    if (s.initStatus)
    {
        Measurement m =
            equalMeasurement(ids.id("init-status"), "Device Status / Status inicializace", "code");
        m.expected = *s.initStatus;
        if (d.initStatus)
            m.value = *d.initStatus;
        m.text = (d.initStatus ? std::to_string(*d.initStatus) : std::string("?")) + " (" +
                 d.initText + ")";
        // Both sides are optionals and the expected one is set here, so an undecoded status
        // compares unequal and fails, with "?" in its text.
        keep(m, d.initStatus == s.initStatus,
             "Device Status / Status inicializace: " + m.text + ", očekáváno " +
                 std::to_string(*s.initStatus) + " (" + modul::initStatusText(*s.initStatus) + ")");
    }
    if (s.flagsMask != 0)
    {
        // The value is the judged bits, so that it compares with the expected one; the text
        // shows all four.
        Measurement m = equalMeasurement(ids.id("flags"), "Device Status / Flags", "bitmask");
        m.expected = s.flagsExpected;
        if (d.flags)
            m.value = *d.flags & s.flagsMask;
        m.text = d.flags ? hex2(*d.flags) : "???";
        // Missing flags fail before they are dereferenced. With mask 6 and expected 2, flags 3
        // give 3 & 6 = 2 and pass; flags 7 give 6 and fail, and bit 0 plays no part.
        const bool ok = d.flags && (*d.flags & s.flagsMask) == s.flagsExpected;
        keep(m, ok,
             "Device Status / Flags: " + m.text + ", v bitech " + hex2(s.flagsMask) +
                 " očekáváno " + hex2(s.flagsExpected));
    }
    flag("dip-switch-2", "Device Status / DIP SW segment 2", s.dipSwitch2,
         modul::StatusBit::DipSwitch2);
    return failures;
}

// Judged at once, before any traffic: the record was read as the module was opened.
void judge(StepRunner& runner, std::size_t step)
{
    StepState& st = runner.state(step);
    // The ids come from the step's state and the measurements go straight into its result. Both
    // have to be in place before finish, which judges by the failures.
    st.failures = judgeIdentification(std::get<IdentificationStep>(runner.plan().steps[step].body),
                                      runner.plan(), runner.module(), st.ids,
                                      runner.result(step).measurements);
    runner.finish(step);
}

} // namespace

StepKindEntry IdentificationStep::entry()
{
    // With no traffic the schedule needs nothing but judge: there are no operations to count, no
    // samples to take and no measurement that could be interrupted.
    return {
        .name = "identification",
        .keys = {"serial_required", "running", "io_power_ok", "init_status", "flags_mask",
                 "flags_expected", "dip_switch_2"},
        .read = readBody<readIdentification>,
        .title = [](const StepBody&) -> std::string { return "Identifikace modulu"; },
        .traffic = StepTraffic::None,
        .judge = judge,
    };
}

} // namespace autotest
