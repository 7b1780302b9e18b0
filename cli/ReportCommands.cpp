// The yield and capability report and limits proposed from the history: the figures come from
// the analysis layer, asked of the local history file read-only.
#include "analysis/Yield.h"
#include "autotest/Measurements.h"
#include "autotest/Plan.h"
#include "cli/Commands.h"
#include "cli/DataLogger.h"
#include "cli/Sync.h"
#include "cli/Text.h"
#include "history/History.h"
#include "history/Server.h"
#include "history/SqliteSource.h"
#include "report/Text.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

namespace cli
{

namespace fs = std::filesystem;

namespace
{

using json = nlohmann::ordered_json;

// Binds the run filter shared by `report` and `limits` straight to the fields of o, which CLI11
// fills while it parses, so o has to outlive the parse. The texts are taken as typed here;
// filterOf checks them later.
void addFilter(CLI::App* command, Options& o)
{
    command
        ->add_option("--db", o.db,
                     "Results history, or a server's libpq address for every station's runs; "
                     "default: the configured server, else the user's data folder")
        ->type_name("FILE|SERVER");
    command->add_option("--since", o.since, "First day (UTC) of the runs taken")
        ->type_name("YYYY-MM-DD");
    command->add_option("--until", o.until, "Last day (UTC) of the runs taken, included")
        ->type_name("YYYY-MM-DD");
    command->add_option("--station", o.station, "Only the runs of this test station")
        ->type_name("NAME");
    command->add_option("--plan", o.plan, "Only the runs of the plan of this name")
        ->type_name("NAME");
    command->add_option("--serial", o.serial, "Only the runs of this module")->type_name("SERIAL");
}

// Copies the filter options into the analysis layer's form and has them checked there. Both
// commands call this before openSource, so a refused filter ends with the usage exit code before
// any file is opened or server contacted.
analysis::Filter filterOf(const Options& o)
{
    analysis::Filter f{.since = o.since,
                       .until = o.until,
                       .station = o.station,
                       .plan = o.plan,
                       .serial = o.serial};
    if (const vorn::Status s = analysis::checkFilter(f); !s.ok())
        throw Failure(kExitUsage, s.error);
    return f;
}

// The figures come from the line's server when one is named (--db with a libpq address, or the
// config file unless --db or --local-db names a file), else from the local history file.
std::unique_ptr<history::Source> openSource(const Context& c)
{
    // storesOf settles both places at once, so the choice here is only which one to ask. With a
    // server in the config file, `--db runs.db` still reads runs.db, while a command line with
    // neither --db nor --local-db reads the server.
    const Options& o = c.options;
    const Stores stores = storesOf(c);
    if (stores.server && (stores.serverGiven || (o.db.empty() && o.localDb.empty())))
    {
        // A server that cannot be reached ends the command with the communication exit code. There
        // is no fallback to the local file, which would give figures for other runs than those
        // asked for; commandHistory does fall back for a configured server.
        history::Result<history::Server> server = history::Server::connect(*stores.server);
        if (!server.ok())
            throw Failure(kExitCommunication, server.error);
        return std::make_unique<history::Server>(std::move(*server.value));
    }
    auto source = history::openSqliteSource(stores.local);
    if (!source.ok())
        throw Failure(kExitUsage, source.error);
    return std::move(*source.value);
}

// Writes a whole text to a new file (or over one with --overwrite); nothing is left behind
// by a text that could not be made.
void writeFile(const std::string& path, const std::string& text, bool overwrite)
{
    // The deleter closes the file on each way out, including the throw below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(openCsv(path, overwrite), &std::fclose);
    // The flush pushes the buffered bytes out while a failure can still be reported. A full disk
    // may show only at that point, and the result of the fclose in the deleter is not looked at.
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() ||
        std::fflush(f.get()) != 0)
        throw Failure(kExitUsage, "writing " + path + " failed: " + std::strerror(errno));
}

// A share is a fraction, so 0.985 is shown as 98.5 with the percent sign. A share without a value
// gives "-", which keeps it apart from a true 0 %.
std::string percent(const analysis::Share& s)
{
    const auto v = s.value();
    return v ? report::numberText(*v * 100.0, 4) + " %" : "-";
}

// A missing figure becomes JSON null rather than 0, so a reader can tell "no limit" from a limit
// at zero. The 0.0 passed to value_or is not reached, as has_value was tested first.
json numberOrNull(const std::optional<double>& v)
{
    return v.has_value() ? json(v.value_or(0.0)) : json();
}

// The counterpart of numberOrNull for the table: "-" where there is no figure.
std::string optionalText(const std::optional<double>& v)
{
    return v ? report::numberText(*v, 6) : "-";
}

} // namespace

// Declares the options only; commandReport and commandLimits read the filled Options afterwards.
// Both subcommands bind the same filter fields through addFilter, so a change there reaches both.
void addReportCommands(CLI::App& app, Options& o)
{
    CLI::App* reportCommand = app.add_subcommand(
        "report", "Yield and capability of the stored runs: one HTML page, CSV or JSON");
    addFilter(reportCommand, o);
    reportCommand->add_option("--html", o.html, "Write the report page to this file")
        ->type_name("FILE");
    reportCommand->add_option("--csv", o.csv, "Write the figures as CSV to this file")
        ->type_name("FILE");
    reportCommand->add_flag("--overwrite", o.overwrite, "Replace existing files");

    CLI::App* limits = app.add_subcommand(
        "limits", "Limits proposed from the spread of the passed runs, beside the plan's own");
    // Required, so the parse fails without it and commandLimits does not look at the flag itself.
    limits->add_flag("--from-history", o.fromHistory, "Take the spread from the results history")
        ->required();
    addFilter(limits, o);
    // CLI11 refuses values outside 1 to 10 during the parse, so commandLimits uses o.k unchecked.
    // Cpk is the distance from the mean to the nearer limit over three sigmas: limits at 4 sigmas
    // on both sides of the mean give 4 / 3 = 1.33.
    limits->add_option("--k", o.k, "Half-width of the proposal in sigmas, 1..10 (default 4)")
        ->check(CLI::Range(1.0, 10.0))
        ->type_name("K");
    limits
        ->add_option("--output", o.planOutput,
                     "Write the plan of the latest passed run with the proposed limits to this "
                     "new file (an existing file is never replaced)")
        ->type_name("FILE");
}

// Builds the figures once and renders them up to three times from the same report: page, CSV, then
// JSON or the table. The files come first, so they are written for an empty range too, and a file
// that cannot be written ends the command before anything goes to c.out.
int commandReport(const Context& c)
{
    const Options& o = c.options;
    const analysis::Filter filter = filterOf(o);
    const std::unique_ptr<history::Source> source = openSource(c);
    const std::string now = report::utcIso(std::chrono::system_clock::now());
    vorn::Result<analysis::YieldReport> built = analysis::buildReport(*source, filter, now);
    if (!built.ok())
        throw Failure(kExitUsage, built.error);
    const analysis::YieldReport& r = *built.value;
    // Each file only once its text is ready.
    if (!o.html.empty())
    {
        // The page is built in memory, so an exception while rendering leaves no file opened. The
        // CSV below goes the same way.
        std::ostringstream page;
        analysis::writeHtml(page, r);
        writeFile(o.html, page.str(), o.overwrite);
    }
    if (!o.csv.empty())
    {
        std::ostringstream text;
        analysis::writeCsv(text, r);
        writeFile(o.csv, text.str(), o.overwrite);
    }
    // JSON takes the place of the table and is tested before the empty case, so an empty range
    // still gives a JSON document instead of the "No runs" sentence.
    if (o.json)
    {
        analysis::writeJson(c.out, r);
        return kExitSuccess;
    }
    if (r.empty())
    {
        c.out << "No runs in the range asked for in " << printable(r.source) << '\n';
        return kExitSuccess;
    }
    c.out << r.runs << " runs of " << r.units << " units in " << printable(r.source) << '\n';
    // The widths here have to match those of the rows below, or the columns drift apart.
    c.out << pad("day", 12) << pad("runs", 7) << pad("pass", 7) << pad("fail", 7) << pad("error", 7)
          << pad("FPY", 10) << "LPY\n";
    for (const analysis::GroupRow& g : r.days)
        c.out << pad(printable(g.key), 12) << pad(std::to_string(g.runs), 7)
              << pad(std::to_string(g.pass), 7) << pad(std::to_string(g.fail), 7)
              << pad(std::to_string(g.error), 7) << pad(percent(g.firstPass), 10)
              << percent(g.lastPass) << '\n';
    // Only the count of measurements below the Cpk target is printed here. The threshold itself
    // sits in belowTarget(), so the 1.33 in the text has to follow any change there.
    std::size_t below = 0;
    for (const analysis::MeasurementFigures& f : r.measurements)
        below += f.capability.belowTarget() ? 1 : 0;
    c.out << r.measurements.size() << " measurements, " << below << " with Cpk below 1.33\n";
    return kExitSuccess;
}

namespace
{

// The plan's text with the proposals as its narrowed limits (beside those it narrowed already,
// for measurements without a proposal now), checked by the plan reader before it is written.
std::string narrowedPlan(const analysis::StoredPlan& stored,
                         const std::vector<std::pair<std::string, analysis::Limits>>& proposals)
{
    // The stored text is read by the plan reader first. That gives the measurement ids and ends
    // with a readable message if the plan is refused, before the raw JSON is edited.
    const autotest::PlanParse old = autotest::parsePlan(stored.text);
    if (!old.plan)
        throw Failure(kExitUsage, "the stored plan " + stored.name + " is no longer readable: " +
                                      (old.errors.empty() ? "" : old.errors.front()));
    // The ids of the plan's voltage measurements, the only ones whose limits are written into the
    // new plan.
    std::set<std::string> known;
    for (const autotest::Measurement& m : autotest::planVoltageMeasurements(*old.plan))
        known.insert(m.id);
    // Edited as JSON rather than rebuilt from the parsed plan, so the members not touched here are
    // kept. The ordered type also keeps them in the order of the stored text.
    json doc = json::parse(stored.text);
    // Indexing creates a null member when the plan has no limits yet, and the next step turns that
    // into an object. The reference points into doc, so no other member may be added to doc while
    // it is in use: ordered_json keeps its members in a vector that can move.
    json& limits = doc["limits"];
    if (!limits.is_object())
        limits = json::object();
    for (const auto& [id, l] : proposals)
    {
        // A proposal for an id outside the plan's voltage measurements is passed over silently.
        // The table of commandLimits can therefore show a proposal that the written plan does not
        // carry.
        if (known.count(id) == 0)
            continue;
        json entry = json::object();
        if (l.low)
            entry["low"] = *l.low;
        if (l.high)
            entry["high"] = *l.high;
        // Replaces the whole entry instead of merging it. If the plan had low 4.9 and high 5.1 and
        // the proposal gives only high 5.05, the new entry holds just high 5.05.
        limits[id] = std::move(entry);
    }
    std::string text = doc.dump(2) + "\n";
    const autotest::PlanParse checked = autotest::parsePlan(text);
    if (!checked.plan)
        throw Failure(kExitUsage, "the proposed plan would be refused: " +
                                      (checked.errors.empty() ? "" : checked.errors.front()));
    return text;
}

} // namespace

// Prints the current and the proposed limits of each measurement and, with --output, writes the
// narrowed plan. The plan is chosen before the spreads are read because its hash narrows the
// filter they are read with.
int commandLimits(const Context& c)
{
    const Options& o = c.options;
    analysis::Filter filter = filterOf(o);
    const std::unique_ptr<history::Source> source = openSource(c);
    std::optional<analysis::StoredPlan> stored;
    if (!o.planOutput.empty())
    {
        // The result has two layers: the query may fail, or it may succeed and find no passed run.
        // Both end the command, since without a stored plan there is nothing to write the
        // proposals into.
        auto latest = analysis::latestPassedPlan(*source, filter);
        if (!latest.ok())
            throw Failure(kExitUsage, latest.error);
        if (!*latest.value)
            throw Failure(kExitUsage, "no passed run in the range asked for: no plan to narrow");
        stored = **latest.value;
        // The spread of that plan's own runs only: another version may judge other levels.
        filter.planHash = stored->hash;
    }
    auto spreads = analysis::passSpreads(*source, filter);
    if (!spreads.ok())
        throw Failure(kExitUsage, spreads.error);
    json list = json::array();
    // Collected in both output forms, but used only when a plan is written.
    std::vector<std::pair<std::string, analysis::Limits>> proposals;
    if (!o.json)
        c.out << pad("measurement", 28) << pad("n", 8) << pad("low", 12) << pad("high", 12)
              << pad("Cpk", 8) << pad("proposed low", 14) << pad("proposed high", 14) << "Cpk\n";
    for (const analysis::MeasurementFigures& f : *spreads.value)
    {
        // Computed from the capability figures, the chosen k and the limits now in force. p.limits
        // is empty when nothing is proposed, and then p.note is shown in its place.
        const analysis::Proposal p = analysis::proposeLimits(f.capability, o.k, f.limits);
        const analysis::Limits current = analysis::judgedLimits(f.limits);
        // Cpk against the current limits comes ready with the figures. The one for the proposal is
        // computed below with cpkOf from the same mean and sigma, so the two differ only by the
        // limits.
        const std::optional<double> cpkNow = f.capability.cpk;
        if (p.limits)
            proposals.emplace_back(f.id, *p.limits);
        if (o.json)
        {
            // Stays null without a proposal, so the "proposed" member is present in each entry.
            json proposed;
            if (p.limits)
                proposed = json{{"low", numberOrNull(p.limits->low)},
                                {"high", numberOrNull(p.limits->high)},
                                {"cpk", numberOrNull(analysis::cpkOf(
                                            f.capability.mean, f.capability.sigma, *p.limits))}};
            list.push_back(json{{"id", f.id},
                                {"n", f.capability.n},
                                {"mean", f.capability.mean},
                                {"sigma", numberOrNull(f.capability.sigma)},
                                {"current", json{{"low", numberOrNull(current.low)},
                                                 {"high", numberOrNull(current.high)},
                                                 {"cpk", numberOrNull(cpkNow)}}},
                                {"proposed", std::move(proposed)},
                                {"note", p.note}});
            continue;
        }
        c.out << pad(printable(f.id), 28) << pad(std::to_string(f.capability.n), 8)
              << pad(optionalText(current.low), 12) << pad(optionalText(current.high), 12)
              << pad(optionalText(cpkNow), 8);
        if (p.limits)
            c.out << pad(optionalText(p.limits->low), 14) << pad(optionalText(p.limits->high), 14)
                  << optionalText(analysis::cpkOf(f.capability.mean, f.capability.sigma, *p.limits))
                  << '\n';
        else
            c.out << printable(p.note) << '\n';
    }
    if (stored)
    {
        // The proposed plan is checked inside narrowedPlan before writeFile opens the file, so a
        // refused plan leaves no file. The false keeps an existing file from being replaced.
        writeFile(o.planOutput, narrowedPlan(*stored, proposals), false);
        if (!o.json)
            c.out << "Plan " << printable(stored->name) << " with the proposed limits written to "
                  << printable(o.planOutput) << '\n';
    }
    // Printed after the plan is written, so a failure there ends the command without a JSON
    // document that names an output file.
    if (o.json)
        c.printJson(json{{"source", source->describe()},
                         {"k", o.k},
                         {"plan", stored ? json(stored->name) : json()},
                         {"output", o.planOutput.empty() ? json() : json(o.planOutput)},
                         {"measurements", list}});
    return kExitSuccess;
}

} // namespace cli
