// The simulator's facade: what a test or a host sets up and reads back. The D2XX calls
// themselves are served in Calls.cpp.
#include "sim/Simulator.h"

#include "platform/Cas.h"
#include "sim/State.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace sim
{

namespace
{

// The blanks that end each 16-character field become NULs; a field's own blanks stay.
void padWithNul(std::array<std::uint8_t, 128>& identification)
{
    // A field's trailing run is cleared from its end backwards and stops at the first byte that is
    // not a blank, so "AB" plus 14 blanks keeps bytes 0 and 1 and clears 2 to 15. The test i >
    // start keeps the run inside its own field: a field of 16 blanks becomes 16 NULs and the field
    // before it is not touched.
    constexpr std::size_t kField = 16;
    for (std::size_t start = 0; start < identification.size(); start += kField)
        for (std::size_t i = start + kField; i > start && identification[i - 1] == ' '; --i)
            identification[i - 1] = 0;
}

} // namespace

Simulator::Simulator() : state_(std::make_unique<State>())
{
    // Without a tick taken here the live sources' seconds would have no defined zero until
    // resetLiveTime() is called.
    state_->epoch = Cas_GetTickCount();
}

Simulator::~Simulator()
{
    // The destructor's body runs before state_ is destroyed, so the call table lets go of this
    // simulator while its state still exists.
    leaveService(this);
}

int Simulator::addModule(const ModuleSpec& setup)
{
    // Held to the end, so that the index, the slot and the pair of devices belong together even
    // when two threads add modules at once.
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    // Taken before the push_back below, so it is the position the new slot will have.
    const int index = static_cast<int>(s.modules.size());
    ModuleSlot m;
    m.model.implementation = setup.implementation;
    m.model.identification = setup.identification;
    // Only the model's copy is changed; the caller's ModuleSpec keeps its blanks.
    if (setup.nulPadded)
        padWithNul(m.model.identification);
    if (setup.aoutLoopback)
    {
        // The test adapter's wiring: AOUT0 to AIN2, AOUT1 to AIN3.
        m.model.ainFollowsAout[2] = 0;
        m.model.ainFollowsAout[3] = 1;
    }
    m.model.doutLoopback = setup.doutLoopback;
    m.model.setDefects(setup.defects);
    m.ainVolts = setup.ainVolts;
    m.din = setup.din;
    m.xdin = setup.xdin;
    m.unplugAfterRequests = setup.unplugAfterRequests;
    // The pointer stays null when the module has no live source at all, so whoever reads m.sources
    // must test it before looking at a member, as settings() does.
    if (setup.ainSource || setup.dinSource || setup.xdinSource)
        m.sources = std::make_shared<const Sources>(
            Sources{setup.ainSource, setup.dinSource, setup.xdinSource});
    s.modules.push_back(std::move(m));

    // Both channels of the dual-channel USB chip, next to each other on the bus.
    constexpr std::uint32_t kChipType = 6;
    constexpr std::uint32_t kDualChannelId = 0x04036010;
    // Computed once, before either channel is appended. With an empty list the base is 0x1010 and
    // the channels get 0x1011 and 0x1012; a second module then finds two devices and gets 0x1031
    // and 0x1032.
    const auto loc = static_cast<std::uint32_t>(0x1000 + 0x10 * (s.devices.size() + 1));
    Device a;
    a.channel = Channel::A;
    a.module = index;
    // The one-letter suffix here and the two-character suffix of the description are what
    // settings() cuts off again; change both places together.
    a.serial = setup.serial + "A";
    a.description = setup.description + " A";
    a.flags = setup.flags;
    a.type = kChipType;
    a.id = kDualChannelId;
    a.locId = loc + 1;
    // Copied while `a` is still whole: module index, flags, type and id are shared, and only what
    // differs is set below. After the std::move(a) further down there would be nothing left to
    // copy.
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
    // The same formula as in addModule, but without the channel offset: after one module, which is
    // two devices, this gives 0x1030.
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

void Simulator::setLatencyMs(int module, std::uint32_t ms)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).latencyMs = ms;
}

void Simulator::clearModuleLatency(int module)
{
    std::lock_guard lock(state_->mutex);
    // An empty optional means "follow the simulator's latency"; a stored 0 is different, being
    // this module's own delay of 0 ms.
    state_->module(module).latencyMs.reset();
}

void Simulator::setDelivery(int module, const Delivery& delivery)
{
    std::lock_guard lock(state_->mutex);
    // The queue consults its delivery each time it advances, so the new setting also governs bytes
    // already waiting. If a reply has partly crossed in packets and the delivery goes back to
    // whole, the rest crosses in one piece when its next packet is due.
    state_->module(module).received.setDelivery(delivery);
}

void Simulator::resetLiveTime()
{
    // Read before the lock is taken, so time spent waiting for the mutex does not shift time zero.
    const Tick now = Cas_GetTickCount();
    std::lock_guard lock(state_->mutex);
    state_->epoch = now;
}

void Simulator::armFault(Fault fault, unsigned skip)
{
    std::lock_guard lock(state_->mutex);
    state_->faults.arm(fault, skip);
}

void Simulator::armFault(const FaultArming& arming)
{
    // Checked before anything is armed, so a refused arming leaves the fault plan as it was.
    // CommandKind::Any passes for every fault.
    if (arming.command != CommandKind::Any && !faultSeesCommands(arming.fault))
        throw std::invalid_argument(std::string("sim: ") + faultName(arming.fault) +
                                    " belongs to no exchange and cannot wait for a command");
    std::lock_guard lock(state_->mutex);
    state_->faults.arm(arming);
}

void Simulator::clearFaults()
{
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

std::vector<FaultArming> Simulator::armedFaults() const
{
    std::lock_guard lock(state_->mutex);
    return state_->faults.armed();
}

void Simulator::disarmFault(std::size_t position)
{
    std::lock_guard lock(state_->mutex);
    state_->faults.disarm(position);
}

void Simulator::queueRaw(int module, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    // Bytes for an unplugged module are dropped silently. For a plugged one they ignore the
    // latency but keep their place: behind a reply that is still crossing they stay hidden until
    // it has crossed completely.
    if (m.plugged)
        m.received.inject(bytes);
}

void Simulator::setAinVolts(int module, int channel, double volts)
{
    std::lock_guard lock(state_->mutex);
    // at() throws std::out_of_range for a channel beyond 15. A negative channel becomes a huge
    // std::size_t in the cast and is refused the same way.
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

void Simulator::setAinSource(int module, int channel, AinSource source)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    const auto k = static_cast<std::size_t>(channel);
    int& follows = m.model.ainFollowsAout.at(k);
    // The index is the output followed, -1 meaning none. It is written for every source, so
    // choosing Live or ByHand also undoes an earlier Aout0 or Aout1.
    follows = source == AinSource::Aout0 ? 0 : source == AinSource::Aout1 ? 1 : -1;
    m.ainByHand.at(k) = source == AinSource::ByHand;
}

void Simulator::setAinNoise(int module, int channel, double sigmaVolts)
{
    // Written as a negated >= so that NaN, which fails every comparison, is refused along with
    // negative values; isfinite then catches infinity.
    if (!(sigmaVolts >= 0.0) || !std::isfinite(sigmaVolts))
        throw std::invalid_argument("sim: noise sigma must be a finite voltage of 0 or more");
    std::lock_guard lock(state_->mutex);
    state_->module(module).ainNoiseVolts.at(static_cast<std::size_t>(channel)) = sigmaVolts;
}

void Simulator::setDinSource(int module, DigitalSource source)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    // The choice is spread over two flags, one in the model and one in the slot. Both are set each
    // time, so at most one is true, and Live is the state where neither is.
    m.model.doutLoopback = source == DigitalSource::DoutLoopback;
    m.dinByHand = source == DigitalSource::ByHand;
}

void Simulator::setXdinSource(int module, DigitalSource source)
{
    if (source == DigitalSource::DoutLoopback)
        throw std::invalid_argument("sim: XDIN0 has no loopback");
    std::lock_guard lock(state_->mutex);
    state_->module(module).xdinByHand = source == DigitalSource::ByHand;
}

void Simulator::setDefects(int module, const Defects& defects)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).model.setDefects(defects);
}

void Simulator::setIdentification(int module, const std::array<std::uint8_t, 128>& text)
{
    std::lock_guard lock(state_->mutex);
    // Stored exactly as given: the NUL padding that addModule applies for nulPadded is not
    // repeated here.
    state_->module(module).model.identification = text;
}

void Simulator::setDeviceStatus(int module, const std::string& text)
{
    constexpr std::size_t kField = 16;
    constexpr std::size_t kStatusField = 128 - kField;
    std::lock_guard lock(state_->mutex);
    auto& id = state_->module(module).model.identification;
    const std::size_t n = std::min(kField, text.size());
    // The field starts at byte 112. For "OK", n is 2: bytes 112 and 113 take the text and 114 to
    // 127 become blanks. With 16 characters or more, n is 16 and the fill has nothing to do.
    std::copy_n(text.begin(), n, id.begin() + kStatusField);
    std::fill(id.begin() + static_cast<std::ptrdiff_t>(kStatusField + n), id.end(), ' ');
}

void Simulator::setImplementation(int module, const std::array<std::uint8_t, 16>& bytes)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).model.implementation = bytes;
}

void Simulator::unplug(int module)
{
    std::lock_guard lock(state_->mutex);
    // A second unplug without a replug between does nothing.
    if (state_->module(module).plugged)
        state_->unplugModule(module);
}

void Simulator::replug(int module)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    m.plugged = true;
    // A cable put back stays: the planned loss happens once.
    m.unplugAfterRequests = 0;
}

int Simulator::moduleCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->modules.size());
}

ModuleSettings Simulator::settings(int module) const
{
    // One lock covers the whole snapshot, so its fields all describe the same moment.
    std::lock_guard lock(state_->mutex);
    const State& s = *state_;
    const ModuleSlot& m = s.module(module);
    ModuleSettings r;
    for (const Device& d : s.devices)
        if (d.module == module && d.channel == Channel::A)
        {
            // Channel A carries the module's names with its letter: "312345A", "VORN-7241 A".
            r.serial = d.serial.substr(0, d.serial.size() - 1);
            // Cannot run below zero, even for a module with empty names, because addModule has
            // always appended the suffix.
            r.description = d.description.substr(0, d.description.size() - 2);
        }
    r.plugged = m.plugged;
    r.latencyMs = m.latencyMs.value_or(s.latencyMs);
    r.identification = m.model.identification;
    r.hasLiveAin = m.sources && m.sources->ain;
    r.hasLiveDin = m.sources && m.sources->din;
    r.hasLiveXdin = m.sources && m.sources->xdin;
    for (std::size_t k = 0; k < r.ainSource.size(); ++k)
    {
        // Reverses the mapping of setAinSource: a followed output is tested first, then the
        // by-hand flag, and what remains is Live.
        const int follows = m.model.ainFollowsAout[k];
        r.ainSource[k] = follows == 0     ? AinSource::Aout0
                         : follows == 1   ? AinSource::Aout1
                         : m.ainByHand[k] ? AinSource::ByHand
                                          : AinSource::Live;
    }
    r.ainVolts = m.ainVolts;
    r.ainNoiseVolts = m.ainNoiseVolts;
    r.dinSource = m.model.doutLoopback ? DigitalSource::DoutLoopback
                  : m.dinByHand        ? DigitalSource::ByHand
                                       : DigitalSource::Live;
    r.din = m.din;
    r.xdinSource = m.xdinByHand ? DigitalSource::ByHand : DigitalSource::Live;
    r.xdin = m.xdin;
    r.defects = m.model.defects();
    return r;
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
    const auto& r = state_->module(module).requests;
    // The copy is built before the lock guard is released, so the caller owns a list that later
    // requests cannot change.
    return {r.begin(), r.end()};
}

std::vector<std::vector<std::uint8_t>> Simulator::writes(int module) const
{
    std::lock_guard lock(state_->mutex);
    const auto& w = state_->module(module).writes;
    return {w.begin(), w.end()};
}

void Simulator::clearRecords()
{
    std::lock_guard lock(state_->mutex);
    // Fault counts, flow control calls, the count of opens and the traffic ring are left alone.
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
    // Switching recording off keeps what has been recorded so far; clearRecords() is what forgets
    // it.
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
    return {state_->flowCalls.begin(), state_->flowCalls.end()};
}

int Simulator::openHandles() const
{
    std::lock_guard lock(state_->mutex);
    return state_->handles.openCount();
}

int Simulator::opensTotal() const
{
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

std::vector<std::string> Simulator::overlaps() const
{
    std::lock_guard lock(state_->mutex);
    return state_->handles.overlaps();
}

std::vector<std::string> Simulator::closedHandleCalls() const
{
    std::lock_guard lock(state_->mutex);
    return state_->handles.closedCalls();
}

std::array<int, kFaultKinds> Simulator::faultsFired() const
{
    std::lock_guard lock(state_->mutex);
    return state_->faults.fired();
}

void Simulator::setTrafficLog(bool on)
{
    // Neither this nor traffic() takes the state mutex, so a viewer reading the ring does not wait
    // for its holder; access from several threads rests on the ring itself.
    state_->traffic.enable(on);
}

void Simulator::setActivityHook(std::function<void()> hook)
{
    // A separate mutex from the one guarding the state: replacing the hook waits for a running
    // hook to finish, not for the simulator's other work.
    std::lock_guard lock(state_->hookMutex);
    state_->activityHook = std::move(hook);
}

std::uint64_t Simulator::traffic(std::uint64_t after, std::vector<TrafficRecord>& out) const
{
    // A reader passes the returned number as the next `after`. A reader that falls behind loses
    // records: with `after` 10 and the newest 600, a full ring of 512 starts at 89, so 11 to 88
    // are gone, which shows as a jump in the numbers.
    return state_->traffic.copySince(after, out);
}

} // namespace sim
