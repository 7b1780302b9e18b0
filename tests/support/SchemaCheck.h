// Checks JSON documents against a schema published in the repository (schemas/), with the
// jsonschema validator (Debian package python3-jsonschema) run as a separate program. A validator
// that cannot run is a finding like any other: a test never passes for want of a validator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VORN_PYTHON3
#define VORN_PYTHON3 ""
#endif
#ifndef VORN_SOURCE_DIR
#define VORN_SOURCE_DIR ""
#endif

namespace schemacheck
{

inline std::filesystem::path sourceDir()
{
    return VORN_SOURCE_DIR;
}

inline std::filesystem::path reportSchema()
{
    return sourceDir() / "schemas" / "report.schema.json";
}

// Single quotes around a path for /bin/sh, its own single quotes escaped.
inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (const char c : s)
    {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// What the validator said: why it could not run (empty when it did), and its findings for each
// document, one a line (empty for a valid one).
struct Validation
{
    std::string failure;
    std::vector<std::string> findings;
};

inline Validation validate(const std::filesystem::path& schema,
                           const std::vector<std::string>& documents)
{
    Validation v;
    v.findings.resize(documents.size());
    if (std::string(VORN_PYTHON3).empty())
    {
        v.failure = "no Python 3 interpreter was found when the build was configured";
        return v;
    }
    static std::atomic<int> counter{0};
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vorn-schema-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    std::string command =
        quoted(VORN_PYTHON3) + " " +
        quoted((sourceDir() / "tests" / "support" / "validate_json.py").string()) + " " +
        quoted(schema.string());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        const std::filesystem::path file = folder / ("document-" + std::to_string(i) + ".json");
        std::ofstream(file, std::ios::binary) << documents[i];
        names.push_back(file.string() + ":");
        command += " " + quoted(file.string());
    }
    command += " 2>&1";
    std::string out;
    int status = -1;
    if (std::FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        {
            out.append(buffer, n);
        }
        status = ::pclose(pipe);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // Exit code 0: all valid; 1: findings; anything else: it did not run.
    const int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0 && code != 1)
    {
        v.failure = "the validator did not run (" + command + "): " + out;
        return v;
    }
    std::size_t from = 0;
    while (from < out.size())
    {
        std::size_t end = out.find('\n', from);
        end = end == std::string::npos ? out.size() : end;
        const std::string line = out.substr(from, end - from);
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            if (line.starts_with(names[i]))
            {
                v.findings[i] += line.substr(names[i].size()) + "\n";
            }
        }
        from = end + 1;
    }
    if (code != 0 && std::all_of(v.findings.begin(), v.findings.end(),
                                 [](const std::string& f) { return f.empty(); }))
    {
        v.failure = "the validator failed without a finding: " + out;
    }
    return v;
}

// Every JSON report the tests write goes through this: valid, checked by a validator that ran.
inline void expectValidReports(const std::vector<std::string>& documents)
{
    const Validation v = validate(reportSchema(), documents);
    ASSERT_EQ(v.failure, "");
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        EXPECT_EQ(v.findings[i], "") << "report " << i << ":\n" << documents[i].substr(0, 2000);
    }
}

} // namespace schemacheck
