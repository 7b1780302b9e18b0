// The subcommands that talk to one module directly: list, info, ain (averaged readings and the
// data logger), aout, dout, din and xdin.
#include "cli/Commands.h"

#include "autotest/Engine.h"
#include "autotest/Plan.h"
#include "cli/Ain.h"
#include "cli/DataLogger.h"
#include "cli/Text.h"
#include "link/VORN_LKX.h"
#include "module/Analog.h"
#include "platform/Cas.h"

#include <sstream>

namespace cli
{

using nlohmann::json;

namespace
{

// Interval between the captures that `ain` averages, the live view's rhythm.
constexpr std::uint32_t kCaptureIntervalMs = 20;

std::string moduleLine(const ModuleEntry& e)
{
    return "Module " + printable(e.found.serial) + " (" + printable(e.description) + ")";
}

} // namespace

// Shared by the JSON answers of all the commands below, so a renamed key changes each of them. The
// strings go in as found; printable() is applied in the text output only.
json moduleJson(const ModuleEntry& e)
{
    return {{"index", e.found.index},          {"serial", e.found.serial},
            {"usb_serial", e.found.usbSerial}, {"description", e.description},
            {"list_text", e.found.listText},   {"d2xx_index", e.d2xxIndex}};
}

// Fills up to a column width counted in characters, not bytes. The parallel test lays out its live
// lines and summary with it too, so a change here shows there as well.
std::string pad(const std::string& s, std::size_t width)
{
    std::size_t letters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "±" is 0xC2 0xB1, of
    // which only 0xC2 counts, so it takes one column.
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++letters;
    // A text that fills or exceeds its column still gets one space, so that neighbouring columns
    // never run together; the rest of that line then shifts right. pad("index", 7) adds two
    // spaces, pad("description", 9) would add one.
    return s + std::string(letters < width ? width - letters : 1, ' ');
}

// ---- list, info -------------------------------------------------------------------------------

int commandList(const Context& c)
{
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    if (c.options.json)
    {
        // Made an array explicitly, so that an empty search prints [] and not null.
        json modules = json::array();
        for (const ModuleEntry& e : list.modules)
            modules.push_back(moduleJson(e));
        c.printJson(json{{"library_version", list.libraryVersion}, {"modules", modules}});
    }
    else
    {
        c.out << "D2XX library " << printable(list.libraryVersion) << ", " << list.modules.size()
              << (list.modules.size() == 1 ? " module" : " modules") << '\n';
        if (!list.modules.empty())
            c.out << pad("index", 7) << pad("serial", 10) << pad("description", 18)
                  << "D2XX index\n";
        for (const ModuleEntry& e : list.modules)
            c.out << pad(std::to_string(e.found.index), 7) << pad(printable(e.found.serial), 10)
                  << pad(printable(e.description), 18) << e.d2xxIndex << '\n';
    }
    // Reached after the normal output: with nothing attached a reader still gets the count of 0 or
    // the empty JSON list, and the exit code tells the rest. A library that fails does not get
    // here, since findModules() throws.
    if (list.modules.empty())
    {
        c.err << kProgram << ": no module found\n";
        printLibraryNote(c);
        return kExitNoModule;
    }
    return kExitSuccess;
}

namespace
{

// Every key is present in each answer; a value that could not be decoded is null instead of being
// left out.
json decodedJson(const autotest::DecodedDeviceStatus& d)
{
    // Generic, because the optionals hold different types. Both arms are wrapped in json so that
    // the conditional has a single type.
    auto optional = [](const auto& v) { return v ? json(*v) : json(nullptr); };
    return {{"ram", d.ramText},
            {"running", optional(d.running)},
            {"io_power_ok", optional(d.ioPowerOk)},
            {"init_status", optional(d.initStatus)},
            {"init_text", d.initText},
            {"flags", d.flags ? json(static_cast<int>(*d.flags)) : json(nullptr)},
            {"dip_switch_2", optional(d.dipSwitch2)}};
}

// "1 (RUN)" style: the bit and its meaning, "???" where the character was not a digit.
std::string bitText(const std::optional<bool>& v, const char* one, const char* zero)
{
    if (!v)
        return "???";
    return *v ? std::string("1 (") + one + ")" : std::string("0 (") + zero + ")";
}

} // namespace

// Does all its exchanges before the first output, so a failure on the link ends the command
// without half a table on the screen.
int commandInfo(const Context& c)
{
    // The order of these three matters on the way out as well: locals are destroyed in reverse, so
    // the module is closed before the list and the provider go. The other commands that open a
    // module keep the same order.
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const autotest::ModuleIdentity id = module.readIdentity();
    const DioBlock dio = module.readDio();
    const autotest::DecodedDeviceStatus& d = id.decoded;

    if (c.options.json)
    {
        c.printJson(json{{"module", moduleJson(module.entry())},
                         {"library_version", list.libraryVersion},
                         {"driver_version", module.driverVersion()},
                         {"identification",
                          {{"implementation", id.implementation},
                           {"type", id.type},
                           {"serial", id.serial},
                           {"firmware", id.firmware},
                           {"fpga", id.fpga},
                           {"fpga_status", id.status},
                           {"io_board1", id.ioBoard1},
                           {"io_board2", id.ioBoard2},
                           {"device_status", id.deviceStatus}}},
                         {"device_status", decodedJson(d)},
                         {"dout_latch", dio.doutLatch}});
        return kExitSuccess;
    }
    std::string flags = "???";
    // The first four characters of the bit text are cut off; what stays belongs to the four names
    // in the brackets, in that order.
    if (d.flags)
        flags = bits(*d.flags).substr(4) + " (P23 P22 P06 P04)";
    const std::string init =
        d.initStatus ? std::to_string(*d.initStatus) + " (" + d.initText + ")" : "???";
    // Names that start with two spaces are the decoded parts of the Device Status row above them.
    // Keep a name below 16 characters, the column width used when printing, or its value moves out
    // of line.
    const std::pair<const char*, std::string> rows[] = {
        {"Module", module.entry().found.listText},
        {"Implementation", id.implementation},
        {"Type", id.type},
        {"Serial number", id.serial},
        {"Firmware", id.firmware},
        {"FPGA firmware", id.fpga},
        {"FPGA status", id.status},
        {"I/O board 1", id.ioBoard1},
        {"I/O board 2", id.ioBoard2},
        {"Device Status", id.deviceStatus},
        {"  RAM", d.ramText},
        {"  RUN", bitText(d.running, "RUN", "IDLE")},
        {"  I/O power", bitText(d.ioPowerOk, "OK", "fault")},
        {"  Init status", init},
        {"  Flags", flags},
        {"  DIP switch 2", bitText(d.dipSwitch2, "ON", "OFF")},
        {"DOUT latch", hexByte(dio.doutLatch)},
        {"Driver", module.driverVersion()},
        {"Library", list.libraryVersion},
    };
    // Padding is trimmed for the table only; the JSON branch above hands out the identification
    // fields as they were read.
    for (const auto& [name, value] : rows)
        c.out << pad(name, 16) << printable(text::paddingTrimmed(value)) << '\n';
    return kExitSuccess;
}

namespace
{

// ---- ain --------------------------------------------------------------------------------------

// "0-3", "0,2,5", "1,4-6": ascending, without repeats, each 0..15.
std::vector<int> parseChannels(const std::string& text)
{
    // Builds the list part by part: "1,4-6" gives 1, then 4, 5, 6. The order is kept from here on,
    // as captures return their volts in the order of this list.
    std::vector<int> r;
    std::stringstream s(text);
    std::string part;
    // Returns the Failure instead of throwing it, so that the throw stands visibly at each place
    // of use.
    auto bad = [&]() { return Failure(kExitUsage, "--channels: not a channel list: " + text); };
    auto number = [&](const std::string& t)
    {
        // With one or two digits and nothing else, std::stoi can neither throw nor overflow.
        // Signs, spaces and the empty part of "0,,2" are refused here too.
        if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos)
            throw bad();
        const int n = std::stoi(t);
        // Two-digit numbers past the last channel get their own message; 100 has three digits and
        // is already refused above as not a channel list.
        if (n >= modul::kAinChannels)
            throw Failure(kExitUsage, "--channels: channel " + t + " does not exist (0..15)");
        return n;
    };
    while (std::getline(s, part, ','))
    {
        // Without a dash, find() gives npos and substr(0, npos) is the whole part, so a single
        // channel becomes a range of one. "-3" leaves an empty first number, and "1-2-3" leaves
        // "2-3" as the second; number() refuses both.
        const std::size_t dash = part.find('-');
        const int from = number(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : number(part.substr(dash + 1));
        if (to < from)
            throw bad();
        for (int ch = from; ch <= to; ++ch)
        {
            // Compares with the last channel taken, across parts as well: in "0-3,2" the 2 meets a
            // last entry of 3 and is refused. One check thus covers both order and repeats.
            if (!r.empty() && ch <= r.back())
                throw Failure(kExitUsage, "--channels: list them ascending, each once: " + text);
            r.push_back(ch);
        }
    }
    // An empty option text yields no parts at all and ends here. Callers may therefore rely on at
    // least one channel.
    if (r.empty())
        throw bad();
    return r;
}

// Turns the options into a setup and throws a usage Failure for a bad one. It needs no module, so
// commandAin calls it before anything is opened.
modul::AinSetup ainSetup(const Options& o)
{
    modul::AinSetup setup;
    setup.channels = parseChannels(o.channels);
    const std::optional<double> fullScale = parseVolts(o.range);
    // Code 0 stands for "no such range" here, whether the text is not a voltage or the voltage is
    // not one of the ranges.
    setup.rangeCode = fullScale ? ainRangeCode(*fullScale) : 0;
    if (setup.rangeCode == 0)
        throw Failure(kExitUsage, "--range: " + o.range +
                                      " is not a range (10, 5, 2.5, 1.25, 0.625, 0.3125, 0.15625)");
    setup.resolution24 = o.resolution == 24;
    const std::size_t limit = modul::kAinCaptureLimit;
    // The limit is in bytes, so the number of channels that fit depends on the resolution: 3 bytes
    // each at 24 bits, otherwise 2. The division in the message rounds down to whole channels.
    if (modul::ainCaptureBytes(setup) > limit)
        throw Failure(kExitUsage,
                      "--channels: one capture holds at most " + std::to_string(limit) +
                          " bytes: " + std::to_string(limit / (setup.resolution24 ? 3 : 2)) +
                          " channels at " + std::to_string(o.resolution) + " bits");
    return setup;
}

// Five decimals are what the smallest range, 0.15625, needs; the zeros behind shorter ones are cut
// off. "2.50000" becomes "2.5". "10.00000" becomes "10." and then "10": the point stops the loop,
// so the zero of the ten survives.
std::string rangeText(const modul::AinSetup& setup)
{
    std::string t = fixed(modul::fullScaleOf(setup.rangeCode), 5);
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

// The caller has opened the module and the file and keeps both; the file is only borrowed here.
int commandAinLogger(const Context& c, OpenModule& module, const modul::AinSetup& setup,
                     std::FILE* csv)
{
    LoggerSettings settings;
    settings.rateHz = c.options.rate;
    settings.durationS = c.options.duration;
    const std::atomic<bool>* stop = c.environment.stopRequested;
    LoggerSummary s;
    if (module.startAin(setup, stop))
        s = runLogger(module, setup, settings, csv, c.options.csv, stop);
    else
        s.stoppedByUser = true;
    // Also needed when startAin() returned false, because the measurement may already be running
    // when a stop is noticed.
    module.stopMeasurement();

    const double seconds = static_cast<double>(s.elapsedMs) / 1000.0;
    if (c.options.json)
    {
        c.printJson(json{{"module", moduleJson(module.entry())},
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
    // Missed readings and a stop by the user are reported but do not change the exit code.
    return kExitSuccess;
}

} // namespace

int commandAin(const Context& c)
{
    const modul::AinSetup setup = ainSetup(c.options);
    // The file first: a refused file costs the module nothing.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(nullptr, &std::fclose);
    // Without --csv the pointer stays null, which selects the averaged readings further down; a
    // null pointer is never passed to fclose.
    if (!c.options.csv.empty())
        csv.reset(openCsv(c.options.csv, c.options.overwrite));
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    if (csv)
        return commandAinLogger(c, module, setup, csv.get());

    const std::atomic<bool>* stop = c.environment.stopRequested;
    // One series per channel: samples[k] belongs to setup.channels[k].
    std::vector<std::vector<double>> samples(setup.channels.size());
    if (module.startAin(setup, stop))
    {
        std::vector<double> volts;
        std::uint32_t due = Cas_GetTickCount();
        // The order of the conditions counts: the number of samples is checked first, so there is
        // no wait after the last capture, and a stop during the wait prevents the next exchange. A
        // stop ends the loop but keeps the complete captures taken so far.
        for (int n = 0;
             n < c.options.samples && waitUntil(due, stop) && module.captureAin(setup, volts, stop);
             ++n)
        {
            for (std::size_t k = 0; k < volts.size(); ++k)
                samples[k].push_back(volts[k]);
            // Advances from the planned time, not from the present one, so the duration of a
            // capture does not add up: the captures are due at 0, 20, 40 ms and so on after the
            // start.
            due += kCaptureIntervalMs;
        }
    }
    module.stopMeasurement();
    // Each capture adds one value to every channel, so the first channel speaks for all; it exists
    // because the channel list is never empty. Without a reading there is nothing to average, and
    // no result is printed, not even with --json.
    if (samples.front().empty())
    {
        c.err << kProgram << ": stopped by the user before the first reading\n";
        return kExitSuccess;
    }
    if (stopRaised(stop))
        c.err << kProgram << ": stopped by the user after " << samples.front().size()
              << " readings\n";

    // Decimals that suit the step size: at ±10 V, 16 bits resolve about 0.3 mV (20 V / 65536) and
    // 24 bits about 1.2 µV. Sigma gets one decimal more.
    const int decimals = setup.resolution24 ? 6 : 4;
    json channels = json::array();
    if (!c.options.json)
    {
        c.out << moduleLine(module.entry()) << ", range \u00b1" << rangeText(setup) << " V, "
              << c.options.resolution << "-bit, " << samples.front().size() << " readings\n"
              << pad("channel", 9) << pad("volts", 12) << pad("sigma_V", 12) << pad("min_V", 12)
              << "max_V\n";
    }
    // The text lines are printed as they are computed, while the JSON entries are collected and
    // printed as one document after the loop.
    for (std::size_t k = 0; k < setup.channels.size(); ++k)
    {
        const AinStatistics s = ainStatistics(samples[k]);
        if (c.options.json)
        {
            channels.push_back({{"channel", setup.channels[k]},
                                {"volts", s.volts},
                                {"sigma_v", s.sigmaVolts},
                                {"min_v", s.minVolts},
                                {"max_v", s.maxVolts}});
            continue;
        }
        c.out << pad("AIN" + std::to_string(setup.channels[k]), 9)
              << pad(fixed(s.volts, decimals), 12) << pad(fixed(s.sigmaVolts, decimals + 1), 12)
              << pad(fixed(s.minVolts, decimals), 12) << fixed(s.maxVolts, decimals) << '\n';
    }
    if (c.options.json)
        c.printJson(json{{"module", moduleJson(module.entry())},
                         {"range_code", setup.rangeCode},
                         {"full_scale_v", modul::fullScaleOf(setup.rangeCode)},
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
    // --code takes precedence if a voltage is given as well.
    if (c.options.code)
        code = static_cast<std::uint16_t>(*c.options.code);
    else
    {
        const std::optional<double> v = parseVolts(c.options.volts);
        if (!v)
            throw Failure(kExitUsage, "not a voltage: " + c.options.volts + " (e.g. -2.5)");
        if (*v < -10.0 || *v > 10.0)
            throw Failure(kExitUsage, "outside -10 .. +10 V: " + c.options.volts);
        code = modul::aoutCode(*v);
    }
    const Provider provider(c.options, c.environment);
    const ModuleList list = findModules();
    OpenModule module(selectModule(list, c.options.module));
    const autotest::ModuleIdentity id = module.readIdentity();
    // Decided from the identification just read from the open module, before anything is written
    // to it.
    if (!autotest::hasAnalogOutputs(id))
        throw Failure(kExitUsage, "module " + module.entry().found.serial + " (" +
                                      std::string(text::paddingTrimmed(id.type)) +
                                      ") has no analog outputs; only a VORN-7241 has them");
    module.writeAout(c.options.output, code);

    // Computed back from the code, so the output shows the voltage that the code stands for and
    // not the one typed in; with --code it is the only source of a voltage.
    const double volts = modul::aoutVolts(code);
    if (c.options.json)
        c.printJson(json{{"module", moduleJson(module.entry())},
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
    // Empty means read only. The tests below ask whether a pattern is present, not whether it is
    // nonzero, so a pattern of 0 is written like any other.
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
    // Read after the write, so the latch shown comes from the module and is not an echo of the
    // pattern.
    const DioBlock dio = module.readDio();
    if (c.options.json)
    {
        json j = {{"module", moduleJson(module.entry())},
                  {"dout_latch", dio.doutLatch},
                  {"din", dio.din}};
        // The key is there only if this call wrote something.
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
        // Entry i is DINi, lowest bit first, the reverse of the text output: 0x05 gives
        // [1,0,1,0,0,0,0,0].
        json bitList = json::array();
        for (int i = 0; i < 8; ++i)
            bitList.push_back((dio.din >> i) & 1);
        c.printJson(
            json{{"module", moduleJson(module.entry())}, {"din", dio.din}, {"bits", bitList}});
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
            json{{"module", moduleJson(module.entry())}, {"xdin0", reg & 1}, {"register", reg}});
        return kExitSuccess;
    }
    // XDIN0 is bit 0 of the register. The & also promotes the byte to int, without which the
    // stream would print it as a character.
    c.out << "XDIN0 " << (reg & 1) << " (register 15 = " << hexByte(reg) << ")\n";
    return kExitSuccess;
}

} // namespace cli
