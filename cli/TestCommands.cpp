// The subcommands of the automatic test: test (a plan run on one module, its reports and its
// entry in the results history), history (a module's past runs) and plan (the built-in plan, or
// a plan file checked).
#include "cli/Commands.h"

#include "autotest/Engine.h"
#include "autotest/Plan.h"
#include "cli/DataLogger.h"
#include "cli/Sync.h"
#include "cli/Text.h"
#include "history/History.h"
#include "history/Server.h"
#include "report/Lines.h"
#include "report/Report.h"
#include "report/Text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace cli
{

using nlohmann::json;

namespace
{

namespace fs = std::filesystem;

// A plan file larger than this is not a plan.
constexpr std::uintmax_t kMaxPlanFileBytes = std::uintmax_t{1024} * 1024;

// Prints why a plan is refused: on stderr, and with --json as an object on stdout.
int refusePlan(const Context& c, const std::string& source, const std::vector<std::string>& errors)
{
    c.err << kProgram << ": " << printable(source) << ": invalid plan, nothing runs\n";
    for (const std::string& e : errors)
        c.err << "  " << printable(e) << '\n';
    // The "valid" and "file" members match those commandPlan prints for a good plan, so a caller
    // can test "valid" in either case.
    if (c.options.json)
        c.printJson(json{{"valid", false}, {"file", source}, {"errors", errors}});
    // Returned so that commandPlan can hand it straight on; planOf drops it and signals the
    // refusal with nullopt.
    return kExitUsage;
}

// The plan file's text; Failure(2) when it cannot be read.
std::string readPlanFile(const std::string& path)
{
    // With the error code, a missing path gives false and ends in the message below instead of a
    // filesystem exception.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw Failure(kExitUsage, "cannot read the plan " + path + ": not a file");
    // The size is tested before reading, so a huge file is not loaded first. A file of exactly 1
    // MiB passes; a size that cannot be read comes back as the largest value and is refused.
    if (fs::file_size(path, ec) > kMaxPlanFileBytes)
        throw Failure(kExitUsage, "cannot read the plan " + path + ": larger than 1 MiB");
    std::ifstream f(path, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    // Tests the file stream, not the text stream. An empty file sets the fail bit on text only, so
    // it comes back as an empty string and is left to the plan parser.
    if (!f)
        throw Failure(kExitUsage, "cannot read the plan " + path + ": " + std::strerror(errno));
    return text.str();
}

// Turns an open error into a Failure that names the file, and moves the database out so that the
// caller owns it.
history::Database openHistory(const fs::path& path)
{
    history::Result<history::Database> db = history::Database::open(path);
    if (!db.ok())
        throw Failure(kExitUsage, "results history " + path.string() + ": " + db.error);
    return std::move(*db.value);
}

// Maps the verdict of a run to the exit code of the process. There is no default label, so a
// compiler can warn when a verdict is added without a code; Error, and any value outside the
// enumeration, fall through to the communication code.
int exitCodeOf(autotest::Verdict v)
{
    switch (v)
    {
    case autotest::Verdict::Pass:
        return kExitSuccess;
    case autotest::Verdict::Fail:
        return kExitFail;
    case autotest::Verdict::Skip:
    case autotest::Verdict::Info:
    case autotest::Verdict::NotJudged:
        return kExitNotJudged;
    case autotest::Verdict::Error:
        break;
    }
    return kExitCommunication;
}

std::string verdictText(autotest::Verdict v)
{
    return std::string(autotest::verdictName(v));
}

// Every step with its verdict, and below it every measurement with its id, value, limits and
// verdict.
void printSteps(const Context& c, const autotest::RunResult& run, const std::string& indent)
{
    for (const autotest::StepResult& s : run.steps)
    {
        c.out << indent << pad(verdictText(s.verdict), 7) << printable(s.title);
        if (!s.message.empty())
            c.out << ": " << printable(s.message);
        c.out << '\n';
        for (const autotest::Measurement& m : s.measurements)
        {
            const std::string limits = report::limitsText(m, report::Decimal::Point);
            // Seven blanks, the width the verdict is padded to above, so measurements start under
            // the step's title.
            c.out << indent << "       ";
            if (!m.id.empty())
                c.out << '[' << printable(m.id) << "] ";
            c.out << printable(m.name) << ": "
                  << printable(report::measuredText(m, report::Decimal::Point));
            // A measurement without limits gets no empty brackets.
            if (!limits.empty())
                c.out << "  [" << printable(limits) << "]";
            c.out << "  " << verdictText(m.verdict) << '\n';
        }
    }
}

// "run 3f0c9a52-..., attempt 2, station zkusebna-3, fixture A-07, lot Z-12": the record's
// identity and where it was made; the fields not given are left out.
std::string runLine(const autotest::RunResult& run)
{
    std::string line = "run " + printable(run.runId) + ", attempt " + std::to_string(run.attempt) +
                       ", station " + printable(run.station);
    if (!run.fixture.empty())
        line += ", fixture " + printable(run.fixture);
    if (!run.lot.empty())
        line += ", lot " + printable(run.lot);
    return line;
}

// The summary of one run for a terminal. The serial comes from the module entry found before the
// test, the rest from the run's own record.
void printRun(const Context& c, const autotest::RunResult& run, const ModuleEntry& entry)
{
    c.out << "Module " << printable(entry.found.serial) << " ("
          << printable(text::paddingTrimmed(run.module.type)) << "), plan \""
          << printable(run.planName) << "\", " << run.steps.size() << " steps\n";
    c.out << "Test " << runLine(run) << '\n';
    printSteps(c, run, "");
    // Counts steps, not measurements, by their verdict member. NotJudged has no figure of its own
    // in the line below, so the figures add up to the number of steps only when no step carries
    // it.
    const auto count = [&](autotest::Verdict v)
    { return std::ranges::count(run.steps, v, &autotest::StepResult::verdict); };
    c.out << "Result: " << verdictText(run.overall)
          << (run.cancelled ? " (stopped by the user)" : "")
          << (run.overall == autotest::Verdict::NotJudged
                  ? " (nothing was judged: every judged step was skipped)"
                  : "")
          << "  (" << count(autotest::Verdict::Pass) << " pass, " << count(autotest::Verdict::Fail)
          << " fail, " << count(autotest::Verdict::Skip) << " skip, "
          << count(autotest::Verdict::Error) << " error, " << count(autotest::Verdict::Info)
          << " info) in " << report::secondsText(run.duration, report::Decimal::Point) << '\n';
    // Printed after the result and apart from it: a run can pass and still leave the module
    // outside its safe state.
    if (!run.safeState)
        c.out << "The module could not be left in its safe state: "
              << printable(run.safeStateFailure) << '\n';
}

// The plan that --plan names: a built-in plan by its key, else a plan file; the default plan
// when none is named. nullopt when the file's plan is refused (the refusal is printed).
std::optional<autotest::Plan> planOf(const Context& c)
{
    // A built-in key is tried before the file system, so a file with the same name as a built-in
    // plan is not read. A file that cannot be read throws Failure, while one that reads but is
    // refused gives nullopt.
    const std::string& name = c.options.plan;
    if (name.empty())
        return autotest::defaultPlan();
    if (std::optional<autotest::Plan> builtIn = autotest::builtinPlan(name))
        return builtIn;
    autotest::PlanParse parsed = autotest::parsePlan(readPlanFile(name));
    if (!parsed.plan)
    {
        refusePlan(c, name, parsed.errors);
        return std::nullopt;
    }
    return std::move(parsed.plan);
}

// The runs found, or Failure(2) with where they were asked for.
std::vector<history::StoredRun> readRuns(history::Result<std::vector<history::StoredRun>> found,
                                         const std::string& source)
{
    if (!found.ok())
        throw Failure(kExitUsage, "results history " + source + ": " + found.error);
    // The result is taken by value, so the runs can be moved out instead of copied.
    return std::move(*found.value);
}

// Declared ahead because commandHistory calls it, while its body follows further down in another
// block of the same unnamed namespace.
int printHistory(const Context& c, const std::string& source,
                 const std::vector<history::StoredRun>& runs, bool exported);

} // namespace

// Loads the plan only to learn whether it can be used, then drops it. The reasons for a refusal
// are already printed by planOf; an unreadable file still throws Failure.
bool planUsable(const Context& c)
{
    return planOf(c).has_value();
}

// Opens the local history and closes it again at once, so a file that cannot be used fails here
// rather than later. The path is returned absolute, so it stays right for a process with another
// working directory; if that cannot be worked out, the path is returned as given.
fs::path prepareHistory(const Context& c)
{
    const fs::path path = storesOf(c).local;
    openHistory(path);
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

// For a verdict that arrives as text. A name that is not known gives the same code as an Error
// verdict, so it cannot pass for a success.
int exitCodeOfVerdict(std::string_view verdict)
{
    const std::optional<autotest::Verdict> v = autotest::verdictFromName(verdict);
    return v ? exitCodeOf(*v) : kExitCommunication;
}

// Runs the plan on one module, then stores the run locally, sends it to the server and writes the
// reports, in that order. Failures after the run are collected instead of thrown, so one output
// that fails does not stop the others.
int commandTest(const Context& c)
{
    const Options& o = c.options;
    const std::optional<autotest::Plan> plan = planOf(c);
    if (!plan)
        return kExitUsage;
    // Every output is checked before the module is touched: a test whose results cannot be
    // kept is not run.
    std::error_code ec;
    // An existing JUnit file is refused before the run, when nothing is lost by stopping.
    if (!o.junit.empty() && fs::exists(o.junit, ec))
        throw Failure(kExitUsage, "refusing to overwrite " + o.junit);
    const Stores stores = storesOf(c);
    const fs::path& dbPath = stores.local;
    // Opened before the module and kept open through the run, as it gives the attempt number first
    // and takes the result afterwards.
    history::Database db = openHistory(dbPath);

    // Declared outside the block because they are needed after it. The block ends the life of the
    // module and then of the provider, so neither is held while the run is stored and sent.
    autotest::RunResult run;
    ModuleEntry entry;
    {
        const Provider provider(o, c.environment);
        const ModuleList list = findModules();
        OpenModule module(selectModule(list, o.module));
        entry = module.entry();
        const autotest::ModuleIdentity identity = module.readIdentity();

        autotest::RunOptions options;
        options.operatorName = o.operatorName;
        options.station = o.station;
        options.fixture = o.fixture;
        options.lot = o.lot;
        options.keepRaw = o.raw;
        // Counted before the run: this run is the next of the module's.
        const std::string serial = report::moduleSerial(identity.serial, identity.usbSerial);
        // Asked with the serial that moduleSerial derives from both serials of the identity. If
        // the history cannot answer, the command ends here, before runTest.
        const history::Result<int> attempt = db.attemptOf(serial);
        if (!attempt.ok())
            throw Failure(kExitUsage, "results history " + dbPath.string() + ": " + attempt.error);
        options.attempt = *attempt.value;
        const std::atomic<bool>* stop = c.environment.stopRequested;
        // Handed to runTest, which can ask it for a stop request while steps remain. Whatever run
        // comes back is stored and reported like any other.
        options.cancelRequested = [stop] { return stopRaised(stop); };
        // A progress descriptor takes precedence over the terminal; with neither, no callback is
        // set. Each step is one line of JSON: indent -1 keeps it on a single line, line breaks in
        // a title are escaped, and the replace handler puts a substitute character for invalid
        // UTF-8 where dump would otherwise throw in the middle of the test.
        if (o.progressFd >= 0)
            options.progress = [fd = o.progressFd](const autotest::Progress& p)
            {
                // The parent draws the live line from it; a parent gone is no reason to stop.
                const std::string line =
                    json{{"step", p.step}, {"count", p.count}, {"title", std::string(p.title)}}
                        .dump(-1, ' ', false, json::error_handler_t::replace) +
                    '\n';
                (void)!::write(fd, line.data(), line.size());
            };
        else if (c.environment.stderrIsTerminal)
            options.progress = [&c](const autotest::Progress& p)
            {
                c.err << "[" << p.step << "/" << p.count << "] " << printable(std::string(p.title))
                      << '\n';
                // Flushed at once so that the line shows while the step is still running.
                c.err.flush();
            };
        run = autotest::runTest(*plan, identity, options);
    }

    // The run is kept whatever became of the reports.
    std::vector<std::string> problems;
    // The three members exist from the start, so a reader of the JSON finds null or an empty list
    // for what was not made. "server" is added only when sending was tried.
    json outputs = {{"reports", json::array()}, {"junit", nullptr}, {"history", nullptr}};
    // Has to come before the server: pushPending sends what the local database holds, so a run
    // that was not stored could not be sent. That is why sending below depends on stored.ok().
    const history::Result<std::int64_t> stored = db.store(run);
    if (stored.ok())
        outputs["history"] = {{"database", dbPath.string()}, {"run_id", *stored.value}};
    else
        problems.push_back("results history " + dbPath.string() + ": " + stored.error);
    // Then the line's server: a run that cannot be sent now waits in the local file for the next
    // test or sync; the test's verdict stays the exit code.
    std::optional<history::SyncOutcome> pushed;
    if (stored.ok() && stores.server)
    {
        history::Result<history::Server> server = history::Server::connect(*stores.server);
        // Set even when the connection failed, so that the output can tell "tried and failed" from
        // "no server named", where pushed stays empty.
        pushed.emplace();
        if (server.ok())
            *pushed = history::pushPending(db, *server.value);
        else
            pushed->error = server.error;
        if (!pushed->ok())
        {
            // Counts afresh what is left for this server. Without a connection its identity is not
            // known, and the empty one counts each run as waiting. If the count itself fails, the
            // number already in the outcome is kept.
            const auto waiting = db.countUnsent(server.ok() ? server.value->identity() : "");
            pushed->waiting = waiting.ok() ? *waiting.value : pushed->waiting;
        }
        outputs["server"] = {{"sent", pushed->sent},
                             {"already_there", pushed->alreadyThere},
                             {"waiting", pushed->waiting},
                             {"refused", pushed->refused},
                             {"error", pushed->ok() ? json(nullptr) : json(pushed->error)}};
    }
    if (!o.reportDir.empty())
    {
        static constexpr report::Format kAll[] = {report::Format::Json, report::Format::JUnit,
                                                  report::Format::Html};
        const report::Written w = report::writeReports(o.reportDir, run, kAll);
        // The paths are listed before the error is looked at, so reports that were written are
        // named even if a later one failed.
        for (const fs::path& p : w.paths)
            outputs["reports"].push_back(p.string());
        if (!w.ok())
            problems.push_back("reports in " + o.reportDir + ": " + w.error);
    }
    if (!o.junit.empty())
    {
        const report::Written w = report::writeReportFile(o.junit, run, report::Format::JUnit);
        if (w.ok())
            outputs["junit"] = o.junit;
        else
            problems.push_back("JUnit report " + o.junit + ": " + w.error);
    }
    // Copied only now, after the last step that can add a problem.
    outputs["problems"] = problems;

    if (c.options.json)
    {
        // The run's members keep their order here, while those of outputs come out sorted by name,
        // as that object is a plain json.
        nlohmann::ordered_json doc = report::jsonDocument(run);
        doc["outputs"] = outputs;
        c.printJson(doc);
    }
    else
    {
        printRun(c, run, entry);
        for (const auto& p : outputs["reports"])
            c.out << "Report: " << printable(p.get<std::string>()) << '\n';
        if (!outputs["junit"].is_null())
            c.out << "JUnit: " << printable(o.junit) << '\n';
        // A history that failed is not mentioned here; it is in problems and goes to stderr below.
        if (stored.ok())
            c.out << "History: run " << *stored.value << " in " << printable(dbPath.string())
                  << '\n';
        if (pushed)
            c.out << "Server: " << syncLine(*pushed) << '\n';
    }
    // Worded as a notice and kept out of problems, because the run is in the local file and a
    // later sync can send it.
    if (pushed && !pushed->ok())
        c.err << kProgram << ": run " << printable(run.runId)
              << " waits in the local history to be sent to the server (vorn7240 sync): "
              << printable(pushed->error) << '\n';
    for (const std::string& p : problems)
        c.err << kProgram << ": error: " << printable(p) << '\n';

    // Only a pass is changed by problems: a passed run with a failed JUnit file exits with
    // kExitUsage, a failed run with the same problem keeps kExitFail. A run that only could not be
    // sent to the server is no problem in this sense and still exits as a success.
    const int code = exitCodeOf(run.overall);
    // A passed module whose results could not all be kept still needs attention.
    return code == kExitSuccess && !problems.empty() ? kExitUsage : code;
}

// Shows a module's runs from the server or the local file. Exporting uses the local file only, so
// with --csv a configured server is passed over, and one named with --db is refused.
int commandHistory(const Context& c)
{
    const Options& o = c.options;
    const bool exporting = !o.csv.empty();
    const Stores stores = storesOf(c);
    // A file named on the command line is asked, not the configured server.
    const bool askServer =
        stores.server && (stores.serverGiven || (o.db.empty() && o.localDb.empty()));
    if (askServer && !exporting)
    {
        // Only a failed connection leads on to the local file. Once connected, a query that fails
        // throws from readRuns, so the answer does not change its source half way.
        history::Result<history::Server> server = history::Server::connect(*stores.server);
        if (server.ok())
            return printHistory(
                c, server.value->describe(),
                readRuns(server.value->runsBySerial(o.serial, o.limit), server.value->describe()),
                false);
        // A configured server that is down: the local file still answers for this station.
        if (stores.serverGiven)
            throw Failure(kExitCommunication, server.error);
        c.err << kProgram << ": " << printable(server.error)
              << "; showing this station's local history\n";
    }
    // Only a server named on the command line is an error here, as the user asked for it
    // explicitly.
    if (exporting && stores.serverGiven)
        throw Failure(kExitUsage, "--csv exports the local history: give it with --local-db or "
                                  "--db FILE, not a server");
    const fs::path& dbPath = stores.local;
    std::error_code ec;
    // Asking must not make a history where there was none.
    const bool stored = fs::exists(dbPath, ec);
    // A listing without a history is an empty answer, but an export would have nothing to write,
    // so it ends before the CSV file is opened.
    if (exporting && !stored)
        throw Failure(kExitUsage, "no results history at " + dbPath.string() +
                                      ": nothing to export to " + o.csv);
    // Stays empty when there is no history file, which printHistory reports as no runs.
    std::vector<history::StoredRun> runs;
    std::string exported;
    if (stored)
    {
        history::Database db = openHistory(dbPath);
        runs = readRuns(db.runsBySerial(o.serial, o.limit), dbPath.string());
        if (exporting)
        {
            std::ostringstream text;
            // Exports by serial alone: o.limit shortens the listing above but not the CSV.
            const history::Status s = db.exportCsv(text, o.serial);
            if (!s.ok())
                throw Failure(kExitUsage, "results history " + dbPath.string() + ": " + s.error);
            exported = text.str();
        }
    }
    // The file only once its text is ready: a history that cannot be read leaves no empty file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(nullptr, &std::fclose);
    if (exporting)
    {
        csv.reset(openCsv(o.csv, o.overwrite));
        // Flushed here because a write error found only at closing would go unnoticed, the deleter
        // dropping fclose's result.
        if (std::fwrite(exported.data(), 1, exported.size(), csv.get()) != exported.size() ||
            std::fflush(csv.get()) != 0)
            throw Failure(kExitUsage, "writing " + o.csv + " failed: " + std::strerror(errno));
    }

    // A non-null handle means the export was written in full, as each failure above has thrown.
    // The file is closed when this function returns.
    return printHistory(c, dbPath.string(), runs, csv != nullptr);
}

namespace
{

// Prints runs from either source alike; source is only the text that says where they came from.
// JSON is handled first, so no runs gives an empty list there and a sentence in the table form.
int printHistory(const Context& c, const std::string& source,
                 const std::vector<history::StoredRun>& runs, bool exported)
{
    const Options& o = c.options;
    if (c.options.json)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const history::StoredRun& r : runs)
        {
            nlohmann::ordered_json doc = report::jsonDocument(r.run);
            // The id under which the source stores the run, added to the document that
            // report::jsonDocument makes.
            doc["history_id"] = r.id;
            list.push_back(std::move(doc));
        }
        c.printJson(nlohmann::ordered_json{
            {"serial", o.serial}, {"database", source}, {"runs", std::move(list)}});
        return kExitSuccess;
    }
    if (runs.empty())
    {
        c.out << "No runs of " << printable(o.serial) << " in " << printable(source) << '\n';
        return kExitSuccess;
    }
    c.out << pad("run", 6) << pad("start (local)", 27) << pad("verdict", 12) << pad("duration", 11)
          << pad("operator", 16) << "plan\n";
    for (const history::StoredRun& r : runs)
    {
        // A run stopped by the user shows CANCELLED in place of its verdict, which would cover
        // only the steps that were run.
        const std::string verdict =
            r.run.cancelled ? std::string("CANCELLED") : verdictText(r.run.overall);
        c.out << pad(std::to_string(r.id), 6) << pad(printable(r.run.startLocal), 27)
              << pad(verdict, 12)
              << pad(report::secondsText(r.run.duration, report::Decimal::Point), 11)
              << pad(printable(r.run.operatorName), 16) << printable(r.run.planName) << '\n';
        // Indented by six, the width of the run column, so the line sits under the start time. The
        // steps shown with --details use the same indent.
        c.out << "      " << runLine(r.run) << '\n';
        if (!r.run.safeState)
            c.out << "      safe state not reached: " << printable(r.run.safeStateFailure) << '\n';
        if (o.details)
            printSteps(c, r.run, "      ");
    }
    if (exported)
        c.out << "Exported to " << printable(o.csv) << '\n';
    return kExitSuccess;
}

} // namespace

// Either prints the default plan as text, so that it can be redirected to a file, or checks a plan
// file without running it.
int commandPlan(const Context& c)
{
    if (c.options.defaultPlan)
    {
        c.out << autotest::defaultPlanText();
        // Adds a line end only when the text has none, so the output ends in exactly one either
        // way.
        if (!autotest::defaultPlanText().ends_with('\n'))
            c.out << '\n';
        return kExitSuccess;
    }
    const std::string& path = c.options.check;
    // Takes a path only: unlike planOf, built-in keys are not looked up here.
    autotest::PlanParse parsed = autotest::parsePlan(readPlanFile(path));
    if (!parsed.plan)
        return refusePlan(c, path, parsed.errors);
    const autotest::Plan& p = *parsed.plan;
    if (c.options.json)
    {
        // The hash identifies the content of the plan, so two files can be compared by it without
        // reading them.
        c.printJson(json{{"valid", true},
                         {"file", path},
                         {"name", p.name},
                         {"modules", p.modules},
                         {"steps", p.steps.size()},
                         {"hash", p.hash}});
        return kExitSuccess;
    }
    std::string modules;
    // The separator goes before each name but the first: "A" and "B" give "A, B". With no modules
    // the text stays empty and the " for ..." part below is left out.
    for (const std::string& m : p.modules)
        modules += (modules.empty() ? "" : ", ") + m;
    c.out << printable(path) << ": valid plan \"" << printable(p.name) << "\", " << p.steps.size()
          << " steps" << (modules.empty() ? "" : " for " + printable(modules)) << ", SHA-256 "
          << p.hash << '\n';
    return kExitSuccess;
}

} // namespace cli
