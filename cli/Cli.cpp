#include "cli/Cli.h"

#include "cli/Ain.h"
#include "cli/DataLogger.h"
#include "cli/Module.h"
#include "cli/Text.h"
#include "link/D2XX.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <sstream>

#ifndef VORN_VERSION
#define VORN_VERSION "0.0.0"
#endif

namespace cli
{

namespace
{

using nlohmann::json;

constexpr const char* kProgram = "vorn7240";
// Interval between the captures that `ain` averages, the live view's rhythm.
constexpr std::uint32_t kCaptureIntervalMs = 20;

struct Options
{
    bool sim = false;
    std::string module;
    bool json = false;

    std::string channels = "0-3";
    std::string range = "10";
    int resolution = 16;
    int samples = 40;
    std::string csv;
    double rate = 10.0;
    std::optional<double> duration;
    bool overwrite = false;

    int output = 0;
    std::string volts;
    std::optional<int> code;

    std::string pattern;
};

// Where the results go: JSON or human text on stdout, messages on stderr.
struct Context
{
    const Options& options;
    const Environment& environment;
    std::ostream& out;
    std::ostream& err;

    void printJson(const json& j) const
    {
        // To a terminal, everything beyond ASCII is escaped, so no byte of a module's text can
        // act on the terminal; to a pipe, the texts stay readable UTF-8.
        out << j.dump(2, ' ', environment.stdoutIsTerminal, json::error_handler_t::replace) << '\n';
    }
};

// The D2XX provider of one run: the built-in simulator or the real library, put back when done.
class Provider
{
public:
    Provider(const Options& options, const Environment& environment) : environment_(environment)
    {
        if (options.sim)
        {
            sim::Simulator* s = environment.simulator;
            if (s == nullptr)
            {
                own_ = std::make_unique<sim::Simulator>();
                own_->loadDemoSet();
                // A long logger run must not collect every request; a USB-like round trip.
                own_->setRecording(false);
                own_->setLatencyMs(1);
                s = own_.get();
            }
            sim::install(*s);
            simulated_ = true;
            return;
        }
        if (!environment.loadLibrary || !environment.loadLibrary())
        {
            if (environment.unloadLibrary)
                environment.unloadLibrary();
            throw Failure(kExitNoModule,
                          "the FTDI D2XX library could not be loaded (libftd2xx.so); "
                          "--sim runs on the built-in simulator");
        }
        loaded_ = true;
    }
    ~Provider()
    {
        if (simulated_)
            sim::uninstall();
        else if (loaded_ && environment_.unloadLibrary)
            environment_.unloadLibrary();
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

private:
    const Environment& environment_;
    std::unique_ptr<sim::Simulator> own_;
    bool simulated_ = false;
    bool loaded_ = false;
};

json moduleJson(const ModuleEntry& e)
{
    return {{"index", e.index},          {"serial", e.serial},
            {"usb_serial", e.usbSerial}, {"description", e.description},
            {"list_text", e.listText},   {"d2xx_index", e.d2xxIndex}};
}

std::string moduleLine(const ModuleEntry& e)
{
    return "Module " + printable(e.serial) + " (" + printable(e.description) + ")";
}

// Pads to `width` characters (UTF-8 letters, not bytes).
std::string pad(const std::string& s, std::size_t width)
{
    std::size_t letters = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++letters;
    return s + std::string(letters < width ? width - letters : 1, ' ');
}

// ---- list, info -------------------------------------------------------------------------------

int commandList(const Context& c)
{
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    if (c.options.json)
    {
        json modules = json::array();
        for (const ModuleEntry& e : list.modules)
            modules.push_back(moduleJson(e));
        c.printJson({{"library_version", list.libraryVersion}, {"modules", modules}});
    }
    else
    {
        c.out << "D2XX library " << printable(list.libraryVersion) << ", " << list.modules.size()
              << (list.modules.size() == 1 ? " module" : " modules") << '\n';
        if (!list.modules.empty())
            c.out << pad("index", 7) << pad("serial", 10) << pad("description", 18)
                  << "D2XX index\n";
        for (const ModuleEntry& e : list.modules)
            c.out << pad(std::to_string(e.index), 7) << pad(printable(e.serial), 10)
                  << pad(printable(e.description), 18) << e.d2xxIndex << '\n';
    }
    if (list.modules.empty())
    {
        c.err << kProgram << ": no module found\n";
        return kExitNoModule;
    }
    return kExitSuccess;
}

int commandInfo(const Context& c)
{
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const TVORNLKX_Info info = module.readInfo();
    const DioBlock dio = module.readDio();
    const std::string ram = VORNLKX_RamText(info.DeviceStatus.substr(0, 2));

    if (c.options.json)
    {
        c.printJson({{"module", moduleJson(module.entry())},
                     {"library_version", list.libraryVersion},
                     {"driver_version", module.driverVersion()},
                     {"identification",
                      {{"implementation", info.ImplementaceRQ9},
                       {"type", info.TypoveOznaceni},
                       {"serial", info.VyrobniCislo},
                       {"firmware", info.Firmware},
                       {"fpga", info.FPGA},
                       {"fpga_status", info.Status},
                       {"io_board1", info.VyrobniCisloIO1},
                       {"io_board2", info.VyrobniCisloIO2},
                       {"device_status", info.DeviceStatus}}},
                     {"ram", ram},
                     {"dout_latch", dio.doutLatch}});
        return kExitSuccess;
    }
    const std::pair<const char*, std::string> rows[] = {
        {"Module", module.entry().listText},
        {"Implementation", info.ImplementaceRQ9},
        {"Type", info.TypoveOznaceni},
        {"Serial number", info.VyrobniCislo},
        {"Firmware", info.Firmware},
        {"FPGA firmware", info.FPGA},
        {"FPGA status", info.Status},
        {"I/O board 1", info.VyrobniCisloIO1},
        {"I/O board 2", info.VyrobniCisloIO2},
        {"Device Status", info.DeviceStatus},
        {"RAM", ram},
        {"DOUT latch", hexByte(dio.doutLatch)},
        {"Driver", module.driverVersion()},
        {"Library", list.libraryVersion},
    };
    for (const auto& [name, value] : rows)
        c.out << pad(name, 16) << printable(trimRight(value)) << '\n';
    return kExitSuccess;
}

// ---- ain --------------------------------------------------------------------------------------

// "0-3", "0,2,5", "1,4-6": ascending, without repeats, each 0..15.
std::vector<int> parseChannels(const std::string& text)
{
    std::vector<int> r;
    std::stringstream s(text);
    std::string part;
    auto bad = [&]() { return Failure(kExitUsage, "--channels: not a channel list: " + text); };
    auto number = [&](const std::string& t)
    {
        if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos)
            throw bad();
        const int n = std::stoi(t);
        if (n >= kAinChannels)
            throw Failure(kExitUsage, "--channels: channel " + t + " does not exist (0..15)");
        return n;
    };
    while (std::getline(s, part, ','))
    {
        const std::size_t dash = part.find('-');
        const int from = number(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : number(part.substr(dash + 1));
        if (to < from)
            throw bad();
        for (int ch = from; ch <= to; ++ch)
        {
            if (!r.empty() && ch <= r.back())
                throw Failure(kExitUsage, "--channels: list them ascending, each once: " + text);
            r.push_back(ch);
        }
    }
    if (r.empty())
        throw bad();
    return r;
}

AinConfig ainConfig(const Options& o)
{
    AinConfig config;
    config.channels = parseChannels(o.channels);
    const std::optional<double> fullScale = parseVolts(o.range);
    config.range = fullScale ? ainRangeCode(*fullScale) : 0;
    if (config.range == 0)
        throw Failure(kExitUsage, "--range: " + o.range +
                                      " is not a range (10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625)");
    config.bits24 = o.resolution == 24;
    if (ainCaptureBytes(config) > kAinCaptureLimit)
        throw Failure(kExitUsage,
                      "--channels: one capture holds at most " + std::to_string(kAinCaptureLimit) +
                          " bytes: " + std::to_string(kAinCaptureLimit / (config.bits24 ? 3 : 2)) +
                          " channels at " + std::to_string(o.resolution) + " bits");
    return config;
}

std::string rangeText(const AinConfig& config)
{
    std::string t = fixed(ainFullScale(config.range), 5);
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

int commandAinLogger(const Context& c, OpenModule& module, const AinConfig& config, std::FILE* csv)
{
    LoggerSettings settings;
    settings.rateHz = c.options.rate;
    settings.durationS = c.options.duration;
    const std::atomic<bool>* stop = c.environment.stopRequested;
    module.startAin(config, stop);
    const LoggerSummary s = runLogger(module, config, settings, csv, c.options.csv, stop);
    module.stopMeasurement();

    const double seconds = static_cast<double>(s.elapsedMs) / 1000.0;
    if (c.options.json)
    {
        c.printJson({{"module", moduleJson(module.entry())},
                     {"csv", c.options.csv},
                     {"rate_hz", settings.rateHz},
                     {"readings", s.taken},
                     {"missed", s.missed},
                     {"seconds", seconds},
                     {"stopped_by_user", s.stoppedByUser}});
    }
    else
    {
        c.out << s.taken << " readings written to " << printable(c.options.csv) << " in "
              << fixed(seconds, 1) << " s; " << s.missed << " missed (could not be taken on time)"
              << (s.stoppedByUser ? "; stopped by the user" : "") << '\n';
    }
    return kExitSuccess;
}

int commandAin(const Context& c)
{
    const AinConfig config = ainConfig(c.options);
    // The file first: a refused file costs the module nothing.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(nullptr, &std::fclose);
    if (!c.options.csv.empty())
        csv.reset(openCsv(c.options.csv, c.options.overwrite));
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    if (csv)
        return commandAinLogger(c, module, config, csv.get());

    const std::atomic<bool>* stop = c.environment.stopRequested;
    module.startAin(config, stop);
    std::vector<std::vector<std::uint32_t>> samples(config.channels.size());
    std::uint32_t due = Cas_GetTickCount();
    for (int n = 0; n < c.options.samples && waitUntil(due, stop); ++n)
    {
        const std::vector<std::uint32_t> codes = module.captureAin(config);
        for (std::size_t k = 0; k < codes.size(); ++k)
            samples[k].push_back(codes[k]);
        due += kCaptureIntervalMs;
    }
    module.stopMeasurement();
    if (samples.front().empty())
    {
        c.err << kProgram << ": stopped by the user before the first reading\n";
        return kExitSuccess;
    }
    if (stopRaised(stop))
        c.err << kProgram << ": stopped by the user after " << samples.front().size()
              << " readings\n";

    const double fullScale = ainFullScale(config.range);
    const int decimals = config.bits24 ? 6 : 4;
    const int digits = config.bits24 ? 6 : 4;
    json channels = json::array();
    if (!c.options.json)
    {
        c.out << moduleLine(module.entry()) << ", range +-" << rangeText(config) << " V, "
              << c.options.resolution << "-bit, " << samples.front().size() << " readings\n"
              << pad("channel", 9) << pad("code", 9) << pad("volts", 12) << pad("sigma_V", 12)
              << pad("min_V", 12) << "max_V\n";
    }
    for (std::size_t k = 0; k < config.channels.size(); ++k)
    {
        const AinStatistics s = ainStatistics(samples[k], config.bits24, fullScale);
        const auto code = static_cast<std::uint32_t>(s.meanCode + 0.5);
        if (c.options.json)
        {
            channels.push_back({{"channel", config.channels[k]},
                                {"code", code},
                                {"code_hex", hex(code, digits)},
                                {"volts", s.volts},
                                {"sigma_v", s.sigmaVolts},
                                {"min_v", s.minVolts},
                                {"max_v", s.maxVolts}});
            continue;
        }
        c.out << pad("AIN" + std::to_string(config.channels[k]), 9) << pad(hex(code, digits), 9)
              << pad(fixed(s.volts, decimals), 12) << pad(fixed(s.sigmaVolts, decimals + 1), 12)
              << pad(fixed(s.minVolts, decimals), 12) << fixed(s.maxVolts, decimals) << '\n';
    }
    if (c.options.json)
        c.printJson({{"module", moduleJson(module.entry())},
                     {"range_code", config.range},
                     {"full_scale_v", fullScale},
                     {"resolution_bits", c.options.resolution},
                     {"samples", samples.front().size()},
                     {"channels", channels}});
    return kExitSuccess;
}

// ---- aout, dout, din, xdin --------------------------------------------------------------------

int commandAout(const Context& c)
{
    std::uint16_t code = 0;
    if (!c.options.code && c.options.volts.empty())
        throw Failure(kExitUsage, "aout: give the voltage or --code");
    if (c.options.code)
        code = static_cast<std::uint16_t>(*c.options.code);
    else
    {
        const std::optional<double> v = parseVolts(c.options.volts);
        if (!v)
            throw Failure(kExitUsage, "not a voltage: " + c.options.volts + " (e.g. -2.5)");
        if (*v < -10.0 || *v > 10.0)
            throw Failure(kExitUsage, "outside -10 .. +10 V: " + c.options.volts);
        code = aoutCode(*v);
    }
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const TVORNLKX_Info info = module.readInfo();
    if (isVariantWithoutOutputs(info.TypoveOznaceni))
        throw Failure(kExitUsage, "module " + module.entry().serial + " is a " +
                                      std::string(trimRight(info.TypoveOznaceni)) +
                                      ", which has no analog outputs");
    module.writeAout(c.options.output, code);

    const double volts = aoutVoltsOfCode(code);
    if (c.options.json)
        c.printJson({{"module", moduleJson(module.entry())},
                     {"output", c.options.output},
                     {"code", code},
                     {"volts", volts}});
    else
        c.out << "AOUT" << c.options.output << " <- " << fixed(volts, 4) << " V (code " << code
              << " = 0x" << hex(code, 4) << ")\n";
    return kExitSuccess;
}

int commandDout(const Context& c)
{
    std::optional<std::uint8_t> pattern;
    if (!c.options.pattern.empty())
    {
        pattern = parseByte(c.options.pattern);
        if (!pattern)
            throw Failure(kExitUsage, "not a byte value: " + c.options.pattern +
                                          " (0..255, 0x00..0xFF or 0b00000000..0b11111111)");
    }
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    if (pattern)
        module.writeDout(*pattern);
    const DioBlock dio = module.readDio();
    if (c.options.json)
    {
        json j = {{"module", moduleJson(module.entry())},
                  {"dout_latch", dio.doutLatch},
                  {"din", dio.din}};
        if (pattern)
            j["written"] = *pattern;
        c.printJson(j);
        return kExitSuccess;
    }
    if (pattern)
        c.out << "DOUT <- " << hexByte(*pattern) << " (" << bits(*pattern) << ")\n";
    c.out << "DOUT latch " << hexByte(dio.doutLatch) << " (" << bits(dio.doutLatch) << "), DIN "
          << hexByte(dio.din) << " (" << bits(dio.din) << ")\n";
    return kExitSuccess;
}

int commandDin(const Context& c)
{
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const DioBlock dio = module.readDio();
    if (c.options.json)
    {
        json bitList = json::array();
        for (int i = 0; i < 8; ++i)
            bitList.push_back((dio.din >> i) & 1);
        c.printJson({{"module", moduleJson(module.entry())}, {"din", dio.din}, {"bits", bitList}});
        return kExitSuccess;
    }
    c.out << "DIN " << hexByte(dio.din) << " (DIN7..DIN0 " << bits(dio.din) << ")\n";
    return kExitSuccess;
}

int commandXdin(const Context& c)
{
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const std::uint8_t reg = module.readXdinRegister();
    if (c.options.json)
    {
        c.printJson(
            {{"module", moduleJson(module.entry())}, {"xdin0", reg & 1}, {"register", reg}});
        return kExitSuccess;
    }
    c.out << "XDIN0 " << (reg & 1) << " (register 15 = " << hexByte(reg) << ")\n";
    return kExitSuccess;
}

// ---- the command line -------------------------------------------------------------------------

const char* const kExitCodes = "Exit codes:\n"
                               "  0  success; a test: PASS\n"
                               "  1  a test: FAIL\n"
                               "  2  usage error, invalid plan, output file not usable\n"
                               "  3  no D2XX library, no module, or no module matching --module\n"
                               "  4  communication failure; a test: ERROR\n";

} // namespace

Environment programEnvironment()
{
    Environment e;
    e.loadLibrary = [] { return D2XX_NactiKnihovnu(); };
    e.unloadLibrary = [] { D2XX_Uvolnit(); };
    return e;
}

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const Environment& environment)
{
    Options o;
    CLI::App app{"Bench tool for the VORN-7240 / VORN-7241 USB data-acquisition modules.",
                 kProgram};
    app.set_version_flag("--version", std::string(kProgram) + " " + VORN_VERSION);
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.fallthrough();
    app.add_flag("--sim", o.sim, "Use the built-in module simulator instead of the D2XX library");
    app.add_option("--module", o.module,
                   "Module by serial number (312345) or list index (0); default: the first")
        ->type_name("SERIAL|INDEX");
    app.add_flag("--json", o.json, "Machine-readable output on stdout");

    CLI::App* list = app.add_subcommand("list", "List the attached modules");
    CLI::App* info = app.add_subcommand("info", "Identification and device status of a module");

    CLI::App* ain =
        app.add_subcommand("ain", "Averaged analog-input readings, or with --csv a data logger");
    ain->add_option("--channels", o.channels, "Channels, e.g. 0-3 or 0,2,5 (default 0-3)")
        ->type_name("LIST");
    ain->add_option("--range", o.range,
                    "Full scale: 10, 5, 2.5, 1.25, 0.625, 0.3125 or 0.15625 (default 10)")
        ->type_name("VOLTS");
    ain->add_option("--resolution", o.resolution, "16 or 24 (default 16)")
        ->check(CLI::IsMember({16, 24}).description(""))
        ->type_name("BITS");
    CLI::Option* samples =
        ain->add_option("--samples", o.samples, "Readings to average, 1..100000 (default 40)")
            ->check(CLI::Range(1, 100000).description(""))
            ->type_name("N");
    CLI::Option* csv = ain->add_option(
        "--csv", o.csv, "Data logger: write every reading to this CSV file as it is taken");
    csv->type_name("FILE");
    ain->add_option("--rate", o.rate, "Logger: readings per second, 0.01..100 (default 10)")
        ->check(CLI::Range(0.01, 100.0).description(""))
        ->type_name("HZ")
        ->needs(csv);
    ain->add_option("--duration", o.duration, "Logger: seconds to log (default: until Ctrl+C)")
        ->check(CLI::PositiveNumber.description(""))
        ->type_name("SECONDS")
        ->needs(csv);
    ain->add_flag("--overwrite", o.overwrite, "Logger: replace an existing CSV file")->needs(csv);
    samples->excludes(csv);

    CLI::App* aout = app.add_subcommand("aout", "Set an analog output (VORN-7241 only)");
    aout->add_option("output", o.output, "0 or 1")
        ->required()
        ->check(CLI::IsMember({0, 1}).description(""))
        ->type_name("OUTPUT");
    CLI::Option* volts =
        aout->add_option("volts", o.volts, "-10 .. +10, with '.' as the decimal mark");
    volts->type_name("VOLTS");
    aout->add_option("--code", o.code, "Raw DAC code 0..65535 instead of volts")
        ->check(CLI::Range(0, 65535).description(""))
        ->type_name("CODE")
        ->excludes(volts);

    CLI::App* dout = app.add_subcommand("dout", "Set the eight digital outputs, then read back");
    dout->add_option("pattern", o.pattern, "90, 0x5A or 0b01011010; none: only read back")
        ->type_name("BYTE");
    app.add_subcommand("din", "Read the eight digital inputs");
    app.add_subcommand("xdin", "Read the module's digital input XDIN0");

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        const int r = app.exit(e, out, err);
        return r == 0 ? kExitSuccess : kExitUsage;
    }

    const Context c{o, environment, out, err};
    try
    {
        if (list->parsed())
            return commandList(c);
        if (info->parsed())
            return commandInfo(c);
        if (ain->parsed())
            return commandAin(c);
        if (aout->parsed())
            return commandAout(c);
        if (dout->parsed())
            return commandDout(c);
        if (app.got_subcommand("din"))
            return commandDin(c);
        return commandXdin(c);
    }
    catch (const Failure& f)
    {
        err << kProgram << ": error: " << printable(f.what()) << '\n';
        if (o.json)
            c.printJson({{"error", f.what()}, {"exit_code", f.exitCode()}});
        return f.exitCode();
    }
    catch (const std::exception& e)
    {
        err << kProgram << ": error: " << printable(e.what()) << '\n';
        return kExitUsage;
    }
}

} // namespace cli
