#include "sim/Handles.h"

#include <atomic>
#include <sstream>

namespace sim
{

namespace
{

// The host waits this long for a reply; after that its exchange is over whatever came.
constexpr std::uint32_t kHostWaitMs = 1000;

// Handles look like aligned heap addresses and are never reused within the process, so a
// handle kept from an earlier simulator or an earlier open is always recognised as stale.
// The one counter of the process that no reset may take back.
constexpr std::uintptr_t kHandleStep = 0x10;
std::atomic<std::uintptr_t> nextHandle{0x7A5100};

std::string hex(std::uintptr_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

} // namespace

void MisuseLog::add(std::string text)
{
    if (kept_.size() < kKept)
        kept_.push_back(std::move(text));
    else
        ++dropped_;
}

std::vector<std::string> MisuseLog::list() const
{
    std::vector<std::string> all = kept_;
    if (dropped_ > 0)
        all.push_back("and " + std::to_string(dropped_) + " more");
    return all;
}

TD2XX_Handle HandleTable::open(int device, std::string label)
{
    const Key key = nextHandle.fetch_add(kHandleStep);
    Record& r = open_[key];
    r.device = device;
    r.label = std::move(label);
    // A handle is an opaque number to the host; it never points anywhere.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<TD2XX_Handle>(key);
}

std::string HandleTable::describe(Key key) const
{
    if (const auto it = open_.find(key); it != open_.end())
        return "handle " + hex(key) + " (" + it->second.label + ")";
    for (const Closed& c : closed_)
        if (c.key == key)
            return "closed handle " + hex(key) + " (" + c.label + ")";
    return "unknown handle " + hex(key);
}

HandleTable::Record* HandleTable::find(Key key, const char* call, Tick now)
{
    const auto it = open_.find(key);
    if (it == open_.end())
    {
        closedCalls_.add(std::string(call) + " on " + describe(key));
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
        overlaps_.add(s.str());
    }
    return &it->second;
}

const HandleTable::Record* HandleTable::peek(Key key) const
{
    const auto it = open_.find(key);
    return it != open_.end() ? &it->second : nullptr;
}

void HandleTable::close(Key key)
{
    const auto it = open_.find(key);
    if (it == open_.end())
        return;
    closed_.push_back(Closed{key, std::move(it->second.label)});
    if (closed_.size() > kClosedKept)
        closed_.pop_front();
    open_.erase(it);
}

void HandleTable::killDevice(int device)
{
    for (auto& [key, r] : open_)
        if (r.device == device)
            r.dead = true;
}

void HandleTable::endOwnExchange(Record& r)
{
    if (r.exchange.owner == std::this_thread::get_id())
        r.exchange.open = false;
}

void HandleTable::enter(Key key, const char* call)
{
    const auto self = std::this_thread::get_id();
    const auto [first, last] = inside_.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.thread != self)
            overlaps_.add(std::string(call) + " on " + describe(key) +
                          " while another thread is inside " + it->second.call + " on it");
    inside_.emplace(key, Inside{self, call});
}

void HandleTable::leave(Key key)
{
    const auto self = std::this_thread::get_id();
    const auto [first, last] = inside_.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.thread == self)
        {
            inside_.erase(it);
            return;
        }
}

} // namespace sim
