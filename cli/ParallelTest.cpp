// The test of several modules at once. Each module is tested by a `test` process of its own:
// the link keeps one module's state in the process (its handle, sequence counter and buffers),
// so a process per module gives each its own link with no change to it, and a module whose
// process fails, hangs on a dead cable or crashes touches no other. The parent only lists the
// modules, starts the processes, draws their progress and gathers their results.
#include "cli/Commands.h"
#include "cli/Text.h"
#include "history/Server.h"
#include "platform/Process.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>

namespace cli
{

using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

// Longest wait in poll() before the stop flag is looked at again; Ctrl+C usually cuts it short.
constexpr int kPollMs = 100;
// Longest step title on a live line.
constexpr std::size_t kTitleWidth = 48;

struct Slot
{
    std::string serial;
    proces::Child child;
    std::string out;
    std::string err;
    std::string progressLine; // an unfinished line of progress
    std::size_t step = 0;
    std::size_t count = 0;
    std::string title;
    std::string startFailure; // the process could not be started
    std::string verdict;      // from its record, once the process has closed its output
    proces::Exit exit;
    bool ended = false;
};

// How bad an exit code is: a module that could not be tested at all outranks one that failed,
// which outranks one that judged nothing, which outranks a pass.
int severity(int code)
{
    switch (code)
    {
    case kExitSuccess:
        return 0;
    case kExitNotJudged:
        return 1;
    case kExitFail:
        return 2;
    case kExitUsage:
        return 3;
    case kExitNoModule:
        return 4;
    default:
        return 5;
    }
}

std::vector<std::string> childArguments(const Options& o, const std::string& serial,
                                        const fs::path& db)
{
    std::vector<std::string> a;
    if (o.sim)
    {
        a.insert(a.end(), {"--sim", "--sim-set", o.simSet});
        if (o.simLatency)
            a.insert(a.end(), {"--sim-latency", std::to_string(*o.simLatency)});
    }
    if (o.busyWait)
        a.emplace_back("--busy-wait");
    // The local file the parent made ready; a server named by --db goes along (one named in the
    // config file the child finds itself).
    a.insert(a.end(), {"--json", "--module", serial, "test", "--local-db", db.string(),
                       "--progress-fd", std::to_string(proces::kProgressFd)});
    if (!o.db.empty() && history::isServerAddress(o.db))
        a.insert(a.end(), {"--db", o.db});
    const std::pair<const char*, const std::string*> passed[] = {
        {"--plan", &o.plan},       {"--report", &o.reportDir}, {"--operator", &o.operatorName},
        {"--station", &o.station}, {"--fixture", &o.fixture},  {"--lot", &o.lot},
    };
    for (const auto& [name, value] : passed)
        if (!value->empty())
            a.insert(a.end(), {name, *value});
    if (o.raw)
        a.emplace_back("--raw");
    return a;
}

// The serial numbers to test: every module found, or those --module names, each once.
std::vector<std::string> chosenSerials(const Options& o, const Environment& environment)
{
    const Provider provider(o, environment);
    const ModuleList list = findModules();
    if (list.modules.empty())
        throw Failure(kExitNoModule, "no module found");
    std::vector<std::string> serials;
    if (o.all)
        for (const ModuleEntry& e : list.modules)
            serials.push_back(e.found.serial);
    for (const std::string& selector : o.modules)
    {
        const std::string& serial = selectModule(list, selector).found.serial;
        if (std::ranges::find(serials, serial) == serials.end())
            serials.push_back(serial);
    }
    return serials;
}

// Takes what a pipe holds now; false once it has ended (the descriptor is closed then).
bool drain(int& fd, std::string& into)
{
    char b[4096];
    for (;;)
    {
        const ssize_t n = ::read(fd, b, sizeof b);
        if (n > 0)
        {
            into.append(b, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        proces::closeFd(fd);
        return false;
    }
}

// The newest complete progress line becomes the slot's step; each is passed on, marked with the
// module, to the parallel run's own progress descriptor when it has one.
void takeProgress(Slot& s, int forwardFd)
{
    std::size_t end = 0;
    while ((end = s.progressLine.find('\n')) != std::string::npos)
    {
        const json p = json::parse(s.progressLine.substr(0, end), nullptr, false);
        s.progressLine.erase(0, end + 1);
        if (!p.is_object() || !p.contains("step"))
            continue;
        s.step = p.value("step", std::size_t{0});
        s.count = p.value("count", std::size_t{0});
        s.title = p.value("title", std::string());
        if (forwardFd >= 0)
        {
            const std::string line =
                json{{"serial", s.serial}, {"step", s.step}, {"count", s.count}, {"title", s.title}}
                    .dump(-1, ' ', false, json::error_handler_t::replace) +
                '\n';
            (void)!::write(forwardFd, line.data(), line.size());
        }
    }
}

bool running(const Slot& s)
{
    return s.child.out >= 0 || s.child.err >= 0 || s.child.progress >= 0;
}

std::string liveLine(const Slot& s)
{
    std::string line = pad(printable(s.serial), 9);
    if (!s.startFailure.empty())
        return line + "not started";
    if (!running(s))
        return line + "done" + (s.verdict.empty() ? "" : ": " + s.verdict);
    if (s.count == 0)
        return line + "starting";
    std::string title = printable(s.title);
    if (title.size() > kTitleWidth)
        title = title.substr(0, kTitleWidth - 3) + "...";
    return line + "[" + std::to_string(s.step) + "/" + std::to_string(s.count) + "] " + title;
}

// One line per module, drawn over the lines drawn before.
void drawLive(const Context& c, const std::vector<Slot>& slots, bool redraw)
{
    if (redraw)
        c.err << "\x1b[" << slots.size() << 'A';
    for (const Slot& s : slots)
        c.err << "\r\x1b[2K" << liveLine(s) << '\n';
    c.err.flush();
}

// Runs until every process has closed its pipes, passing a Ctrl+C on to all of them once.
void follow(const Context& c, std::vector<Slot>& slots)
{
    const bool live = c.environment.stderrIsTerminal;
    bool interrupted = false;
    if (live)
        drawLive(c, slots, false);
    for (;;)
    {
        if (!interrupted && stopRaised(c.environment.stopRequested))
        {
            interrupted = true;
            for (const Slot& s : slots)
                proces::interrupt(s.child);
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<Slot*, int*>> owners;
        for (Slot& s : slots)
            for (int* fd : {&s.child.out, &s.child.err, &s.child.progress})
                if (*fd >= 0)
                {
                    fds.push_back({*fd, POLLIN, 0});
                    owners.emplace_back(&s, fd);
                }
        if (fds.empty())
            break;
        const int n = ::poll(fds.data(), fds.size(), kPollMs);
        if (n <= 0)
            continue; // a timeout, or a signal (Ctrl+C): look at the stop flag again
        bool moved = false;
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            auto [slot, fd] = owners[i];
            std::string& into = fd == &slot->child.out   ? slot->out
                                : fd == &slot->child.err ? slot->err
                                                         : slot->progressLine;
            if (!drain(*fd, into) && fd == &slot->child.out)
            {
                const json doc = json::parse(slot->out, nullptr, false);
                slot->verdict = doc.is_object() ? doc.value("verdict", "ERROR") : "ERROR";
            }
            if (fd == &slot->child.progress || *fd < 0)
                moved = true;
            takeProgress(*slot, c.options.progressFd);
        }
        if (live && moved)
            drawLive(c, slots, true);
    }
}

// The measurements (or, without any, the steps) that did not pass, by their identifiers.
std::vector<std::string> failing(const json& doc)
{
    std::vector<std::string> r;
    for (const json& step : doc.value("steps", json::array()))
    {
        bool any = false;
        for (const json& m : step.value("measurements", json::array()))
        {
            const std::string v = m.value("verdict", "");
            if (v == "FAIL" || v == "ERROR")
            {
                const std::string id = m.value("id", "");
                r.push_back(id.empty() ? m.value("name", "?") : id);
                any = true;
            }
        }
        const std::string v = step.value("verdict", "");
        if (!any && (v == "FAIL" || v == "ERROR"))
            r.push_back(step.value("id", "?"));
    }
    return r;
}

// A line of what the process said on stderr, for a module whose run left no record.
std::string lastLine(const std::string& text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const std::size_t from = t.rfind('\n');
    return from == std::string::npos ? t : t.substr(from + 1);
}

// The module's entry in the summary, and its exit code.
json summaryOf(const Slot& s, const json& doc)
{
    json e = {{"serial", s.serial}};
    int code = s.exit.code;
    std::string error;
    if (!s.startFailure.empty())
        error = s.startFailure;
    else if (s.exit.code < 0)
        error = "the test process ended by signal " + std::to_string(s.exit.signal);
    if (doc.is_object() && doc.contains("verdict"))
    {
        e["verdict"] = doc["verdict"];
        e["cancelled"] = doc.value("cancelled", false);
        e["duration_ms"] = doc.value("duration_ms", 0);
        e["safe_state"] = doc.value("safe_state", json::object()).value("reached", false);
        e["failing"] = failing(doc);
        e["run_uuid"] = doc.value("run_uuid", "");
        if (error.empty())
            error = doc.value("link_failure", "");
        const json& history = doc["outputs"]["history"];
        e["history_id"] = history.is_object() ? history["run_id"] : json(nullptr);
        if (code < 0)
            code = exitCodeOfVerdict(doc.value("verdict", ""));
    }
    else
    {
        e["verdict"] = "ERROR";
        e["failing"] = json::array();
        if (error.empty())
            error =
                doc.is_object() && doc.contains("error") ? doc.value("error", "") : lastLine(s.err);
    }
    if (code < 0)
        code = kExitCommunication;
    e["exit_code"] = code;
    e["error"] = error.empty() ? json(nullptr) : json(error);
    e["cpu_seconds"] = s.exit.userSeconds + s.exit.systemSeconds;
    return e;
}

std::string joined(const json& list)
{
    std::string r;
    for (const json& item : list)
        r += (r.empty() ? "" : ", ") + printable(item.get<std::string>());
    return r;
}

void printSummary(const Context& c, const json& modules, int worst, const fs::path& db)
{
    c.out << pad("module", 9) << pad("verdict", 12) << pad("duration", 11) << "failing\n";
    for (const json& m : modules)
    {
        std::string verdict = m["verdict"].get<std::string>();
        if (m.value("cancelled", false))
            verdict = "CANCELLED";
        const std::string duration =
            m.contains("duration_ms")
                ? std::to_string(m["duration_ms"].get<std::int64_t>() / 1000) + "." +
                      std::to_string(m["duration_ms"].get<std::int64_t>() % 1000 / 100) + " s"
                : "-";
        std::string notes = joined(m["failing"]);
        if (!m["error"].is_null())
            notes += (notes.empty() ? "" : "; ") + printable(m["error"].get<std::string>());
        if (m.contains("safe_state") && !m["safe_state"].get<bool>())
            notes += (notes.empty() ? "" : "; ") + std::string("safe state not reached");
        std::string line = pad(printable(m["serial"].get<std::string>()), 9) + pad(verdict, 12) +
                           pad(duration, 11) + notes;
        while (line.ends_with(' '))
            line.pop_back();
        c.out << line << '\n';
    }
    const auto stored = std::ranges::count_if(modules, [](const json& m)
                                              { return !m.value("history_id", json()).is_null(); });
    c.out << "History: " << stored << " of " << modules.size() << " runs in "
          << printable(db.string()) << '\n';
    c.out << "Result: exit code " << worst << '\n';
}

} // namespace

int commandTestParallel(const Context& c)
{
    const Options& o = c.options;
    if (!o.junit.empty())
        throw Failure(kExitUsage, "--junit names one file; with several modules use --report");
    if (!planUsable(c))
        return kExitUsage;
    // Made ready once here, so that the test processes do not race to create it.
    const fs::path db = prepareHistory(c);
    const std::vector<std::string> serials = chosenSerials(o, c.environment);
    const std::string program =
        c.environment.program.empty() ? proces::selfPath() : c.environment.program;

    std::vector<Slot> slots(serials.size());
    for (std::size_t i = 0; i < serials.size(); ++i)
    {
        Slot& s = slots[i];
        s.serial = serials[i];
        vorn::Result<proces::Child> started =
            proces::spawn(program, childArguments(o, s.serial, db));
        if (started.ok())
            s.child = *started.value;
        else
            s.startFailure = started.error;
    }
    follow(c, slots);

    json records = json::array();
    json summary = json::array();
    int worst = kExitSuccess;
    for (Slot& s : slots)
    {
        s.exit = proces::wait(s.child);
        const json doc = json::parse(s.out, nullptr, false);
        json entry = summaryOf(s, doc);
        const int code = entry["exit_code"].get<int>();
        if (severity(code) > severity(worst))
            worst = code;
        records.push_back(doc.is_discarded() ? json(nullptr) : doc);
        summary.push_back(std::move(entry));
    }

    if (o.json)
        c.printJson(json{
            {"modules", records},
            {"summary", {{"modules", summary}, {"history", db.string()}, {"exit_code", worst}}}});
    else
        printSummary(c, summary, worst, db);
    // What each process said on stderr, marked with its module.
    for (const Slot& s : slots)
    {
        std::istringstream lines(s.err);
        for (std::string line; std::getline(lines, line);)
            c.err << '[' << printable(s.serial) << "] " << printable(line) << '\n';
    }
    return worst;
}

} // namespace cli
