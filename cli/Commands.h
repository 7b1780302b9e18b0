// What the subcommands share: the parsed options, where their output goes, the D2XX provider of
// a run, and one function per subcommand. Internal to the command line.
#pragma once

#include "cli/Cli.h"
#include "cli/Module.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli
{

inline constexpr const char* kProgram = "vorn7240";

struct Options
{
    bool sim = false;
    std::string simSet = "adapter"; // adapter: the standard test adapter; bench: eight fixtures
    std::optional<int> simLatency;  // ms from request to reply; default 1
    bool busyWait = false;          // the reply wait polls back to back
    // Every --module given; `module` is the first (the one most commands take).
    std::vector<std::string> modules;
    std::string module;
    bool json = false;

    // ain
    std::string channels = "0-3";
    std::string range = "10";
    int resolution = 16;
    int samples = 40;
    std::string csv;
    double rate = 10.0;
    std::optional<double> duration;
    bool overwrite = false;

    // aout, dout
    int output = 0;
    std::string volts;
    std::optional<int> code;
    std::string pattern;

    // test, history, plan
    std::string plan;
    std::string reportDir;
    std::string junit;
    std::string db;
    std::string localDb;
    std::string operatorName;
    std::string station;
    std::string fixture;
    std::string lot;
    bool raw = false;
    bool all = false;    // test: every attached module at once
    int progressFd = -1; // test: one JSON line per step to this descriptor (a parallel run's)
    bool details = false;
    std::string serial;
    int limit = 20;
    bool defaultPlan = false;
    std::string check;

    // report, limits
    std::string since;
    std::string until;
    std::string html;
    bool fromHistory = false;
    std::string planOutput;
    double k = 4.0;
};

// Where the results go: JSON or human text on stdout, messages on stderr.
struct Context
{
    const Options& options;
    const Environment& environment;
    std::ostream& out;
    std::ostream& err;

    template <typename Json> void printJson(const Json& j) const
    {
        // To a terminal, everything beyond ASCII is escaped, so no byte of a module's text can
        // act on the terminal; to a pipe, the texts stay readable UTF-8.
        out << j.dump(2, ' ', environment.stdoutIsTerminal, Json::error_handler_t::replace) << '\n';
    }
};

// The D2XX provider of one run: the built-in simulator (its standard test adapter with a
// healthy VORN-7241, a VORN-7240 and a defective VORN-7241) or the real library, put back
// when the run ends. Failure(3) when the library cannot be loaded.
class Provider
{
public:
    Provider(const Options& options, const Environment& environment);
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

private:
    const Environment& environment_;
    std::unique_ptr<sim::Simulator> own_;
    bool simulated_ = false;
    bool loaded_ = false;
};

nlohmann::json moduleJson(const ModuleEntry& e);

// Shared by the single and the parallel test: false when --plan names a plan file that is
// refused (the refusal is printed); the history file made ready (created, its schema brought up
// to date) and its path, Failure(2) when it cannot be.
bool planUsable(const Context& c);
std::filesystem::path prepareHistory(const Context& c);
// The exit code of a run's overall verdict.
int exitCodeOfVerdict(std::string_view verdict);
// Pads to `width` characters (UTF-8 letters, not bytes).
std::string pad(const std::string& s, std::size_t width);

// The library's reason for a missing or unopenable module, on its own line of stderr.
void printLibraryNote(const Context& c);
int commandList(const Context& c);
int commandInfo(const Context& c);
int commandAin(const Context& c);
int commandAout(const Context& c);
int commandDout(const Context& c);
int commandDin(const Context& c);
int commandXdin(const Context& c);
int commandTest(const Context& c);
// test with --all or several --module: one `test` process per module, run side by side.
int commandTestParallel(const Context& c);
int commandHistory(const Context& c);
int commandPlan(const Context& c);
int commandSync(const Context& c);
int commandReport(const Context& c);
int commandLimits(const Context& c);

} // namespace cli
