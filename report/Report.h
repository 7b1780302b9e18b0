// The protocols of one automatic module test: JSON for programs, JUnit XML for line and CI
// systems, and a printable HTML page in Czech for the technician's file. The writers only read
// the results record; every text in it that came from the module, the D2XX library or the user is
// escaped, and nothing they hold decides where a file goes.
#pragma once

#include "autotest/Result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace report
{

enum class Format
{
    Json,
    JUnit,
    Html,
};

// The version of the JSON report's layout ("schema_version"; version 1 called it
// "format_version"). It grows whenever a key or a value is added, changes meaning or goes away,
// together with the published schema (schemas/report.schema.json) that describes it exactly.
inline constexpr int kJsonSchemaVersion = 2;

// The JSON report as a document (keys as docs/manual/reports.md lists them) and as text (two-space
// indent, ending in a line feed). Every string in it is well-formed UTF-8.
nlohmann::ordered_json jsonDocument(const autotest::RunResult& run);
std::string jsonReport(const autotest::RunResult& run);

// JUnit XML: one test suite for the run, one test case per step.
std::string junitReport(const autotest::RunResult& run);

// The printable HTML page, self-contained (no script, no external resource).
std::string htmlReport(const autotest::RunResult& run);

std::string render(const autotest::RunResult& run, Format format);

// A verdict as the Czech protocol prints it: "VYHOVUJE", "NEVYHOVUJE", "VYNECHÁNO", "CHYBA",
// "INFO" (recorded, not judged), "NEPOSOUZENO" (a run that judged nothing).
std::string_view czechVerdict(autotest::Verdict v);

// "json", "junit.xml", "html".
std::string_view extension(Format format);

// The part of a file name that stands for the module: the serial number's letters, digits and
// '-', every other run of characters one '_', at most 32 characters, never empty ("bez-cisla")
// and never a name that Windows reserves for a device.
std::string fileNameSerial(std::string_view serial);

// "<serial>_<UTC start, 20261217T051936Z>_<PASS|FAIL|ERROR|CANCELLED>": the name of a run's
// report files before the suffix that keeps them apart and the extension.
std::string reportStem(const autotest::RunResult& run);

// The files written, or the text of what went wrong (then nothing of it is left behind).
struct Written
{
    std::vector<std::filesystem::path> paths;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Writes the run's reports into `folder` (made when missing), one file per format, all with one
// name: reportStem, then ".<extension>". No file that exists is ever replaced: when a name is
// taken, every file of the run gets the next free suffix "-2", "-3", ... ("-999" the last).
Written writeReports(const std::filesystem::path& folder, const autotest::RunResult& run,
                     std::span<const Format> formats);

// Writes one report to a path the user named. Refuses, with a text, when the file exists.
Written writeReportFile(const std::filesystem::path& file, const autotest::RunResult& run,
                        Format format);

} // namespace report
