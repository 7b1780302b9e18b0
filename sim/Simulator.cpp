// The simulator's facade: what a test or a host sets up and reads back. The D2XX calls
// themselves are served in Calls.cpp.
#include "sim/Simulator.h"

#include "platform/Cas.h"
#include "sim/State.h"

namespace sim
{

Simulator::Simulator() : state_(std::make_unique<State>())
{
    state_->epoch = Cas_GetTickCount();
}

Simulator::~Simulator()
{
    leaveService(this);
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

void Simulator::setDelivery(int module, const Delivery& delivery)
{
    std::lock_guard lock(state_->mutex);
    state_->module(module).received.setDelivery(delivery);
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
    state_->faults.arm(fault, skip);
}

void Simulator::clearFaults()
{
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void Simulator::queueRaw(int module, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(state_->mutex);
    ModuleSlot& m = state_->module(module);
    if (m.plugged)
        m.received.inject(bytes);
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
    const auto& r = state_->module(module).requests;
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

} // namespace sim
