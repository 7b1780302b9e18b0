// The path-reporting JSON reader the plan is read with: the text parsed with its nesting
// bounded and its keys checked for repeats, then typed reads of the fields, each fault reported
// as "path: what is wrong". A file is untrusted input, so every message carries a bounded text:
// the value's type and a short preview, never the value itself.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autotest
{

using Json = nlohmann::json;

// Longest quotation of a value or a key a message carries.
inline constexpr std::size_t kPreviewBytes = 40;
// Faults listed of one plan; beyond them only their number is told. A file of a hundred
// thousand unknown keys would otherwise give the operator a megabyte of messages.
inline constexpr std::size_t kMaxFaults = 100;

// "an array", "a string", ... as the messages name a value's type.
std::string typeName(const Json& j);

// At most kPreviewBytes of the value's JSON text, cut at a character's end and marked "…"
// when cut; a nested value is walked only as far as the preview reaches.
std::string preview(const Json& j);

// The type and the preview: `an array [[[[…`, `a string "VORN-7242"`.
std::string described(const Json& j);

// A key or a text from the file as a message quotes it: at most kPreviewBytes, then "…".
std::string shortText(std::string_view text);

// Numbers in messages: short, and exact enough to see what was written.
std::string num(double v);

// Collects the faults of one plan, each with the path of the field it concerns; past
// kMaxFaults only counted.
class Faults
{
public:
    explicit Faults(std::vector<std::string>& out) : out_(out) {}
    void add(const std::string& path, const std::string& what);
    // Every fault added, the ones not listed included.
    std::size_t count() const { return out_.size() + dropped_; }
    // Appends the line that tells how many were not listed, if any were not.
    void finish();

private:
    std::vector<std::string>& out_;
    std::size_t dropped_ = 0;
};

// The text parsed into a document, or nullopt with the faults of the text added: broken JSON,
// nesting deeper than `maxDepth` containers, a key given twice in one object.
std::optional<Json> parseJson(std::string_view text, std::size_t maxDepth, Faults& faults);

// One JSON object of the plan: its known keys, and typed reads of its fields that report what
// is missing or wrong under the field's path.
class JsonObject
{
public:
    JsonObject(const Json& j, std::string path, Faults& faults,
               std::vector<std::string_view> known);

    bool ok() const { return ok_; }
    Faults& faults() const { return faults_; }
    std::string at(std::string_view key) const;

    const Json* raw(std::string_view key, bool required) const;
    // A string of 1 to `maxBytes` bytes.
    std::optional<std::string> text(std::string_view key, bool required,
                                    std::size_t maxBytes) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key, bool required) const;
    std::optional<double> numberOf(const Json& v, const std::string& path) const;
    // A whole number within lo..hi.
    std::optional<long long> integer(std::string_view key, bool required, long long lo,
                                     long long hi) const;
    std::optional<long long> integerOf(const Json& v, const std::string& path, long long lo,
                                       long long hi) const;

private:
    std::nullopt_t wrong(std::string_view key, const std::string& want, const Json& v) const;
    std::string knownList() const;

    const Json& j_;
    std::string path_;
    Faults& faults_;
    std::vector<std::string_view> known_;
    bool ok_ = false;
};

} // namespace autotest
