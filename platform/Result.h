// The one way the layers below the programs answer: a value or the failing step's text. Texts
// are the user's (the link's own "Device response timeout", a Czech message of the history), so
// a caller passes them on rather than making up its own; a failure always carries one. Nothing
// below the programs throws across a layer: the command line turns these into its exit codes at
// its edge, the window into its status line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn
{

// Success, or the text of the failure.
struct Status
{
    std::string error;
    bool ok() const { return error.empty(); }
};

// A value, or the text of the failure.
template <typename T> struct Result
{
    std::optional<T> value;
    std::string error;
    bool ok() const { return value.has_value(); }
};

inline Status failed(std::string_view text)
{
    return Status{std::string(text)};
}

} // namespace vorn
