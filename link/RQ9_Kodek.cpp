/*
 * Requests are wrapped in two steps, body into payload and payload into frame; replies are checked
 * first, then cut to their nibbles, which are paired into bytes. Cutting and pairing verify no
 * marks or checksum, so the check has to come before them. Both directions share one 8-bit sum, so
 * changing it alters what is sent and what is accepted.
 */
#include "link/RQ9_Kodek.h"

#include <algorithm>

namespace
{

std::uint8_t Soucet(std::span<const std::uint8_t> bajty)
{
    unsigned s = 0;
    for (const std::uint8_t b : bajty)
        s += b;
    return static_cast<std::uint8_t>(s);
}

} // namespace

std::size_t RQ9_SestavitPayload(std::uint8_t s, std::span<const std::uint8_t> telo,
                                std::span<std::uint8_t> payload)
{
    const std::size_t delka = telo.size() + RQ9_REZIE_PAYLOADU;
    if (telo.size() > RQ9_MAX_DELKA_TELA || delka > payload.size())
        return 0;
    // For S 0x10 and the one-byte body 0xEB the sum is 0xFB, so the payload is F8 10 EB F7 0B 0F
    // F9.
    const auto c = static_cast<std::uint8_t>(s + Soucet(telo));
    std::size_t i = 0;
    payload[i++] = RQ9_ZACATEK_DOTAZU;
    payload[i++] = s;
    std::copy(telo.begin(), telo.end(), payload.begin() + 2);
    i += telo.size();
    payload[i++] = RQ9_KONTROLNI_SOUCET;
    payload[i++] = c & 0x0F;
    payload[i++] = c >> 4;
    payload[i++] = RQ9_KONEC_DOTAZU;
    return i;
}

std::size_t RQ9_SestavitRamec(std::span<const std::uint8_t> payload, std::span<std::uint8_t> ramec)
{
    const std::size_t delka = payload.size() + 2;
    if (delka > ramec.size())
        return 0;
    ramec[0] = RQ9_ODDELOVAC;
    std::copy(payload.begin(), payload.end(), ramec.begin() + 1);
    ramec[delka - 1] = RQ9_ODDELOVAC;
    return delka;
}

std::string_view RQ9_KontrolaOdpovedi(std::span<const std::uint8_t> r, std::uint8_t s)
{
    const std::size_t n = r.size();
    // The length test must come first: it keeps the indexes n - 4 and n - 5 below from wrapping.
    if (n < RQ9_REZIE_ODPOVEDI || r[0] != RQ9_ZACATEK_ODPOVEDI || r[n - 1] != RQ9_KONEC_ODPOVEDI)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    if (r[1] != s)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    if (r[n - 4] != RQ9_KONTROLNI_SOUCET)
        return RQ9_TEXT_CHYBA_HLAVICKY;
    // The checksum covers the echoed sequence byte and every data nibble.
    const std::span<const std::uint8_t> kryto = r.subspan(1, n - 5);
    const auto prijaty = static_cast<std::uint8_t>(16u * r[n - 2] + r[n - 3]);
    if (prijaty != Soucet(kryto))
        return RQ9_TEXT_CHYBA_HLAVICKY;
    // Searched only after the checksum matched, so a corrupted reply containing 0xF3 is still
    // reported as a header failure.
    if (std::find(kryto.begin(), kryto.end(), RQ9_ZNACKA_CHYBY) != kryto.end())
        return RQ9_TEXT_CHYBA_DAT;
    return RQ9_TEXT_OK;
}

std::span<const std::uint8_t> RQ9_NibblyOdpovedi(std::span<const std::uint8_t> odpoved)
{
    if (odpoved.size() < RQ9_REZIE_ODPOVEDI)
        return {};
    return odpoved.subspan(2, odpoved.size() - RQ9_REZIE_ODPOVEDI);
}

std::size_t RQ9_DekodovatNibbly(std::span<const std::uint8_t> nibbly, std::span<std::uint8_t> data)
{
    // Five nibbles with room for eight bytes give two bytes; 0x0B then 0x0F decode to 0xFB.
    const std::size_t bajtu = std::min(nibbly.size() / 2, data.size());
    for (std::size_t j = 0; j < bajtu; ++j)
        data[j] = static_cast<std::uint8_t>(16u * nibbly[2 * j + 1] + nibbly[2 * j]);
    return bajtu;
}
