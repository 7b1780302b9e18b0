/*
 * Wraps the link's exchange for register writes, register reads and FIFO reads. A request's count
 * is checked first, then the link builds the request body and runs the exchange; its failure text
 * goes back to the caller unchanged. Register and FIFO reads share one path, read, which adds the
 * exact length check that readReply leaves out.
 */
#include "module/Registers.h"

#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"

#include <algorithm>
#include <array>
#include <utility>

namespace modul
{

namespace
{

// Not a link text: what a reply of another count than asked is reported as.
constexpr std::string_view kWrongCount = RQ9_TEXT_CHYBA_DAT;

// Raised just before the link is called, so failed exchanges count too, while requests refused for
// their count do not.
std::uint64_t exchanges = 0;

Outcome read(std::uint8_t command, std::uint8_t address, std::span<std::uint8_t> out)
{
    if (out.empty() || out.size() > VORNLKX_MAX_POCET_REGISTRU)
        return vorn::failed(kInvalidRequest);
    // The reply lands in a local buffer, so the caller's bytes stay untouched unless exactly the
    // requested count arrived.
    std::array<std::uint8_t, VORNLKX_MAX_POCET_REGISTRU> reply{};
    const Result<std::uint32_t> r =
        readReply(command, address, static_cast<std::uint8_t>(out.size()), reply);
    if (!r.ok())
        return vorn::failed(r.error);
    // The link counts a reply running long too, so a count other than asked is seen either way.
    if (*r.value != out.size())
        return vorn::failed(kWrongCount);
    std::copy_n(reply.begin(), out.size(), out.begin());
    return {};
}

} // namespace

Outcome writeRegisters(std::uint8_t address, std::span<const std::uint8_t> data)
{
    if (data.empty() || data.size() > VORNLKX_MAX_POCET_REGISTRU)
        return vorn::failed(kInvalidRequest);
    // The size check above keeps the copy within these 16 bytes; bytes past the data stay zero.
    std::array<std::uint8_t, 16> bytes{};
    std::copy(data.begin(), data.end(), bytes.begin());
    TVORNLKX_Telo body{};
    const std::uint16_t length =
        VORNLKX_TeloZapisu(address, bytes, static_cast<std::uint8_t>(data.size()), body);
    std::string_view text;
    std::uint32_t received = 0;
    ++exchanges;
    // A write expects no data bytes back, hence the count of 0 and the empty output span.
    if (!VORNLKX_Vymena(std::span(body.data(), length), 0, {}, received, &text))
        return vorn::failed(text);
    return {};
}

Result<std::uint32_t> readReply(std::uint8_t command, std::uint8_t address, std::uint8_t count,
                                std::span<std::uint8_t> out)
{
    if (count < 1 || count > VORNLKX_MAX_POCET_REGISTRU)
        return {std::nullopt, std::string(kInvalidRequest)};
    TVORNLKX_Telo body{};
    const std::uint16_t length = VORNLKX_TeloCteni(command, address, count, body);
    std::string_view text;
    std::uint32_t received = 0;
    ++exchanges;
    if (!VORNLKX_Vymena(std::span(body.data(), length), count, out, received, &text))
        return {std::nullopt, std::string(text)};
    // The count may differ from the one asked; the caller has to compare.
    return {received, {}};
}

Outcome readRegisters(std::uint8_t address, std::span<std::uint8_t> out)
{
    return read(VORNLKX_PRIKAZ_CTENI, address, out);
}

Outcome readFifo(std::uint8_t port, std::span<std::uint8_t> out)
{
    return read(VORNLKX_PRIKAZ_FIFO, port, out);
}

Result<std::uint8_t> readRegister(std::uint8_t address)
{
    std::array<std::uint8_t, 1> value{};
    Outcome r = readRegisters(address, value);
    if (!r.ok())
        return {std::nullopt, std::move(r.error)};
    return {value[0], {}};
}

void discardReceived()
{
    VORNLKX_ZahoditPrijate();
}

std::uint64_t exchangesMade()
{
    return exchanges;
}

} // namespace modul
