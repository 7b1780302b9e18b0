// The ten D2XX entry points, served by the simulator in service: each call checks its handle,
// offers its fault opportunity, and for a write carries the request frames out on the module
// and queues the replies.
#include "platform/Cas.h"
#include "sim/Frames.h"
#include "sim/State.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace sim
{

// Reaches the state of a simulator for the static call table.
struct Access
{
    using State = Simulator::State;
    static State& state(Simulator& s) { return *s.state_; }
};

namespace
{

using State = Access::State;
using Key = HandleTable::Key;

// A late reply turns up this long after its request, well after the host stopped waiting.
constexpr Tick kLateReplyMs = 1500;
// Bit of the flags word that the driver sets while a device is open.
constexpr std::uint32_t kFlagOpened = 0x1;

std::atomic<Simulator*> inService{nullptr};

// Source values sampled for one write, outside the lock.
struct LiveInputs
{
    std::optional<std::uint8_t> din;
    std::optional<std::uint8_t> xdin;
    std::optional<std::array<double, kAinChannels>> ain;
};

// Marks the calling thread as inside a call on one handle for the whole call, including the
// time it spends reading the clock or sampling sources with the lock released.
class CallScope
{
public:
    CallScope(State& s, Key key, const char* call) : s_(s), key_(key)
    {
        std::lock_guard lock(s_.mutex);
        s_.handles.enter(key_, call);
    }
    ~CallScope()
    {
        std::lock_guard lock(s_.mutex);
        s_.handles.leave(key_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    State& s_;
    Key key_;
};

// Copies a text into a fixed field: NUL-padded when shorter, cut and unterminated when not.
void fillField(void* field, std::size_t size, const std::string& text)
{
    auto* out = static_cast<char*>(field);
    const std::size_t n = std::min(size, text.size());
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + size, '\0');
}

// The inputs a request sees: the live value where a source gives one and the input is not set
// by hand, else the value set by hand.
Inputs resolve(const ModuleSlot& m, const LiveInputs& live)
{
    Inputs in;
    in.din = live.din && !m.dinByHand ? *live.din : m.din;
    in.xdin = live.xdin && !m.xdinByHand ? *live.xdin : m.xdin;
    in.ainVolts = m.ainVolts;
    if (live.ain)
        for (std::size_t k = 0; k < in.ainVolts.size(); ++k)
            if (!m.ainByHand[k])
                in.ainVolts[k] = (*live.ain)[k];
    in.ainNoiseVolts = m.ainNoiseVolts;
    return in;
}

// A traffic record of a request that the module saw (or that failed on its way to it), with
// the first of its data bytes. Made only while the ring is on; the copy is the whole cost.
void note(State& s, int index, const ModuleSlot::Last& request, bool wellFormed, Tick now,
          std::uint32_t faults, std::int32_t replyMs, const std::uint8_t* data, std::size_t n)
{
    if (!s.traffic.enabled())
        return;
    TrafficRecord r;
    r.ms = static_cast<std::uint32_t>(now - s.epoch);
    r.replyMs = replyMs;
    r.module = index;
    r.sequence = request.sequence;
    r.command = request.command;
    r.address = request.address;
    r.wellFormed = wellFormed;
    r.dataBytes = static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF));
    if (data != nullptr) // a call fault carries no data
        std::copy_n(data, std::min(n, r.data.size()), r.data.begin());
    r.faults = faults;
    s.traffic.push(r);
}

ModuleSlot::Last lastOf(const wire::Frame& f)
{
    return {f.request.sequence, f.request.command, f.request.address};
}

// One frame received on channel A: carry it out and queue the answer, faults included.
void serve(State& s, int index, const wire::Frame& f, const Inputs& in, Tick now)
{
    if (!f.addressable)
        return;
    const Command command = f.wellFormed ? Command{f.request.command} : std::nullopt;
    ModuleSlot& m = s.module(index);
    if (f.wellFormed)
        m.lastRequest = lastOf(f);
    ++m.requestsTaken;
    const bool cableLost = m.unplugAfterRequests != 0 && m.requestsTaken > m.unplugAfterRequests;
    if (cableLost || s.faults.take(Fault::Unplug, command))
    {
        note(s, index, lastOf(f), f.wellFormed, now, faultBit(Fault::Unplug), -1, nullptr, 0);
        s.unplugModule(index);
        return;
    }
    const std::size_t asked = f.wellFormed ? wire::replyDataSize(f.request) : 0;
    const ReplyFaults faults = takeReplyFaults(s.faults, f.wellFormed, asked, command);
    std::vector<std::uint8_t> area;
    std::vector<std::uint8_t> data;
    if (f.wellFormed)
    {
        if (s.recording)
        {
            m.requests.push_back(f.request);
            keepNewest(m.requests, kRecordsKept);
        }
        const auto count =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(asked) + faults.dataBytes);
        data = m.model.execute(f.request, in, count);
        area = wire::nibbles(data);
    }
    else
        area.push_back(wire::kErrorMark);
    const Tick latency = faults.late ? kLateReplyMs : m.latencyMs.value_or(s.latencyMs);
    std::vector<std::uint8_t> reply = faultyReply(f.request.sequence, std::move(area), faults);
    // A register write shows the bytes written, every other command the bytes answered.
    const bool written = (f.request.command & 0xF0) == wire::kRegisterWrite;
    const std::vector<std::uint8_t>& shown = written ? f.request.data : data;
    note(s, index, lastOf(f), f.wellFormed, now, faults.fired,
         reply.empty() ? -1 : static_cast<std::int32_t>(latency), shown.data(), shown.size());
    m.received.send(std::move(reply), now + latency);
}

// The command of the exchange that a call on this device belongs to: the last well-formed
// request written to a module's channel A.
Command commandOf(const State& s, const Device& d)
{
    if (d.channel != Channel::A)
        return std::nullopt;
    const auto& last = s.module(d.module).lastRequest;
    return last ? Command{last->command} : std::nullopt;
}

// A call fault on channel A goes into the traffic as part of the exchange it belongs to.
void noteCallFault(State& s, const Device& d, Fault f, Tick now)
{
    if (d.channel != Channel::A)
        return;
    const auto& last = s.module(d.module).lastRequest;
    note(s, d.module, last.value_or(ModuleSlot::Last{}), last.has_value(), now, faultBit(f), -1,
         nullptr, 0);
}

// Samples, with the lock released, the live sources that the frames of a write look at.
LiveInputs sample(State& s, Key key, const std::vector<wire::Frame>& frames, Tick now)
{
    std::shared_ptr<const Sources> src;
    Tick zero = 0;
    {
        std::lock_guard lock(s.mutex);
        const HandleTable::Record* r = s.handles.peek(key);
        if (r == nullptr || r->dead)
            return {};
        const Device& d = s.devices[static_cast<std::size_t>(r->device)];
        if (d.channel != Channel::A)
            return {};
        src = s.module(d.module).sources;
        zero = s.epoch;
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

Device& deviceOf(State& s, const HandleTable::Record& r)
{
    return s.devices[static_cast<std::size_t>(r.device)];
}

// ---- the calls, each on the simulator in service ----

TD2XX_Status createDeviceInfoList(State& s, std::uint32_t* count)
{
    if (count == nullptr)
        return D2XX_OTHER_ERROR;
    std::lock_guard lock(s.mutex);
    if (s.faults.take(Fault::DeviceListFails))
        return D2XX_OTHER_ERROR;
    s.list.clear();
    for (const Device& d : s.devices)
        if (s.visible(d))
            s.list.push_back(ListEntry{d.flags | (d.handle != nullptr ? kFlagOpened : 0u), d.type,
                                       d.id, d.locId, d.serial, d.description, d.handle});
    *count = static_cast<std::uint32_t>(s.list.size());
    return D2XX_OK;
}

TD2XX_Status getDeviceInfoDetail(State& s, std::uint32_t index, std::uint32_t* flags,
                                 std::uint32_t* type, std::uint32_t* id, std::uint32_t* locId,
                                 void* serial, void* description, TD2XX_Handle* handle)
{
    std::lock_guard lock(s.mutex);
    if (index >= s.list.size())
        return D2XX_DEVICE_NOT_FOUND;
    if (s.faults.take(Fault::DeviceDetailFails))
        return D2XX_OTHER_ERROR;
    const ListEntry& e = s.list[index];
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

TD2XX_Status getLibraryVersion(State& s, std::uint32_t* version)
{
    if (version == nullptr)
        return D2XX_OTHER_ERROR;
    std::lock_guard lock(s.mutex);
    if (s.faults.take(Fault::LibraryVersionFails))
        return D2XX_OTHER_ERROR;
    *version = s.libraryVersion;
    return D2XX_OK;
}

TD2XX_Status open(State& s, int index, TD2XX_Handle* handle)
{
    if (handle == nullptr)
        return D2XX_OTHER_ERROR;
    std::lock_guard lock(s.mutex);
    Device* device = nullptr;
    int position = 0;
    for (Device& d : s.devices)
        if (s.visible(d) && position++ == index)
        {
            device = &d;
            break;
        }
    if (device == nullptr)
        return D2XX_DEVICE_NOT_FOUND;
    if (device->handle != nullptr)
        return D2XX_DEVICE_NOT_OPENED; // one handle per device, as the driver allows
    if (s.faults.take(Fault::OpenFails))
        return D2XX_DEVICE_NOT_OPENED;
    device->handle = s.handles.open(static_cast<int>(device - s.devices.data()), device->serial);
    ++s.opens;
    *handle = device->handle;
    return D2XX_OK;
}

TD2XX_Status getDriverVersion(State& s, TD2XX_Handle h, std::uint32_t* version)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_GetDriverVersion");
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_GetDriverVersion", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    if (r->dead)
        return D2XX_IO_ERROR;
    if (version == nullptr)
        return D2XX_OTHER_ERROR;
    if (s.faults.take(Fault::DriverVersionFails))
        return D2XX_OTHER_ERROR;
    *version = s.driverVersion;
    return D2XX_OK;
}

TD2XX_Status setFlowControl(State& s, TD2XX_Handle h, std::uint16_t mode, std::uint8_t xon,
                            std::uint8_t xoff)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_SetFlowControl");
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_SetFlowControl", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    if (r->dead)
        return D2XX_IO_ERROR;
    if (s.faults.take(Fault::FlowControlFails))
        return D2XX_OTHER_ERROR;
    s.flowCalls.push_back(FlowControlCall{deviceOf(s, *r).serial, mode, xon, xoff});
    keepNewest(s.flowCalls, kFlowControlCallsKept);
    return D2XX_OK;
}

TD2XX_Status close(State& s, TD2XX_Handle h)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_Close");
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_Close", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    const bool dead = r->dead;
    Device& d = deviceOf(s, *r);
    s.handles.close(key);
    if (dead)
        return D2XX_IO_ERROR;
    d.handle = nullptr;
    if (d.channel == Channel::A)
        s.module(d.module).received.clear();
    return D2XX_OK;
}

TD2XX_Status write(State& s, TD2XX_Handle h, void* data, std::uint32_t length,
                   std::uint32_t* written)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_Write");
    if (written != nullptr)
        *written = 0;
    const Tick now = Cas_GetTickCount();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<wire::Frame> frames;
    if (bytes != nullptr)
        frames = wire::splitRequests(bytes, length);
    const LiveInputs live = sample(s, key, frames, now);

    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_Write", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    if (r->dead)
        return D2XX_IO_ERROR;
    if (written == nullptr || (bytes == nullptr && length > 0))
        return D2XX_OTHER_ERROR;
    // Whatever this thread had going on the handle is over now, even if this write fails.
    HandleTable::endOwnExchange(*r);
    const Device& d = deviceOf(s, *r);
    // A failed write belongs to the exchange of its first request.
    Command command;
    const auto first = std::find_if(frames.begin(), frames.end(),
                                    [](const wire::Frame& f) { return f.wellFormed; });
    if (d.channel == Channel::A && first != frames.end())
    {
        command = first->request.command;
        s.module(d.module).lastRequest = lastOf(*first);
    }
    if (s.faults.take(Fault::WriteFails, command))
    {
        noteCallFault(s, d, Fault::WriteFails, now);
        return D2XX_IO_ERROR;
    }
    if (length > 0 && s.faults.take(Fault::WriteShort, command))
    {
        noteCallFault(s, d, Fault::WriteShort, now);
        // Reported short: the host takes the write as failed and waits for nothing.
        *written = length - 1;
        return D2XX_OK;
    }
    *written = length;

    if (d.channel == Channel::A)
    {
        const int index = d.module;
        ModuleSlot& m = s.module(index);
        if (s.recording)
        {
            m.writes.emplace_back(bytes, bytes + length);
            keepNewest(m.writes, kRecordsKept);
        }
        const Inputs in = resolve(m, live);
        for (const wire::Frame& f : frames)
        {
            if (!m.plugged)
                break;
            serve(s, index, f, in, now);
        }
    }
    r->exchange = Exchange{true, std::this_thread::get_id(), now};
    return D2XX_OK;
}

TD2XX_Status getQueueStatus(State& s, TD2XX_Handle h, std::uint32_t* count)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_GetQueueStatus");
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_GetQueueStatus", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    if (r->dead)
    {
        HandleTable::endOwnExchange(*r); // the host gives up on a failed poll
        return D2XX_IO_ERROR;
    }
    if (count == nullptr)
        return D2XX_OTHER_ERROR;
    const Device& d = deviceOf(s, *r);
    if (s.faults.take(Fault::QueueStatusFails, commandOf(s, d)))
    {
        noteCallFault(s, d, Fault::QueueStatusFails, now);
        // The host gives its exchange up on a failed poll.
        HandleTable::endOwnExchange(*r);
        *count = 0;
        return D2XX_IO_ERROR;
    }
    *count = d.channel == Channel::A
                 ? static_cast<std::uint32_t>(s.module(d.module).received.poll(now))
                 : 0u;
    return D2XX_OK;
}

TD2XX_Status read(State& s, TD2XX_Handle h, void* data, std::uint32_t length, std::uint32_t* got)
{
    const Key key = HandleTable::keyOf(h);
    CallScope scope(s, key, "FT_Read");
    if (got != nullptr)
        *got = 0;
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(s.mutex);
    HandleTable::Record* r = s.handles.find(key, "FT_Read", now);
    if (r == nullptr)
        return D2XX_INVALID_HANDLE;
    if (r->dead)
    {
        HandleTable::endOwnExchange(*r);
        return D2XX_IO_ERROR;
    }
    if (got == nullptr || (data == nullptr && length > 0))
        return D2XX_OTHER_ERROR;
    // The host reads a reply once: whatever this read brings, its exchange is over then.
    HandleTable::endOwnExchange(*r);
    const Device& d = deviceOf(s, *r);
    const Command command = commandOf(s, d);
    if (s.faults.take(Fault::ReadFails, command))
    {
        noteCallFault(s, d, Fault::ReadFails, now);
        return D2XX_IO_ERROR;
    }
    if (d.channel != Channel::A)
        return D2XX_OK;
    ReceiveQueue& q = s.module(d.module).received;
    // Asked for more than has arrived, the host gets what is there and the count.
    std::size_t n = std::min<std::size_t>(length, q.visible(now));
    if (n > 0 && s.faults.take(Fault::ReadShort, command))
    {
        noteCallFault(s, d, Fault::ReadShort, now);
        --n;
    }
    q.take(static_cast<std::uint8_t*>(data), n);
    *got = static_cast<std::uint32_t>(n);
    return D2XX_OK;
}

State* served()
{
    Simulator* s = inService.load(std::memory_order_acquire);
    return s != nullptr ? &Access::state(*s) : nullptr;
}

// Tells the viewer, once the call is done, that the modules were used.
struct Activity
{
    explicit Activity(State* state) : s(state) {}
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity()
    {
        if (s != nullptr)
            s->noteActivity();
    }
    State* s;
};

// ---- the call table ----

TD2XX_Status D2XX_API apiCreateDeviceInfoList(std::uint32_t* count)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? createDeviceInfoList(*s, count) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                             std::uint32_t* type, std::uint32_t* id,
                                             std::uint32_t* locId, void* serial, void* description,
                                             TD2XX_Handle* handle)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr
               ? getDeviceInfoDetail(*s, index, flags, type, id, locId, serial, description, handle)
               : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetLibraryVersion(std::uint32_t* version)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? getLibraryVersion(*s, version) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiOpen(int index, TD2XX_Handle* handle)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? open(*s, index, handle) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetDriverVersion(TD2XX_Handle h, std::uint32_t* version)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? getDriverVersion(*s, h, version) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiSetFlowControl(TD2XX_Handle h, std::uint16_t mode, std::uint8_t xon,
                                        std::uint8_t xoff)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? setFlowControl(*s, h, mode, xon, xoff) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiClose(TD2XX_Handle h)
{
    State* s = served();
    const Activity activity{s};
    return s != nullptr ? close(*s, h) : D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiWrite(TD2XX_Handle h, void* data, std::uint32_t length,
                               std::uint32_t* written)
{
    State* s = served();
    const Activity activity{s};
    if (s != nullptr)
        return write(*s, h, data, length, written);
    if (written != nullptr)
        *written = 0;
    return D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiGetQueueStatus(TD2XX_Handle h, std::uint32_t* count)
{
    State* s = served();
    const Activity activity{s};
    if (s != nullptr)
        return getQueueStatus(*s, h, count);
    if (count != nullptr)
        *count = 0;
    return D2XX_OTHER_ERROR;
}

TD2XX_Status D2XX_API apiRead(TD2XX_Handle h, void* data, std::uint32_t length, std::uint32_t* got)
{
    State* s = served();
    const Activity activity{s};
    if (s != nullptr)
        return read(*s, h, data, length, got);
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

const TD2XX& Simulator::api()
{
    return kApi;
}

void makeCurrent(Simulator* s)
{
    inService.store(s, std::memory_order_release);
}

void leaveService(Simulator* s)
{
    inService.compare_exchange_strong(s, nullptr);
}

} // namespace sim
