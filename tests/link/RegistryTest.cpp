// Register commands: bodies on the wire, argument checks, and what short or long replies do.
#include "support/SimFixture.h"

using testbed::SimFixture;

namespace
{

class Registry : public SimFixture
{
protected:
    // The base SetUp must run first, because the module and the connection are built on the
    // fixture it prepares. The tests below therefore start with module 0 connected.
    void SetUp() override
    {
        SimFixture::SetUp();
        Modul();
        Pripojit();
    }
};

TEST_F(Registry, CountOutsideOneToSixteenSendsNothing)
{
    std::array<std::uint8_t, 16> data{};
    std::array<std::uint8_t, 17> buffer{};
    // The values are the neighbours of the range 1 to 16 and the largest byte. An unchanged
    // Sekvence shows that a refused count does not even use up a sequence number.
    for (const std::uint8_t pocet : {0, 17, 255})
    {
        const std::uint8_t pred = Sekvence;
        EXPECT_EQ(VORNLKX_WriteReg(0, data, pocet), VORNLKX_CHYBA);
        EXPECT_EQ(VORNLKX_ReadReg(0, buffer.data(), pocet), VORNLKX_CHYBA);
        EXPECT_EQ(Sekvence, pred);
    }
    EXPECT_TRUE(simulator.writes(0).empty());
}

TEST_F(Registry, WriteAndReadBackSixteenBytesAtTheTopOfTheMap)
{
    std::array<std::uint8_t, 16> data{};
    for (std::size_t i = 0; i < 16; ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    ASSERT_EQ(VORNLKX_WriteReg(230, data, 16), VORNLKX_OK);

    // The largest count goes out as one request, not split: 16 bytes from 230 cover registers 230
    // to 245.
    const auto pozadavky = simulator.requests(0);
    ASSERT_EQ(pozadavky.size(), 1u);
    EXPECT_EQ(pozadavky[0].command, 0x5F);
    EXPECT_EQ(pozadavky[0].address, 230);
    EXPECT_EQ(pozadavky[0].data, std::vector<std::uint8_t>(data.begin(), data.end()));

    std::array<std::uint8_t, 16> zpet{};
    ASSERT_EQ(VORNLKX_ReadReg(230, zpet.data(), 16), VORNLKX_OK);
    EXPECT_EQ(zpet, data);
    EXPECT_EQ(simulator.requests(0).back().command, 0x3F);
}

TEST_F(Registry, ShortReplyFillsOnlyWhatCame)
{
    simulator.armFault(sim::Fault::FewerData);
    std::array<std::uint8_t, 8> buffer;
    // 0xEE differs from both the pin value and zero, so an untouched byte can be told from a
    // received one. Of the 8 bytes asked for 7 arrive: index 6 becomes 0x00 and index 7 keeps
    // 0xEE, yet the call still returns VORNLKX_OK.
    buffer.fill(0xEE);
    simulator.setDin(0, 0x5C);
    ASSERT_EQ(VORNLKX_ReadReg(0, buffer.data(), 8), VORNLKX_OK);
    EXPECT_EQ(buffer[1], 0x5C);
    EXPECT_EQ(buffer[6], 0x00);
    EXPECT_EQ(buffer[7], 0xEE) << "the byte that did not come is left as it was";
}

TEST_F(Registry, LongReplyNeverWritesPastTheCallersBytes)
{
    simulator.armFault(sim::Fault::MoreData);
    std::array<std::uint8_t, 4> buffer;
    buffer.fill(0xEE);
    simulator.setXdin(0, 0x01);
    // One byte is asked for and more come back. The buffer is larger than the count, so an extra
    // byte would show at index 1.
    ASSERT_EQ(VORNLKX_ReadReg(15, buffer.data(), 1), VORNLKX_OK);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0xEE);
}

TEST_F(Registry, FailedExchangeOrReplyWithoutDataIsOne)
{
    std::array<std::uint8_t, 16> data{};
    std::array<std::uint8_t, 16> buffer{};
    simulator.armFault(sim::Fault::NoReply);
    EXPECT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_CHYBA);
    simulator.armFault(sim::Fault::BadChecksum);
    EXPECT_EQ(VORNLKX_ReadReg(0, buffer.data(), 1), VORNLKX_CHYBA);

    // A read answered by an empty reply.
    simulator.armFault(sim::Fault::NoReply);
    // This must be computed after the failed calls above, because the hand-made reply has to carry
    // the sequence number of the next exchange. With Sekvence at 3, s is 0x13 and the two bytes
    // after 0xF7 are 0x03 and 0x01. NoReply silences the simulator, so this frame is the one
    // answer the read gets.
    const auto s = static_cast<std::uint8_t>(0x10 + Sekvence);
    simulator.queueRaw(0, {0xFA, s, 0xF7, static_cast<std::uint8_t>(s & 0x0F),
                           static_cast<std::uint8_t>(s >> 4), 0xFB});
    buffer.fill(0xEE);
    EXPECT_EQ(VORNLKX_ReadReg(0, buffer.data(), 8), VORNLKX_CHYBA);
    EXPECT_EQ(buffer[0], 0xEE);
}

// Stray bytes in the receive queue, more than one round of the discard takes, are read as the
// next reply until they are thrown away; with no module open the discard does nothing.
TEST_F(Registry, DiscardEmptiesTheReceiveQueue)
{
    std::array<std::uint8_t, 16> buffer{};
    simulator.queueRaw(0, std::vector<std::uint8_t>(10000, 0x5A));
    EXPECT_EQ(VORNLKX_ReadReg(0, buffer.data(), 1), VORNLKX_CHYBA);
    simulator.queueRaw(0, std::vector<std::uint8_t>(10000, 0x5A));
    VORNLKX_ZahoditPrijate();
    EXPECT_EQ(VORNLKX_ReadReg(0, buffer.data(), 1), VORNLKX_OK);

    // Nothing is asserted after the close; the call just has to return.
    VORNLKX_Close();
    VORNLKX_ZahoditPrijate();
}

} // namespace
