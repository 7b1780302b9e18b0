#include "autotest/Registers.h"

#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>
#include <array>

namespace autotest
{

namespace
{

// Not a link text: what the engine reports for a count that the link lets through.
constexpr std::string_view kWrongCount = RQ9_TEXT_CHYBA_DAT;

std::uint64_t exchanges = 0;

IoResult read(std::uint8_t command, std::uint8_t address, std::span<std::uint8_t> out)
{
    if (out.empty() || out.size() > VORNLKX_MAX_POCET_REGISTRU)
        return {false, kInvalidRequest};
    TVORNLKX_Telo body{};
    const auto count = static_cast<std::uint8_t>(out.size());
    const std::uint16_t length = VORNLKX_TeloCteni(command, address, count, body);
    std::array<std::uint8_t, VORNLKX_MAX_POCET_REGISTRU> reply{};
    std::string_view text;
    std::uint32_t received = 0;
    ++exchanges;
    if (!VORNLKX_Vymena(std::span(body.data(), length), count, reply, received, &text))
        return {false, text};
    // The link counts a reply running long too, so a count other than asked is seen either way.
    if (received != out.size())
        return {false, kWrongCount};
    std::copy_n(reply.begin(), out.size(), out.begin());
    return {};
}

} // namespace

IoResult writeRegisters(std::uint8_t address, std::span<const std::uint8_t> data)
{
    if (data.empty() || data.size() > VORNLKX_MAX_POCET_REGISTRU)
        return {false, kInvalidRequest};
    std::array<std::uint8_t, 16> bytes{};
    std::copy(data.begin(), data.end(), bytes.begin());
    TVORNLKX_Telo body{};
    const std::uint16_t length =
        VORNLKX_TeloZapisu(address, bytes, static_cast<std::uint8_t>(data.size()), body);
    std::string_view text;
    std::uint32_t received = 0;
    ++exchanges;
    if (!VORNLKX_Vymena(std::span(body.data(), length), 0, {}, received, &text))
        return {false, text};
    return {};
}

IoResult readRegisters(std::uint8_t address, std::span<std::uint8_t> out)
{
    return read(VORNLKX_PRIKAZ_CTENI, address, out);
}

IoResult readFifo(std::uint8_t port, std::span<std::uint8_t> out)
{
    return read(VORNLKX_PRIKAZ_FIFO, port, out);
}

void discardReceived()
{
    const std::lock_guard lock(RQ9_Zamek);
    // A bounded number of rounds: a module that never stops sending must not hold us here.
    std::array<std::uint8_t, 4096> scratch{};
    for (int round = 0; round < 64; ++round)
    {
        std::uint32_t queued = 0;
        if (D2XX->GetQueueStatus(HandleFTDI, &queued) != D2XX_OK || queued == 0)
            return;
        std::uint32_t got = 0;
        const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(queued, scratch.size()));
        if (D2XX->Read(HandleFTDI, scratch.data(), take, &got) != D2XX_OK || got == 0)
            return;
    }
}

std::uint64_t exchangesMade()
{
    return exchanges;
}

} // namespace autotest
