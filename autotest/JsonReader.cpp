/*
 * Parses a JSON text and reads typed fields out of it, collecting what is wrong in a shared Faults
 * list. parseJson hands the library parser a Checks callback that follows the open containers
 * while the text is read, then returns the document. A JsonObject wraps one object of that
 * document, and its readers fetch a field through raw before testing its type and range. An empty
 * result means absent or wrong; the difference shows in whether a fault was added. Text quoted
 * from the input goes through shortText or preview, which bound its length.
 */
#include "autotest/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>

namespace autotest
{

namespace
{

// A cut at `limit` bytes that does not split a UTF-8 character.
std::size_t cutAt(std::string_view s, std::size_t limit)
{
    // Past this return `limit` is below s.size(), so s[cut] in the loop is a valid index.
    if (s.size() <= limit)
        return s.size();
    std::size_t cut = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the character's
    // first byte and leaves it out whole. For "a" followed by C5 BE and a limit of 2, s[2] is BE,
    // the cut drops to 1 and "a" is kept.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}

std::string dumped(const Json& j)
{
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw while a message is being built.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends the JSON text of `j` to `out` until `out` holds more than `limit` bytes; false when
// it stopped there. Every level appends a bracket before it goes deeper, so the walk goes at
// most `limit` levels down however deep the value is.
bool previewInto(const Json& j, std::string& out, std::size_t limit)
{
    if (out.size() > limit)
        return false;
    if (j.is_array())
    {
        out += '[';
        bool first = true;
        for (const Json& e : j)
        {
            if (!first)
                out += ',';
            first = false;
            // A false goes straight up through the callers, so no closing bracket is appended
            // after the place where the walk stopped.
            if (!previewInto(e, out, limit))
                return false;
        }
        out += ']';
    }
    else if (j.is_object())
    {
        out += '{';
        bool first = true;
        for (const auto& item : j.items())
        {
            if (!first)
                out += ',';
            first = false;
            // The key is cut before it is dumped, so a very long one is not copied and escaped
            // whole.
            out += dumped(Json(item.key().substr(0, cutAt(item.key(), limit))));
            out += ':';
            if (!previewInto(item.value(), out, limit))
                return false;
        }
        out += '}';
    }
    else if (j.is_string())
    {
        // Taken by reference, so that just the cut part of a long string is copied.
        const auto& s = j.get_ref<const std::string&>();
        out += dumped(Json(s.substr(0, cutAt(s, limit + 1))));
    }
    else
        out += dumped(j);
    return out.size() <= limit;
}

// nlohmann keeps the last of two equal keys without a word, and builds a value of any depth;
// the parser's callback refuses both while the text is read: a key given twice makes a plan
// ambiguous, and a deeper nesting than a plan has is no plan (and a value nested 200,000 deep
// overflows the stack of whatever walks it recursively later).
class Checks
{
public:
    // Thrown out of the callback to abandon the parse at once. It does not derive from
    // Json::exception, so parseJson catches it separately.
    struct TooDeep
    {
        std::string path;
    };

    explicit Checks(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    // Returns true throughout, because false would make the parser discard the value. Refusals
    // leave by the exception or through found_ instead.
    bool event(int depth, Json::parse_event_t e, const Json& parsed)
    {
        switch (e)
        {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            // `depth` counts the containers already open, so the outermost one arrives with 0.
            // With maxDepth_ 4, depths 0 to 3 pass and a fifth level throws. The frame is pushed
            // after this test, so path() names the refused value by its place in its parent.
            if (depth < 0 || static_cast<std::size_t>(depth) >= maxDepth_)
                throw TooDeep{path()};
            frames_.push_back(Frame{e == Json::parse_event_t::object_start, {}, {}, 0});
            break;
        case Json::parse_event_t::key:
        {
            Frame& f = frames_.back();
            f.key = parsed.get<std::string>();
            // f.key is already set here, so path() ends in the repeated key. A key given three
            // times is listed twice.
            if (!f.keys.insert(f.key).second)
                found_.push_back(path());
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            // The closed container's frame goes first, so that elementDone advances the index of
            // the array around it.
            frames_.pop_back();
            elementDone();
            break;
        case Json::parse_event_t::value:
            elementDone();
            break;
        }
        return true;
    }

    // The paths of the keys given twice.
    const std::vector<std::string>& repeated() const { return found_; }

private:
    // One open container. An object uses `keys` and `key`, the latest key read; an array uses
    // `index`, the position of the element being read.
    struct Frame
    {
        bool object;
        std::set<std::string> keys;
        std::string key;
        std::size_t index;
    };

    void elementDone()
    {
        // No frame is left once the outermost container has closed, and members of an object are
        // located by key, not by index.
        if (!frames_.empty() && !frames_.back().object)
            ++frames_.back().index;
    }

    // Joins the open frames from the outside in: key "steps", index 2, key "id" give
    // "steps[2].id".
    std::string path() const
    {
        std::string p;
        for (const Frame& f : frames_)
        {
            if (f.object)
                p += (p.empty() ? "" : ".") + shortText(f.key);
            else
                p += "[" + std::to_string(f.index) + "]";
        }
        return p.empty() ? "plan" : p;
    }

    std::size_t maxDepth_;
    std::vector<Frame> frames_;
    std::vector<std::string> found_;
};

} // namespace

std::string typeName(const Json& j)
{
    switch (j.type())
    {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number with a fraction";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

std::string preview(const Json& j)
{
    std::string out;
    const bool whole = previewInto(j, out, kPreviewBytes);
    if (whole)
        return out;
    // The walk stops after a whole piece has been appended, so `out` may be well past the limit.
    // The mark is added on top of it.
    out.resize(cutAt(out, kPreviewBytes));
    return out + "\xE2\x80\xA6"; // …
}

std::string described(const Json& j)
{
    return j.is_null() ? std::string("null") : typeName(j) + " " + preview(j);
}

// The limit counts bytes of the input, not of the result: an escape takes six bytes, so 40 control
// characters come out as 240 bytes plus a possible mark.
std::string shortText(std::string_view text)
{
    const std::string_view kept = text.substr(0, cutAt(text, kPreviewBytes));
    // A control character would break the message's line: it is shown as its escape.
    std::string out;
    for (const char c : kept)
    {
        // Where char is signed, the bytes of a multi-byte character are negative and would be
        // taken for control characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F)
            out += c;
        else
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", b);
            out += escape;
        }
    }
    return kept.size() == text.size() ? out : out + "\xE2\x80\xA6";
}

std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

void Faults::add(const std::string& path, const std::string& what)
{
    if (out_.size() < kMaxFaults)
        out_.push_back(path + ": " + what);
    else
        ++dropped_;
}

// The closing line bypasses the limit in add, so the list can reach kMaxFaults + 1 entries. After
// 130 faults it holds 100 and this line says 30; count() then gives 101, so the true total has to
// be read before this call. Resetting the counter makes a second call add nothing.
void Faults::finish()
{
    if (dropped_ != 0)
        out_.push_back("plan: " + std::to_string(dropped_) + " more faults not listed");
    dropped_ = 0;
}

std::optional<Json> parseJson(std::string_view text, std::size_t maxDepth, Faults& faults)
{
    Checks checks(maxDepth);
    Json doc;
    try
    {
        doc = Json::parse(text.begin(), text.end(),
                          [&checks](int depth, Json::parse_event_t e, Json& parsed)
                          { return checks.event(depth, e, parsed); });
    }
    catch (const Checks::TooDeep& e)
    {
        faults.add(e.path, "nested deeper than a plan goes (at most " + std::to_string(maxDepth) +
                               " levels of brackets)");
        return std::nullopt;
    }
    catch (const Json::exception& e)
    {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without the
        // library's own prefix. The library quotes at most the last token it read, but a token
        // can be a megabyte long.
        const std::string what = e.what();
        const auto end = what.find("] ");
        // This is a view into `what`, which therefore has to outlive it.
        const std::string_view message = end == std::string::npos
                                             ? std::string_view(what)
                                             : std::string_view(what).substr(end + 2);
        faults.add("plan", message.size() <= 4 * kPreviewBytes
                               ? std::string(message)
                               : std::string(message.substr(0, cutAt(message, 4 * kPreviewBytes))) +
                                     "\xE2\x80\xA6");
        return std::nullopt;
    }
    // Repeated keys do not stop the document from being returned, so the caller has to look at the
    // fault count as well as at the result.
    for (const std::string& path : checks.repeated())
        faults.add(path, "key given twice");
    return doc;
}

// The document, the fault list and the characters behind `known` are referred to, not copied, and
// must outlive this object.
JsonObject::JsonObject(const Json& j, std::string path, Faults& faults,
                       std::vector<std::string_view> known)
    : j_(j), path_(std::move(path)), faults_(faults), known_(std::move(known))
{
    // ok_ stays false here, which makes raw return null silently: a value of the wrong type gives
    // one fault, not one more for each required field.
    if (!j_.is_object())
    {
        faults_.add(path_.empty() ? "plan" : path_, "must be an object, not " + typeName(j_));
        return;
    }
    ok_ = true;
    for (const auto& item : j_.items())
        if (std::find(known_.begin(), known_.end(), item.key()) == known_.end())
            faults_.add(at(shortText(item.key())), "unknown key (known here: " + knownList() + ")");
}

std::string JsonObject::at(std::string_view key) const
{
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const Json* JsonObject::raw(std::string_view key, bool required) const
{
    if (!ok_)
        return nullptr;
    const auto it = j_.find(key);
    if (it == j_.end())
    {
        if (required)
            faults_.add(at(key), "missing");
        return nullptr;
    }
    // Points into the document, so it holds as long as that is neither changed nor destroyed.
    return &*it;
}

std::optional<std::string> JsonObject::text(std::string_view key, bool required,
                                            std::size_t maxBytes) const
{
    const Json* v = raw(key, required);
    if (v == nullptr)
        return std::nullopt;
    if (!v->is_string())
        return wrong(key, "a string", *v);
    const auto& s = v->get_ref<const std::string&>();
    // The length is in bytes, not characters. An optional field may be left out, but not given as
    // an empty string.
    if (s.empty() || s.size() > maxBytes)
    {
        faults_.add(at(key), "must hold 1 to " + std::to_string(maxBytes) + " bytes");
        return std::nullopt;
    }
    return s;
}

std::optional<bool> JsonObject::boolean(std::string_view key) const
{
    const Json* v = raw(key, false);
    if (v == nullptr)
        return std::nullopt;
    if (!v->is_boolean())
        return wrong(key, "true or false", *v);
    return v->get<bool>();
}

std::optional<double> JsonObject::number(std::string_view key, bool required) const
{
    const Json* v = raw(key, required);
    if (v == nullptr)
        return std::nullopt;
    return numberOf(*v, at(key));
}

// Takes a ready path instead of a key, so it can also read an element of an array.
std::optional<double> JsonObject::numberOf(const Json& v, const std::string& path) const
{
    if (!v.is_number())
    {
        faults_.add(path, "must be a number, not " + typeName(v));
        return std::nullopt;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d))
    {
        faults_.add(path, "must be a finite number");
        return std::nullopt;
    }
    return d;
}

std::optional<long long> JsonObject::integer(std::string_view key, bool required, long long lo,
                                             long long hi) const
{
    const Json* v = raw(key, required);
    if (v == nullptr)
        return std::nullopt;
    return integerOf(*v, at(key), lo, hi);
}

std::optional<long long> JsonObject::integerOf(const Json& v, const std::string& path, long long lo,
                                               long long hi) const
{
    // The library stores 5.0 and 1e3 as floating point, so they are refused although their value
    // is whole.
    if (!v.is_number_integer())
    {
        faults_.add(path, "must be a whole number, not " + typeName(v));
        return std::nullopt;
    }
    bool inside = false;
    long long n = 0;
    // The parser stores non-negative integers as unsigned. Read as signed, 18446744073709551615
    // would turn into -1 and could pass a range that includes it.
    if (v.is_number_unsigned())
    {
        const auto u = v.get<std::uint64_t>();
        // Comparing with `hi` first proves that the cast to long long fits. It relies on `hi`
        // being zero or more, since a negative one would become a huge unsigned bound.
        inside = u <= static_cast<std::uint64_t>(hi) && static_cast<long long>(u) >= lo;
        n = inside ? static_cast<long long>(u) : 0;
    }
    else
    {
        n = v.get<std::int64_t>();
        inside = n >= lo && n <= hi;
    }
    if (!inside)
    {
        faults_.add(path, "must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                              preview(v));
        return std::nullopt;
    }
    return n;
}

// Returning nullopt_t lets readers of different optional types report and return in one statement.
std::nullopt_t JsonObject::wrong(std::string_view key, const std::string& want, const Json& v) const
{
    faults_.add(at(key), "must be " + want + ", not " + typeName(v));
    return std::nullopt;
}

std::string JsonObject::knownList() const
{
    std::string s;
    for (const auto k : known_)
        s += (s.empty() ? "" : ", ") + std::string(k);
    return s;
}

} // namespace autotest
