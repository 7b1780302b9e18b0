/*
 * Puts emulated two-channel USB serial chips on a umockdev bus, so that a client using usbfs
 * device nodes talks to the modules of the simulator. Ioctl takes each request, finds the calling
 * client's URB queues and passes the work on: bulk transfers become Read and Write calls on a
 * simulator channel, control transfers are mostly answered from the chip's own state. A finished
 * URB waits in its client's queue until that client reaps it. One mutex per device guards this
 * state; the helpers expect it to be held already and must not lock it again. Doplnit has to run
 * again after modules are added, plugged or unplugged in the simulator, because nothing here
 * watches for that.
 */
#include "tests/usb/EmulovanyCip.h"

#include <glib/gstdio.h>
#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace usbemu
{

namespace
{

// Must agree with the endpoint descriptors below, whose size bytes 0x00, 0x02 read as 512 in
// little-endian order.
constexpr int kPaket = 512;      // high-speed bulk packet
constexpr int kStavoveBajty = 2; // modem status at the start of each IN packet
// The same two bytes head the IN packets and answer the modem status request, so both ways of
// asking agree.
constexpr std::uint8_t kModemStav0 = 0x31;
constexpr std::uint8_t kModemStav1 = 0x60;
constexpr int kSetup = 8; // setup packet at the start of a control URB's buffer

// The chip's descriptors as the kernel shows them in sysfs: device, then the configuration with
// two vendor-specific interfaces of two bulk endpoints each.
constexpr std::array<std::uint8_t, 18 + 55> kDeskriptory = {
    18,   1,    0x00, 0x02, 0,    0,    0,    64,   0x03,
    0x04, 0x10, 0x60, 0x00, 0x07, 1,    2,    3,    1,  // device
    9,    2,    55,   0,    2,    1,    0,    0x80, 50, // config
    9,    4,    0,    0,    2,    0xFF, 0xFF, 0xFF, 2,  // interface A
    7,    5,    0x81, 2,    0x00, 0x02, 0,              // EP 1 IN
    7,    5,    0x02, 2,    0x00, 0x02, 0,              // EP 2 OUT
    9,    4,    1,    0,    2,    0xFF, 0xFF, 0xFF, 2,  // interface B
    7,    5,    0x83, 2,    0x00, 0x02, 0,              // EP 3 IN
    7,    5,    0x04, 2,    0x00, 0x02, 0,              // EP 4 OUT
};

// Builds a USB string descriptor: total length, type 3, then UTF-16LE made by adding a zero byte
// after each character. "FTDI" gives 10 bytes, starting 10, 3, 'F', 0. The length has to fit one
// byte, so the text may have at most 126 characters, and they should be ASCII.
std::vector<std::uint8_t> RetezecUsb(const std::string& s)
{
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * s.size()), 3};
    for (const char c : s)
    {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

// A URB as the client submitted it: its memory, resolved into the emulation, stays referenced
// until it is reaped.
struct Urb
{
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    gulong adresa = 0; // the URB's address in the client, by which it is reaped or cancelled

    // A view of the resolved memory, not a copy: status and length set through it are what the
    // client finds after reaping.
    usbdevfs_urb& U() const { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }
    // Copies of an Urb share the references taken in Odeslat without counting them. When one moves
    // between queues, the old entry must be dropped unreleased, so that a single owner calls this.
    // The pointers are nulled, which makes a second call on the same object harmless.
    void Uvolnit()
    {
        if (buffer != nullptr)
            g_object_unref(buffer);
        if (urb != nullptr)
            g_object_unref(urb);
        buffer = urb = nullptr;
    }
};

// One open device node. A URB is reaped only through the node that submitted it.
struct Klient
{
    // Finished transfers in the order they ended, reaped from the front.
    std::deque<Urb> hotove;
    // Transfers parked by the NikdyNedokonci fault. They leave by being cancelled, by the device
    // vanishing or by the client going away.
    std::vector<Urb> cekajici;
    // Which of the two interfaces this client has claimed; a claim decides whose end closes the
    // simulator channel.
    std::array<bool, 2> drzi{};
};

} // namespace

struct EmulovanyCip::Zarizeni
{
    int modul = 0;
    std::string cislo;
    std::string popis;
    std::string uzel;
    std::string syspath; // empty while unplugged
    UMockdevIoctlBase* handler = nullptr;
    // Guards the fault, driver, channel, client, request and latency fields, which the ioctl
    // handler shares with the accessors the tests call. The node path and syspath are used outside
    // it.
    mutable std::mutex zamek;
    Porucha porucha = Porucha::Zadna;
    // Whether a kernel driver is bound to each interface. A plain claim is refused while it is.
    std::array<bool, 2> ovladac{true, true};
    // Simulator handles of the claimed channels. Null means unclaimed, or claimed while the
    // simulator had no such channel to open.
    std::array<TD2XX_Handle, 2> sim{};
    // A map keeps references to its entries valid when others are added; Zabrat also tells clients
    // apart by the address of their entry.
    std::map<UMockdevIoctlClient*, Klient> klienti;
    std::vector<Pozadavek> pozadavky;
    // Latency timer, one value for the whole chip: written by vendor request 0x09, read back by
    // 0x0A, and kept when the device is unplugged and plugged again.
    int latence = 16;
};

struct EmulovanyCip::Stav
{
    sim::Simulator* simulator = nullptr;
    UMockdevTestbed* testbed = nullptr;
    // The position is the simulator's module number. The devices are held by pointer because their
    // addresses are given to the ioctl signal and to the weak references, and must not move when
    // the vector grows.
    std::vector<std::unique_ptr<Zarizeni>> zarizeni;
};

namespace
{

using Zarizeni = EmulovanyCip::Zarizeni;

// Opens the simulator channel with this serial number, channel letter included. Open takes an
// index into the device list, so the list is built first and searched. Null means not found or not
// opened; callers go on with it as a channel that has no data and swallows what is written.
TD2XX_Handle OtevritKanal(const std::string& cislo)
{
    const TD2XX& api = sim::Simulator::api();
    std::uint32_t n = 0;
    if (api.CreateDeviceInfoList(&n) != D2XX_OK)
        return nullptr;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        std::array<char, D2XX_DELKA_SERIOVEHO_CISLA + 1> c{};
        std::array<char, D2XX_DELKA_POPISU> p{};
        if (api.GetDeviceInfoDetail(i, nullptr, nullptr, nullptr, nullptr, c.data(), p.data(),
                                    nullptr) != D2XX_OK)
            return nullptr;
        if (cislo == c.data())
        {
            TD2XX_Handle h = nullptr;
            return api.Open(static_cast<int>(i), &h) == D2XX_OK ? h : nullptr;
        }
    }
    return nullptr;
}

// Can be called for a channel that is already closed, which the destructor relies on when it
// closes both without asking who claimed them.
void ZavritKanal(Zarizeni& z, int rozhrani)
{
    auto& h = z.sim[static_cast<std::size_t>(rozhrani)];
    if (h != nullptr)
        (void)sim::Simulator::api().Close(h);
    h = nullptr;
}

// Drops what the module has sent and the chip not yet passed on.
bool Vyprazdnit(Zarizeni& z, int rozhrani)
{
    TD2XX_Handle h = z.sim[static_cast<std::size_t>(rozhrani)];
    // No open channel means nothing to drop, which counts as success; false is kept for a
    // simulator call that failed.
    if (h == nullptr)
        return true;
    const TD2XX& api = sim::Simulator::api();
    std::uint32_t n = 0;
    if (api.GetQueueStatus(h, &n) != D2XX_OK)
        return false;
    std::vector<std::uint8_t> pryc(n);
    std::uint32_t precteno = 0;
    return n == 0 || api.Read(h, pryc.data(), n, &precteno) == D2XX_OK;
}

// The client has gone (its device node closed): what it claimed is free again.
void KlientSkoncil(gpointer data, GObject* objekt)
{
    // The object is already being torn down here, so its pointer serves only as the key of the
    // map.
    auto* z = static_cast<Zarizeni*>(data);
    const std::lock_guard zamek(z->zamek);
    const auto it = z->klienti.find(reinterpret_cast<UMockdevIoctlClient*>(objekt));
    if (it == z->klienti.end())
        return;
    // Only the channels this client claimed are closed; the other interface may belong to another
    // client. The kernel driver is not bound again.
    for (int r = 0; r < 2; ++r)
        if (it->second.drzi[static_cast<std::size_t>(r)])
            ZavritKanal(*z, r);
    for (Urb& u : it->second.hotove)
        u.Uvolnit();
    for (Urb& u : it->second.cekajici)
        u.Uvolnit();
    z->klienti.erase(it);
}

// Finds the client's entry or creates it at its first ioctl. The weak reference is added just
// once, with the new entry, and the destructor has to remove it with the same function and data
// pointer.
Klient& KlientZ(Zarizeni& z, UMockdevIoctlClient* client)
{
    const auto it = z.klienti.find(client);
    if (it != z.klienti.end())
        return it->second;
    // umockdev reports no close of a device node; the client object's end is the close.
    g_object_weak_ref(G_OBJECT(client), &KlientSkoncil, &z);
    return z.klienti[client];
}

// Fills an IN transfer as the chip does: packets of 512 bytes, each two status bytes and up to
// 510 bytes the module sent; a short packet ends the transfer. False: the module is gone.
bool NaplnitIn(Zarizeni& z, int rozhrani, std::uint8_t* buf, int delka, int& skutecne)
{
    skutecne = 0;
    // No room even for the status bytes: the transfer succeeds with length 0.
    if (delka < kStavoveBajty)
        return true;
    // Room for module data once the status bytes are taken off. A buffer of 1024 holds 2 * 510 =
    // 1020 bytes; one of 700 holds 510 + 186 = 696; one of 513 holds 510, since its last byte
    // cannot fit a status pair.
    const int plnych = delka / kPaket;
    const int zbytek = delka % kPaket;
    const int kapacita = plnych * (kPaket - kStavoveBajty) + std::max(0, zbytek - kStavoveBajty);

    std::vector<std::uint8_t> data;
    TD2XX_Handle h = z.sim[static_cast<std::size_t>(rozhrani)];
    if (h != nullptr && z.porucha != Porucha::JenStavoveBajty)
    {
        const TD2XX& api = sim::Simulator::api();
        std::uint32_t n = 0;
        if (api.GetQueueStatus(h, &n) != D2XX_OK)
            return false;
        // Takes no more than fits; the rest stays in the simulator's queue for the next transfer.
        data.resize(std::min<std::uint32_t>(n, static_cast<std::uint32_t>(kapacita)));
        std::uint32_t precteno = 0;
        if (!data.empty() &&
            api.Read(h, data.data(), static_cast<std::uint32_t>(data.size()), &precteno) != D2XX_OK)
            return false;
        data.resize(precteno);
        // This fault passes on half of at most one packet: 300 bytes become 150, and 1020 become
        // 255. What is cut off has already been read from the simulator, so it is lost and does
        // not turn up later.
        if (z.porucha == Porucha::KratkyPaket && !data.empty())
            data.resize(std::min<std::size_t>(data.size(), kPaket - kStavoveBajty) / 2);
    }

    std::size_t odeslano = 0;
    int pos = 0;
    int posledni = 0;
    // Runs at least once, so an idle module still yields a packet of two status bytes. With 600
    // bytes of data and a buffer of 1024 the packets are 2 + 510 and 2 + 90, 604 bytes in all.
    do
    {
        buf[pos] = kModemStav0;
        buf[pos + 1] = kModemStav1;
        // The smallest of a packet's payload, the data left and the buffer left.
        posledni = static_cast<int>(std::min<std::size_t>(
            {static_cast<std::size_t>(kPaket - kStavoveBajty), data.size() - odeslano,
             static_cast<std::size_t>(delka - pos - kStavoveBajty)}));
        if (posledni > 0) // a status-only packet copies nothing (and data may be empty)
            std::memcpy(buf + pos + kStavoveBajty, data.data() + odeslano,
                        static_cast<std::size_t>(posledni));
        pos += kStavoveBajty + posledni;
        odeslano += static_cast<std::size_t>(posledni);
    } while (odeslano < data.size());
    // A full last packet does not end the transfer; the chip's next, status-only packet does.
    if (posledni == kPaket - kStavoveBajty && delka - pos >= kStavoveBajty)
    {
        buf[pos] = kModemStav0;
        buf[pos + 1] = kModemStav1;
        pos += kStavoveBajty;
    }
    skutecne = pos;
    return true;
}

// A control transfer: the chip's vendor requests and the standard descriptor requests.
// Returns the data stage's length, or -errno for a stall.
int Ridici(Zarizeni& z, std::uint8_t* buf, int delka)
{
    // Also covers a URB without a buffer, where buf is null: its length is below 8, so nothing is
    // read through it.
    if (delka < kSetup)
        return -EINVAL;
    const std::uint8_t typ = buf[0];
    const std::uint8_t pozadavek = buf[1];
    const auto hodnota = static_cast<std::uint16_t>(buf[2] | buf[3] << 8);
    const auto index = static_cast<std::uint16_t>(buf[4] | buf[5] << 8);
    // Limited to what the URB's buffer holds after the setup packet, so an answer cannot run past
    // it whatever length the client asks for.
    const int wLength = std::min<int>(buf[6] | buf[7] << 8, delka - kSetup);
    std::uint8_t* data = buf + kSetup;
    auto odpoved = [&](const std::uint8_t* p, std::size_t n)
    {
        // An answer longer than the request is cut, as on the bus: a client that asks for 9 bytes
        // of the configuration gets just its header.
        const int k = std::min(static_cast<int>(n), wLength);
        std::memcpy(data, p, static_cast<std::size_t>(k));
        return k;
    };
    // The low byte of wIndex numbers the channels from 1: 1 gives interface 0 and 2 gives
    // interface 1. A 0 is taken as the first channel, anything above 2 as the second.
    const int rozhrani = std::clamp((index & 0xFF) - 1, 0, 1);

    // Bits 5 and 6 of the request type tell vendor from standard requests, bit 7 the direction:
    // 0xC0 reads from the chip, 0x40 sets something in it.
    if ((typ & 0x60) == 0x40) // vendor
    {
        if ((typ & 0x80) != 0)
        {
            switch (pozadavek)
            {
            case 0x05: // modem status
            {
                const std::uint8_t s[] = {kModemStav0, kModemStav1};
                return odpoved(s, sizeof s);
            }
            case 0x0A: // latency timer
            {
                const auto l = static_cast<std::uint8_t>(z.latence);
                return odpoved(&l, 1);
            }
            case 0x0C: // pins
            {
                const std::uint8_t p = 0;
                return odpoved(&p, 1);
            }
            case 0x90: // EEPROM word: blank
            {
                const std::uint8_t w[] = {0xFF, 0xFF};
                return odpoved(w, sizeof w);
            }
            default:
                return -EPIPE;
            }
        }
        // Requests that set something are logged before they are carried out, so the log also has
        // those that fail or have no effect here. Reads are not logged.
        z.pozadavky.push_back({pozadavek, hodnota, index});
        switch (pozadavek)
        {
        case 0x00: // reset or purge
            return Vyprazdnit(z, rozhrani) ? 0 : -EPROTO;
        case 0x02: // flow control: the mode in the high byte of wIndex, XON/XOFF in wValue
        {
            // The low byte of wIndex is the channel and is masked off the mode. wValue carries two
            // characters: 0x1311 gives XON 0x11 and XOFF 0x13. With no open channel the request is
            // accepted and goes nowhere.
            const TD2XX_Handle h = z.sim[static_cast<std::size_t>(rozhrani)];
            if (h != nullptr && sim::Simulator::api().SetFlowControl(
                                    h, static_cast<std::uint16_t>(index & 0xFF00),
                                    static_cast<std::uint8_t>(hodnota & 0xFF),
                                    static_cast<std::uint8_t>(hodnota >> 8)) != D2XX_OK)
                return -EPROTO;
            return 0;
        }
        case 0x09:
            z.latence = hodnota & 0xFF;
            return 0;
        default:
            return 0; // baud rate, data characteristics, modem control, bit mode
        }
    }
    if (typ == 0x80 && pozadavek == 0) // GET_STATUS: bus-powered, no remote wake-up
    {
        const std::uint8_t s[] = {0, 0};
        return odpoved(s, sizeof s);
    }
    if (typ == 0x80 && pozadavek == 6) // GET_DESCRIPTOR
    {
        // wValue holds the descriptor type above its index: 0x0303 asks for string 3, the serial
        // number.
        const int druh = hodnota >> 8;
        const int cislo = hodnota & 0xFF;
        if (druh == 1)
            return odpoved(kDeskriptory.data(), 18);
        if (druh == 2)
            return odpoved(kDeskriptory.data() + 18, kDeskriptory.size() - 18);
        if (druh == 3)
        {
            // String 0 is the list of languages, here the single code 0x0409, US English.
            static const std::uint8_t jazyky[] = {4, 3, 0x09, 0x04};
            if (cislo == 0)
                return odpoved(jazyky, sizeof jazyky);
            // The order must match the string indexes 1, 2, 3 in the device descriptor:
            // manufacturer, product, serial number. The serial number here has no channel letter.
            const std::string texty[] = {"FTDI", z.popis, z.cislo};
            if (cislo < 1 || cislo > 3)
                return -EPIPE;
            const std::vector<std::uint8_t> d = RetezecUsb(texty[cislo - 1]);
            return odpoved(d.data(), d.size());
        }
        return -EPIPE;
    }
    if ((typ & 0x80) == 0)
        return 0; // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE
    return -EPIPE;
}

// The device leaves the bus: its pending transfers end, new requests fail with ENODEV.
void Zmizet(Zarizeni& z)
{
    // Set first of all, since this value makes Ioctl refuse new requests. Claims and open channels
    // stay as they are: a release is now refused too, so the channels close when the client goes
    // away.
    z.porucha = Porucha::Zmizi;
    for (auto& [c, k] : z.klienti)
    {
        for (Urb& u : k.cekajici)
        {
            u.U().status = -ESHUTDOWN;
            u.U().actual_length = 0;
            // Joins the queue behind what had already finished, so the client reaps in order. Only
            // the queue entry moves; the reference goes with it.
            k.hotove.push_back(u);
        }
        k.cekajici.clear();
    }
}

// The client's ioctl call waits for this answer, so each path through a request must come here
// exactly once. A failure is -1 with an errno value.
void Dokoncit(UMockdevIoctlClient* client, long vysledek, int chyba)
{
    umockdev_ioctl_client_complete(client, vysledek, chyba);
}

// Resolves the argument of an ioctl as a structure of type T.
template <typename T> T* Argument(UMockdevIoctlClient* client, UMockdevIoctlData** data)
{
    // The argument is the client's pointer; resolving it fetches the structure behind it. Null
    // means that memory could not be read, which callers have to check.
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
    return *data != nullptr ? reinterpret_cast<T*>((*data)->data) : nullptr;
}

// Carries the transfer out during the submission itself, so outside the NikdyNedokonci fault the
// URB has finished before the client's call returns. A failed transfer still counts as submitted
// and shows its error in the URB's status when reaped; the ioctl fails only for unreadable memory
// or an unsupported transfer type.
void Odeslat(Zarizeni& z, Klient& k, UMockdevIoctlClient* client)
{
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    Urb u;
    // Here the pointer value itself is wanted, not what it points at: Zrusit later looks for the
    // same number.
    std::memcpy(&u.adresa, arg->data, sizeof u.adresa);
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (u.urb == nullptr)
        return Dokoncit(client, -1, EFAULT);
    // Keeps the memory past the end of this ioctl, because the URB is reaped by a later one.
    g_object_ref(u.urb);
    usbdevfs_urb& urb = u.U();
    if (urb.buffer_length > 0)
    {
        u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                               static_cast<gsize>(urb.buffer_length), nullptr);
        if (u.buffer == nullptr)
        {
            // The URB is already referenced at this point and is in no queue, so it has to be
            // released here.
            u.Uvolnit();
            return Dokoncit(client, -1, EFAULT);
        }
        g_object_ref(u.buffer);
    }
    auto* buf = u.buffer != nullptr ? u.buffer->data : nullptr;
    urb.status = 0;
    urb.actual_length = 0;

    if (urb.type == USBDEVFS_URB_TYPE_CONTROL)
    {
        const int r = Ridici(z, buf, urb.buffer_length);
        if (r < 0)
            urb.status = r;
        else
            urb.actual_length = r;
    }
    else if (urb.type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & 0x80) != 0)
    {
        const int rozhrani = urb.endpoint == 0x83 ? 1 : 0;
        // The submission succeeds but the URB goes to the waiting queue, so the client sees a
        // transfer that never ends. Only IN transfers are affected.
        if (z.porucha == Porucha::NikdyNedokonci)
        {
            k.cekajici.push_back(u);
            return Dokoncit(client, 0, 0);
        }
        if (z.porucha == Porucha::StallIn)
            urb.status = -EPIPE;
        else if (!NaplnitIn(z, rozhrani, buf, urb.buffer_length, urb.actual_length))
        {
            // Comes before this URB is queued, so transfers that were still waiting are reaped
            // ahead of it.
            Zmizet(z);
            urb.status = -ESHUTDOWN;
        }
    }
    else if (urb.type == USBDEVFS_URB_TYPE_BULK)
    {
        const int rozhrani = urb.endpoint == 0x04 ? 1 : 0;
        const TD2XX_Handle h = z.sim[static_cast<std::size_t>(rozhrani)];
        std::uint32_t zapsano = 0;
        // With no open channel, or nothing to send, the simulator is not called and the full
        // length is reported as sent.
        if (z.porucha == Porucha::StallOut)
            urb.status = -EPIPE;
        else if (h != nullptr && urb.buffer_length > 0 &&
                 sim::Simulator::api().Write(h, buf, static_cast<std::uint32_t>(urb.buffer_length),
                                             &zapsano) != D2XX_OK)
        {
            // The module behind the chip is gone (or its driver failed): so is the chip.
            Zmizet(z);
            urb.status = -ESHUTDOWN;
        }
        else
            urb.actual_length = urb.buffer_length;
    }
    else
    {
        u.Uvolnit();
        return Dokoncit(client, -1, EINVAL);
    }
    k.hotove.push_back(u);
    Dokoncit(client, 0, 0);
}

void Vyzvednout(Klient& k, UMockdevIoctlClient* client)
{
    // Does not wait: an empty queue is answered with EAGAIN.
    if (k.hotove.empty())
        return Dokoncit(client, -1, EAGAIN);
    // The argument points at the client's variable that receives the URB's address.
    UMockdevIoctlData* cil = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                                         sizeof(void*), nullptr);
    // Checked before the URB is taken off the queue, so a bad pointer does not lose it.
    if (cil == nullptr)
        return Dokoncit(client, -1, EFAULT);
    Urb u = k.hotove.front();
    k.hotove.pop_front();
    umockdev_ioctl_data_set_ptr(cil, 0, u.urb);
    Dokoncit(client, 0, 0);
    // Released last, so that the URB's memory stays valid until its address is stored and the
    // client has its answer.
    u.Uvolnit();
}

// Only a waiting URB can be cancelled; a finished or unknown one gives EINVAL. The cancelled URB
// is not released but queued with -ENOENT, and the client still has to reap it.
void Zrusit(Klient& k, UMockdevIoctlClient* client)
{
    gulong adresa = 0;
    std::memcpy(&adresa, umockdev_ioctl_client_get_arg(client)->data, sizeof adresa);
    const auto it = std::find_if(k.cekajici.begin(), k.cekajici.end(),
                                 [adresa](const Urb& u) { return u.adresa == adresa; });
    if (it == k.cekajici.end())
        return Dokoncit(client, -1, EINVAL);
    it->U().status = -ENOENT;
    it->U().actual_length = 0;
    // Copied before the erase, which invalidates the iterator.
    k.hotove.push_back(*it);
    k.cekajici.erase(it);
    Dokoncit(client, 0, 0);
}

// Claims an interface for a client. The tests come before the first change, so a refusal leaves
// driver and channel as they were. Claiming an interface the client already holds succeeds without
// opening the channel again.
bool Zabrat(Zarizeni& z, Klient& k, unsigned rozhrani, bool odpojitOvladac)
{
    if (rozhrani > 1)
        return false;
    if (z.ovladac[rozhrani] && !odpojitOvladac)
        return false;
    for (const auto& [c, jiny] : z.klienti)
        if (&jiny != &k && jiny.drzi[rozhrani])
            return false;
    z.ovladac[rozhrani] = false;
    if (!k.drzi[rozhrani])
    {
        // The simulator lists each channel under the module's serial number and a letter: 312345
        // with interface 1 gives 312345B. If it cannot be opened, the claim stands with a null
        // handle.
        z.sim[rozhrani] = OtevritKanal(z.cislo + static_cast<char>('A' + rozhrani));
        k.drzi[rozhrani] = true;
    }
    return true;
}

// Bound to the handler's signal with the device as its data. The lock is held for the whole
// request, so a fault set by a test takes effect between requests, not in the middle of one. TRUE
// tells umockdev that the request was dealt with, also when the client gets an error.
gboolean Ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto& z = *static_cast<Zarizeni*>(data);
    const std::lock_guard zamek(z.zamek);
    Klient& k = KlientZ(z, client);
    const gulong pozadavek = umockdev_ioctl_client_get_request(client);
    // A device that is gone takes no new request, but what it completed (or had pending, now
    // ended) can still be reaped and cancelled, as the kernel allows after a disconnect.
    const bool zbyvajici = pozadavek == USBDEVFS_REAPURBNDELAY || pozadavek == USBDEVFS_REAPURB ||
                           pozadavek == USBDEVFS_DISCARDURB;
    if (z.porucha == Porucha::Zmizi && !zbyvajici)
    {
        Dokoncit(client, -1, ENODEV);
        return TRUE;
    }
    UMockdevIoctlData* d = nullptr;
    switch (pozadavek)
    {
    case USBDEVFS_GET_CAPABILITIES:
        // Tells libusb how it may use the node: with no packet size limit it can send a large bulk
        // transfer as one URB, and reaping after a disconnect is what the exception above
        // provides.
        if (auto* caps = Argument<std::uint32_t>(client, &d))
        {
            *caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                    USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            Dokoncit(client, 0, 0);
        }
        else
            Dokoncit(client, -1, EFAULT);
        break;
    case USBDEVFS_SUBMITURB:
        Odeslat(z, k, client);
        break;
    case USBDEVFS_REAPURBNDELAY:
    case USBDEVFS_REAPURB:
        Vyzvednout(k, client);
        break;
    case USBDEVFS_DISCARDURB:
        Zrusit(k, client);
        break;
    case USBDEVFS_CLAIMINTERFACE:
    {
        auto* r = Argument<unsigned>(client, &d);
        // Fails while the kernel driver is bound; the client must detach it first or use the
        // combined request below.
        const bool ok = r != nullptr && Zabrat(z, k, *r, false);
        Dokoncit(client, ok ? 0 : -1, ok ? 0 : EBUSY);
        break;
    }
    case USBDEVFS_DISCONNECT_CLAIM:
    {
        auto* r = Argument<usbdevfs_disconnect_claim>(client, &d);
        const bool ok = r != nullptr && Zabrat(z, k, r->interface, true);
        Dokoncit(client, ok ? 0 : -1, ok ? 0 : EBUSY);
        break;
    }
    case USBDEVFS_RELEASEINTERFACE:
    {
        auto* r = Argument<unsigned>(client, &d);
        // The range is tested before the number is used as an index. An interface can be released
        // only by the client that holds it, and the kernel driver stays detached until a connect
        // request.
        if (r == nullptr || *r > 1 || !k.drzi[*r])
        {
            Dokoncit(client, -1, EINVAL);
            break;
        }
        k.drzi[*r] = false;
        ZavritKanal(z, static_cast<int>(*r));
        Dokoncit(client, 0, 0);
        break;
    }
    case USBDEVFS_GETDRIVER:
    {
        auto* g = Argument<usbdevfs_getdriver>(client, &d);
        // ENODATA is how usbfs says that no driver is bound, which libusb takes as an answer and
        // not as a failure.
        if (g == nullptr || g->interface > 1 || !z.ovladac[g->interface])
        {
            Dokoncit(client, -1, ENODATA);
            break;
        }
        std::memset(g->driver, 0, sizeof g->driver);
        std::strcpy(g->driver, "ftdi_sio");
        Dokoncit(client, 0, 0);
        break;
    }
    case USBDEVFS_IOCTL:
    {
        // An envelope for a request to one interface's driver; only detaching and attaching are
        // known here. Detaching when no driver is bound gives ENODATA.
        auto* i = Argument<usbdevfs_ioctl>(client, &d);
        if (i == nullptr || i->ifno < 0 || i->ifno > 1)
        {
            Dokoncit(client, -1, EINVAL);
            break;
        }
        auto& ovladac = z.ovladac[static_cast<std::size_t>(i->ifno)];
        if (static_cast<unsigned long>(i->ioctl_code) == USBDEVFS_DISCONNECT)
        {
            const bool byl = ovladac;
            ovladac = false;
            Dokoncit(client, byl ? 0 : -1, byl ? 0 : ENODATA);
        }
        else if (static_cast<unsigned long>(i->ioctl_code) == USBDEVFS_CONNECT)
        {
            ovladac = true;
            Dokoncit(client, 0, 0);
        }
        else
            Dokoncit(client, -1, ENOTTY);
        break;
    }
    // Accepted without effect: the emulated chip has one configuration, and its stalls come from
    // the set fault, so clearing a halt does not end them.
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
        Dokoncit(client, 0, 0);
        break;
    default:
        Dokoncit(client, -1, ENOTTY);
        break;
    }
    return TRUE;
}

} // namespace

// Keeps a pointer to the simulator, which must therefore outlive any later call of Doplnit.
EmulovanyCip::EmulovanyCip(sim::Simulator& simulator) : stav_(std::make_unique<Stav>())
{
    stav_->simulator = &simulator;
    stav_->testbed = umockdev_testbed_new();
    Doplnit();
}

// Brings the bus in line with the simulator: new modules get a device, known ones are plugged or
// unplugged where the two differ. Devices are only appended, never erased, which keeps their
// position equal to the module number.
void EmulovanyCip::Doplnit()
{
    sim::Simulator& simulator = *stav_->simulator;
    for (int m = 0; m < simulator.moduleCount(); ++m)
    {
        const sim::ModuleSettings nastaveni = simulator.settings(m);
        if (static_cast<std::size_t>(m) < stav_->zarizeni.size())
        {
            // A module unplugged in the simulator leaves the bus; plugged again, it comes back.
            Zarizeni& z = *stav_->zarizeni[static_cast<std::size_t>(m)];
            // A filled syspath means the device is on the bus, so equal values mean there is
            // nothing to do.
            if (nastaveni.plugged == !z.syspath.empty())
                continue;
            if (!nastaveni.plugged)
                Odebrat(z);
            else
                Pridat(z);
            continue;
        }
        auto z = std::make_unique<Zarizeni>();
        z->modul = m;
        z->cislo = nastaveni.serial;
        z->popis = nastaveni.description;
        char uzel[32];
        // Address 1 is left free: module 0 becomes /dev/bus/usb/001/002.
        std::snprintf(uzel, sizeof uzel, "/dev/bus/usb/001/%03d", 2 + m);
        z->uzel = uzel;
        z->handler = umockdev_ioctl_base_new();
        g_signal_connect(z->handler, "handle-ioctl", G_CALLBACK(&Ioctl), z.get());
        // Taken before the move, after which z is null.
        Zarizeni& ref = *z;
        stav_->zarizeni.push_back(std::move(z));
        if (nastaveni.plugged)
            Pridat(ref);
    }
}

void EmulovanyCip::Pridat(Zarizeni& zar)
{
    Zarizeni* z = &zar;
    const int m = z->modul;
    const int adresa = 2 + m;
    // The path up to the last slash is 17 characters long, so uzel + 17 below is the bare device
    // number, such as "002". A change of the path format has to keep this true.
    const char* uzel = z->uzel.c_str();
    {
        // sysfs attributes end in a newline, as the kernel writes them.
        const std::string devnum = std::to_string(adresa) + "\n";
        // USB device nodes have major number 189, and on bus 1 the minor number is the address
        // less one: address 2 gives 189:1.
        const std::string dev = "189:" + std::to_string(adresa - 1) + "\n";
        const std::string product = z->popis + "\n";
        const std::string serial = z->cislo + "\n";
        const std::string jmeno = "1-" + std::to_string(m + 1);
        gchar* syspath = umockdev_testbed_add_device(
            stav_->testbed, "usb", jmeno.c_str(), nullptr,
            // sysfs attributes
            "idVendor", "0403\n", "idProduct", "6010\n", "bcdDevice", "0700\n", "busnum", "1\n",
            "devnum", devnum.c_str(), "dev", dev.c_str(), "speed", "480\n", "bConfigurationValue",
            "1\n", "bNumConfigurations", "1\n", "bNumInterfaces", " 2\n", "manufacturer", "FTDI\n",
            "product", product.c_str(), "serial", serial.c_str(), nullptr,
            // udev properties
            "DEVNAME", uzel, "DEVTYPE", "usb_device", "BUSNUM", "001", "DEVNUM", uzel + 17,
            "ID_VENDOR_ID", "0403", "ID_MODEL_ID", "6010", nullptr);
        if (syspath == nullptr)
            throw std::runtime_error("umockdev could not add the USB device");
        std::array<std::uint8_t, kDeskriptory.size()> d = kDeskriptory;
        umockdev_testbed_set_attribute_binary(stav_->testbed, syspath, "descriptors", d.data(),
                                              static_cast<gint>(d.size()));
        z->syspath = syspath;
        g_free(syspath);
        GError* chyba = nullptr;
        if (!umockdev_testbed_attach_ioctl(stav_->testbed, uzel, z->handler, &chyba))
        {
            const std::string text = chyba != nullptr ? chyba->message : "?";
            g_clear_error(&chyba);
            throw std::runtime_error("umockdev could not emulate " + z->uzel + ": " + text);
        }
        // umockdev leaves the node itself to us; the preload routes its ioctls to the handler.
        gchar* koren = umockdev_testbed_get_root_dir(stav_->testbed);
        const std::string soubor = std::string(koren) + uzel;
        g_free(koren);
        // The folder part of the node's path under the testbed root; it is created when missing,
        // and one that exists is fine.
        const std::string adresar = soubor.substr(0, soubor.rfind('/'));
        if (g_mkdir_with_parents(adresar.c_str(), 0755) != 0 ||
            !g_file_set_contents(soubor.c_str(), "", 0, nullptr))
            throw std::runtime_error("could not create the device node " + soubor);
    }
    // A device plugged in again starts without a fault and with the kernel driver bound to both
    // interfaces. Its request log and latency carry over.
    const std::lock_guard zamek(z->zamek);
    z->porucha = Porucha::Zadna;
    z->ovladac = {true, true};
}

void EmulovanyCip::Odebrat(Zarizeni& z)
{
    (void)umockdev_testbed_detach_ioctl(stav_->testbed, z.uzel.c_str(), nullptr);
    umockdev_testbed_remove_device(stav_->testbed, z.syspath.c_str());
    gchar* koren = umockdev_testbed_get_root_dir(stav_->testbed);
    (void)g_remove((std::string(koren) + z.uzel).c_str());
    g_free(koren);
    // Marks the device as unplugged for Doplnit and the destructor, so it is cleared after the
    // removal that still needs the path.
    z.syspath.clear();
    const std::lock_guard zamek(z.zamek);
    // Clients that still have the node open get their waiting transfers back as ended, and ENODEV
    // for new requests.
    Zmizet(z);
}

EmulovanyCip::~EmulovanyCip()
{
    // Has to happen while the testbed still exists. Unplugged devices were detached in Odebrat.
    for (const auto& z : stav_->zarizeni)
        if (!z->syspath.empty())
            (void)umockdev_testbed_detach_ioctl(stav_->testbed, z->uzel.c_str(), nullptr);
    g_object_unref(stav_->testbed);
    for (const auto& z : stav_->zarizeni)
    {
        const std::lock_guard zamek(z->zamek);
        for (auto& [client, k] : z->klienti)
        {
            // Without this, a client object that ends later would call KlientSkoncil with a device
            // that has been freed.
            g_object_weak_unref(G_OBJECT(client), &KlientSkoncil, z.get());
            for (Urb& u : k.hotove)
                u.Uvolnit();
            for (Urb& u : k.cekajici)
                u.Uvolnit();
        }
        z->klienti.clear();
        for (int r = 0; r < 2; ++r)
            ZavritKanal(*z, r);
        g_object_unref(z->handler);
    }
}

// A module number without a device throws std::out_of_range, as in the accessors below. Setting
// another fault does not finish URBs that NikdyNedokonci has parked; they wait until cancelled.
void EmulovanyCip::NastavitPoruchu(int modul, Porucha p)
{
    Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    const std::lock_guard zamek(z.zamek);
    // Goes through Zmizet so that waiting transfers end too. The device stays in sysfs and Doplnit
    // still counts it as plugged, so the fault lasts until another is set or the module is
    // unplugged and plugged again.
    if (p == Porucha::Zmizi)
        Zmizet(z);
    else
        z.porucha = p;
}

bool EmulovanyCip::OvladacJadra(int modul, int rozhrani) const
{
    const Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    const std::lock_guard zamek(z.zamek);
    return z.ovladac.at(static_cast<std::size_t>(rozhrani));
}

// Returns a copy made under the lock. The log is never cleared, so a test interested in one
// stretch has to compare with an earlier length.
std::vector<Pozadavek> EmulovanyCip::Pozadavky(int modul) const
{
    const Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    const std::lock_guard zamek(z.zamek);
    return z.pozadavky;
}

int EmulovanyCip::Latence(int modul) const
{
    const Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    const std::lock_guard zamek(z.zamek);
    return z.latence;
}

// Counts finished and waiting URBs of all clients that still have the device open; those of a
// client that has gone were released with it.
int EmulovanyCip::NevyzvednuteUrb(int modul) const
{
    const Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    const std::lock_guard zamek(z.zamek);
    int n = 0;
    for (const auto& [c, k] : z.klienti)
        n += static_cast<int>(k.hotove.size() + k.cekajici.size());
    return n;
}

// The file's place on the real disk, under the testbed root; clients open the same node by its
// plain /dev path.
std::string EmulovanyCip::UzelZarizeni(int modul) const
{
    const Zarizeni& z = *stav_->zarizeni.at(static_cast<std::size_t>(modul));
    return Koren() + z.uzel;
}

std::string EmulovanyCip::Koren() const
{
    gchar* koren = umockdev_testbed_get_root_dir(stav_->testbed);
    std::string s = koren;
    // The returned string belongs to the caller, so it is copied before being freed.
    g_free(koren);
    return s;
}

// Mode 0 shuts out an ordinary user, but root passes unless its override capabilities are dropped.
// The mode belongs to the node file, so it is lost when the device is unplugged and the file
// deleted.
void EmulovanyCip::NastavitPristup(int modul, bool povolen)
{
    const std::string uzel = UzelZarizeni(modul);
    if (g_chmod(uzel.c_str(), povolen ? 0644 : 0) != 0)
        throw std::runtime_error("could not change the access to " + uzel);
}

} // namespace usbemu
