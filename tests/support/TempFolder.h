// A fresh folder for one test, inside a parent folder of its own so that a file written beside
// it (outside where it belongs) can be seen; both are removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace testfs
{

class TempFolder
{
public:
    TempFolder()
    {
        static std::atomic<int> counter{0};
        parent_ = std::filesystem::temp_directory_path() /
                  ("vorn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(parent_);
        path_ = parent_ / "reports";
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(parent_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& parent() const { return parent_; }

    // Every entry under the parent, folders included, relative to it.
    std::set<std::string> everything() const
    {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(parent_))
        {
            out.insert(e.path().lexically_relative(parent_).generic_string());
        }
        return out;
    }

private:
    std::filesystem::path parent_;
    std::filesystem::path path_;
};

inline std::string contentOf(const std::filesystem::path& p)
{
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr)
    {
        return "<missing>";
    }
    std::string s;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    {
        s.append(buffer, n);
    }
    std::fclose(f);
    return s;
}

} // namespace testfs
