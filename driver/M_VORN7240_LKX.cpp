/*
 * Moves values between VORN7240_Data and the module's registers through the VORNLKX link calls,
 * with log entries around the operations. The caller fills the input fields first; nothing here
 * locks the structure. The operations return 0 on success, while a failure gives 1 for the DOUT
 * write, 2 for the reads and 3 for control and configuration writes.
 */
#include "driver/M_VORN7240_LKX.h"

#include "log/M_Log.h"

TVORN7240_Data VORN7240_Data;

namespace
{

void Detail(const char* text)
{
    (void)Log_Zapis(VORN7240_LOG_DETAIL, VORN7240_LOG_ZDROJ, text);
}

void Chyba(const char* text)
{
    (void)Log_Zapis(VORN7240_LOG_CHYBA, VORN7240_LOG_ZDROJ, text);
}

// Shared body of the stop and start commands: sends one byte to the control register. After a
// failure the log holds the start and error entries but no end entry.
int ZapisRizeni(std::uint8_t hodnota, const char* start, const char* chyba, const char* konec)
{
    Detail(start);
    std::array<std::uint8_t, 16> data{};
    data[0] = hodnota;
    if (VORNLKX_WriteReg(VORN7240_REG_RIZENI, data, 1) != VORNLKX_OK)
    {
        Chyba(chyba);
        return 3;
    }
    Detail(konec);
    return 0;
}

} // namespace

// Passes the link's own result through, so callers compare it with VORNLKX_OK rather than with the
// codes of the operations below.
int VORN7240_ZapisReg16(std::uint8_t adresa, std::array<std::uint8_t, 16> data, std::uint8_t pocet)
{
    return VORNLKX_WriteReg(adresa, data, pocet);
}

int VORN7240_CteniReg16(std::uint8_t adresa, std::uint8_t* buffer, std::uint8_t pocet)
{
    return VORNLKX_ReadReg(adresa, buffer, pocet);
}

int VORN7240_StopMereniGenerovani()
{
    return ZapisRizeni(VORN7240_RIZENI_STOP, "VORN7240_StopMereniGenerovani - start",
                       "VORN7240_StopMereniGenerovani - chyba - VORNLKX_WriteReg",
                       "VORN7240_StopMereniGenerovani - konec");
}

int VORN7240_StartMereniSW()
{
    return ZapisRizeni(VORN7240_RIZENI_START_SW, "VORN7240_StartMereniSW - start",
                       "VORN7240_StartMereniSW - chyba - VORNLKX_WriteReg",
                       "VORN7240_StartMereniSW - konec");
}

int VORN7240_AIN_ZapisKonfig()
{
    static constexpr const char* chyba = "VORN7240_AIN_ZapisKonfig - chyba - VORN7240_ZapisReg16";
    TVORN7240_Data& d = VORN7240_Data;
    Detail("VORN7240_AIN_ZapisKonfig - start");
    Detail("VORN7240_AIN_ZapisKonfig - konfigurace AIN - rozsah - VORN7240_ZapisReg16");

    // Bits 0..6 carry the range code, bit 7 the 24-bit resolution.
    std::array<std::uint8_t, 16> konfig{};
    // Range 3 with resolution 1 gives 3 + 0x80 = 0x83. Only bit 0 of the resolution counts; a
    // range above 127 would spill into bit 7.
    for (std::size_t i = 0; i < VORN7240_POCET_AIN; ++i)
        konfig[i] = static_cast<std::uint8_t>(d.RozsahAIN[i] +
                                              VORN7240_AIN_24BIT * (d.RozliseniAIN[i] & 1));
    if (VORN7240_ZapisReg16(VORN7240_REG_AIN_KONFIG, konfig, 16) != VORNLKX_OK)
    {
        Chyba(chyba);
        return 3;
    }

    // Counted only once the module has taken the ranges. If the divider write below fails, the
    // function returns 3 with the new count already stored.
    d.PocetMerenychAIN = 0;
    for (std::size_t i = 0; i < VORN7240_POCET_AIN; ++i)
        if (d.RozsahAIN[i] != 0)
            ++d.PocetMerenychAIN;

    Detail("VORN7240_AIN_ZapisKonfig - konfigurace AIN - vzorkovaci frekvence - "
           "VORN7240_ZapisReg16");
    std::array<std::uint8_t, 16> delicka{};
    // Lowest byte first: 0x012345 is sent as 0x45, 0x23, 0x01. Bits 24 to 31 are dropped.
    delicka[0] = static_cast<std::uint8_t>(d.DelickaAIN);
    delicka[1] = static_cast<std::uint8_t>(d.DelickaAIN >> 8);
    delicka[2] = static_cast<std::uint8_t>(d.DelickaAIN >> 16);
    if (VORN7240_ZapisReg16(VORN7240_REG_AIN_DELICKA, delicka, 3) != VORNLKX_OK)
    {
        Chyba(chyba);
        return 3;
    }
    Detail("VORN7240_AIN_ZapisKonfig - konec");
    return 0;
}

int VORN7240_DIO_Cteni()
{
    Detail("VORN7240_DIO_Cteni - start");
    // Bytes the module does not deliver read as 0 rather than as stale stack.
    std::array<std::uint8_t, 8> buffer{};
    if (VORN7240_CteniReg16(VORN7240_REG_DIO, buffer.data(), 8) != VORNLKX_OK)
        return 2;
    // Stored only after a successful read, so a failed one leaves the previous values in place;
    // the return value 2 is what tells them from fresh ones.
    VORN7240_Data.HodnotaDIO = buffer;
    Detail("VORN7240_DIO_Cteni - konec");
    return 0;
}

int VORN7240_XDIN_Cteni()
{
    Detail("VORN7240_XDIN_Cteni - start");
    std::uint8_t hodnota = 0;
    if (VORN7240_CteniReg16(VORN7240_REG_XDIN, &hodnota, 1) != VORNLKX_OK)
        return 2;
    // The whole register byte is kept, not just the input's bit 0, so a reader of the field has to
    // mask it.
    VORN7240_Data.HodnotaXDIN = hodnota;
    Detail("VORN7240_XDIN_Cteni - konec");
    return 0;
}

int VORN7240_DOUT0_Zapis()
{
    Detail("VORN7240_DOUT0_Zapis - start");
    std::array<std::uint8_t, 16> data{};
    data[0] = VORN7240_Data.HodnotaDOUT[0];
    // A failed write shows only in the return value 1.
    const int r = VORN7240_ZapisReg16(VORN7240_REG_DOUT, data, 1);
    // The end is logged whether or not the write went through; there is no error entry.
    Detail("VORN7240_DOUT0_Zapis - konec");
    return r != VORNLKX_OK ? 1 : 0;
}
