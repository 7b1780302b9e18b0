// The driver's handles and the misuse the simulator watches for on them: calls on a handle
// that is closed or was never handed out, a second thread inside a call on a handle, and a
// call that cuts into the exchange another thread has going. Not locked itself: the simulator
// calls it with its lock held.
#pragma once

#include "link/D2XX.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sim
{

// Misuse reports: the first kKept are kept word for word, the rest only counted, so that a
// host that misbehaves for hours cannot use up the memory.
class MisuseLog
{
public:
    static constexpr std::size_t kKept = 100;

    void add(std::string text);
    // The reports kept, and one line telling how many more there were.
    std::vector<std::string> list() const;
    bool empty() const { return kept_.empty(); }

private:
    std::vector<std::string> kept_;
    std::size_t dropped_ = 0;
};

// From a write to the end of its reply, the handle belongs to the writing thread.
struct Exchange
{
    bool open = false;
    std::thread::id owner;
    std::uint32_t writtenAt = 0;
};

class HandleTable
{
public:
    using Key = std::uintptr_t;
    using Tick = std::uint32_t;

    // A handle of an open device. `dead` once its module was unplugged: every call on it fails
    // until the host closes it.
    struct Record
    {
        int device = -1;
        std::string label; // the device's serial number, for the reports
        bool dead = false;
        Exchange exchange;
    };

    // Closed handles remembered by name for the reports; an older one is reported as unknown,
    // still refused, since no handle is ever handed out twice.
    static constexpr std::size_t kClosedKept = 64;

    static Key keyOf(TD2XX_Handle h) { return reinterpret_cast<Key>(h); }

    // A handle that no simulator of this process has handed out before.
    TD2XX_Handle open(int device, std::string label);
    // The record a call may use, or nullptr (and the call reported) for a closed or unknown
    // handle. Ends an exchange whose host has stopped waiting at `now`, and reports a call that
    // cuts into another thread's exchange.
    Record* find(Key key, const char* call, Tick now);
    // The record of an open handle, without reporting anything.
    const Record* peek(Key key) const;
    // Forgets an open handle; later calls on it are reported.
    void close(Key key);
    void killDevice(int device);
    // Ends the exchange on `r` if the calling thread has it going.
    static void endOwnExchange(Record& r);

    // A thread is inside a call on a handle from enter to leave.
    void enter(Key key, const char* call);
    void leave(Key key);

    int openCount() const { return static_cast<int>(open_.size()); }
    std::vector<std::string> overlaps() const { return overlaps_.list(); }
    std::vector<std::string> closedCalls() const { return closedCalls_.list(); }

private:
    struct Closed
    {
        Key key;
        std::string label;
    };
    struct Inside
    {
        std::thread::id thread;
        const char* call;
    };

    std::string describe(Key key) const;

    std::unordered_map<Key, Record> open_;
    std::deque<Closed> closed_;
    std::multimap<Key, Inside> inside_;
    MisuseLog overlaps_;
    MisuseLog closedCalls_;
};

} // namespace sim
