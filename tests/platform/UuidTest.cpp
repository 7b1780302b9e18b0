// Run identities: the version and variant bits over any bytes, and random ones that are
// well-formed and do not repeat.
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{

TEST(Uuid, VersionAndVariantBitsOverAnyBytes)
{
    struct Case
    {
        std::uint8_t fill;
        const char* text;
    };
    // Byte 6 keeps its low four bits under a high digit of 4, and byte 8 keeps its low six bits
    // under the top bits 10: 0x5A becomes 4a in the one and 9a in the other.
    const Case cases[] = {
        {0x00, "00000000-0000-4000-8000-000000000000"},
        {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {0x5A, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"},
    };
    for (const Case& c : cases)
    {
        std::array<std::uint8_t, 16> bytes{};
        bytes.fill(c.fill);
        EXPECT_EQ(uuid::v4Text(bytes), c.text);
    }
    std::array<std::uint8_t, 16> counting{};
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<std::uint8_t>(i);
    // Rising bytes show the order too: a swapped pair would be seen here, but not with a single
    // fill.
    EXPECT_EQ(uuid::v4Text(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST(Uuid, RandomOnesAreWellFormedAndDistinct)
{
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string id = uuid::randomV4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        // A repeated identity does not grow the set, so the final size counts the distinct ones.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
