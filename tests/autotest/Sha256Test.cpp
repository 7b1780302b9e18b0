// SHA-256 against the standard test vectors, fed whole and in pieces across block boundaries.
#include "autotest/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Vector
{
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    // Lengths on either side of the 56 bytes after which the padding needs a block of its own.
    {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
    {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
    {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, StandardVectors)
{
    for (const Vector& v : kVectors)
        EXPECT_EQ(autotest::sha256Hex(v.message), v.digest) << v.message.substr(0, 20);
}

// Fed in pieces that straddle the 64-byte blocks, the digest stays the same.
TEST(Sha256, PiecesGiveTheSameDigest)
{
    for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u})
    {
        const std::string message(length, 'x');
        const std::string whole = autotest::sha256Hex(message);
        for (const std::size_t split : {std::size_t{1}, std::size_t{7}, length / 2})
        {
            autotest::Sha256 s;
            for (std::size_t at = 0; at < length; at += split)
                s.update(std::string_view(message).substr(at, split));
            std::string hex;
            for (const std::uint8_t b : s.finish())
            {
                static const char* digits = "0123456789abcdef";
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            EXPECT_EQ(hex, whole) << length << " bytes in pieces of " << split;
        }
    }
}

} // namespace
