// The table of step kinds as a new kind meets it: every entry is found by its name, by its
// enumerator and by a step holding its record, and has what the engine calls for the way its
// steps meet the module (a missing one would be called as a null pointer mid-run).
#include "autotest/StepKinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace
{

using autotest::StepBody;
using autotest::StepKindEntry;
using autotest::StepTraffic;

// A body holding the record of the `I`-th kind of the list.
template <std::size_t... I> std::vector<StepBody> oneBodyEach(std::index_sequence<I...>)
{
    return {StepBody(std::in_place_index<I>)...};
}

TEST(StepKinds, EveryEntryIsFoundAndCanRunItsSteps)
{
    const auto kinds = autotest::stepKinds();
    const std::vector<StepBody> bodies =
        oneBodyEach(std::make_index_sequence<std::variant_size_v<StepBody>>());
    ASSERT_EQ(kinds.size(), bodies.size());
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kinds.size(); ++i)
    {
        const StepKindEntry& k = kinds[i];
        SCOPED_TRACE(std::string(k.name));
        EXPECT_TRUE(names.insert(k.name).second) << "named twice";
        EXPECT_EQ(autotest::findStepKind(k.name), &k);
        EXPECT_EQ(&autotest::stepKindEntry(k.kind), &k);
        EXPECT_EQ(&autotest::stepKindOf(bodies[i]), &k);

        ASSERT_NE(k.read, nullptr);
        ASSERT_NE(k.title, nullptr);
        EXPECT_FALSE(k.title(bodies[i]).empty());
        switch (k.traffic)
        {
        case StepTraffic::None:
            EXPECT_NE(k.judge, nullptr);
            break;
        case StepTraffic::Measured:
            EXPECT_NE(k.sampled, nullptr);
            EXPECT_NE(k.judgeSamples, nullptr);
            break;
        case StepTraffic::Background:
            EXPECT_NE(k.operations, nullptr);
            EXPECT_NE(k.operate, nullptr);
            EXPECT_NE(k.cost, nullptr);
            break;
        }
    }
    EXPECT_EQ(autotest::findStepKind("analog"), nullptr);
}

} // namespace
