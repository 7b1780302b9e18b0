// The link over libftdi1 on an emulated FT2232H: the device list, the open, the bytes on their
// way through USB packets, and what the chip can do wrong.
#include "usb/BezPrav.h"
#include "usb/UsbFixture.h"

#include <algorithm>

namespace
{

using testbed::UsbFixture;
using usbemu::BezPrav;
using usbemu::Porucha;

TEST_F(UsbFixture, ListsEachChannelWithTheSuffixesOfTheDeviceLibrary)
{
    Modul("312345", "VORN-7241");
    Modul("398765", "VORN-7240");
    Zapojit();

    std::uint32_t n = 0;
    ASSERT_EQ(D2XX->CreateDeviceInfoList(&n), D2XX_OK);
    ASSERT_EQ(n, 4u);
    struct Ocekavano
    {
        const char* cislo;
        const char* popis;
    };
    const Ocekavano ocekavano[] = {{"312345A", "VORN-7241 A"},
                                   {"312345B", "VORN-7241 B"},
                                   {"398765A", "VORN-7240 A"},
                                   {"398765B", "VORN-7240 B"}};
    for (std::uint32_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        std::uint32_t flags = 99, typ = 0, id = 0, loc = 0;
        char cislo[D2XX_DELKA_SERIOVEHO_CISLA] = {};
        char popis[D2XX_DELKA_POPISU] = {};
        TD2XX_Handle h = &n;
        ASSERT_EQ(D2XX->GetDeviceInfoDetail(i, &flags, &typ, &id, &loc, cislo, popis, &h), D2XX_OK);
        EXPECT_STREQ(cislo, ocekavano[i].cislo);
        EXPECT_STREQ(popis, ocekavano[i].popis);
        EXPECT_EQ(id, 0x04036010u);
        EXPECT_EQ(typ, 6u);     // FT2232H
        EXPECT_EQ(flags, 0x2u); // high speed, not open
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(
        D2XX->GetDeviceInfoDetail(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        D2XX_DEVICE_NOT_FOUND);
}

TEST_F(UsbFixture, OpenTakesChannelAFromTheKernelDriverAndCloseGivesItBack)
{
    Modul();
    Zapojit();
    ASSERT_EQ(Hledat(), 1u);
    EXPECT_EQ(seznam.polozky.at(0), "VORN-7241  S/N 312345");
    ASSERT_TRUE(cip->OvladacJadra(0, 0));
    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);

    // The hello went through and the handshake reached the chip of channel A.
    ASSERT_FALSE(simulator.requests(0).empty());
    EXPECT_EQ(simulator.requests(0).back().command, RQ9_PRIKAZ_HELLO);
    const auto flow = simulator.flowControlCalls();
    ASSERT_FALSE(flow.empty());
    EXPECT_EQ(flow.back().serial, "312345A");
    // (The chip takes XON/XOFF characters only for XON/XOFF handshaking.)
    EXPECT_EQ(flow.back().mode, D2XX_FLOW_RTS_CTS);
    EXPECT_FALSE(cip->OvladacJadra(0, 0));
    EXPECT_TRUE(cip->OvladacJadra(0, 1));

    // The latency timer stays at the chip's default, as on the D2XX path.
    const auto pozadavky = cip->Pozadavky(0);
    EXPECT_TRUE(std::none_of(pozadavky.begin(), pozadavky.end(),
                             [](const usbemu::Pozadavek& p) { return p.request == 0x09; }));
    EXPECT_EQ(cip->Latence(0), 16);

    // The open channel shows in a new list with its handle.
    std::uint32_t n = 0;
    ASSERT_EQ(D2XX->CreateDeviceInfoList(&n), D2XX_OK);
    std::uint32_t flagsA = 0, flagsB = 0;
    TD2XX_Handle hA = nullptr, hB = nullptr;
    ASSERT_EQ(
        D2XX->GetDeviceInfoDetail(0, &flagsA, nullptr, nullptr, nullptr, nullptr, nullptr, &hA),
        D2XX_OK);
    ASSERT_EQ(
        D2XX->GetDeviceInfoDetail(1, &flagsB, nullptr, nullptr, nullptr, nullptr, nullptr, &hB),
        D2XX_OK);
    EXPECT_EQ(flagsA & 1u, 1u);
    EXPECT_EQ(hA, HandleFTDI);
    EXPECT_EQ(flagsB & 1u, 0u);
    EXPECT_EQ(hB, nullptr);

    VORNLKX_Close();
    EXPECT_TRUE(cip->OvladacJadra(0, 0));
    EXPECT_EQ(D2XX->Close(HandleFTDI), D2XX_INVALID_HANDLE);
}

// Raw bytes from the module cross in 512-byte packets of two status bytes and 510 data bytes;
// the host gets the data bytes alone, in order, whatever the count.
TEST_F(UsbFixture, BytesCrossPacketsWithTheStatusBytesStripped)
{
    Modul();
    Zapojit();
    TD2XX_Handle h = nullptr;
    ASSERT_EQ(D2XX->Open(0, &h), D2XX_OK);
    for (const std::size_t delka : {1u, 509u, 510u, 511u, 1020u, 4080u, 4081u, 20000u})
    {
        SCOPED_TRACE(delka);
        std::vector<std::uint8_t> poslano(delka);
        for (std::size_t i = 0; i < delka; ++i)
            poslano[i] = static_cast<std::uint8_t>((i * 7 + delka) % 251);
        simulator.queueRaw(0, poslano);

        std::uint32_t veFronte = 0;
        ASSERT_EQ(D2XX->GetQueueStatus(h, &veFronte), D2XX_OK);
        ASSERT_EQ(veFronte, delka);
        std::vector<std::uint8_t> prijato(delka + 10);
        std::uint32_t precteno = 0;
        ASSERT_EQ(
            D2XX->Read(h, prijato.data(), static_cast<std::uint32_t>(prijato.size()), &precteno),
            D2XX_OK);
        ASSERT_EQ(precteno, delka);
        prijato.resize(precteno);
        EXPECT_EQ(prijato, poslano);
        ASSERT_EQ(D2XX->GetQueueStatus(h, &veFronte), D2XX_OK);
        EXPECT_EQ(veFronte, 0u);
    }
    EXPECT_EQ(D2XX->Close(h), D2XX_OK);
}

TEST_F(UsbFixture, SecondOpenOfAChannelIsRefusedAsBusy)
{
    Modul();
    Zapojit();
    TD2XX_Handle h = nullptr;
    ASSERT_EQ(D2XX->Open(0, &h), D2XX_OK);
    TD2XX_Handle h2 = nullptr;
    EXPECT_EQ(D2XX->Open(0, &h2), D2XX_DEVICE_NOT_OPENED);
    EXPECT_EQ(h2, D2XX_NEPLATNY_HANDLE);
    EXPECT_NE(D2XX_FtdiPosledniChyba().find("in use by another program"), std::string::npos)
        << D2XX_FtdiPosledniChyba();
    // Channel B of the same chip is free.
    ASSERT_EQ(D2XX->Open(1, &h2), D2XX_OK);
    EXPECT_EQ(D2XX->Close(h2), D2XX_OK);
    EXPECT_EQ(D2XX->Close(h), D2XX_OK);
    EXPECT_EQ(D2XX->Open(7, &h2), D2XX_DEVICE_NOT_FOUND);
}

TEST_F(UsbFixture, ANodeWithoutPermissionIsListedBlankWithTheRemedy)
{
    Modul();
    Zapojit();
    cip->NastavitPristup(0, false);
    std::uint32_t n = 0;
    {
        const BezPrav bezPrav;
        ASSERT_EQ(D2XX->CreateDeviceInfoList(&n), D2XX_OK);
    }
    ASSERT_EQ(n, 2u);
    char cislo[D2XX_DELKA_SERIOVEHO_CISLA] = {'x'};
    ASSERT_EQ(
        D2XX->GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, cislo, nullptr, nullptr),
        D2XX_OK);
    EXPECT_STREQ(cislo, "");
    const std::string text = D2XX_FtdiPosledniChyba();
    EXPECT_NE(text.find("no permission"), std::string::npos) << text;
    EXPECT_NE(text.find("udev rule"), std::string::npos) << text;
    EXPECT_NE(text.find("plugdev"), std::string::npos) << text;

    cip->NastavitPristup(0, true);
    EXPECT_EQ(Hledat(), 1u);
    EXPECT_EQ(D2XX_FtdiPosledniChyba(), "");
}

struct PripadPoruchy
{
    const char* jmeno;
    Porucha porucha;
    std::string_view text; // the link's result of the exchange
    const char* poznamka;  // in the provider's last failure, or nullptr
};

class UsbPorucha : public UsbFixture, public ::testing::WithParamInterface<PripadPoruchy>
{
};

// Each fault ends the exchange with the link's own text, in bounded time, and leaves a state in
// which the connection can be closed.
TEST_P(UsbPorucha, EndsTheExchangeWithTheLinksText)
{
    const PripadPoruchy& p = GetParam();
    Modul();
    Zapojit();
    ASSERT_EQ(Hledat(), 1u);
    ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);

    std::string text;
    std::string_view vysledek;
    ASSERT_TRUE(RQ9_ReadIdentification(HandleFTDI, text, vysledek)) << vysledek;

    cip->NastavitPoruchu(0, p.porucha);
    EXPECT_FALSE(RQ9_ReadIdentification(HandleFTDI, text, vysledek));
    EXPECT_EQ(vysledek, p.text);
    if (p.poznamka != nullptr)
    {
        EXPECT_NE(D2XX_FtdiPosledniChyba().find(p.poznamka), std::string::npos)
            << D2XX_FtdiPosledniChyba();
    }
    EXPECT_EQ(VORNLKX_Close(), VORNLKX_OK);
    EXPECT_EQ(cip->NevyzvednuteUrb(0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Poruchy, UsbPorucha,
    ::testing::Values(
        PripadPoruchy{"StallIn", Porucha::StallIn, RQ9_TEXT_CHYBA_DRIVERU, nullptr},
        PripadPoruchy{"StallOut", Porucha::StallOut, RQ9_TEXT_CHYBA_DRIVERU, nullptr},
        PripadPoruchy{"NeverCompletes", Porucha::NikdyNedokonci, RQ9_TEXT_CHYBA_DRIVERU, nullptr},
        PripadPoruchy{"Vanishes", Porucha::Zmizi, RQ9_TEXT_CHYBA_DRIVERU, "is gone"},
        PripadPoruchy{"ShortPacket", Porucha::KratkyPaket, RQ9_TEXT_CHYBA_HLAVICKY, nullptr},
        PripadPoruchy{"StatusBytesOnly", Porucha::JenStavoveBajty, RQ9_TEXT_TIMEOUT, nullptr}),
    [](const auto& info) { return std::string(info.param.jmeno); });

} // namespace
