#include "autotest/StepKinds.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

namespace autotest
{

namespace
{

constexpr std::size_t kKinds = std::variant_size_v<StepBody>;

// The entries of the records in the variant's order, which is the list's and the enum's.
template <std::size_t... I> std::array<StepKindEntry, kKinds> entries(std::index_sequence<I...>)
{
    std::array<StepKindEntry, kKinds> kinds = {std::variant_alternative_t<I, StepBody>::entry()...};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i].kind = static_cast<StepKind>(i);
    return kinds;
}

const std::array<StepKindEntry, kKinds>& table()
{
    static const std::array<StepKindEntry, kKinds> kinds =
        entries(std::make_index_sequence<kKinds>());
    return kinds;
}

} // namespace

std::span<const StepKindEntry> stepKinds()
{
    return table();
}

const StepKindEntry& stepKindEntry(StepKind kind)
{
    const auto i = static_cast<std::size_t>(kind);
    // Every kind has its entry; the plan tests go through all of them.
    return i < kKinds ? table()[i] : table().front();
}

const StepKindEntry& stepKindOf(const StepBody& body)
{
    // A variant left without a value by a failed assignment has none; no plan holds one.
    return body.index() < kKinds ? table()[body.index()] : table().front();
}

const StepKindEntry* findStepKind(std::string_view name)
{
    const auto& kinds = table();
    const auto it = std::find_if(kinds.begin(), kinds.end(),
                                 [name](const StepKindEntry& k) { return k.name == name; });
    return it != kinds.end() ? &*it : nullptr;
}

std::string stepKindNames()
{
    std::string s;
    for (const StepKindEntry& k : table())
        s += (s.empty() ? "" : ", ") + std::string(k.name);
    return s;
}

std::string_view stepKindName(StepKind kind)
{
    return stepKindEntry(kind).name;
}

} // namespace autotest
