/*
 * Binds the driver calls at run time and switches the shared D2XX pointer between the loaded table
 * and one of failing stubs, so callers can call through it without a null check. Loading first
 * drops the earlier library, then resolves every symbol into a local table, and publishes that
 * table only when it is complete. Unloading moves the pointer back to the stubs before the module
 * is released.
 */
#include "link/D2XX.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace
{

TD2XX_Status D2XX_API NedostupnaSeznam(std::uint32_t*)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaDetail(std::uint32_t, std::uint32_t*, std::uint32_t*,
                                       std::uint32_t*, std::uint32_t*, void*, void*, TD2XX_Handle*)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaVerze(std::uint32_t*)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaOpen(int, TD2XX_Handle*)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaDriver(TD2XX_Handle, std::uint32_t*)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaFlow(TD2XX_Handle, std::uint16_t, std::uint8_t, std::uint8_t)
{
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaClose(TD2XX_Handle)
{
    return D2XX_OTHER_ERROR;
}
// Write and Read have the same signature, so this one stub fills both slots.
TD2XX_Status D2XX_API NedostupnaPrenos(TD2XX_Handle, void*, std::uint32_t, std::uint32_t* pocet)
{
    // Zeroes the count so that a caller who looks at it despite the failure sees no bytes moved.
    if (pocet != nullptr)
        *pocet = 0;
    return D2XX_OTHER_ERROR;
}
TD2XX_Status D2XX_API NedostupnaFronta(TD2XX_Handle, std::uint32_t* pocet)
{
    if (pocet != nullptr)
        *pocet = 0;
    return D2XX_OTHER_ERROR;
}

// The loaded library's table and its module handle; written only by the loader, which runs on
// the GUI thread before any traffic.
TD2XX Nactena{};
void* KnihovnaModul = nullptr;

void* Symbol(void* modul, const char* jmeno)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(modul), jmeno));
#else
    return dlsym(modul, jmeno);
#endif
}

void Zavrit(void* modul)
{
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(modul));
#else
    dlclose(modul);
#endif
}

// The target's type F supplies the signature for the cast; a missing symbol leaves the target
// untouched.
template <typename F> bool Nacti(void* modul, const char* jmeno, F& cil)
{
    void* s = Symbol(modul, jmeno);
    if (s == nullptr)
        return false;
    // Function and object pointers share a representation on every platform the tool runs on.
    cil = reinterpret_cast<F>(s);
    return true;
}

} // namespace

// Entries are matched to the members of TD2XX by position, so the order must follow the struct.
const TD2XX D2XX_Nedostupna = {
    &NedostupnaSeznam, &NedostupnaDetail, &NedostupnaVerze,  &NedostupnaOpen,   &NedostupnaDriver,
    &NedostupnaFlow,   &NedostupnaClose,  &NedostupnaPrenos, &NedostupnaFronta, &NedostupnaPrenos,
};

const TD2XX* D2XX = &D2XX_Nedostupna;

bool D2XX_NactiKnihovnuZ(const char* jmeno)
{
    // Only one module handle is kept, so the old library must go before a new one takes its place.
    D2XX_Uvolnit();
#if defined(_WIN32)
    void* modul = reinterpret_cast<void*>(LoadLibraryA(jmeno));
#else
    // RTLD_NOW makes unresolved dependencies fail here instead of at a later call.
    void* modul = dlopen(jmeno, RTLD_NOW | RTLD_LOCAL);
#endif
    if (modul == nullptr)
        return false;

    TD2XX t{};
    // The chain stops at the first missing name.
    const bool vse = Nacti(modul, "FT_CreateDeviceInfoList", t.CreateDeviceInfoList) &&
                     Nacti(modul, "FT_GetDeviceInfoDetail", t.GetDeviceInfoDetail) &&
                     Nacti(modul, "FT_GetLibraryVersion", t.GetLibraryVersion) &&
                     Nacti(modul, "FT_Open", t.Open) &&
                     Nacti(modul, "FT_GetDriverVersion", t.GetDriverVersion) &&
                     Nacti(modul, "FT_SetFlowControl", t.SetFlowControl) &&
                     Nacti(modul, "FT_Close", t.Close) && Nacti(modul, "FT_Write", t.Write) &&
                     Nacti(modul, "FT_GetQueueStatus", t.GetQueueStatus) &&
                     Nacti(modul, "FT_Read", t.Read);
    if (!vse)
    {
        Zavrit(modul);
        return false;
    }
    Nactena = t;
    KnihovnaModul = modul;
    D2XX = &Nactena;
    return true;
}

bool D2XX_NactiKnihovnu()
{
#if defined(_WIN32)
    return D2XX_NactiKnihovnuZ("FTD2XX.DLL");
#else
    return D2XX_NactiKnihovnuZ("libftd2xx.so");
#endif
}

void D2XX_Uvolnit()
{
    // The pointer moves first, or it would lead to functions of an unloaded library. A table from
    // another provider stays installed.
    if (D2XX == &Nactena)
        D2XX = &D2XX_Nedostupna;
    if (KnihovnaModul != nullptr)
    {
        Zavrit(KnihovnaModul);
        KnihovnaModul = nullptr;
    }
    Nactena = TD2XX{};
}
