/*
 * Turns the text of a test plan into a Plan, or into a list of faults and no plan. parsePlan
 * checks the size, parses, and lets readPlan fill the plan in a fixed order: modules before steps,
 * because steps are checked against them, and limits last, because they refer to measurements of
 * the steps already read. Reading goes on past most faults so that one run reports many of them,
 * and a single fault is enough to withhold the plan. The built-in plans take the same path from
 * their texts.
 */
#include "autotest/Plan.h"

#include "autotest/JsonReader.h"
#include "autotest/Measurements.h"
#include "autotest/Sha256.h"
#include "autotest/StepKinds.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <variant>

namespace autotest
{

namespace
{

// A plan is a page of text; anything this large is not one.
constexpr std::size_t kMaxPlanBytes = 1 << 20;
// The brackets a plan has at most: the plan, its steps, a step, a step's list of levels or
// patterns. Anything deeper is refused while the text is parsed.
constexpr std::size_t kMaxPlanDepth = 4;
// In bytes, for the plan's name and description and for a step's title and id as first read.
constexpr std::size_t kMaxTextLength = 200;
// Measurement ids are made of the step's id ("aout0-ain2.m3v333.mean"), so it takes only the
// characters an id of a measurement may carry, and is short enough to read in a table.
constexpr std::size_t kMaxIdLength = 40;
constexpr long long kMaxCaptureIntervalMs = 1000;

// A dot is refused because it separates the parts of a measurement id.
bool validId(const std::string& id)
{
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(),
                       [](char c)
                       { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Returns a step only if reading it added no fault. The kind is looked up by hand before the
// JsonObject exists, since it decides which keys the object may have.
std::optional<PlanStep> readStep(const Json& j, const std::string& path, Faults& faults)
{
    if (!j.is_object())
    {
        faults.add(path, "must be an object, not " + typeName(j));
        return std::nullopt;
    }
    const auto kindIt = j.find("kind");
    if (kindIt == j.end() || !kindIt->is_string())
    {
        faults.add(path + ".kind", kindIt == j.end() ? "missing" : "must be a string");
        return std::nullopt;
    }
    const auto& kindName = kindIt->get_ref<const std::string&>();
    const StepKindEntry* kind = findStepKind(kindName);
    if (kind == nullptr)
    {
        faults.add(path + ".kind",
                   "unknown step kind \"" + shortText(kindName) + "\" (" + stepKindNames() + ")");
        return std::nullopt;
    }

    // Taken before the JsonObject is built, because its constructor already reports unknown keys.
    // The count includes faults that are no longer listed, so the comparison below still works
    // past kMaxFaults.
    const std::size_t before = faults.count();
    std::vector<std::string_view> keys = {"id", "kind", "title"};
    keys.insert(keys.end(), kind->keys.begin(), kind->keys.end());
    const JsonObject o(j, path, faults, std::move(keys));
    PlanStep step;
    step.kind = kind->kind;
    // Read with the wider text limit, so that an id of 41 to 200 bytes gets the message about the
    // form of an id.
    if (const auto id = o.text("id", true, kMaxTextLength))
    {
        if (!validId(*id))
            faults.add(o.at("id"), "must be 1 to 40 lower-case letters a-z, digits or '-', not \"" +
                                       shortText(*id) + "\"");
        step.id = *id;
    }
    const auto title = o.text("title", false, kMaxTextLength);
    // Read even when the id or title was faulty, so that faults of the body are reported in the
    // same run.
    auto body = kind->read(o, faults);
    if (!body || faults.count() != before)
        return std::nullopt;
    step.body = std::move(*body);
    // The kind's own title is made from step.body, so the body has to be moved in first.
    step.title = title ? *title : kind->title(step.body);
    return step;
}

// "limits": narrowed limits of the plan's voltage measurements by their ids, each inside the
// limit its step gives it.
void readLimits(const Json& j, Plan& plan, Faults& faults)
{
    if (!j.is_object())
    {
        faults.add("limits", "must be an object of measurement ids, not " + typeName(j));
        return;
    }
    // Holds the limits the steps give, by measurement id. It is built from plan.steps, so a step
    // dropped for its faults has no entries, and a limit naming it is reported as well.
    std::map<std::string, Measurement, std::less<>> own;
    // The key is copied before the measurement is moved, because a pair constructs its first
    // member first. When an id repeats, the earlier measurement is kept.
    for (Measurement& m : planVoltageMeasurements(plan))
        own.emplace(m.id, std::move(m));
    for (const auto& item : j.items())
    {
        const std::string path = "limits[\"" + shortText(item.key()) + "\"]";
        const auto it = own.find(item.key());
        if (it == own.end())
        {
            faults.add(path, "no voltage measurement of this plan has this id");
            continue;
        }
        const Measurement& m = it->second;
        const JsonObject o(item.value(), path, faults, {"low", "high"});
        if (!o.ok())
            continue;
        NarrowedLimit n{item.key(), o.number("low", false), o.number("high", false)};
        if (!n.low && !n.high)
            faults.add(path, "must give \"low\", \"high\" or both");
        // Testing for a missing own limit first is what allows *m.low to be read in the next
        // branch. With an own low of 4.98, a value of 4.90 is refused, while 4.98 itself is
        // accepted.
        if (n.low && !m.low)
            faults.add(o.at("low"), "the measurement has no lower limit to narrow");
        else if (n.low && *n.low < *m.low)
            faults.add(o.at("low"),
                       "would widen the step's own limit: " + text::numberText(*n.low) +
                           " is below " + text::numberText(*m.low));
        if (n.high && !m.high)
            faults.add(o.at("high"), "the measurement has no upper limit to narrow");
        else if (n.high && *n.high > *m.high)
            faults.add(o.at("high"),
                       "would widen the step's own limit: " + text::numberText(*n.high) +
                           " is above " + text::numberText(*m.high));
        if (n.low && n.high && *n.low > *n.high)
            faults.add(path, "low " + text::numberText(*n.low) + " is above high " +
                                 text::numberText(*n.high));
        // Appended even if it was just found faulty, which does no harm: parsePlan hands out no
        // plan once a fault is counted.
        plan.narrowedLimits.push_back(std::move(n));
    }
}

void readPlan(const Json& doc, Faults& faults, Plan& plan)
{
    const JsonObject o(doc, "", faults,
                       {"version", "name", "description", "modules", "min_capture_interval_ms",
                        "raw", "steps", "limits"});
    if (!o.ok())
        return;
    // Compared as JSON values, so a version of another type, such as a string, is simply unequal
    // and does not throw.
    if (const Json* v = o.raw("version", true); v != nullptr && *v != kPlanVersion)
        faults.add("version", "must be " + std::to_string(kPlanVersion) +
                                  " (the plan format this program reads), not " + described(*v));
    // A required field that is missing has its fault recorded by then; the fallback just lets
    // reading continue.
    plan.name = o.text("name", true, kMaxTextLength).value_or("");
    plan.description = o.text("description", false, kMaxTextLength).value_or("");
    // The cast loses nothing, since an accepted value lies between 1 and kMaxCaptureIntervalMs.
    plan.minCaptureIntervalMs =
        static_cast<unsigned>(o.integer("min_capture_interval_ms", false, 1, kMaxCaptureIntervalMs)
                                  .value_or(kDefaultMinCaptureIntervalMs));
    plan.keepRaw = o.boolean("raw").value_or(false);

    if (const Json* m = o.raw("modules", true))
    {
        if (!m->is_array() || m->empty())
            faults.add("modules", "must be a non-empty array of module types");
        else
            for (std::size_t i = 0; i < m->size(); ++i)
            {
                const std::string path = "modules[" + std::to_string(i) + "]";
                const Json& t = (*m)[i];
                const std::string type = t.is_string() ? t.get<std::string>() : std::string();
                if (type != kVorn7240 && type != kVorn7241)
                    faults.add(path, "must be \"VORN-7240\" or \"VORN-7241\", not " + described(t));
                else if (std::find(plan.modules.begin(), plan.modules.end(), type) !=
                         plan.modules.end())
                    faults.add(path, "names " + type + " twice");
                else
                    plan.modules.push_back(type);
            }
    }
    // One module with outputs is enough: a plan for both types may contain output steps.
    const bool withOutputs =
        std::find(plan.modules.begin(), plan.modules.end(), kVorn7241) != plan.modules.end();

    const Json* steps = o.raw("steps", true);
    if (steps == nullptr)
        return;
    if (!steps->is_array() || steps->empty() || steps->size() > kMaxSteps)
    {
        faults.add("steps", "must be an array of 1 to " + std::to_string(kMaxSteps) + " steps");
        return;
    }
    std::set<std::string> ids;
    for (std::size_t i = 0; i < steps->size(); ++i)
    {
        const std::string path = "steps[" + std::to_string(i) + "]";
        const Json& j = (*steps)[i];
        // Checked on the raw step, so that they are reported even when the step has faults of
        // its own.
        if (j.is_object())
        {
            const auto id = j.find("id");
            // insert reports false for an id already in the set, so the first step keeps it and
            // later ones are named.
            if (id != j.end() && id->is_string() && !ids.insert(id->get<std::string>()).second)
                faults.add(path + ".id", "\"" + shortText(id->get_ref<const std::string&>()) +
                                             "\" is already the id of an earlier step");
            const auto kind = j.find("kind");
            // Null for a missing, non-string or unknown kind; readStep reports those.
            const StepKindEntry* entry = kind != j.end() && kind->is_string()
                                             ? findStepKind(kind->get_ref<const std::string&>())
                                             : nullptr;
            // An empty module list means the modules were faulty themselves, so no further fault
            // is derived from it.
            if (entry != nullptr && entry->needsOutputs && !plan.modules.empty() && !withOutputs)
                faults.add(path + ".output",
                           "the plan is for the VORN-7240 only, which has no analog outputs");
        }
        auto step = readStep(j, path, faults);
        if (!step)
            continue;
        // The plan's "raw" keeps the samples of every analog step.
        if (plan.keepRaw)
            std::visit(
                [](auto& body)
                {
                    // Bodies without analog.keepRaw compile to nothing here. The flag is just
                    // switched on, so a step's own setting stands when the plan does not ask for
                    // raw samples.
                    if constexpr (requires { body.analog.keepRaw; })
                        body.analog.keepRaw = true;
                },
                step->body);
        plan.steps.push_back(std::move(*step));
    }
    // Has to follow the loop above, because the limits are checked against the measurements of
    // plan.steps.
    if (const Json* limits = o.raw("limits", false))
        readLimits(*limits, plan, faults);
}

} // namespace

PlanParse parsePlan(std::string_view text)
{
    PlanParse result;
    // Writes straight into result.errors, so the early returns below carry their faults with them.
    Faults faults(result.errors);
    // Checked before parsing, so that the size of the text bounds the time and memory spent on it.
    if (text.size() > kMaxPlanBytes)
    {
        faults.add("plan", "larger than 1 MiB; not a test plan");
        return result;
    }
    const std::optional<Json> doc = parseJson(text, kMaxPlanDepth, faults);
    if (!doc)
        return result;

    Plan plan;
    readPlan(*doc, faults, plan);
    // Also catches repeated keys, for which parseJson adds faults but still returns a document.
    if (faults.count() != 0)
    {
        faults.finish();
        return result;
    }
    // Keys sorted, no blanks: reformatting the file or reordering its keys keeps the hash.
    plan.hash = sha256Hex(doc->dump());
    // The text is kept byte for byte, so two plans with equal hashes can differ here in layout.
    plan.text = std::string(text);
    result.plan = std::move(plan);
    return result;
}

Plan defaultPlan()
{
    // The built-in plans are checked by the tests; they cannot fail here.
    return builtinPlan(kDefaultPlanKey).value_or(Plan{});
}

// The array is static, so the returned span stays valid after the call.
std::span<const BuiltinPlan> builtinPlans()
{
    static const std::array<BuiltinPlan, 2> plans = {
        BuiltinPlan{kDefaultPlanKey, defaultPlanText()},
        BuiltinPlan{"uplny", fullPlanText()},
    };
    return plans;
}

// Parses the text anew on each call and drops the errors, so an unknown key and a text that does
// not parse both give nullopt.
std::optional<Plan> builtinPlan(std::string_view key)
{
    for (const BuiltinPlan& b : builtinPlans())
        if (b.key == key)
            return parsePlan(b.text).plan;
    return std::nullopt;
}

} // namespace autotest
