// Inside of one simulator: the attached devices, the modules behind them and everything the
// simulator keeps about its calls. Shared by the facade (Simulator.cpp) and the D2XX entry
// points (Calls.cpp); nothing outside sim/ sees it. Every member is guarded by `mutex`.
#pragma once

#include "sim/Faults.h"
#include "sim/Handles.h"
#include "sim/Model.h"
#include "sim/ReceiveQueue.h"
#include "sim/Simulator.h"
#include "sim/Traffic.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim
{

using Tick = std::uint32_t;

// Records that grow with traffic keep at most this many of the newest entries each, so that a
// run that forgot to switch recording off still ends.
inline constexpr std::size_t kRecordsKept = 1u << 16;
inline constexpr std::size_t kFlowControlCallsKept = 64;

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

// Keeps the newest `limit` entries.
template <typename T> void keepNewest(std::deque<T>& records, std::size_t limit)
{
    while (records.size() > limit)
        records.pop_front();
}

struct ModuleSlot
{
    ModuleModel model;
    std::shared_ptr<const Sources> sources;
    std::array<double, kAinChannels> ainVolts{};
    std::array<double, kAinChannels> ainNoiseVolts{};
    std::array<bool, kAinChannels> ainByHand{}; // the live source is passed over
    std::uint8_t din = 0;
    std::uint8_t xdin = 0;
    bool dinByHand = false;
    bool xdinByHand = false;
    std::optional<std::uint32_t> latencyMs; // the simulator's when empty
    // The last well-formed request written to channel A, to which its poll and read belong.
    struct Last
    {
        std::uint8_t sequence = 0;
        std::uint8_t command = 0;
        std::uint8_t address = 0;
    };
    std::optional<Last> lastRequest;
    bool plugged = true;
    std::uint32_t unplugAfterRequests = 0; // 0: never
    std::uint32_t requestsTaken = 0;       // frames served on channel A since the module came
    ReceiveQueue received;
    std::deque<Request> requests;
    std::deque<std::vector<std::uint8_t>> writes;
};

struct Simulator::State
{
    mutable std::mutex mutex;
    std::vector<Device> devices;
    std::vector<ModuleSlot> modules;
    std::vector<ListEntry> list;
    HandleTable handles;
    FaultPlan faults;
    std::uint32_t libraryVersion = 0x00030211;
    std::uint32_t driverVersion = 0x00020C05;
    std::uint32_t latencyMs = 0;
    std::deque<FlowControlCall> flowCalls;
    int opens = 0;
    Tick epoch = 0;
    bool recording = true;
    TrafficRing traffic; // its own lock, taken after `mutex`
    // A viewer's wake-up call; its own lock, never taken together with `mutex`.
    std::mutex hookMutex;
    std::function<void()> activityHook;

    void noteActivity()
    {
        std::lock_guard lock(hookMutex);
        if (activityHook)
            activityHook();
    }

    ModuleSlot& module(int m) { return modules.at(static_cast<std::size_t>(m)); }
    const ModuleSlot& module(int m) const { return modules.at(static_cast<std::size_t>(m)); }

    bool visible(const Device& d) const
    {
        return d.channel == Channel::Foreign || modules[static_cast<std::size_t>(d.module)].plugged;
    }

    // The module leaves the bus: its queue is lost and the handles of both channels die.
    void unplugModule(int index)
    {
        ModuleSlot& m = module(index);
        m.plugged = false;
        m.received.clear();
        for (std::size_t k = 0; k < devices.size(); ++k)
        {
            Device& d = devices[k];
            if (d.module == index && d.handle != nullptr)
            {
                handles.killDevice(static_cast<int>(k));
                d.handle = nullptr;
            }
        }
    }
};

// Takes `s` out of service if it serves the call table now.
void leaveService(Simulator* s);

} // namespace sim
