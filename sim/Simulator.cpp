#include "sim/Simulator.h"

#include "platform/Cas.h"
#include "sim/Frames.h"
#include "sim/Model.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sim
{

namespace
{

using Tick = std::uint32_t;

// A late reply turns up this long after its request, well after the host stopped waiting.
constexpr Tick kLateReplyMs = 1500;
// The host waits this long for a reply; after that its exchange is over whatever came.
constexpr Tick kHostWaitMs = 1000;
// Bit of the flags word that the driver sets while a device is open.
constexpr std::uint32_t kFlagOpened = 0x1;
// Stray bytes after a reply, as line noise would leave them.
constexpr std::array<std::uint8_t, 3> kStrayBytes = {0x00, 0x00, 0x00};

// Handles look like aligned heap addresses and are never reused within the process, so a
// handle kept from an earlier simulator or an earlier open is always recognised as stale.
constexpr std::uintptr_t kHandleStep = 0x10;
std::atomic<std::uintptr_t> nextHandle{0x7A5100};

std::atomic<Simulator*> inService{nullptr};

bool reached(Tick now, Tick at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

std::uintptr_t keyOf(TD2XX_Handle h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

enum class Channel
{
    A,
    B,
    Foreign,
};

struct Device
{
    Channel channel = Channel::Foreign;
    int module = -1;
    std::string serial;
    std::string description;
    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t locId = 0;
    TD2XX_Handle handle = nullptr; // while open
};

// One device as FT_CreateDeviceInfoList saw it.
struct ListEntry
{
    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t locId = 0;
    std::string serial;
    std::string description;
    TD2XX_Handle handle = nullptr;
};

struct Sources
{
    std::function<double(int, double)> ain;
    std::function<std::uint8_t(double)> din;
    std::function<std::uint8_t(double)> xdin;
};

// Source values sampled for one write, outside the lock.
struct LiveInputs
{
    std::optional<std::uint8_t> din;
    std::optional<std::uint8_t> xdin;
    std::optional<std::array<double, kAinChannels>> ain;
};

// Bytes the module has sent, on their way to the host.
struct Chunk
{
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
    bool immediate = false;
    Tick visibleAt = 0;
};

struct ModuleSlot
{
    ModuleModel model;
    std::shared_ptr<const Sources> sources;
    std::array<double, kAinChannels> ainVolts{};
    std::uint8_t din = 0;
    std::uint8_t xdin = 0;
    bool plugged = true;
    std::deque<Chunk> received;
    // Stream positions: bytes ever queued and ever read; an exchange ends at a position.
    std::uint64_t queuedTotal = 0;
    std::uint64_t readTotal = 0;
    std::vector<Request> requests;
    std::vector<std::vector<std::uint8_t>> writes;
};

enum class HandleState
{
    Open,
    Dead, // its module was unplugged while it was open
    Closed,
};

// From a write to the end of its reply, the handle belongs to the writing thread.
struct Exchange
{
    bool open = false;
    std::thread::id owner;
    Tick writtenAt = 0;
    bool replyQueued = false;
    std::uint64_t replyEnd = 0;
};

struct HandleRecord
{
    int device = -1;
    HandleState state = HandleState::Open;
    Exchange exchange;
};

struct Inside
{
    std::thread::id thread;
    const char* call;
};

struct ArmedFault
{
    Fault fault;
    unsigned skip;
};

std::string hex(std::uintptr_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Copies a text into a fixed field: NUL-padded when shorter, cut and unterminated when not.
void fillField(void* field, std::size_t size, const std::string& text)
{
    auto* out = static_cast<char*>(field);
    const std::size_t n = std::min(size, text.size());
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

} // namespace

struct Simulator::State
{
    mutable std::mutex mutex;
    std::vector<Device> devices;
    std::vector<ModuleSlot> modules;
    std::vector<ListEntry> list;
    std::map<std::uintptr_t, HandleRecord> handles;
    std::multimap<std::uintptr_t, Inside> inside;
    std::uint32_t libraryVersion = 0x00030211;
    std::uint32_t driverVersion = 0x00020C05;
    std::uint32_t latencyMs = 0;
    std::vector<ArmedFault> armed;
    std::array<int, kFaultKinds> fired{};
    std::vector<std::string> overlaps;
    std::vector<std::string> closedCalls;
    std::vector<FlowControlCall> flowCalls;
    int opens = 0;
    Tick epoch = 0;
    bool recording = true;

    // Marks the calling thread as inside a call on one handle for the whole call, including
    // the time it spends reading the clock or sampling sources with the lock released.
    class Scope
    {
    public:
        Scope(State& s, std::uintptr_t key, const char* call) : s_(s), key_(key)
        {
            std::lock_guard lock(s_.mutex);
            s_.enter(key_, call);
        }
        ~Scope()
        {
            std::lock_guard lock(s_.mutex);
            s_.leave(key_);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        State& s_;
        std::uintptr_t key_;
    };

    // ---- bookkeeping, all with the lock held ----

    std::string describe(std::uintptr_t key) const
    {
        const auto it = handles.find(key);
        if (it == handles.end())
            return "handle " + hex(key);
        return "handle " + hex(key) + " (" + devices[it->second.device].serial + ")";
    }

    void enter(std::uintptr_t key, const char* call)
    {
        const auto self = std::this_thread::get_id();
        const auto [first, last] = inside.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second.thread != self)
                overlaps.push_back(std::string(call) + " on " + describe(key) +
                                   " while another thread is inside " + it->second.call + " on it");
        inside.emplace(key, Inside{self, call});
    }

    void leave(std::uintptr_t key)
    {
        const auto self = std::this_thread::get_id();
        const auto [first, last] = inside.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (it->second.thread == self)
            {
                inside.erase(it);
                return;
            }
    }

    // Whether a fault of kind `f` fires at this opportunity. Every armed fault of the kind
    // counts the opportunity; the first one due fires and is gone.
    bool take(Fault f)
    {
        bool fires = false;
        for (auto it = armed.begin(); it != armed.end();)
        {
            if (it->fault != f)
            {
                ++it;
                continue;
            }
            if (!fires && it->skip == 0)
            {
                fires = true;
                it = armed.erase(it);
                continue;
            }
            if (it->skip > 0)
                --it->skip;
            ++it;
        }
        if (fires)
            ++fired[static_cast<std::size_t>(f)];
        return fires;
    }

    bool visible(const Device& d) const
    {
        return d.channel == Channel::Foreign || modules[d.module].plugged;
    }

    ModuleSlot& module(int m) { return modules.at(static_cast<std::size_t>(m)); }
    const ModuleSlot& module(int m) const { return modules.at(static_cast<std::size_t>(m)); }

    // The record of a handle a call may use: nullptr (with the call recorded) for a closed or
    // unknown handle. Ends an exchange whose host has stopped waiting, and notes a call that
    // cuts into another thread's exchange.
    HandleRecord* find(std::uintptr_t key, const char* call, Tick now)
    {
        const auto it = handles.find(key);
        if (it == handles.end() || it->second.state == HandleState::Closed)
        {
            closedCalls.push_back(std::string(call) + " on " +
                                  (it == handles.end() ? "unknown " : "closed ") + describe(key));
            return nullptr;
        }
        Exchange& e = it->second.exchange;
        if (e.open && now - e.writtenAt > kHostWaitMs)
            e.open = false;
        if (e.open && e.owner != std::this_thread::get_id())
        {
            std::ostringstream s;
            s << call << " on " << describe(key) << " while the exchange that another thread "
              << "opened with FT_Write at " << e.writtenAt << " ms waits for its reply";
            overlaps.push_back(s.str());
        }
        return &it->second;
    }

    static void endOwnExchange(HandleRecord& r)
    {
        if (r.exchange.owner == std::this_thread::get_id())
            r.exchange.open = false;
    }

    void enqueue(ModuleSlot& m, std::vector<std::uint8_t> bytes, bool immediate, Tick at)
    {
        m.queuedTotal += bytes.size();
        m.received.push_back(Chunk{std::move(bytes), 0, immediate, at});
    }

    // Bytes the host can see now: a chunk still on its way holds back all behind it.
    static std::size_t visibleBytes(const ModuleSlot& m, Tick now)
    {
        std::size_t n = 0;
        for (const Chunk& c : m.received)
        {
            if (!c.immediate && !reached(now, c.visibleAt))
                break;
            n += c.bytes.size() - c.taken;
        }
        return n;
    }

    static void dropReceived(ModuleSlot& m)
    {
        m.received.clear();
        m.readTotal = m.queuedTotal;
    }

    void unplugModule(int index)
    {
        ModuleSlot& m = module(index);
        m.plugged = false;
        dropReceived(m);
        for (Device& d : devices)
            if (d.module == index && d.handle != nullptr)
            {
                handles[keyOf(d.handle)].state = HandleState::Dead;
                d.handle = nullptr;
            }
    }

    Inputs resolve(const ModuleSlot& m, const LiveInputs& live) const
    {
        Inputs in;
        in.din = live.din.value_or(m.din);
        in.xdin = live.xdin.value_or(m.xdin);
        in.ainVolts = live.ain.value_or(m.ainVolts);
        return in;
    }

    // One frame received on channel A: carry it out and queue the answer, faults included.
    void serve(int index, const wire::Frame& f, const Inputs& in, Tick now, Exchange& ex)
    {
        if (!f.addressable)
            return;
        if (take(Fault::Unplug))
        {
            unplugModule(index);
            return;
        }
        ModuleSlot& m = module(index);
        std::vector<std::uint8_t> area;
        if (f.wellFormed)
        {
            if (recording)
                m.requests.push_back(f.request);
            std::size_t count = wire::replyDataSize(f.request);
            if (count > 0 && take(Fault::FewerData))
                --count;
            if (take(Fault::MoreData))
                ++count;
            area = wire::nibbles(m.model.execute(f.request, in, count));
        }
        else
            area.push_back(wire::kErrorMark);

        if (take(Fault::ErrorMark))
        {
            if (area.empty())
                area.push_back(wire::kErrorMark);
            else
                area.back() = wire::kErrorMark;
        }
        std::uint8_t sequence = f.request.sequence;
        if (take(Fault::WrongSequence))
            sequence = static_cast<std::uint8_t>(0x10 | ((sequence - 1) & 0x0F)); // a stale one
        std::vector<std::uint8_t> bytes = wire::reply(sequence, area);
        if (take(Fault::BadChecksum))
        {
            std::uint8_t& low = bytes[bytes.size() - 3];
            low = static_cast<std::uint8_t>((low + 1) & 0x0F);
        }
        if (take(Fault::TrailingBytes))
            bytes.insert(bytes.end(), kStrayBytes.begin(), kStrayBytes.end());
        if (take(Fault::PartialReply))
            bytes.resize(bytes.size() / 2);
        const bool late = take(Fault::LateReply);
        if (take(Fault::NoReply))
            bytes.clear();
        if (bytes.empty())
            return;
        enqueue(m, std::move(bytes), false, now + (late ? kLateReplyMs : latencyMs));
        ex.replyQueued = true;
        ex.replyEnd = m.queuedTotal;
    }

    // Samples, with the lock released, the live sources that the frames of a write look at.
    LiveInputs sample(std::uintptr_t key, const std::vector<wire::Frame>& frames, Tick now)
    {
        std::shared_ptr<const Sources> src;
        Tick zero = 0;
        {
            std::lock_guard lock(mutex);
            const auto it = handles.find(key);
            if (it == handles.end() || it->second.state != HandleState::Open)
                return {};
            const Device& d = devices[it->second.device];
            if (d.channel != Channel::A)
                return {};
            src = module(d.module).sources;
            zero = epoch;
        }
        LiveInputs live;
        if (!src)
            return live;
        const double seconds = static_cast<double>(static_cast<Tick>(now - zero)) / 1000.0;
        for (const wire::Frame& f : frames)
        {
            if (!f.wellFormed)
                continue;
            const InputUse use = inputsUsedBy(f.request);
            if (use.din && src->din && !live.din)
                live.din = src->din(seconds);
            if (use.xdin && src->xdin && !live.xdin)
                live.xdin = src->xdin(seconds);
            if (use.ain && src->ain && !live.ain)
            {
                std::array<double, kAinChannels> v{};
                for (int ch = 0; ch < kAinChannels; ++ch)
                    v[static_cast<std::size_t>(ch)] = src->ain(ch, seconds);
                live.ain = v;
            }
        }
        return live;
    }

    // ---- the D2XX calls ----

    TD2XX_Status createDeviceInfoList(std::uint32_t* count)
    {
        if (count == nullptr)
            return D2XX_OTHER_ERROR;
        std::lock_guard lock(mutex);
        if (take(Fault::DeviceListFails))
            return D2XX_OTHER_ERROR;
        list.clear();
        for (const Device& d : devices)
            if (visible(d))
                list.push_back(ListEntry{d.flags | (d.handle != nullptr ? kFlagOpened : 0u), d.type,
                                         d.id, d.locId, d.serial, d.description, d.handle});
        *count = static_cast<std::uint32_t>(list.size());
        return D2XX_OK;
    }

    TD2XX_Status getDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags, std::uint32_t* type,
                                     std::uint32_t* id, std::uint32_t* locId, void* serial,
                                     void* description, TD2XX_Handle* handle)
    {
        std::lock_guard lock(mutex);
        if (index >= list.size())
            return D2XX_DEVICE_NOT_FOUND;
        if (take(Fault::DeviceDetailFails))
            return D2XX_OTHER_ERROR;
        const ListEntry& e = list[index];
        if (flags != nullptr)
            *flags = e.flags;
        if (type != nullptr)
            *type = e.type;
        if (id != nullptr)
            *id = e.id;
        if (locId != nullptr)
            *locId = e.locId;
        if (serial != nullptr)
            fillField(serial, D2XX_DELKA_SERIOVEHO_CISLA, e.serial);
        if (description != nullptr)
            fillField(description, D2XX_DELKA_POPISU, e.description);
        if (handle != nullptr)
            *handle = e.handle;
        return D2XX_OK;
    }

    TD2XX_Status getLibraryVersion(std::uint32_t* version)
    {
        if (version == nullptr)
            return D2XX_OTHER_ERROR;
        std::lock_guard lock(mutex);
        if (take(Fault::LibraryVersionFails))
            return D2XX_OTHER_ERROR;
        *version = libraryVersion;
        return D2XX_OK;
    }

    TD2XX_Status open(int index, TD2XX_Handle* handle)
    {
        if (handle == nullptr)
            return D2XX_OTHER_ERROR;
        std::lock_guard lock(mutex);
        Device* device = nullptr;
        int position = 0;
        for (Device& d : devices)
            if (visible(d) && position++ == index)
            {
                device = &d;
                break;
            }
        if (device == nullptr)
            return D2XX_DEVICE_NOT_FOUND;
        if (device->handle != nullptr)
            return D2XX_DEVICE_NOT_OPENED; // one handle per device, as the driver allows
        if (take(Fault::OpenFails))
            return D2XX_DEVICE_NOT_OPENED;
        const std::uintptr_t key = nextHandle.fetch_add(kHandleStep);
        HandleRecord r;
        r.device = static_cast<int>(device - devices.data());
        handles[key] = r;
        device->handle = reinterpret_cast<TD2XX_Handle>(key);
        ++opens;
        *handle = device->handle;
        return D2XX_OK;
    }

    TD2XX_Status getDriverVersion(TD2XX_Handle h, std::uint32_t* version)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_GetDriverVersion");
        const Tick now = Cas_GetTickCount();
        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_GetDriverVersion", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        if (r->state == HandleState::Dead)
            return D2XX_IO_ERROR;
        if (version == nullptr)
            return D2XX_OTHER_ERROR;
        if (take(Fault::DriverVersionFails))
            return D2XX_OTHER_ERROR;
        *version = driverVersion;
        return D2XX_OK;
    }

    TD2XX_Status setFlowControl(TD2XX_Handle h, std::uint16_t mode, std::uint8_t xon,
                                std::uint8_t xoff)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_SetFlowControl");
        const Tick now = Cas_GetTickCount();
        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_SetFlowControl", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        if (r->state == HandleState::Dead)
            return D2XX_IO_ERROR;
        if (take(Fault::FlowControlFails))
            return D2XX_OTHER_ERROR;
        flowCalls.push_back(FlowControlCall{devices[r->device].serial, mode, xon, xoff});
        return D2XX_OK;
    }

    TD2XX_Status close(TD2XX_Handle h)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_Close");
        const Tick now = Cas_GetTickCount();
        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_Close", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        r->exchange.open = false;
        const bool dead = r->state == HandleState::Dead;
        r->state = HandleState::Closed;
        if (dead)
            return D2XX_IO_ERROR;
        Device& d = devices[r->device];
        d.handle = nullptr;
        if (d.channel == Channel::A)
            dropReceived(module(d.module));
        return D2XX_OK;
    }

    TD2XX_Status write(TD2XX_Handle h, void* data, std::uint32_t length, std::uint32_t* written)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_Write");
        if (written != nullptr)
            *written = 0;
        const Tick now = Cas_GetTickCount();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::vector<wire::Frame> frames;
        if (bytes != nullptr)
            frames = wire::splitRequests(bytes, length);
        const LiveInputs live = sample(key, frames, now);

        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_Write", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        if (r->state == HandleState::Dead)
            return D2XX_IO_ERROR;
        if (written == nullptr || (bytes == nullptr && length > 0))
            return D2XX_OTHER_ERROR;
        // Whatever this thread had going on the handle is over now, even if this write fails.
        if (r->exchange.owner == std::this_thread::get_id())
            r->exchange.open = false;
        if (take(Fault::WriteFails))
            return D2XX_IO_ERROR;
        if (length > 0 && take(Fault::WriteShort))
        {
            // Reported short: the host takes the write as failed and waits for nothing.
            *written = length - 1;
            return D2XX_OK;
        }
        *written = length;

        Exchange next;
        next.open = true;
        next.owner = std::this_thread::get_id();
        next.writtenAt = now;
        const Device& d = devices[r->device];
        if (d.channel == Channel::A)
        {
            const int index = d.module;
            ModuleSlot& m = module(index);
            if (recording)
                m.writes.emplace_back(bytes, bytes + length);
            const Inputs in = resolve(m, live);
            for (const wire::Frame& f : frames)
            {
                if (!m.plugged)
                    break;
                serve(index, f, in, now, next);
            }
        }
        r->exchange = next;
        return D2XX_OK;
    }

    TD2XX_Status getQueueStatus(TD2XX_Handle h, std::uint32_t* count)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_GetQueueStatus");
        const Tick now = Cas_GetTickCount();
        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_GetQueueStatus", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        if (r->state == HandleState::Dead)
        {
            endOwnExchange(*r); // the host gives up on a failed poll
            return D2XX_IO_ERROR;
        }
        if (count == nullptr)
            return D2XX_OTHER_ERROR;
        if (take(Fault::QueueStatusFails))
        {
            // The host gives its exchange up on a failed poll.
            endOwnExchange(*r);
            *count = 0;
            return D2XX_IO_ERROR;
        }
        const Device& d = devices[r->device];
        *count = d.channel == Channel::A
                     ? static_cast<std::uint32_t>(visibleBytes(module(d.module), now))
                     : 0u;
        return D2XX_OK;
    }

    TD2XX_Status read(TD2XX_Handle h, void* data, std::uint32_t length, std::uint32_t* got)
    {
        const auto key = keyOf(h);
        Scope scope(*this, key, "FT_Read");
        if (got != nullptr)
            *got = 0;
        const Tick now = Cas_GetTickCount();
        std::lock_guard lock(mutex);
        HandleRecord* r = find(key, "FT_Read", now);
        if (r == nullptr)
            return D2XX_INVALID_HANDLE;
        if (r->state == HandleState::Dead)
        {
            endOwnExchange(*r);
            return D2XX_IO_ERROR;
        }
        if (got == nullptr || (data == nullptr && length > 0))
            return D2XX_OTHER_ERROR;
        // The host reads a reply once: whatever this read brings, its exchange is over then.
        endOwnExchange(*r);
        if (take(Fault::ReadFails))
            return D2XX_IO_ERROR;
        const Device& d = devices[r->device];
        if (d.channel != Channel::A)
            return D2XX_OK;
        ModuleSlot& m = module(d.module);
        // Asked for more than has arrived, the host gets what is there and the count.
        std::size_t n = std::min<std::size_t>(length, visibleBytes(m, now));
        if (n > 0 && take(Fault::ReadShort))
            --n;
        auto* out = static_cast<std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < n)
        {
            Chunk& c = m.received.front();
            const std::size_t part = std::min(n - done, c.bytes.size() - c.taken);
            std::memcpy(out + done, c.bytes.data() + c.taken, part);
            c.taken += part;
            done += part;
            if (c.taken == c.bytes.size())
                m.received.pop_front();
        }
        m.readTotal += n;
        *got = static_cast<std::uint32_t>(n);
        return D2XX_OK;
    }
};

// Reaches the state of a simulator for the static call table.
struct Access
{
    static Simulator::State& state(Simulator& s) { return *s.state_; }
};

namespace
{

auto* served()
{
    Simulator* s = inService.load(std::memory_order_acquire);
    return s != nullptr ? &Access::state(*s) : nullptr;
}

TD2XX_Status D2XX_API apiCreateDeviceInfoList(std::uint32_t* count)
{
    auto* s = served();
    return s != nullptr ? s->createDeviceInfoList(count) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                             std::uint32_t* type, std::uint32_t* id,
                                             std::uint32_t* locId, void* serial, void* description,
                                             TD2XX_Handle* handle)
{
    auto* s = served();
    return s != nullptr
               ? s->getDeviceInfoDetail(index, flags, type, id, locId, serial, description, handle)
               : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetLibraryVersion(std::uint32_t* version)
{
    auto* s = served();
    return s != nullptr ? s->getLibraryVersion(version) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiOpen(int index, TD2XX_Handle* handle)
{
    auto* s = served();
    return s != nullptr ? s->open(index, handle) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetDriverVersion(TD2XX_Handle h, std::uint32_t* version)
{
    auto* s = served();
    return s != nullptr ? s->getDriverVersion(h, version) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiSetFlowControl(TD2XX_Handle h, std::uint16_t mode, std::uint8_t xon,
                                        std::uint8_t xoff)
{
    auto* s = served();
    return s != nullptr ? s->setFlowControl(h, mode, xon, xoff) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiClose(TD2XX_Handle h)
{
    auto* s = served();
    return s != nullptr ? s->close(h) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiWrite(TD2XX_Handle h, void* data, std::uint32_t length,
                               std::uint32_t* written)
{
    auto* s = served();
    if (s != nullptr)
        return s->write(h, data, length, written);
    if (written != nullptr)
        *written = 0;
    return D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetQueueStatus(TD2XX_Handle h, std::uint32_t* count)
{
    auto* s = served();
    if (s != nullptr)
        return s->getQueueStatus(h, count);
    if (count != nullptr)
        *count = 0;
    return D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiRead(TD2XX_Handle h, void* data, std::uint32_t length, std::uint32_t* got)
{
    auto* s = served();
    if (s != nullptr)
        return s->read(h, data, length, got);
    if (got != nullptr)
        *got = 0;
    return D2XX_OTHER_ERROR;
}

constexpr TD2XX kApi = {
    &apiCreateDeviceInfoList,
    &apiGetDeviceInfoDetail,
    &apiGetLibraryVersion,
    &apiOpen,
    &apiGetDriverVersion,
    &apiSetFlowControl,
    &apiClose,
    &apiWrite,
    &apiGetQueueStatus,
    &apiRead,
};

} // namespace

const char* faultName(Fault f)
{
    switch (f)
    {
    case Fault::NoReply:
        return "NoReply";
    case Fault::PartialReply:
        return "PartialReply";
    case Fault::BadChecksum:
        return "BadChecksum";
    case Fault::WrongSequence:
        return "WrongSequence";
    case Fault::ErrorMark:
        return "ErrorMark";
    case Fault::FewerData:
        return "FewerData";
    case Fault::MoreData:
        return "MoreData";
    case Fault::TrailingBytes:
        return "TrailingBytes";
    case Fault::LateReply:
        return "LateReply";
    case Fault::WriteFails:
        return "WriteFails";
    case Fault::WriteShort:
        return "WriteShort";
    case Fault::QueueStatusFails:
        return "QueueStatusFails";
    case Fault::ReadFails:
        return "ReadFails";
    case Fault::ReadShort:
        return "ReadShort";
    case Fault::Unplug:
        return "Unplug";
    case Fault::LibraryVersionFails:
        return "LibraryVersionFails";
    case Fault::DeviceListFails:
        return "DeviceListFails";
    case Fault::DeviceDetailFails:
        return "DeviceDetailFails";
    case Fault::OpenFails:
        return "OpenFails";
    case Fault::DriverVersionFails:
        return "DriverVersionFails";
    case Fault::FlowControlFails:
        return "FlowControlFails";
    }
    return "?";
}

Simulator::Simulator() : state_(std::make_unique<State>())
{
    state_->epoch = Cas_GetTickCount();
}

Simulator::~Simulator()
{
    Simulator* self = this;
    inService.compare_exchange_strong(self, nullptr);
}

const TD2XX& Simulator::api()
{
    return kApi;
}

void makeCurrent(Simulator* s)
{
    inService.store(s, std::memory_order_release);
}

int Simulator::addModule(const ModuleSpec& setup)
{
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    const int index = static_cast<int>(s.modules.size());
    ModuleSlot m;
    m.model.implementation = setup.implementation;
    m.model.identification = setup.identification;
    m.model.aoutLoopback = setup.aoutLoopback;
    m.model.doutLoopback = setup.doutLoopback;
    m.model.setDefects(setup.defects);
    m.ainVolts = setup.ainVolts;
    m.din = setup.din;
    m.xdin = setup.xdin;
    if (setup.ainSource || setup.dinSource || setup.xdinSource)
        m.sources = std::make_shared<const Sources>(
            Sources{setup.ainSource, setup.dinSource, setup.xdinSource});
    s.modules.push_back(std::move(m));

    // Both channels of the dual-channel USB chip, next to each other on the bus.
    constexpr std::uint32_t kChipType = 6;
    constexpr std::uint32_t kDualChannelId = 0x04036010;
    const auto loc = static_cast<std::uint32_t>(0x1000 + 0x10 * (s.devices.size() + 1));
    Device a;
    a.channel = Channel::A;
    a.module = index;
    a.serial = setup.serial + "A";
    a.description = setup.description + " A";
    a.flags = setup.flags;
    a.type = kChipType;
    a.id = kDualChannelId;
    a.locId = loc + 1;
    Device b = a;
    b.channel = Channel::B;
    b.serial = setup.serial + "B";
    b.description = setup.description + " B";
    b.locId = loc + 2;
    s.devices.push_back(std::move(a));
    s.devices.push_back(std::move(b));
    return index;
}

void Simulator::addForeign(const ForeignSpec& setup)
{
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    constexpr std::uint32_t kSingleChannelType = 5;
    constexpr std::uint32_t kSingleChannelId = 0x04036001;
    Device d;
    d.serial = setup.serial;
    d.description = setup.description;
    d.flags = setup.flags;
    d.type = kSingleChannelType;
    d.id = kSingleChannelId;
    d.locId = static_cast<std::uint32_t>(0x1000 + 0x10 * (s.devices.size() + 1));
    s.devices.push_back(std::move(d));
}

void Simulator::setLibraryVersion(std::uint32_t word)
{
    std::lock_guard lock(state_->mutex);
    state_->libraryVersion = word;
}

void Simulator::setDriverVersion(std::uint32_t word)
{
    std::lock_guard lock(state_->mutex);
    state_->driverVersion = word;
}

void Simulator::setLatencyMs(std::uint32_t ms)
{
    std::lock_guard lock(state_->mutex);
    state_->latencyMs = ms;
}

void Simulator::resetLiveTime()
{
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(state_->mutex);
    state_->epoch = now;
}

void Simulator::armFault(Fault fault, unsigned skip)
{
    std::lock_guard lock(state_->mutex);
    state_->armed.push_back(ArmedFault{fault, skip});
}

void Simulator::clearFaults()
{
    std::lock_guard lock(state_->mutex);
    state_->armed.clear();
}

void Simulator::queueRaw(int module, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    if (m.plugged && !bytes.empty())
        state_->enqueue(m, bytes, true, 0);
}

void Simulator::setAinVolts(int module, int channel, double volts)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).ainVolts.at(static_cast<std::size_t>(channel)) = volts;
}

void Simulator::setDin(int module, std::uint8_t value)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).din = value;
}

void Simulator::setXdin(int module, std::uint8_t value)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).xdin = value;
}

void Simulator::setDefects(int module, const Defects& defects)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).model.setDefects(defects);
}

void Simulator::setIdentification(int module, const std::array<std::uint8_t, 128>& text)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).model.identification = text;
}

void Simulator::setImplementation(int module, const std::array<std::uint8_t, 16>& bytes)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).model.implementation = bytes;
}

void Simulator::unplug(int module)
{
    std::lock_guard lock(state_->mutex);
    if (state_->module(module).plugged)
        state_->unplugModule(module);
}

void Simulator::replug(int module)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).plugged = true;
}

std::array<std::uint8_t, 256> Simulator::registers(int module) const
{
    std::lock_guard lock(state_->mutex);
    return state_->module(module).model.registers;
}

std::uint8_t Simulator::doutLatch(int module) const
{
    std::lock_guard lock(state_->mutex);
    return state_->module(module).model.registers[kRegDout];
}

std::vector<Request> Simulator::requests(int module) const
{
    std::lock_guard lock(state_->mutex);
    return state_->module(module).requests;
}

std::vector<std::vector<std::uint8_t>> Simulator::writes(int module) const
{
    std::lock_guard lock(state_->mutex);
    return state_->module(module).writes;
}

void Simulator::clearRecords()
{
    std::lock_guard lock(state_->mutex);
    for (ModuleSlot& m : state_->modules)
    {
        m.requests.clear();
        m.writes.clear();
        m.model.restarts = 0;
    }
}

void Simulator::setRecording(bool on)
{
    std::lock_guard lock(state_->mutex);
    state_->recording = on;
}

int Simulator::restarts(int module) const
{
    std::lock_guard lock(state_->mutex);
    return state_->module(module).model.restarts;
}

std::vector<FlowControlCall> Simulator::flowControlCalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->flowCalls;
}

int Simulator::openHandles() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->handles.begin(), state_->handles.end(),
                                          [](const auto& h)
                                          { return h.second.state != HandleState::Closed; }));
}

int Simulator::opensTotal() const
{
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

std::vector<std::string> Simulator::overlaps() const
{
    std::lock_guard lock(state_->mutex);
    return state_->overlaps;
}

std::vector<std::string> Simulator::closedHandleCalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->closedCalls;
}

std::array<int, kFaultKinds> Simulator::faultsFired() const
{
    std::lock_guard lock(state_->mutex);
    return state_->fired;
}

} // namespace sim
