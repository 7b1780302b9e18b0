// The program's exit codes, its --json output and its failure texts, run in-process against the
// simulator.
#include "CliFixture.h"

#include "cli/Text.h"
#include "vorn/Verze.h"

#include <string_view>

namespace clitest
{
namespace
{

using Args = std::vector<std::string>;

// The tests pass argument lists to the fixture's run() and judge the exit code, the standard
// output (parsed when --json is given) and the error text. Tables hold the variants, and a loop
// runs them one after another on the same simulator. Its registers outlive a run, so one command
// can measure what an earlier one set, and faults are therefore cleared before the next is armed
// in a loop. A fault's skip count decides which exchange it strikes, which is how failures are
// placed after the hello. The last two tests call the text helpers directly and need no module.
struct ExitCase
{
    // Shown with the error text when the code differs, since the rows share one loop and one
    // assertion.
    const char* why;
    Args args;
    int code;
};

// Each documented exit code with the causes that lead to it (the ones that need no fault armed).
const ExitCase kExitCases[] = {
    {"a plain command", {"--sim", "din"}, cli::kExitSuccess},
    {"help", {"--help"}, cli::kExitSuccess},
    {"version", {"--version"}, cli::kExitSuccess},
    {"no subcommand", {"--sim"}, cli::kExitUsage},
    {"unknown subcommand", {"--sim", "calibrate"}, cli::kExitUsage},
    {"unknown option", {"--sim", "din", "--fast"}, cli::kExitUsage},
    {"range that does not exist", {"--sim", "ain", "--range", "3"}, cli::kExitUsage},
    {"resolution that does not exist", {"--sim", "ain", "--resolution", "12"}, cli::kExitUsage},
    {"channel that does not exist", {"--sim", "ain", "--channels", "0,16"}, cli::kExitUsage},
    {"channels not ascending", {"--sim", "ain", "--channels", "3,1"}, cli::kExitUsage},
    {"more channels than a capture holds, 16-bit",
     {"--sim", "ain", "--channels", "0-6"},
     cli::kExitUsage},
    {"more channels than a capture holds, 24-bit",
     {"--sim", "ain", "--channels", "0-4", "--resolution", "24"},
     cli::kExitUsage},
    {"logger options without --csv", {"--sim", "ain", "--rate", "5"}, cli::kExitUsage},
    {"averaging and logging at once",
     {"--sim", "ain", "--csv", "x.csv", "--samples", "4"},
     cli::kExitUsage},
    {"voltage out of range", {"--sim", "aout", "0", "10.5"}, cli::kExitUsage},
    {"voltage not a number", {"--sim", "aout", "0", "2,5"}, cli::kExitUsage},
    {"output that does not exist", {"--sim", "aout", "2", "1"}, cli::kExitUsage},
    {"output without a value", {"--sim", "aout", "0"}, cli::kExitUsage},
    {"volts and code at once", {"--sim", "aout", "0", "1", "--code", "5"}, cli::kExitUsage},
    {"outputs of a VORN-7240", {"--sim", "--module", "307731", "aout", "0", "1"}, cli::kExitUsage},
    {"DOUT pattern out of range", {"--sim", "dout", "0x100"}, cli::kExitUsage},
    {"plan without what to do", {"plan"}, cli::kExitUsage},
    {"plan file that does not exist",
     {"plan", "--check", "/nonexistent/plan.json"},
     cli::kExitUsage},
    {"test with a plan that does not exist",
     {"--sim", "test", "--plan", "/nonexistent/p.json"},
     cli::kExitUsage},
    {"history without a serial number", {"history"}, cli::kExitUsage},
    {"no library", {"list"}, cli::kExitNoModule},
    {"index past the list", {"--sim", "--module", "9", "din"}, cli::kExitNoModule},
    {"serial number not attached", {"--sim", "--module", "399999", "din"}, cli::kExitNoModule},
    {"channel B is not a module", {"--sim", "--module", "312345B", "din"}, cli::kExitNoModule},
};

// SetUp runs once for the whole table, so the rows share a simulator and a clock. A row that left
// the module open would be reported at teardown, without its name.
TEST_F(CliFixture, ExitCodesByCause)
{
    for (const ExitCase& c : kExitCases)
    {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.why << "\n" << r.err;
    }
}

// Every number the program takes, beyond its range or not a number at all: refused with the
// usage code and a text naming the value, before the module or a file is touched.
TEST_F(CliFixture, NumbersOutOfRangeAreRefusedBeforeAnythingRuns)
{
    // A file left by an earlier, aborted test run would look like one created here, so it is
    // removed first.
    const std::string csv = ::testing::TempDir() + "vorn7240-numbers-out-of-range.csv";
    std::remove(csv.c_str());
    const auto ain = [&](const char* option, const char* value) {
        return Args{"--sim", "ain", option, value};
    };
    // The rate and the duration are given together with --csv, because without it they are refused
    // whatever their value, and the row would pass for the wrong reason.
    const auto logger = [&](const char* option, const char* value)
    { return Args{"--sim", "ain", "--csv", csv, option, value}; };
    // The rows mix several ways to fail: just past a limit (65536 and 10001, where the next test
    // has 65535 and 10000 accepted), too large for a 64-bit integer, outside the range of a double
    // (1e400 and 1e-400), and words such as nan that a floating-point parser may accept.
    const struct
    {
        Args args;
        const char* value;
    } cases[] = {
        {ain("--samples", "0"), "0"},
        {ain("--samples", "100001"), "100001"},
        {ain("--samples", "-1"), "-1"},
        {ain("--samples", "1e300"), "1e300"},
        {ain("--samples", "99999999999999999999"), "99999999999999999999"},
        {ain("--samples", "0x10"), "0x10"},
        {ain("--resolution", "1e300"), "1e300"},
        {ain("--resolution", "-16"), "-16"},
        {ain("--range", "1e300"), "1e300"},
        {ain("--range", "nan"), "nan"},
        {ain("--channels", "99999999999999999999"), "99999999999999999999"},
        {logger("--rate", "0.001"), "0.001"},
        {logger("--rate", "101"), "101"},
        {logger("--rate", "nan"), "nan"},
        {logger("--rate", "inf"), "inf"},
        {logger("--rate", "1e-400"), "1e-400"},
        {logger("--duration", "1e300"), "1e300"},
        {logger("--duration", "1e400"), "1e400"},
        {logger("--duration", "31536001"), "31536001"},
        {logger("--duration", "0"), "0"},
        {logger("--duration", "-5"), "-5"},
        {logger("--duration", "nan"), "nan"},
        {logger("--duration", "inf"), "inf"},
        {{"--sim", "aout", "0", "--code", "65536"}, "65536"},
        {{"--sim", "aout", "0", "--code", "-1"}, "-1"},
        {{"--sim", "aout", "0", "--code", "1e300"}, "1e300"},
        {{"--sim", "aout", "2", "--code", "0"}, "2"},
        {{"--sim", "aout", "1e300", "--code", "0"}, "1e300"},
        {{"--sim", "aout", "0", "1e300"}, "1e300"},
        {{"--sim", "aout", "0", "inf"}, "inf"},
        {{"--sim", "dout", "1e300"}, "1e300"},
        {{"history", "312345", "--limit", "0"}, "0"},
        {{"history", "312345", "--limit", "10001"}, "10001"},
        {{"history", "312345", "--limit", "nan"}, "nan"},
        {{"--sim", "--module", "99999999999999999999", "din"}, "99999999999999999999"},
    };
    // A run that slips through stops at its first wait instead of logging for ever.
    VirtualClock::onSleep = [&] { stop = true; };
    for (const auto& c : cases)
    {
        // The sleep hook may have set this flag in an earlier row, and the environment points at
        // the same flag, so it has to be cleared for the next run.
        stop = false;
        const std::string line = ::testing::PrintToString(c.args);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, cli::kExitUsage) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.value), std::string::npos) << line << ": " << r.err;
        // The exceptions of std::stoul commonly carry just the function's name as their text;
        // finding it here would mean that a raw exception reached the user in place of a message.
        EXPECT_EQ(r.err.find("stoul"), std::string::npos) << line << ": " << r.err;
        // Removing succeeds only if the file exists, so this both detects a created file and
        // clears it away for the next row.
        EXPECT_FALSE(std::remove(csv.c_str()) == 0) << line << ": the CSV file was created";
    }
    // The count covers the whole table, so it is checked once after the loop.
    EXPECT_EQ(simulator.opensTotal(), 0) << "a refused command reached the module";
}

// The edges of each range are taken, as decimal numbers whatever their leading zeros.
TEST_F(CliFixture, NumbersAtTheirLimitsAreTaken)
{
    // Read as octal, 010 would give 8 samples, and 024 further down would give 20 bits.
    Outcome r = run({"--sim", "--json", "ain", "--samples", "010", "--channels", "0"});
    ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
    EXPECT_EQ(r.json()["samples"], 10) << "010 read as octal";
    r = run({"--sim", "--json", "ain", "--samples", "+1", "--channels", "0"});
    ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
    EXPECT_EQ(r.json()["samples"], 1);
    r = run({"--sim", "--json", "ain", "--samples", "1", "--channels", "0", "--resolution", "024"});
    ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
    EXPECT_EQ(r.json()["resolution_bits"], 24) << "024 read as octal";
    // These are the two ends of a 16-bit code; 65536 and -1 are refused in the test above.
    for (const char* code : {"0", "65535"})
    {
        r = run({"--sim", "--json", "aout", "1", "--code", code});
        ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
        EXPECT_EQ(r.json()["code"], std::stoi(code));
    }
    // Both ends belong to the accepted range: 1 and 10000 pass here, while 0 and 10001 are refused
    // above.
    for (const char* limit : {"1", "10000"})
        EXPECT_EQ(run({"history", "312345", "--db", ::testing::TempDir() + "vorn7240-none.db",
                       "--limit", limit})
                      .code,
                  cli::kExitSuccess);
}

TEST_F(CliFixture, VersionIsTheProjectVersion)
{
    // The whole output is compared, newline included, so anything printed beside the name and the
    // version fails.
    const Outcome r = run({"--version"});
    EXPECT_EQ(r.out, std::string("vorn7240 ") + VORN_VERZE + "\n");
}

// In every help, each option, argument and command is set apart from its description by two
// spaces or more, or has the description on the next line: with a single space the two read as
// one (the manual page, made from the help, then shows the description as part of the option).
TEST_F(CliFixture, HelpSetsEveryEntryApartFromItsDescription)
{
    const auto lines = [](const std::string& text)
    {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    };
    const Outcome main = run({"--help"});
    ASSERT_EQ(main.code, cli::kExitSuccess);
    // The subcommands are taken from the main help itself, so a new one is checked without being
    // added here.
    std::vector<Args> helps = {{"--help"}};
    bool inCommands = false;
    for (const std::string& line : lines(main.out))
    {
        // A command's name runs from the third character to the next space: in "  din  text" the
        // space is found at 5, which leaves three characters, "din". An empty line ends the list.
        if (line == "Subcommands:")
            inCommands = true;
        else if (line.empty())
            inCommands = false;
        else if (inCommands)
            helps.push_back({line.substr(2, line.find(' ', 2) - 2), "--help"});
    }
    // If the heading were worded differently, no subcommand would be collected and the loop below
    // would look at the main help alone; this makes that a failure.
    ASSERT_GT(helps.size(), 1U) << main.out;

    for (const Args& args : helps)
    {
        const Outcome r = run(args);
        ASSERT_EQ(r.code, cli::kExitSuccess) << args[0];
        const std::vector<std::string> help = lines(r.out);
        bool inEntries = false;
        for (std::size_t i = 0; i < help.size(); ++i)
        {
            const std::string& line = help[i];
            // Entries are looked for only below these three headings, and any other line ending in
            // a colon closes the section. The test for an empty line comes first because back()
            // needs at least one character.
            if (line == "Options:" || line == "Positionals:" || line == "Subcommands:")
                inEntries = true;
            else if (line.empty() || line.back() == ':')
                inEntries = false;
            // An entry starts two spaces in; a description carried over starts far further.
            else if (inEntries && line.rfind("  ", 0) == 0 && line[2] != ' ' &&
                     line.find("  ", 2) == std::string::npos)
            {
                // Reached only by an entry with no double space after its indent. "  --opt X
                // text" never gets here; "  --opt X text" does, and fails unless the next line
                // starts with ten spaces, as a carried-over description would. The index check
                // covers an entry on the very last line.
                EXPECT_TRUE(i + 1 < help.size() && help[i + 1].rfind("          ", 0) == 0)
                    << args[0] << ": \"" << line << "\"";
            }
        }
    }
}

TEST_F(CliFixture, NoLibraryAndNoModuleGiveThreeWithTheirText)
{
    // Without --sim the run calls the fixture's loadLibrary, which returns false here.
    Outcome r = run({"din"});
    EXPECT_EQ(r.code, cli::kExitNoModule);
    EXPECT_NE(r.err.find("D2XX library could not be loaded"), std::string::npos) << r.err;

    // A library that loads, with nothing attached but a USB adapter that is not a module.
    sim::Simulator empty;
    empty.addForeign({"FT4XJ2QA", "USB Serial Converter", 0});
    environment.loadLibrary = [&]
    {
        sim::install(empty);
        return true;
    };
    // The provider has to be gone after every run: the local simulator ends with the test body,
    // and the teardown expects D2XX to be back at D2XX_Nedostupna.
    environment.unloadLibrary = [] { sim::uninstall(); };
    for (const char* command : {"list", "info", "din"})
    {
        r = run({command});
        EXPECT_EQ(r.code, cli::kExitNoModule) << command;
        EXPECT_NE(r.err.find("no module found"), std::string::npos) << r.err;
    }
    // With --json the empty result can still be parsed, and its module list has no entries.
    r = run({"--json", "list"});
    EXPECT_EQ(r.json()["modules"].size(), 0u);
    EXPECT_EQ(empty.openHandles(), 0);
}

TEST_F(CliFixture, RealLibraryPathListsTheSameModules)
{
    // Leaving out --sim sends the run through the two library hooks. With the fixture's simulator
    // behind them, the first module must be the one that --sim lists first.
    environment.loadLibrary = [&]
    {
        sim::install(simulator);
        return true;
    };
    environment.unloadLibrary = [] { sim::uninstall(); };
    const Outcome r = run({"--json", "list"});
    ASSERT_EQ(r.code, cli::kExitSuccess) << r.err;
    EXPECT_EQ(r.json()["modules"][0]["serial"], "312345");
}

struct FaultCase
{
    sim::Fault fault;
    // A fragment looked for anywhere in the error output, not the whole message.
    const char* text;
};

// A fault after the open's hello: the command fails with 4 and the link's own text, and the
// module is closed all the same (checked by the fixture).
TEST_F(CliFixture, CommunicationFaultGivesFourWithTheLinksText)
{
    // Several faults share a text: a bad checksum and a wrong sequence both read as a header
    // failure, a failed write and a failed read both as a driver failure. The messages below
    // therefore name the armed fault.
    const FaultCase cases[] = {
        {sim::Fault::NoReply, "Device response timeout"},
        {sim::Fault::BadChecksum, "Response header failure"},
        {sim::Fault::WrongSequence, "Response header failure"},
        {sim::Fault::ErrorMark, "Response data failure"},
        {sim::Fault::WriteFails, "FTDI driver failure"},
        {sim::Fault::ReadFails, "FTDI driver failure"},
    };
    for (const FaultCase& c : cases)
    {
        for (const char* command : {"din", "xdin", "info", "dout"})
        {
            simulator.clearFaults();
            // Skipping one lets the hello through, so the open succeeds and the command's own
            // traffic meets the fault.
            simulator.armFault(c.fault, 1);
            std::vector<std::string> args = {"--sim", command};
            if (std::string_view(command) == "dout")
                args.emplace_back("0x55"); // the write is the exchange that fails
            const Outcome r = run(args);
            EXPECT_EQ(r.code, cli::kExitCommunication) << sim::faultName(c.fault) << command;
            EXPECT_NE(r.err.find(c.text), std::string::npos)
                << sim::faultName(c.fault) << " " << command << ": " << r.err;
        }
    }
}

// A register read answered with a byte too few is a failure with the link's text: the missing
// bytes are never shown as inputs at 0.
TEST_F(CliFixture, ShortDigitalReplyIsAFailureNotZeros)
{
    for (const char* command : {"din", "xdin", "dout"})
    {
        simulator.clearFaults();
        simulator.armFault(sim::Fault::FewerData, 0); // the first read after the hello
        const Outcome r = run({"--sim", command});
        EXPECT_EQ(r.code, cli::kExitCommunication) << command << ": " << r.out;
        EXPECT_NE(r.err.find("failed: Response data failure"), std::string::npos)
            << command << ": " << r.err;
    }
}

TEST_F(CliFixture, ModuleThatDoesNotAnswerTheHelloGivesFour)
{
    simulator.armFault(sim::Fault::NoReply, 0);
    Outcome r = run({"--sim", "din"});
    EXPECT_EQ(r.code, cli::kExitCommunication);
    EXPECT_NE(r.err.find("312345 did not answer: Device response timeout"), std::string::npos)
        << r.err;

    // Here the open fails before any hello can be sent, which gives the same exit code with a
    // wording of its own.
    simulator.armFault(sim::Fault::OpenFails, 0);
    r = run({"--sim", "din"});
    EXPECT_EQ(r.code, cli::kExitCommunication);
    EXPECT_NE(r.err.find("could not be opened"), std::string::npos) << r.err;
}

// The measuring sequence fails at each of its exchanges in turn: 4, and the text says which
// part and ends with the link's text.
TEST_F(CliFixture, AinFailsAtEachStepOfTheSequence)
{
    // Entry i belongs to the exchange hit when 1 + i are let through: entry 0 skips the hello
    // alone and hits the stop, entry 6 skips seven and hits the FIFO read. The first four make up
    // the start and the other three a capture, so a change in the order or number of exchanges has
    // to be followed here.
    const char* const parts[] = {
        "starting the analog-input measurement failed: Device response timeout", // stop
        "starting the analog-input measurement failed: Device response timeout", // configuration
        "starting the analog-input measurement failed: Device response timeout", // divider
        "starting the analog-input measurement failed: Device response timeout", // start
        "analog-input capture failed: Device response timeout",                  // capture request
        "analog-input capture failed: Device response timeout",                  // capture count
        "analog-input capture failed: Device response timeout",                  // FIFO read
    };
    for (unsigned i = 0; i < std::size(parts); ++i)
    {
        simulator.clearFaults();
        simulator.armFault(sim::Fault::NoReply, 1 + i); // the hello is the first exchange
        const Outcome r = run({"--sim", "ain", "--samples", "3"});
        EXPECT_EQ(r.code, cli::kExitCommunication) << i;
        EXPECT_NE(r.err.find(parts[i]), std::string::npos) << i << ": " << r.err;
    }
    // A count read answered without data, and a FIFO read one byte short.
    for (const unsigned at : {0u, 1u})
    {
        simulator.clearFaults();
        // This fault's count moves on only with reads that return data: 0 strikes the capture
        // count and 1 the FIFO read, although the hello and the four start exchanges come before
        // them.
        simulator.armFault(sim::Fault::FewerData, at);
        const Outcome r = run({"--sim", "ain", "--samples", "3"});
        EXPECT_EQ(r.code, cli::kExitCommunication);
        EXPECT_NE(r.err.find("analog-input capture failed: Response data failure"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(CliFixture, JsonOutputParsesAndCarriesTheValues)
{
    Outcome r = run({"--sim", "--json", "list"});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json j = r.json();
    ASSERT_EQ(j["modules"].size(), 3u);
    EXPECT_EQ(j["modules"][0]["serial"], "312345");
    EXPECT_EQ(j["modules"][0]["usb_serial"], "312345A");
    EXPECT_EQ(j["modules"][0]["list_text"], "VORN-7241  S/N 312345");
    // The place in the program's list (0) and the D2XX index (1) differ for this module, so
    // neither can stand in for the other.
    EXPECT_EQ(j["modules"][0]["d2xx_index"], 1);
    EXPECT_EQ(j["modules"][1]["serial"], "307731");
    EXPECT_EQ(j["library_version"], "3.02.11");

    r = run({"--sim", "--json", "--module", "307731", "info"});
    ASSERT_EQ(r.code, 0) << r.err;
    j = r.json();
    EXPECT_EQ(j["module"]["index"], 1);
    // The module's texts exactly as received, padding kept.
    EXPECT_EQ(j["identification"]["type"], "VORN-7240       ");
    // The texts are 16 characters wide: seven letters and nine spaces here. The width counts
    // characters, as the accented letter takes two bytes in UTF-8.
    EXPECT_EQ(j["identification"]["fpga_status"], "Aktivn\u00ed         ");
    EXPECT_EQ(j["identification"]["io_board2"], "???             ");
    EXPECT_EQ(j["device_status"]["ram"], "256 kB + 256 kB");
    EXPECT_EQ(j["device_status"]["running"], true);
    EXPECT_EQ(j["device_status"]["init_status"], 0);

    // The outputs looped back to AIN2 and AIN3: written in one run, measured in the next (the
    // simulator keeps its registers between runs).
    ASSERT_EQ(run({"--sim", "aout", "0", "5"}).code, 0);
    // 16384 is a quarter of the 65536 codes, and a quarter of the way up a span from -10 to +10 V
    // is -10 + 5 = -5 V.
    ASSERT_EQ(run({"--sim", "--json", "aout", "1", "--code", "16384"}).json()["volts"], -5.0);
    r = run({"--sim", "--json", "ain", "--samples", "5", "--range", "10"});
    ASSERT_EQ(r.code, 0) << r.err;
    j = r.json();
    EXPECT_EQ(j["samples"], 5);
    EXPECT_EQ(j["resolution_bits"], 16);
    // No channels were named, so this is the default choice of four inputs, in which entry 2 is
    // AIN2 and entry 3 is AIN3.
    ASSERT_EQ(j["channels"].size(), 4u);
    EXPECT_EQ(j["channels"][2]["channel"], 2);
    // The adapter's loopback, with the healthy module's small gain and offset errors.
    EXPECT_NEAR(j["channels"][2]["volts"].get<double>(), 5.0, 0.005);
    EXPECT_NEAR(j["channels"][3]["volts"].get<double>(), -5.0, 0.005);
    EXPECT_LT(j["channels"][3]["sigma_v"].get<double>(), 0.002);
    EXPECT_NEAR(j["channels"][0]["volts"].get<double>(), 0.0, 0.002) << "AIN0 is grounded";

    r = run({"--sim", "--json", "dout", "0b10100101"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.json()["written"], 0xA5);
    EXPECT_EQ(r.json()["dout_latch"], 0xA5);
    EXPECT_EQ(r.json()["din"], 0xA5) << "DOUT looped back to DIN by the adapter";
    // The simulator is asked directly as well, so that a program merely echoing its argument would
    // not pass.
    EXPECT_EQ(simulator.doutLatch(0), 0xA5);
    // The defective module's DIN5 is stuck low.
    r = run({"--sim", "--json", "--module", "318808", "dout", "0xFF"});
    // All eight outputs are high, and losing bit 5 leaves 0xFF - 0x20 = 0xDF.
    EXPECT_EQ(r.json()["din"], 0xDF);

    // A module whose inputs stand still, unlike the demo set's.
    sim::ModuleSpec still;
    still.serial = "398765";
    const int m = simulator.addModule(still);
    simulator.setDin(m, 0x81);
    simulator.setXdin(m, 0xFE);
    j = run({"--sim", "--json", "--module", "398765", "din"}).json();
    EXPECT_EQ(j["din"], 0x81);
    // 0x81 has bits 0 and 7 set, hence a 1 at either end of the list.
    EXPECT_EQ(j["bits"], nlohmann::json({1, 0, 0, 0, 0, 0, 0, 1}));
    j = run({"--sim", "--json", "--module", "398765", "xdin"}).json();
    // 0xFE has bit 0 clear and the other seven set, so the input must come from bit 0 alone while
    // the register is reported whole.
    EXPECT_EQ(j["xdin0"], 0);
    EXPECT_EQ(j["register"], 0xFE);
}

TEST_F(CliFixture, JsonFailureIsAnObjectWithTheCode)
{
    const Outcome r = run({"--sim", "--json", "--module", "9", "din"});
    EXPECT_EQ(r.code, cli::kExitNoModule);
    // The failure object goes to standard output, which is what json() parses, so a script reads
    // one stream whether the command succeeds or not.
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["exit_code"], cli::kExitNoModule);
    EXPECT_EQ(j["error"], "no module with serial number or list index 9 (3 found)");
}

TEST_F(CliFixture, AinAt24BitsAndOtherRange)
{
    const Outcome r = run({"--sim", "--json", "--module", "1", "ain", "--channels", "0,5",
                           "--resolution", "24", "--range", "0.625", "--samples", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = r.json();
    EXPECT_EQ(j["range_code"], 5);
    EXPECT_EQ(j["full_scale_v"], 0.625);
    EXPECT_EQ(j["channels"][1]["channel"], 5);
    // Read after the run has returned, so these are the values it left behind. Register 176 + n
    // belongs to channel n: the range code 5 plus 128 makes 133 for channels 0 and 5, while
    // channel 1, which was not asked for, holds 0.
    const auto regs = simulator.registers(1);
    EXPECT_EQ(regs[176 + 0], 5 + 128);
    EXPECT_EQ(regs[176 + 5], 5 + 128);
    EXPECT_EQ(regs[176 + 1], 0);
    EXPECT_EQ(regs[192], 128);
    EXPECT_EQ(regs[216], 0) << "the measurement is stopped at the end";
}

// The identification as a hostile module might send it: escape sequences and C1 controls.
TEST_F(CliFixture, ControlCharactersFromTheModuleAreNeutralised)
{
    std::array<std::uint8_t, 128> id{};
    // Spaces fill the fields that are not set below. The type starts at byte 0 and the serial
    // number at byte 16, so the 15 bytes of the type stay inside its field.
    id.fill(' ');
    const std::string type = "VORN-7241\x1b]0;x\x07";
    std::copy(type.begin(), type.end(), id.begin());
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 2 would become part of \x9b.
    const std::string serial = "31\x9b"
                               "2J\r\n";
    std::copy(serial.begin(), serial.end(), id.begin() + 16);
    simulator.setIdentification(0, id);

    Outcome r = run({"--sim", "info"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char c : r.out)
    {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n') << "control byte " << int(b);
    }
    // The loop above cannot see this one: in UTF-8 the control U+009B is the two bytes C2 9B, both
    // above 0x20.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << "C1 CSI reached the terminal";
    // The escape and the bell each turn into a dot, and the printable characters between them
    // stay.
    EXPECT_NE(r.out.find("VORN-7241.]0;x."), std::string::npos) << r.out;

    // JSON escapes them; to a terminal, everything beyond ASCII too.
    r = run({"--sim", "--json", "info"});
    // Parsing gives back the original control characters, so JSON loses nothing. The 15 characters
    // compared leave out the padding.
    EXPECT_EQ(r.json()["identification"]["type"].get<std::string>().substr(0, 15),
              "VORN-7241\x1b]0;x\x07");
    // From here on the output counts as going to a terminal, and the JSON must be pure ASCII, with
    // U+009B written as an escape.
    environment.stdoutIsTerminal = true;
    r = run({"--sim", "--json", "info"});
    EXPECT_NE(r.out.find("\\u009b"), std::string::npos);
    for (const char c : r.out)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(CliText, PrintableNeutralisesControlsAndBrokenUtf8)
{
    // A control character becomes one dot, even when it takes two bytes as U+009B does. Bytes that
    // are not valid UTF-8 become one question mark each, so a cut sequence of two bytes gives two.
    // The last row states its length of 5 because the literal would otherwise end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text 123", "plain text 123"},
        {"a\x1b[31mb", "a.[31mb"},
        {"tab\tcr\rnl\n", "tab.cr.nl."},
        {"del\x7f", "del."},
        {"\xc2\x9b"
         "2J",
         ".2J"},
        {"Aktivn\xc3\xad", "Aktivn\xc3\xad"},
        {"\xc3\xbf\xc3\xbf", "\xc3\xbf\xc3\xbf"},
        {"raw\xff", "raw?"},
        {"cut\xe2\x82", "cut??"},
        {"overlong\xc0\xaf", "overlong??"},
        {std::string("nul\0x", 5), "nul.x"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(cli::printable(in), want);
}

TEST(CliText, NumbersIgnoreTheLocale)
{
    EXPECT_EQ(cli::parseVolts("2.5"), 2.5);
    EXPECT_EQ(cli::parseVolts("-10"), -10.0);
    EXPECT_EQ(cli::parseVolts("+5"), 5.0);
    // The comma must refuse the whole text: a parser that stopped at it would return 2 V for an
    // intended 2.5 V. The same goes for the trailing unit below.
    EXPECT_FALSE(cli::parseVolts("2,5"));
    EXPECT_FALSE(cli::parseVolts(""));
    EXPECT_FALSE(cli::parseVolts("1e3"));
    EXPECT_FALSE(cli::parseVolts("nan"));
    EXPECT_FALSE(cli::parseVolts("5V"));
    EXPECT_EQ(cli::parseByte("0x5A"), 0x5A);
    EXPECT_EQ(cli::parseByte("0b101"), 5);
    EXPECT_EQ(cli::parseByte("255"), 255);
    // 256 is refused, not wrapped to 0, and a bare prefix without digits is no number.
    EXPECT_FALSE(cli::parseByte("256"));
    EXPECT_FALSE(cli::parseByte("0x"));
    EXPECT_FALSE(cli::parseByte("-1"));
    // The value rounds to zero at four decimals, and the minus sign that printf-style formatting
    // would keep has to go.
    EXPECT_EQ(cli::fixed(-0.00001, 4), "0.0000");
    EXPECT_EQ(cli::fixed(9.99969, 4), "9.9997");
}

} // namespace
} // namespace clitest
