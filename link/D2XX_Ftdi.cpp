#include "link/D2XX_Ftdi.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// The device types of the D2XX device list.
constexpr std::uint32_t TYP_BM = 0;
constexpr std::uint32_t TYP_AM = 1;
constexpr std::uint32_t TYP_NEZNAMY = 3;
constexpr std::uint32_t TYP_2232C = 4;
constexpr std::uint32_t TYP_232R = 5;
constexpr std::uint32_t TYP_2232H = 6;
constexpr std::uint32_t TYP_4232H = 7;
constexpr std::uint32_t TYP_232H = 8;
constexpr std::uint32_t TYP_230X = 9;
// Flag bits of a device entry: open, and a high-speed chip.
constexpr std::uint32_t PRIZNAK_OTEVRENO = 0x1;
constexpr std::uint32_t PRIZNAK_HIGH_SPEED = 0x2;

// What one poll of the receive side takes at most; the queue stops growing past its limit, as
// the driver's own buffer does.
constexpr int KUS_CTENI = 4096;
constexpr std::size_t MAX_FRONTA = std::size_t{256} * 1024;

// A chip as libusb shows it: its type and how many channels (interfaces) it has.
struct Cip
{
    std::uint32_t typ = TYP_NEZNAMY;
    int kanaly = 1;
    bool highSpeed = false;
};

Cip RozpoznatCip(const libusb_device_descriptor& d)
{
    Cip c;
    switch (d.bcdDevice & 0xFF00)
    {
    case 0x0200:
        c.typ = d.iSerialNumber == 0 ? TYP_BM : TYP_AM;
        break;
    case 0x0400:
        c.typ = TYP_BM;
        break;
    case 0x0500:
        c.typ = TYP_2232C;
        c.kanaly = 2;
        break;
    case 0x0600:
        c.typ = TYP_232R;
        break;
    case 0x0700:
        c.typ = TYP_2232H;
        c.kanaly = 2;
        c.highSpeed = true;
        break;
    case 0x0800:
        c.typ = TYP_4232H;
        c.kanaly = 4;
        c.highSpeed = true;
        break;
    case 0x0900:
        c.typ = TYP_232H;
        c.highSpeed = true;
        break;
    case 0x1000:
        c.typ = TYP_230X;
        break;
    default:
        break;
    }
    return c;
}

// One entry of the device list: a channel of a chip.
struct Zaznam
{
    std::uint32_t flags = 0;
    std::uint32_t typ = TYP_NEZNAMY;
    std::uint32_t id = 0;
    std::uint32_t locId = 0;
    std::array<char, D2XX_DELKA_SERIOVEHO_CISLA> cislo{};
    std::array<char, D2XX_DELKA_POPISU> popis{};
    TD2XX_Handle handle = nullptr;
};

// An open channel: its libftdi context and the bytes received but not yet read.
struct Spojeni
{
    ftdi_context* ftdi = nullptr;
    std::uint8_t bus = 0;
    std::uint8_t adresa = 0;
    int kanal = 0;
    bool mrtve = false; // the device went away: every call fails until the close
    std::vector<std::uint8_t> fronta;

    Spojeni() = default;
    Spojeni(const Spojeni&) = delete;
    Spojeni& operator=(const Spojeni&) = delete;
    ~Spojeni()
    {
        if (ftdi != nullptr)
            ftdi_free(ftdi);
    }
};

struct Stav
{
    std::mutex zamek;
    std::vector<Zaznam> seznam;                    // the last device list
    std::vector<std::unique_ptr<Spojeni>> spojeni; // the open channels
    std::string posledniChyba;
    int cteniMs = 250;
    int zapisMs = 1000;
};

Stav& S()
{
    static Stav s;
    return s;
}

// Fills a fixed field: NUL-padded when shorter, cut and unterminated when not.
template <std::size_t N> void Vyplnit(std::array<char, N>& pole, const std::string& text)
{
    pole.fill('\0');
    std::copy_n(text.begin(), std::min(N, text.size()), pole.begin());
}

// The version as the D2XX word 0x00MMmmpp, each part in decimal digits as the library shows.
std::uint32_t SlovoVerze(int major, int minor, int micro)
{
    auto bcd = [](int v)
    {
        const auto u = static_cast<std::uint32_t>(std::clamp(v, 0, 99));
        return ((u / 10) << 4) | (u % 10);
    };
    return bcd(major) << 16 | bcd(minor) << 8 | bcd(micro);
}

std::string Umisteni(libusb_device* dev)
{
    return "USB " + std::to_string(libusb_get_bus_number(dev)) + "-" +
           std::to_string(libusb_get_device_address(dev));
}

// The user's words for what libusb could not do with a device.
std::string TextChyby(int kod, libusb_device* dev)
{
    const std::string kde = dev != nullptr ? " (" + Umisteni(dev) + ")" : std::string();
    switch (kod)
    {
    case LIBUSB_ERROR_ACCESS:
        return "no permission to use the FTDI device" + kde +
               ": install the package's udev rule for the modules, add the user to the plugdev "
               "group and log in again";
    case LIBUSB_ERROR_BUSY:
        return "the FTDI device" + kde + " is in use by another program";
    case LIBUSB_ERROR_NO_DEVICE:
        return "the FTDI device" + kde + " is gone (unplugged)";
    default:
        return std::string("libusb failed") + kde + ": " +
               libusb_strerror(static_cast<libusb_error>(kod));
    }
}

// libftdi reports that libusb could not open a device but not why: ask libusb directly.
int ProcNelzeOtevrit(libusb_device* dev)
{
    libusb_device_handle* h = nullptr;
    const int r = libusb_open(dev, &h);
    if (r == 0)
        libusb_close(h);
    return r;
}

Spojeni* Najit(Stav& s, TD2XX_Handle handle)
{
    for (const auto& p : s.spojeni)
        if (p.get() == handle)
            return p.get();
    return nullptr;
}

// Where a device sits: its bus, then the hub ports down to it.
std::vector<std::uint8_t> Poradi(libusb_device* dev)
{
    std::array<std::uint8_t, 8> porty{};
    const int n = libusb_get_port_numbers(dev, porty.data(), static_cast<int>(porty.size()));
    std::vector<std::uint8_t> r{libusb_get_bus_number(dev)};
    r.insert(r.end(), porty.begin(), porty.begin() + std::max(n, 0));
    r.push_back(libusb_get_device_address(dev));
    return r;
}

// The FTDI chips on the bus; the list is freed with the context.
// Devices belong to the libusb context that listed them: an open channel lists through its own
// context, which lives as long as the channel.
struct Vycet
{
    ftdi_context* ftdi;
    bool vlastni;
    ftdi_device_list* seznam = nullptr;
    int pocet = 0;
    std::vector<libusb_device*> cipy; // by bus and port, so that the order stays put
    explicit Vycet(ftdi_context* kontext = nullptr)
        : ftdi(kontext != nullptr ? kontext : ftdi_new()), vlastni(kontext == nullptr)
    {
        if (ftdi != nullptr)
            pocet = ftdi_usb_find_all(ftdi, &seznam, 0, 0);
        for (ftdi_device_list* p = seznam; p != nullptr; p = p->next)
            cipy.push_back(p->dev);
        std::stable_sort(cipy.begin(), cipy.end(),
                         [](libusb_device* a, libusb_device* b) { return Poradi(a) < Poradi(b); });
    }
    ~Vycet()
    {
        ftdi_list_free(&seznam);
        if (vlastni && ftdi != nullptr)
            ftdi_free(ftdi);
    }
    Vycet(const Vycet&) = delete;
    Vycet& operator=(const Vycet&) = delete;
};

void Zavrit(Spojeni& c)
{
    // Releasing the interface gives it back to the kernel's serial driver.
    (void)ftdi_usb_close(c.ftdi);
    ftdi_free(c.ftdi);
    c.ftdi = nullptr;
}

// A failed transfer. libftdi does not always pass libusb's code on, so the device is asked for
// its status: one that went away stays dead, and the text of the failure is kept.
TD2XX_Status ChybaPrenosu(Stav& s, Spojeni& c, int kod)
{
    if (kod != LIBUSB_ERROR_NO_DEVICE && c.ftdi->usb_dev != nullptr)
    {
        std::array<unsigned char, 2> stav{};
        const int r = libusb_control_transfer(c.ftdi->usb_dev, LIBUSB_ENDPOINT_IN,
                                              LIBUSB_REQUEST_GET_STATUS, 0, 0, stav.data(),
                                              static_cast<std::uint16_t>(stav.size()), 100);
        if (r == LIBUSB_ERROR_NO_DEVICE)
            kod = r;
    }
    if (kod == LIBUSB_ERROR_NO_DEVICE)
    {
        c.mrtve = true;
        s.posledniChyba = TextChyby(kod, libusb_get_device(c.ftdi->usb_dev));
    }
    else
    {
        s.posledniChyba = std::string("USB transfer failed: ") + ftdi_get_error_string(c.ftdi);
    }
    return D2XX_IO_ERROR;
}

// Moves what the chip has sent into the channel's queue (the status bytes of each packet are
// stripped by libftdi). Stops at the first packet without data.
TD2XX_Status Prijmout(Stav& s, Spojeni& c)
{
    std::array<std::uint8_t, KUS_CTENI> kus{};
    while (c.fronta.size() < MAX_FRONTA)
    {
        const int n = ftdi_read_data(c.ftdi, kus.data(), static_cast<int>(kus.size()));
        if (n < 0)
            return ChybaPrenosu(s, c, n);
        c.fronta.insert(c.fronta.end(), kus.begin(), kus.begin() + n);
        if (n < static_cast<int>(kus.size()))
            break;
    }
    return D2XX_OK;
}

TD2XX_Status D2XX_API CreateDeviceInfoList(std::uint32_t* pocet)
{
    if (pocet == nullptr)
        return D2XX_OTHER_ERROR;
    *pocet = 0;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    s.seznam.clear();
    s.posledniChyba.clear();
    Vycet v;
    if (v.ftdi == nullptr || v.pocet < 0)
    {
        s.posledniChyba = "libusb could not list the USB devices";
        return D2XX_OTHER_ERROR;
    }
    for (libusb_device* dev : v.cipy)
    {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != 0)
            continue;
        const Cip cip = RozpoznatCip(d);
        std::array<char, D2XX_DELKA_POPISU + 1> popis{};
        std::array<char, D2XX_DELKA_SERIOVEHO_CISLA + 1> cislo{};
        if (ftdi_usb_get_strings2(v.ftdi, dev, nullptr, 0, popis.data(),
                                  static_cast<int>(popis.size()), cislo.data(),
                                  static_cast<int>(cislo.size())) < 0)
        {
            // Listed without its texts, as the D2XX library lists a device it cannot open; the
            // reason is kept for the user.
            popis.fill('\0');
            cislo.fill('\0');
            const int kod = ProcNelzeOtevrit(dev);
            if (kod != 0)
                s.posledniChyba = TextChyby(kod, dev);
        }
        const std::uint8_t bus = libusb_get_bus_number(dev);
        const std::uint8_t adresa = libusb_get_device_address(dev);
        for (int k = 0; k < cip.kanaly; ++k)
        {
            Zaznam z;
            z.typ = cip.typ;
            z.id = static_cast<std::uint32_t>(d.idVendor) << 16 | d.idProduct;
            z.locId = (static_cast<std::uint32_t>(bus) << 12 | std::uint32_t{adresa} << 4) +
                      static_cast<std::uint32_t>(k + 1);
            z.flags = cip.highSpeed ? PRIZNAK_HIGH_SPEED : 0;
            std::string c = cislo.data();
            std::string o = popis.data();
            // Each channel of a multi-channel chip is a device of its own, named by a suffix.
            if (cip.kanaly > 1 && !c.empty())
                c += static_cast<char>('A' + k);
            if (cip.kanaly > 1 && !o.empty())
                o += std::string(" ") + static_cast<char>('A' + k);
            Vyplnit(z.cislo, c);
            Vyplnit(z.popis, o);
            for (const auto& h : s.spojeni)
                if (h->bus == bus && h->adresa == adresa && h->kanal == k)
                {
                    z.flags |= PRIZNAK_OTEVRENO;
                    z.handle = h.get();
                }
            s.seznam.push_back(z);
        }
    }
    *pocet = static_cast<std::uint32_t>(s.seznam.size());
    return D2XX_OK;
}

TD2XX_Status D2XX_API GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                          std::uint32_t* typ, std::uint32_t* id,
                                          std::uint32_t* locId, void* serioveCislo, void* popis,
                                          TD2XX_Handle* handle)
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    if (index >= s.seznam.size())
        return D2XX_DEVICE_NOT_FOUND;
    const Zaznam& z = s.seznam[index];
    if (flags != nullptr)
        *flags = z.flags;
    if (typ != nullptr)
        *typ = z.typ;
    if (id != nullptr)
        *id = z.id;
    if (locId != nullptr)
        *locId = z.locId;
    if (serioveCislo != nullptr)
        std::memcpy(serioveCislo, z.cislo.data(), z.cislo.size());
    if (popis != nullptr)
        std::memcpy(popis, z.popis.data(), z.popis.size());
    if (handle != nullptr)
        *handle = z.handle;
    return D2XX_OK;
}

TD2XX_Status D2XX_API GetLibraryVersion(std::uint32_t* verze)
{
    if (verze == nullptr)
        return D2XX_OTHER_ERROR;
    const ftdi_version_info v = ftdi_get_library_version();
    *verze = SlovoVerze(v.major, v.minor, v.micro);
    return D2XX_OK;
}

TD2XX_Status D2XX_API Open(int index, TD2XX_Handle* handle)
{
    if (handle == nullptr)
        return D2XX_INVALID_HANDLE;
    *handle = D2XX_NEPLATNY_HANDLE;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    s.posledniChyba.clear();
    if (index < 0)
        return D2XX_DEVICE_NOT_FOUND;
    // Declared before the list, so that the list goes first when the open fails.
    auto c = std::make_unique<Spojeni>();
    c->ftdi = ftdi_new();
    if (c->ftdi == nullptr)
        return D2XX_OTHER_ERROR;
    Vycet v(c->ftdi);
    if (v.pocet < 0)
        return D2XX_DEVICE_NOT_FOUND;
    // Indexes count channels in the live list, as the D2XX library counts them.
    int zbyva = index;
    for (libusb_device* dev : v.cipy)
    {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(dev, &d) != 0)
            continue;
        const Cip cip = RozpoznatCip(d);
        if (zbyva >= cip.kanaly)
        {
            zbyva -= cip.kanaly;
            continue;
        }
        c->bus = libusb_get_bus_number(dev);
        c->adresa = libusb_get_device_address(dev);
        c->kanal = zbyva;
        c->ftdi->usb_read_timeout = s.cteniMs;
        c->ftdi->usb_write_timeout = s.zapisMs;
        // The kernel's serial driver leaves only the interface opened here, and gets it back
        // at the close.
        c->ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        const auto rozhrani = static_cast<ftdi_interface>(INTERFACE_A + zbyva);
        int r = ftdi_set_interface(c->ftdi, rozhrani);
        if (r == 0)
            r = ftdi_usb_open_dev(c->ftdi, dev);
        if (r < 0)
        {
            int kod = LIBUSB_ERROR_OTHER;
            if (r == -5) // the interface could not be claimed
                kod = LIBUSB_ERROR_BUSY;
            const int proc = ProcNelzeOtevrit(dev);
            if (proc != 0)
                kod = proc;
            s.posledniChyba = TextChyby(kod, dev);
            return D2XX_DEVICE_NOT_OPENED;
        }
        // Nothing the chip held from before the open reaches the link.
        if (ftdi_tcioflush(c->ftdi) < 0)
        {
            s.posledniChyba = TextChyby(LIBUSB_ERROR_IO, dev);
            (void)ftdi_usb_close(c->ftdi);
            return D2XX_DEVICE_NOT_OPENED;
        }
        *handle = c.get();
        s.spojeni.push_back(std::move(c));
        return D2XX_OK;
    }
    return D2XX_DEVICE_NOT_FOUND;
}

TD2XX_Status D2XX_API GetDriverVersion(TD2XX_Handle handle, std::uint32_t* verze)
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    const Spojeni* c = Najit(s, handle);
    if (c == nullptr || verze == nullptr)
        return D2XX_INVALID_HANDLE;
    if (c->mrtve)
        return D2XX_IO_ERROR;
    // The driver below libftdi is libusb.
    const libusb_version* v = libusb_get_version();
    *verze = SlovoVerze(v->major, v->minor, v->micro);
    return D2XX_OK;
}

TD2XX_Status D2XX_API SetFlowControl(TD2XX_Handle handle, std::uint16_t rezim, std::uint8_t xon,
                                     std::uint8_t xoff)
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    Spojeni* c = Najit(s, handle);
    if (c == nullptr)
        return D2XX_INVALID_HANDLE;
    if (c->mrtve)
        return D2XX_IO_ERROR;
    int r = 0;
    switch (rezim)
    {
    case 0x0000:
        r = ftdi_setflowctrl(c->ftdi, SIO_DISABLE_FLOW_CTRL);
        break;
    case D2XX_FLOW_RTS_CTS:
        r = ftdi_setflowctrl(c->ftdi, SIO_RTS_CTS_HS);
        break;
    case 0x0200:
        r = ftdi_setflowctrl(c->ftdi, SIO_DTR_DSR_HS);
        break;
    case 0x0400:
        r = ftdi_setflowctrl_xonxoff(c->ftdi, xon, xoff);
        break;
    default:
        return D2XX_OTHER_ERROR;
    }
    return r < 0 ? ChybaPrenosu(s, *c, r) : D2XX_OK;
}

TD2XX_Status D2XX_API Close(TD2XX_Handle handle)
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    const auto it = std::find_if(s.spojeni.begin(), s.spojeni.end(),
                                 [handle](const auto& p) { return p.get() == handle; });
    if (it == s.spojeni.end())
        return D2XX_INVALID_HANDLE;
    const bool mrtve = (*it)->mrtve;
    Zavrit(**it);
    s.spojeni.erase(it);
    return mrtve ? D2XX_IO_ERROR : D2XX_OK;
}

TD2XX_Status D2XX_API Write(TD2XX_Handle handle, void* data, std::uint32_t delka,
                            std::uint32_t* zapsano)
{
    if (zapsano != nullptr)
        *zapsano = 0;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    Spojeni* c = Najit(s, handle);
    if (c == nullptr || zapsano == nullptr || (data == nullptr && delka != 0))
        return D2XX_INVALID_HANDLE;
    if (c->mrtve)
        return D2XX_IO_ERROR;
    if (delka > 0x7FFFFFFFu)
        return D2XX_OTHER_ERROR;
    const int n =
        ftdi_write_data(c->ftdi, static_cast<const unsigned char*>(data), static_cast<int>(delka));
    if (n < 0)
        return ChybaPrenosu(s, *c, n);
    *zapsano = static_cast<std::uint32_t>(n);
    return D2XX_OK;
}

TD2XX_Status D2XX_API GetQueueStatus(TD2XX_Handle handle, std::uint32_t* vefronte)
{
    if (vefronte != nullptr)
        *vefronte = 0;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    Spojeni* c = Najit(s, handle);
    if (c == nullptr || vefronte == nullptr)
        return D2XX_INVALID_HANDLE;
    if (c->mrtve)
        return D2XX_IO_ERROR;
    const TD2XX_Status st = Prijmout(s, *c);
    *vefronte = static_cast<std::uint32_t>(c->fronta.size());
    return st;
}

TD2XX_Status D2XX_API Read(TD2XX_Handle handle, void* data, std::uint32_t delka,
                           std::uint32_t* precteno)
{
    if (precteno != nullptr)
        *precteno = 0;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    Spojeni* c = Najit(s, handle);
    if (c == nullptr || precteno == nullptr || (data == nullptr && delka != 0))
        return D2XX_INVALID_HANDLE;
    if (c->mrtve)
        return D2XX_IO_ERROR;
    if (c->fronta.size() < delka)
    {
        const TD2XX_Status st = Prijmout(s, *c);
        if (st != D2XX_OK)
            return st;
    }
    const std::size_t n = std::min<std::size_t>(delka, c->fronta.size());
    std::copy_n(c->fronta.begin(), n, static_cast<std::uint8_t*>(data));
    c->fronta.erase(c->fronta.begin(), c->fronta.begin() + static_cast<std::ptrdiff_t>(n));
    *precteno = static_cast<std::uint32_t>(n);
    return D2XX_OK;
}

const TD2XX Tabulka = {
    &CreateDeviceInfoList,
    &GetDeviceInfoDetail,
    &GetLibraryVersion,
    &Open,
    &GetDriverVersion,
    &SetFlowControl,
    &Close,
    &Write,
    &GetQueueStatus,
    &Read,
};

} // namespace

const TD2XX& D2XX_Ftdi()
{
    return Tabulka;
}

bool D2XX_NactiFtdi()
{
    // libusb must be able to start; nothing else is checked before the first search.
    ftdi_context* f = ftdi_new();
    if (f == nullptr)
        return false;
    ftdi_free(f);
    D2XX = &Tabulka;
    return true;
}

void D2XX_UvolnitFtdi()
{
    if (D2XX == &Tabulka)
        D2XX = &D2XX_Nedostupna;
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    for (const auto& c : s.spojeni)
        Zavrit(*c);
    s.spojeni.clear();
    s.seznam.clear();
}

std::string D2XX_FtdiPosledniChyba()
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    return s.posledniChyba;
}

void D2XX_FtdiNastavitCekani(int cteniMs, int zapisMs)
{
    Stav& s = S();
    const std::lock_guard zamek(s.zamek);
    s.cteniMs = cteniMs;
    s.zapisMs = zapisMs;
    for (const auto& c : s.spojeni)
    {
        c->ftdi->usb_read_timeout = cteniMs;
        c->ftdi->usb_write_timeout = zapisMs;
    }
}
