#include "autotest/Plan.h"

#include "autotest/JsonReader.h"
#include "autotest/Sha256.h"
#include "autotest/StepKinds.h"

#include <algorithm>
#include <array>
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
constexpr std::size_t kMaxTextLength = 200;
// Measurement ids are made of the step's id ("aout0-ain2.m3v333.mean"), so it takes only the
// characters an id of a measurement may carry, and is short enough to read in a table.
constexpr std::size_t kMaxIdLength = 40;
constexpr long long kMaxCaptureIntervalMs = 1000;

bool validId(const std::string& id)
{
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(),
                       [](char c)
                       { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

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

    const std::size_t before = faults.count();
    std::vector<std::string_view> keys = {"id", "kind", "title"};
    keys.insert(keys.end(), kind->keys.begin(), kind->keys.end());
    const JsonObject o(j, path, faults, std::move(keys));
    PlanStep step;
    step.kind = kind->kind;
    if (const auto id = o.text("id", true, kMaxTextLength))
    {
        if (!validId(*id))
            faults.add(o.at("id"), "must be 1 to 40 lower-case letters a-z, digits or '-', not \"" +
                                       shortText(*id) + "\"");
        step.id = *id;
    }
    const auto title = o.text("title", false, kMaxTextLength);
    auto body = kind->read(o, faults);
    if (!body || faults.count() != before)
        return std::nullopt;
    step.body = std::move(*body);
    step.title = title ? *title : kind->title(step.body);
    return step;
}

void readPlan(const Json& doc, Faults& faults, Plan& plan)
{
    const JsonObject o(
        doc, "", faults,
        {"version", "name", "description", "modules", "min_capture_interval_ms", "raw", "steps"});
    if (!o.ok())
        return;
    if (const Json* v = o.raw("version", true); v != nullptr && *v != kPlanVersion)
        faults.add("version", "must be " + std::to_string(kPlanVersion) +
                                  " (the plan format this program reads), not " + described(*v));
    plan.name = o.text("name", true, kMaxTextLength).value_or("");
    plan.description = o.text("description", false, kMaxTextLength).value_or("");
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
            if (id != j.end() && id->is_string() && !ids.insert(id->get<std::string>()).second)
                faults.add(path + ".id", "\"" + shortText(id->get_ref<const std::string&>()) +
                                             "\" is already the id of an earlier step");
            const auto kind = j.find("kind");
            const StepKindEntry* entry = kind != j.end() && kind->is_string()
                                             ? findStepKind(kind->get_ref<const std::string&>())
                                             : nullptr;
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
                    if constexpr (requires { body.analog.keepRaw; })
                        body.analog.keepRaw = true;
                },
                step->body);
        plan.steps.push_back(std::move(*step));
    }
}

} // namespace

PlanParse parsePlan(std::string_view text)
{
    PlanParse result;
    Faults faults(result.errors);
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
    if (faults.count() != 0)
    {
        faults.finish();
        return result;
    }
    // Keys sorted, no blanks: reformatting the file or reordering its keys keeps the hash.
    plan.hash = sha256Hex(doc->dump());
    plan.text = std::string(text);
    result.plan = std::move(plan);
    return result;
}

Plan defaultPlan()
{
    // The built-in plans are checked by the tests; they cannot fail here.
    return builtinPlan(kDefaultPlanKey).value_or(Plan{});
}

std::span<const BuiltinPlan> builtinPlans()
{
    static const std::array<BuiltinPlan, 2> plans = {
        BuiltinPlan{kDefaultPlanKey, defaultPlanText()},
        BuiltinPlan{"uplny", fullPlanText()},
    };
    return plans;
}

std::optional<Plan> builtinPlan(std::string_view key)
{
    for (const BuiltinPlan& b : builtinPlans())
        if (b.key == key)
            return parsePlan(b.text).plan;
    return std::nullopt;
}

} // namespace autotest
