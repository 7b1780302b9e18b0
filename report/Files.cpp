/*
 * Renders a test run in the requested formats and stores it without ever overwriting an existing
 * file. The contents are rendered in memory first; then all files of one attempt are created under
 * a common stem, and only when every name was free are they filled. A taken name leads to another
 * attempt with a numbered stem, while a failed write removes what the attempt had created. Errors
 * and exceptions alike end up as a Czech text in the result.
 */
#include "report/Report.h"
#include "report/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace report
{

namespace
{

// Long enough for any real serial number, short enough that the whole name stays far below
// every file system's limit.
constexpr std::size_t kMaxSerialLength = 32;
// How many runs of one module with one start second and verdict may share a folder.
constexpr int kMaxSuffix = 999;

// Plain ASCII ranges, so the locale has no say. Dots, slashes and blanks are not kept, so a serial
// number can add neither an extension nor a folder to the name.
bool isKept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Device names that Windows opens instead of a file, whatever the extension after them.
bool isReservedOnWindows(std::string_view name)
{
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
    {
        return true;
    }
    // The length is tested first, so upper[3] exists. "com1" is reserved, "COM10" and "COM0" are
    // not.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

std::string pathText(const std::filesystem::path& p)
{
    // The u8string temporary lives until the return value has copied its bytes, so the pointer
    // stays valid long enough.
    return reinterpret_cast<const char*>(p.u8string().c_str());
}

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

// Creates the file only if no file, folder or link of that name exists ("x": O_EXCL), so a
// report already there, or a link planted in its place, is never written through.
std::FILE* createNew(const std::filesystem::path& path)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

// A created file and its open stream. There is no destructor to close it, so every path must end
// in writeAndClose or discard; a null stream means there is nothing left to close.
struct NewFile
{
    std::filesystem::path path;
    std::FILE* file = nullptr;
};

// Closes and deletes the files this attempt created (they are ours and incomplete).
void discard(std::vector<NewFile>& files)
{
    for (auto& f : files)
    {
        // Closed before the removal because Windows refuses to delete a file that is still open.
        // Errors of the removal are ignored so that the caller can report the original failure.
        if (f.file != nullptr)
        {
            std::fclose(f.file);
        }
        std::error_code ignored;
        std::filesystem::remove(f.path, ignored);
    }
    files.clear();
}

std::string writeAndClose(NewFile& f, std::string_view content)
{
    // A short text may sit in the stream's buffer, so a full disk can show up only in the flush or
    // the close; success needs all three steps.
    const std::size_t written = std::fwrite(content.data(), 1, content.size(), f.file);
    const bool flushed = std::fflush(f.file) == 0;
    // Saved at once, since fclose and the building of the message may change errno.
    const int error = errno;
    const bool closed = std::fclose(f.file) == 0;
    // fclose gives up the stream even when it fails; the null keeps discard from closing it a
    // second time.
    f.file = nullptr;
    if (written != content.size() || !flushed || !closed)
    {
        return "Protokol se nepodařilo zapsat (" + pathText(f.path) + "): " + errnoText(error);
    }
    return {};
}

// The outcome of one stem. NameTaken is the only one worth another attempt.
enum class Attempt
{
    Written,
    NameTaken,
    Failed,
};

Attempt writeAll(const std::filesystem::path& folder, const std::string& stem,
                 const std::vector<std::pair<Format, std::string>>& contents, Written& result)
{
    // Creating everything before writing anything keeps the formats of a run under one stem: if
    // the .json name is free but the .html one is taken, the new empty .json is deleted and the
    // whole set moves on to the next stem.
    std::vector<NewFile> files;
    for (const auto& [format, content] : contents)
    {
        NewFile f{folder / (stem + "." + std::string(extension(format)))};
        // Cleared so that a leftover EEXIST from an earlier call cannot pass for a taken name.
        errno = 0;
        f.file = createNew(f.path);
        if (f.file == nullptr)
        {
            // Saved before discard, whose file operations may change errno.
            const int error = errno;
            discard(files);
            if (error == EEXIST)
            {
                return Attempt::NameTaken;
            }
            result.error =
                "Protokol nelze vytvořit (" + pathText(f.path) + "): " + errnoText(error);
            return Attempt::Failed;
        }
        files.push_back(std::move(f));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // files[i] belongs to contents[i] because the loop above added exactly one file for each
        // content, in order.
        result.error = writeAndClose(files[i], contents[i].second);
        if (!result.error.empty())
        {
            discard(files);
            return Attempt::Failed;
        }
    }
    // Paths are reported only once the whole set is written, so a failed attempt lists none.
    for (const auto& f : files)
    {
        result.paths.push_back(f.path);
    }
    return Attempt::Written;
}

} // namespace

std::string render(const autotest::RunResult& run, Format format)
{
    switch (format)
    {
    case Format::Json:
        return jsonReport(run);
    case Format::JUnit:
        return junitReport(run);
    case Format::Html:
        return htmlReport(run);
    }
    return {};
}

std::string_view extension(Format format)
{
    switch (format)
    {
    case Format::Json:
        return "json";
    case Format::JUnit:
        // The names carry no leading dot, as writeAll adds it: stem.junit.xml.
        return "junit.xml";
    case Format::Html:
        return "html";
    }
    return "txt";
}

std::string fileNameSerial(std::string_view serial)
{
    // Each run of dropped characters becomes one '_' between kept ones and nothing at either end:
    // "AB 12/3" gives "AB_12_3", "--7" gives "7".
    std::string out;
    bool gap = false;
    for (const char c : serial)
    {
        if (!isKept(c) || (out.empty() && c == '-')) // a leading '-' reads as an option
        {
            gap = true;
            continue;
        }
        // A pending '_' counts too: after 31 characters a plain one still fits, but a gap would
        // make 33 and ends the name.
        if (out.size() + (gap && !out.empty() ? 2 : 1) > kMaxSerialLength)
        {
            break;
        }
        if (gap && !out.empty())
        {
            out += '_';
        }
        gap = false;
        out += c;
    }
    // Nothing usable was left, for instance from an empty serial number; the name still needs a
    // first part.
    if (out.empty())
    {
        return "bez-cisla";
    }
    // Reserved names have three or four characters, so the extra '_' cannot exceed the length
    // limit.
    return isReservedOnWindows(out) ? "_" + out : out;
}

std::string reportStem(const autotest::RunResult& run)
{
    // A cancelled run is named so whatever its verdict, so a verdict in the file name means the
    // run was not cancelled.
    const std::string_view verdict =
        run.cancelled ? std::string_view("CANCELLED") : autotest::verdictName(run.overall);
    return fileNameSerial(moduleSerial(run.module.serial, run.module.usbSerial)) + "_" +
           utcCompact(run.start) + "_" + std::string(verdict);
}

Written writeReports(const std::filesystem::path& folder, const autotest::RunResult& run,
                     std::span<const Format> formats)
{
    Written result;
    try
    {
        std::vector<std::pair<Format, std::string>> contents;
        for (const Format f : formats)
        {
            // A format given twice is rendered once. Otherwise the second copy would meet the file
            // just created for the first and every stem would look taken.
            if (std::ranges::find(contents, f, &std::pair<Format, std::string>::first) ==
                contents.end())
            {
                contents.emplace_back(f, render(run, f));
            }
        }
        if (contents.empty())
        {
            result.error = "Není zvolen žádný formát protokolu.";
            return result;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // An existing folder is no error for create_directories, so the error code is tested
        // rather than its return value. ENOTDIR covers a path that exists but is not a folder.
        if (ec || !std::filesystem::is_directory(folder, ec))
        {
            result.error = "Adresář pro protokoly nelze vytvořit (" + pathText(folder) +
                           "): " + (ec ? ec.message() : errnoText(ENOTDIR));
            return result;
        }
        const std::string stem = reportStem(run);
        // The first attempt uses the bare stem, the following ones "-2", "-3" up to "-999".
        for (int suffix = 1; suffix <= kMaxSuffix; ++suffix)
        {
            const std::string name = suffix == 1 ? stem : stem + "-" + std::to_string(suffix);
            switch (writeAll(folder, name, contents, result))
            {
            case Attempt::Written:
            // A failure ends the search, as a missing permission or a full disk would not be cured
            // by another name.
            case Attempt::Failed:
                return result;
            case Attempt::NameTaken:
                break;
            }
        }
        result.error = "V adresáři " + pathText(folder) + " je už " + std::to_string(kMaxSuffix) +
                       " protokolů se jménem " + stem + "; další se nezapíše.";
    }
    catch (const std::exception& e)
    {
        result.paths.clear();
        result.error = std::string("Protokol se nepodařilo zapsat: ") + e.what();
    }
    return result;
}

Written writeReportFile(const std::filesystem::path& file, const autotest::RunResult& run,
                        Format format)
{
    Written result;
    try
    {
        // Rendered before the file is created, so an exception here leaves no empty file behind.
        const std::string content = render(run, format);
        // A list of one, in the form that discard takes.
        std::vector<NewFile> created{{file}};
        errno = 0;
        created.front().file = createNew(file);
        if (created.front().file == nullptr)
        {
            const int error = errno;
            // Here the caller chose the exact name, so a taken one is reported instead of being
            // numbered, and no folder is created.
            result.error =
                error == EEXIST
                    ? "Soubor " + pathText(file) + " už existuje; protokol se nepřepisuje."
                    : "Protokol nelze vytvořit (" + pathText(file) + "): " + errnoText(error);
            return result;
        }
        result.error = writeAndClose(created.front(), content);
        if (!result.error.empty())
        {
            discard(created);
            return result;
        }
        result.paths.push_back(file);
    }
    catch (const std::exception& e)
    {
        result.error = std::string("Protokol se nepodařilo zapsat: ") + e.what();
    }
    return result;
}

} // namespace report
