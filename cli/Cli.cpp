/*
 * Turns a command line into the run of one command and an exit code. Options are bound to a single
 * Options object, and validators check and rewrite typed numbers before they are converted. After
 * parsing, the rules on --module are checked, then a table maps the chosen subcommand to its
 * function. A Failure thrown on the way becomes an error line, with --json also an object, and its
 * own exit code. Provider connects either the simulator or the D2XX library for as long as it
 * lives, and sets the global pause used while waiting for replies.
 */
#include "cli/Cli.h"

#include "cli/Commands.h"
#include "cli/Text.h"
#include "link/D2XX.h"
#include "link/FTDI_RQ9.h"
#include "sim/Simulator.h"

#include "vorn/Verze.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace cli
{

namespace
{

// Shown as the footer of the help. The text is written by hand, so it has to follow any change to
// the exit code constants.
const char* const kExitCodes =
    "Exit codes:\n"
    "  0  success; a test: PASS\n"
    "  1  a test: FAIL\n"
    "  2  usage error, invalid plan, output or history file not usable, server address\n"
    "     not valid\n"
    "  3  no D2XX library, no module, or no module matching --module\n"
    "  4  communication failure; a test: ERROR (also a test stopped with Ctrl+C, and a test\n"
    "     whose module could not be left in its safe state); sync, history: the results\n"
    "     server could not be reached or refused\n"
    "  5  a test that judged nothing: NOT_JUDGED (every judged step skipped)\n";

// Longest logger run, one year; also keeps the number of readings far inside 64 bits.
constexpr double kMaxLoggerSeconds = 365.0 * 24 * 3600;

// Ten significant digits keep the limits readable in messages: 31536000 stays whole, where plain
// %g would give 3.1536e+07, and 0.01 prints as 0.01.
std::string numberText(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// A number in [low, high], checked on the typed text before the option converts it: decimal
// only, no NaN or infinity, nothing beyond the type. The text is then rewritten to the value's
// plain decimal form, so that the conversion afterwards (which would read "010" as octal) sees
// exactly the number that was checked. Given to `transform`: a `check` sees only a copy.
template <typename T> CLI::Validator within(T low, T high)
{
    // CLI11 takes a non-empty return as the error message and an empty one as success. The limits
    // are captured by value because the validator runs during parsing, long after this function
    // has returned. The two empty strings are its description and name, so the help shows just the
    // option's type name.
    return CLI::Validator(
        [low, high](std::string& input) -> std::string
        {
            std::string_view text = input;
            // from_chars takes no leading '+'; a typed "+5" is still a plain number.
            if (!text.empty() && text.front() == '+')
                text.remove_prefix(1);
            T v{};
            const char* end = text.data() + text.size();
            std::from_chars_result r{};
            if constexpr (std::is_floating_point_v<T>)
                r = std::from_chars(text.data(), end, v, std::chars_format::general);
            else
                r = std::from_chars(text.data(), end, v, 10);
            const std::string range =
                numberText(static_cast<double>(low)) + ".." + numberText(static_cast<double>(high));
            // The whole text must be consumed: "12abc" stops at the "a" and is refused, and so is
            // a lone "+", which is empty by now. A number too big for the type is well formed and
            // goes on to the range message below.
            if (text.empty() || r.ptr != end ||
                (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range))
                return "not a number: " + input + " (" + range + ")";
            // from_chars reads "nan" and "inf" as valid numbers. NaN has to be caught here, since
            // both comparisons below are false for it and it would pass as in range.
            if constexpr (std::is_floating_point_v<T>)
                if (!std::isfinite(v))
                    return "not a number: " + input + " (" + range + ")";
            // The error code is tested as well as the value, because from_chars leaves v at 0 on
            // overflow. For 0..65535 a typed 99999999999 would otherwise be taken as a 0 that is
            // in range.
            if (r.ec == std::errc::result_out_of_range || v < low || v > high)
                return input + " is out of range " + range;
            // Typed "+5" becomes "5" and "010" becomes "10". The digits are built in a separate
            // buffer because text still points into input.
            char b[64];
            const std::to_chars_result w = std::to_chars(b, b + sizeof b, v);
            input.assign(b, w.ptr);
            return {};
        },
        "", "");
}

// One of the listed integers, rewritten to its plain decimal form as `within` does.
CLI::Validator oneOf(std::initializer_list<int> values)
{
    std::string list;
    for (const int v : values)
        list += (list.empty() ? "" : ", ") + std::to_string(v);
    // The validator outlives this call, but the array behind an initializer_list does not, so the
    // values are copied.
    const std::vector<int> allowed(values);
    return CLI::Validator(
        [allowed, list](std::string& input) -> std::string
        {
            int v = 0;
            const char* end = input.data() + input.size();
            const auto [p, ec] = std::from_chars(input.data(), end, v, 10);
            // "016" passes as 16 and is rewritten below; "16x" is refused because the parse stops
            // before the end. An overflowing number sets ec and gets the same message as any other
            // value that is not listed.
            if (input.empty() || ec != std::errc{} || p != end ||
                std::find(allowed.begin(), allowed.end(), v) == allowed.end())
                return input + " is not one of " + list;
            input = std::to_string(v);
            return {};
        },
        "", "");
}

// Serial numbers have six digits and a list is short; a longer number is a typing error, told
// as such rather than searched for.
constexpr std::size_t kMaxSelectorDigits = 9;

CLI::Validator moduleSelector()
{
    return CLI::Validator(
        [](std::string& input) -> std::string
        {
            if (input.empty())
                return "give a serial number or a list index";
            // Only a text made up entirely of digits is measured. "1234567890" is refused here,
            // while a long text with a letter in it passes this check and is left to the module
            // lookup.
            if (input.size() > kMaxSelectorDigits &&
                input.find_first_not_of("0123456789") == std::string::npos)
                return input + " is out of range: a serial number or list index has at most " +
                       std::to_string(kMaxSelectorDigits) + " digits";
            return {};
        },
        "", "");
}

// Only declares options; no command runs here. CLI11 keeps references to the fields of o and
// writes them while parsing, so o must outlive app. Some fields, such as csv and overwrite, are
// shared with the history subcommand, which works because one run selects exactly one subcommand.
void addModuleCommands(CLI::App& app, Options& o)
{
    app.add_subcommand("list", "List the attached modules");
    app.add_subcommand("info", "Identification and device status of a module");

    CLI::App* ain =
        app.add_subcommand("ain", "Averaged analog-input readings, or with --csv a data logger");
    ain->add_option("--channels", o.channels, "Channels, e.g. 0-3 or 0,2,5 (default 0-3)")
        ->type_name("LIST");
    ain->add_option("--range", o.range,
                    "Full scale: 10, 5, 2.5, 1.25, 0.625, 0.3125 or 0.15625 (default 10)")
        ->type_name("VOLTS");
    ain->add_option("--resolution", o.resolution, "16 or 24 (default 16)")
        ->transform(oneOf({16, 24}))
        ->type_name("BITS");
    CLI::Option* samples =
        ain->add_option("--samples", o.samples, "Readings to average, 1..100000 (default 40)")
            ->transform(within(1, 100000))
            ->type_name("N");
    CLI::Option* csv = ain->add_option(
        "--csv", o.csv, "Data logger: write every reading to this CSV file as it is taken");
    csv->type_name("FILE");
    // The logger's options need --csv: giving --rate, --duration or --overwrite without it is a
    // usage error instead of being silently ignored.
    ain->add_option("--rate", o.rate, "Logger: readings per second, 0.01..100 (default 10)")
        ->transform(within(0.01, 100.0))
        ->type_name("HZ")
        ->needs(csv);
    // The upper limit is 365 × 24 × 3600 = 31536000 s. At the top rate of 100 per second that
    // makes 3153600000 readings, more than a signed 32-bit counter holds.
    ain->add_option("--duration", o.duration,
                    "Logger: seconds to log, 0.01..31536000 (default: until Ctrl+C)")
        ->transform(within(0.01, kMaxLoggerSeconds))
        ->type_name("SECONDS")
        ->needs(csv);
    ain->add_flag("--overwrite", o.overwrite, "Logger: replace an existing CSV file")->needs(csv);
    // Averaging and logging are two modes of one subcommand, so a number of readings to average
    // cannot be combined with a log file.
    samples->excludes(csv);

    CLI::App* aout = app.add_subcommand("aout", "Set an analog output (VORN-7241 only)");
    aout->add_option("output", o.output, "0 or 1")
        ->required()
        ->transform(oneOf({0, 1}))
        ->type_name("OUTPUT");
    CLI::Option* volts =
        aout->add_option("volts", o.volts, "-10 .. +10, with '.' as the decimal mark");
    volts->type_name("VOLTS");
    // A raw code and a voltage exclude each other, so the parser lets at most one of them through.
    aout->add_option("--code", o.code, "Raw DAC code 0..65535 instead of volts")
        ->transform(within(0, 65535))
        ->type_name("CODE")
        ->excludes(volts);

    CLI::App* dout = app.add_subcommand("dout", "Set the eight digital outputs, then read back");
    // Kept as typed, without a validator, because the number validators above accept decimal only
    // and would refuse 0x5A and 0b01011010, both of which mean 90.
    dout->add_option("pattern", o.pattern, "0..255 as 90, 0x5A or 0b01011010; none: only read back")
        ->type_name("BYTE");
    app.add_subcommand("din", "Read the eight digital inputs");
    app.add_subcommand("xdin", "Read the module's digital input XDIN0");
}

// Declares the subcommands around the automatic test: test, history, sync and plan. The first
// three share the db and localDb fields, but --db means something slightly different in each, so
// its help text is written separately every time.
void addTestCommands(CLI::App& app, Options& o)
{
    CLI::App* test = app.add_subcommand(
        "test", "Run the automatic test of a module: PASS or FAIL for every function");
    test->add_option("--plan", o.plan,
                     "Test plan: a built-in plan's key (standardni, uplny) or a JSON file; "
                     "default: standardni")
        ->type_name("KEY|FILE");
    test->add_option("--report", o.reportDir,
                     "Write the JSON, JUnit XML and HTML reports into this folder")
        ->type_name("DIR");
    test->add_option("--junit", o.junit, "Write the JUnit XML report to this file as well")
        ->type_name("FILE");
    test->add_option("--db", o.db,
                     "Results history (SQLite); default: in the user's data folder. A libpq "
                     "address (postgresql://..., service=NAME, host=... dbname=...) pushes each "
                     "run to that server after it is stored locally")
        ->type_name("FILE|SERVER");
    test->add_option("--local-db", o.localDb, "The local history file when --db names a server")
        ->type_name("FILE");
    test->add_option("--operator", o.operatorName, "Name of the person testing")->type_name("NAME");
    test->add_option("--station", o.station, "Test station; default: the host name")
        ->type_name("NAME");
    test->add_option("--fixture", o.fixture, "Identifier of the test adapter")->type_name("ID");
    test->add_option("--lot", o.lot, "Production order or lot")->type_name("LOT");
    test->add_flag("--raw", o.raw,
                   "Keep every sample behind a mean or a noise figure in the reports and history");
    test->add_flag("--all", o.all,
                   "Test every attached module at once, each in a process of its own; "
                   "--module given more than once picks several");
    // The machine-readable progress a parallel run reads from each of its test processes.
    test->add_option("--progress-fd", o.progressFd)->group("")->transform(within(0, 1023));

    CLI::App* history = app.add_subcommand("history", "Past tests of a module, latest first");
    history->add_option("serial", o.serial, "Serial number of the module")->required();
    history
        ->add_option("--db", o.db,
                     "Results history, or a server's libpq address for every station's runs; "
                     "default: the configured server, else the user's data folder")
        ->type_name("FILE|SERVER");
    history->add_option("--local-db", o.localDb, "The local history file when --db names a server")
        ->type_name("FILE");
    history->add_option("--limit", o.limit, "Runs to show, 1..10000 (default 20)")
        ->transform(within(1, 10000))
        ->type_name("N");
    CLI::Option* csv =
        history->add_option("--csv", o.csv, "Export every run of the module to this CSV file")
            ->type_name("FILE");
    history->add_flag("--overwrite", o.overwrite, "Replace an existing CSV file")->needs(csv);
    history->add_flag("--details", o.details,
                      "List every run's steps and measurements with their identifiers");

    CLI::App* sync = app.add_subcommand(
        "sync", "Send the runs of the local history that the results server does not have yet");
    sync->add_option("--db", o.db,
                     "The server's libpq address (postgresql://..., service=NAME); default: "
                     "server = ... in the config file")
        ->type_name("SERVER");
    sync->add_option("--local-db", o.localDb,
                     "The local history; default: in the user's data "
                     "folder")
        ->type_name("FILE");

    CLI::App* plan = app.add_subcommand("plan", "Print the built-in test plan, or check a plan");
    CLI::Option* builtIn =
        plan->add_flag("--default", o.defaultPlan, "Print the built-in plan (JSON)");
    plan->add_option("--check", o.check, "Check a plan file; nothing runs")
        ->type_name("FILE")
        ->excludes(builtIn);
    // Exactly one option has to be given, so a bare "plan" is a usage error.
    plan->require_option(1);
}

} // namespace

namespace
{

// The reply wait of the command line polls every tenth of a millisecond for the first two
// milliseconds (a reply on a short latency), then every half millisecond (a module's 16 ms USB
// latency timer): a reply is seen at most that much later, and eight modules tested side by
// side on two cores leave the processor to each other while they wait.
void pauseBetweenPolls(std::uint32_t waitedMs)
{
    // waitedMs counts whole milliseconds, so 0 and 1 take the short pause and 2 onwards the long
    // one. A reply after 16 ms costs at most about 20 + 28 = 48 sleeps, against 160 at the short
    // pause throughout.
    std::this_thread::sleep_for(std::chrono::microseconds(waitedMs < 2 ? 100 : 500));
}

} // namespace

// The subcommands over the history's figures (report, limits), with their options
// (ReportCommands.cpp).
void addReportCommands(CLI::App& app, Options& o);

// Connects the call table that requests go through, or throws a Failure with the no-module code.
// The flags simulated_ and loaded_ record which side was connected, so that the destructor undoes
// exactly that one.
Provider::Provider(const Options& options, const Environment& environment)
    : environment_(environment)
{
    // A null hook makes the reply wait poll back to back. The hook is global and applies to the
    // simulator and the real library alike.
    RQ9_PauzaCekani = options.busyWait ? nullptr : &pauseBetweenPolls;
    if (options.sim)
    {
        // A simulator supplied by the environment is used as it stands: --sim-set and
        // --sim-latency act only on one created here, and the caller keeps ownership of its own.
        sim::Simulator* s = environment.simulator;
        if (s == nullptr)
        {
            own_ = std::make_unique<sim::Simulator>();
            if (options.simSet == "bench")
                own_->loadBenchSet();
            else
                own_->loadAdapterSet();
            // A long logger run must not collect every request; a USB-like round trip.
            own_->setRecording(false);
            own_->setLatencyMs(static_cast<std::uint32_t>(options.simLatency.value_or(1)));
            s = own_.get();
        }
        sim::install(*s);
        simulated_ = true;
        return;
    }
    if (!environment.loadLibrary || !environment.loadLibrary())
    {
        // The destructor does not run for an object whose constructor throws, so whatever the
        // failed attempt left behind has to be released here.
        if (environment.unloadLibrary)
            environment.unloadLibrary();
        throw Failure(kExitNoModule,
                      !environment.loadFailure.empty()
                          ? environment.loadFailure
                          : std::string("the FTDI D2XX library could not be loaded "
                                        "(libftd2xx.so); --sim runs on the built-in simulator"));
    }
    loaded_ = true;
}

Provider::~Provider()
{
    // The destructor's body runs before the members are destroyed, so a simulator held in own_
    // still exists while its call table is being removed.
    RQ9_PauzaCekani = nullptr;
    if (simulated_)
        sim::uninstall();
    else if (loaded_ && environment_.unloadLibrary)
        environment_.unloadLibrary();
}

// Prints nothing when the environment offers no note or an empty one, so callers need not check.
// It writes to the error stream, which keeps stdout free for --json output.
void printLibraryNote(const Context& c)
{
    if (!c.environment.libraryNote)
        return;
    const std::string note = c.environment.libraryNote();
    if (!note.empty())
        c.err << kProgram << ": " << printable(note) << '\n';
}

// Wires in the real library and the process's environment variables. Members not set here keep
// their defaults; callers of runCli can pass other functions, or a simulator, in their place.
Environment programEnvironment()
{
    Environment e;
    e.loadLibrary = [] { return D2XX_NactiKnihovnu(); };
    e.unloadLibrary = [] { D2XX_Uvolnit(); };
    e.variable = [](const char* name) -> const char* { return std::getenv(name); };
    return e;
}

// Runs one command line from start to end and returns its exit code without ending the process.
// Output goes to the two given streams.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const Environment& environment)
{
    // Declared before app, which holds references to its fields.
    Options o;
    CLI::App app{"Bench tool for the VORN-7240 / VORN-7241 USB data-acquisition modules.",
                 kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + VORN_VERZE);
    // Wide enough that the longest option with its constraints ("--samples N Excludes: --csv")
    // stays two spaces clear of its description, on the terminal and in the manual page.
    app.get_formatter()->column_width(36);
    app.footer(kExitCodes);
    // Exactly one subcommand must be given. This setting, the footer and the fallthrough are made
    // before any subcommand is added, because CLI11 copies them from the parent when a subcommand
    // is created. Fallthrough lets the general options follow the subcommand, as in "ain --sim".
    app.require_subcommand(1);
    app.fallthrough();
    CLI::Option* sim = app.add_flag("--sim", o.sim,
                                    "Use the built-in simulator (modules on the standard test "
                                    "adapter) instead of the D2XX library");
    app.add_option("--sim-set", o.simSet,
                   "Simulated station: adapter (three modules, default) or bench (eight "
                   "fixtures, two defective, one unplugged mid-test)")
        ->check(CLI::IsMember({"adapter", "bench"}))
        ->type_name("SET")
        ->needs(sim);
    app.add_option("--sim-latency", o.simLatency,
                   "Simulated reply latency in ms, 0..1000 (default 1; a real module's USB "
                   "latency timer is 16)")
        ->transform(within(0, 1000))
        ->type_name("MS")
        ->needs(sim);
    // For measurements only: the reply wait polls back to back, as the window's does.
    app.add_flag("--busy-wait", o.busyWait)->group("");
    app.add_option("--module", o.modules,
                   "Module by serial number (312345) or list index (0); default: the first. "
                   "The test takes it more than once")
        ->check(moduleSelector())
        ->allow_extra_args(false) // one module per --module, as before
        ->type_name("SERIAL|INDEX");
    app.add_flag("--json", o.json, "Machine-readable output on stdout");
    addModuleCommands(app, o);
    addTestCommands(app, o);
    addReportCommands(app, o);

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // CLI11 reports --help and --version as exceptions too, with exit code 0. Its own codes
        // for real errors are replaced by the one usage code that the footer documents.
        const int r = app.exit(e, out, err);
        return r == 0 ? kExitSuccess : kExitUsage;
    }

    // Commands for a single module read o.module, and the list matters only to the test. Since a
    // second --module is refused below for other commands, taking the first never drops one
    // unnoticed.
    if (!o.modules.empty())
        o.module = o.modules.front();
    const bool testing = app.got_subcommand("test");
    if (o.modules.size() > 1 && !testing)
    {
        err << kProgram << ": error: --module names one module here; only the test takes several\n";
        return kExitUsage;
    }
    // --all belongs to the test subcommand and --module to the main program, and the pair is
    // checked here once both are parsed.
    if (testing && o.all && !o.modules.empty())
    {
        err << kProgram << ": error: --all and --module exclude each other\n";
        return kExitUsage;
    }

    using Command = int (*)(const Context&);
    // The names must match those given to add_subcommand. A subcommand without a row here would
    // parse correctly and then end in the usage code after the loop.
    static const std::pair<const char*, Command> commands[] = {
        {"list", &commandList}, {"info", &commandInfo},     {"ain", &commandAin},
        {"aout", &commandAout}, {"dout", &commandDout},     {"din", &commandDin},
        {"xdin", &commandXdin}, {"test", &commandTest},     {"history", &commandHistory},
        {"plan", &commandPlan}, {"report", &commandReport}, {"limits", &commandLimits},
        {"sync", &commandSync},
    };
    const Context c{o, environment, out, err};
    try
    {
        // Has to come before the table, where "test" stands for the run of a single module. Two
        // --module options or --all lead here; one --module or none goes on to commandTest.
        if (testing && (o.all || o.modules.size() > 1))
            return commandTestParallel(c);
        for (const auto& [name, command] : commands)
            if (app.got_subcommand(name))
                return command(c);
        return kExitUsage;
    }
    catch (const Failure& f)
    {
        err << kProgram << ": error: " << printable(f.what()) << '\n';
        // The note about the library is added only to the two failures in which the library may
        // play a part: no module found, and failed communication.
        if (f.exitCode() == kExitNoModule || f.exitCode() == kExitCommunication)
            printLibraryNote(c);
        // The object carries the same exit code as the process, so a script can rely on either.
        // Its text is the unchanged message, while the line for the terminal goes through
        // printable.
        if (o.json)
            c.printJson(nlohmann::json{{"error", f.what()}, {"exit_code", f.exitCode()}});
        return f.exitCode();
    }
    catch (const std::exception& e)
    {
        // Any other exception ends here as well, so that it cannot leave runCli. It shares the
        // usage code, as it carries none of its own.
        err << kProgram << ": error: " << printable(e.what()) << '\n';
        return kExitUsage;
    }
}

} // namespace cli
